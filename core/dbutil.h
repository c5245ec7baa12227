#pragma once
// The one database connection, the current project, and the helpers through which every subsystem runs
// statements, quotes texts, reads the current project and its profile, prices time and sums projects.
// Nothing here shows a message: failures go to the system log.
#include "framework/database.h"
#include <QString>
#include <memory>

namespace DBUtil {
// The one connection (autocommit); nullptr until the database has been opened and given its schema.
extern std::unique_ptr<Database> myDatabase;
// ROWID of the current project as decimal text; empty when none.
extern QString CurrentProjectID;

// Statements on a connection. A failure writes two system-log lines: the SQL text, then the error message.
std::unique_ptr<RecordSet> MySQLSelect(Database& db, const QString& sql);
void MySQLExecute(Database& db, const QString& sql);
QString GetLastRowID(Database& db);

// True when the text is a row id that may enter SQL: an optional "-" and ASCII digits, within 64 bits.
bool IsRowID(const QString& id);

QString Escaped(const QString& text);
// The text a person sees for a failed statement: German like every message, with SQLite's own words.
QString ErrorText(const QString& databaseError);
QString FormatGeldBetrag(qint64 cents, bool withCurrency);

QString CurrentProfilID();
QString CurrentProfilName();
QString CurrentProjektName();
QString GetProfileName(const QString& profileId);
bool ExistsProfil(const QString& profileId); // throws NilObjectException on SQL failure
QString FindProfileID(const QString& profileName);
QString FindUniqueProfilName(const QString& wantedName); // throws NilObjectException on SQL failure
QString GetProjektSetName(const QString& setId);
// Shows the program list of the current project's profile (true), else the profile editor (false); false
// with neither shown when another program holds the database (the user has been told).
bool EditCurrentProfile();

// The comparison of a Programm key column with a value: bundle ids are matched without letter case (a
// window's class "XLogo", its program "xlogo"), creator codes and names exactly. Every look-up of an
// application's entry uses it, so booking, pricing and the duplicate search agree.
QString ProgrammKeyMatch(const QString& column, const QString& valueSql);

// Pay in cents of a slice; rate receives the matched hourly rate (cents per hour). Throws
// NilObjectException when a look-up fails.
qint64 GetZeitKosten(qint64 ticks, const QString& appName, const QString& creator, const QString& bundleId,
                     bool pause, bool ignore, const QString& profileId, qint64& rate);
// The pay in cents of a duration at an hourly rate, as GetZeitKosten prices it (fractions of a cent dropped).
qint64 PayForTicks(qint64 ticks, qint64 rate);
qint64 CurrentProjektBudget();
qint64 CurrentProjektSumme();
qint64 GetProjektSumme(const QString& projectId);
qint64 CurrentProjektSpesenSumme();
qint64 CurrentProjektDauer();

// Creates the base profile when no profile that is not deleted exists.
void CreateDefaultProfileIfNeeded();
void UpdateProfileMenu(); // rebuilds the profile items of the "Profil" menu
} // namespace DBUtil
