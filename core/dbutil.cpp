#include "core/dbutil.h"
#include "core/app.h"
#include "core/localizationmodule.h"
#include "core/pref.h"
#include "core/useraction.h"
#include "core/util.h"
#include "framework/exceptions.h"
#include "framework/systemlog.h"
#include "framework/windowregistry.h"
#include "profiles/profileditorwindow.h"
#include "profiles/programme.h"
#include <QLocale>
#include <cmath>
#include <limits>
#include <optional>

namespace DBUtil {
std::unique_ptr<Database> myDatabase;
QString CurrentProjectID;
} // namespace DBUtil

namespace {
// Row ids reach SQL only as the number parsed here, never as the text that came in.
std::optional<qint64> parseRowId(const QString& id)
{
    const qsizetype start = id.startsWith(QLatin1Char('-')) ? 1 : 0;
    if (id.size() == start)
        return std::nullopt;
    for (qsizetype i = start; i < id.size(); ++i) {
        if (id[i] < QLatin1Char('0') || id[i] > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = id.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<qint64> currentProject()
{
    return parseRowId(DBUtil::CurrentProjectID);
}

// Doubles beyond the Int64 range would make the conversion undefined; clamp them instead.
qint64 toInt64Clamped(double value, bool round)
{
    if (std::isnan(value))
        return 0;
    if (value >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return round ? static_cast<qint64>(std::llround(value)) : static_cast<qint64>(value);
}

// First column of the first row as text; empty when there is no connection, no row or the query fails.
QString selectText(const QString& sql)
{
    if (!DBUtil::myDatabase)
        return {};
    const auto rs = DBUtil::MySQLSelect(*DBUtil::myDatabase, sql);
    if (!rs || rs->eof())
        return {};
    return rs->text(0);
}

// A money or duration sum read back from SQLite's total(): 0 on every failure. total() of integers is
// exact below 2^53; rounding keeps a 2.9999999 from becoming 2.
qint64 selectSum(const QString& sql)
{
    try {
        if (!DBUtil::myDatabase)
            return 0;
        const auto rs = DBUtil::MySQLSelect(*DBUtil::myDatabase, sql);
        if (!rs || rs->eof())
            return 0;
        return toInt64Clamped(rs->real(0), true);
    } catch (...) {
        return 0;
    }
}

// The query for functions that pass a failure on as an exception.
std::unique_ptr<RecordSet> selectOrThrow(const QString& sql)
{
    if (!DBUtil::myDatabase)
        throw NilObjectException(QStringLiteral("No database connection"));
    auto rs = DBUtil::MySQLSelect(*DBUtil::myDatabase, sql);
    if (!rs)
        throw NilObjectException(DBUtil::myDatabase->errorMessage());
    return rs;
}

QString projektSumSql(qint64 projectId)
{
    // A NULL Deleted (old or imported rows) counts as not deleted, as the project window lists it.
    return QStringLiteral("SELECT total(Spesen) + total(Lohn) FROM Zeit WHERE ProjektID = %1 AND "
                          "NOT ifnull(Deleted, 0)")
        .arg(projectId);
}

// Profil.Name and Projekt.ProfilID of the current project's profile.
QString currentProfileJoinSql(qint64 projectId)
{
    return QStringLiteral("SELECT Profil.Name, Projekt.ProfilID FROM Profil, Projekt "
                          "WHERE Profil.ROWID = Projekt.ProfilID AND Projekt.ROWID = %1")
        .arg(projectId);
}
} // namespace

std::unique_ptr<RecordSet> DBUtil::MySQLSelect(Database& db, const QString& sql)
{
    auto rs = db.select(sql);
    if (db.error()) {
        SystemLog::write(sql);
        SystemLog::write(db.errorMessage());
    }
    return rs;
}

void DBUtil::MySQLExecute(Database& db, const QString& sql)
{
    db.execute(sql);
    if (db.error()) {
        SystemLog::write(sql);
        SystemLog::write(db.errorMessage());
    }
}

QString DBUtil::GetLastRowID(Database& db)
{
    try {
        if (!db.isConnected())
            return {};
        // 0 means nothing was inserted on this connection; no caller may take it for a row.
        const qint64 id = db.lastRowId();
        return id == 0 ? QString() : QString::number(id);
    } catch (...) {
        return {};
    }
}

bool DBUtil::IsRowID(const QString& id)
{
    return parseRowId(id).has_value();
}

QString DBUtil::ErrorText(const QString& databaseError)
{
    return LocalizationModule::GetLocalized(QStringLiteral("Datenbankfehler: $1"), databaseError);
}

QString DBUtil::Escaped(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString DBUtil::FormatGeldBetrag(qint64 cents, bool withCurrency)
{
    // In whole numbers: through a double the ends of the 64-bit range lose their last digits. The magnitude
    // is taken as unsigned so that the most negative amount keeps it.
    const quint64 magnitude = cents < 0 ? 0 - static_cast<quint64>(cents) : static_cast<quint64>(cents);
    const QString number = Util::FormatFixed(cents < 0, magnitude, 2, QLocale());
    if (!withCurrency)
        return number;
    const App* app = App::instance();
    if (!app || !app->pref)
        return number;
    return app->pref->geldvorher + number + app->pref->geldnachher;
}

QString DBUtil::CurrentProfilID()
{
    const auto project = currentProject();
    if (!project || !myDatabase)
        return {};
    const auto rs = MySQLSelect(
        *myDatabase, QStringLiteral("SELECT ProfilID FROM Projekt WHERE ROWID = %1").arg(*project));
    if (!rs || rs->eof() || rs->isNull(0))
        return {};
    return rs->text(0);
}

QString DBUtil::CurrentProfilName()
{
    const auto project = currentProject();
    if (!project)
        return {};
    return selectText(currentProfileJoinSql(*project));
}

QString DBUtil::CurrentProjektName()
{
    const auto project = currentProject();
    if (!project)
        return {};
    return selectText(QStringLiteral("SELECT Name FROM Projekt WHERE ROWID = %1").arg(*project));
}

QString DBUtil::GetProfileName(const QString& profileId)
{
    const auto id = parseRowId(profileId);
    if (!id)
        return {};
    return selectText(QStringLiteral("SELECT Name FROM Profil WHERE ROWID = %1").arg(*id));
}

bool DBUtil::ExistsProfil(const QString& profileId)
{
    const auto id = parseRowId(profileId);
    if (!id)
        return false;
    return !selectOrThrow(QStringLiteral("SELECT ROWID FROM Profil WHERE ROWID = %1").arg(*id))->eof();
}

QString DBUtil::FindProfileID(const QString& profileName)
{
    return selectText(QStringLiteral("SELECT ROWID FROM Profil WHERE Name = %1 ORDER BY ROWID LIMIT 1")
                          .arg(Escaped(profileName)));
}

QString DBUtil::FindUniqueProfilName(const QString& wantedName)
{
    QString candidate = wantedName;
    for (qint64 n = 1;; ++n) {
        const auto rs =
            selectOrThrow(QStringLiteral("SELECT 1 FROM Profil WHERE NOT Deleted AND Name = %1 LIMIT 1")
                              .arg(Escaped(candidate)));
        if (rs->eof())
            return candidate;
        candidate = wantedName + QLatin1Char(' ') + QString::number(n);
    }
}

QString DBUtil::GetProjektSetName(const QString& setId)
{
    const auto id = parseRowId(setId);
    if (!id)
        return {};
    return selectText(QStringLiteral("SELECT Name FROM ProjektSet WHERE ROWID = %1").arg(*id));
}

bool DBUtil::EditCurrentProfile()
{
    // Either window reads the database as it opens: held by another program, neither opens.
    UserAction action(QStringLiteral("opening the program list of the current profile"));
    if (!action.databaseReadable())
        return false;
    QString profileId;
    QString profileName;
    if (const auto project = currentProject(); project && myDatabase) {
        const auto rs = MySQLSelect(*myDatabase, currentProfileJoinSql(*project));
        if (rs && !rs->eof()) {
            profileName = rs->text(0);
            profileId = rs->text(1);
        }
    }
    if (!profileId.isEmpty()) {
        Implicit<Programme>()->EditProfile(profileId, profileName, false);
        return true;
    }
    Implicit<ProfilEditorWindow>()->show();
    return false;
}

qint64 DBUtil::PayForTicks(qint64 ticks, qint64 rate)
{
    // Step by step in double precision, the fraction of a cent dropped; stored pay depends on this order.
    double q = static_cast<double>(ticks) / 3600.0;
    q = q * static_cast<double>(rate);
    q = q / 60.0;
    return toInt64Clamped(q, false);
}

QString DBUtil::ProgrammKeyMatch(const QString& column, const QString& valueSql)
{
    const bool bundleId = column.compare(QLatin1String("AppBundleID"), Qt::CaseInsensitive) == 0;
    return column + QStringLiteral(" = ") + valueSql +
           (bundleId ? QStringLiteral(" COLLATE NOCASE") : QString());
}

qint64 DBUtil::GetZeitKosten(qint64 ticks, const QString& appName, const QString& creator,
                             const QString& bundleId, bool pause, bool ignore, const QString& profileId,
                             qint64& rate)
{
    if (pause || ignore)
        return 0;
    const auto profile = parseRowId(profileId);
    if (!profile)
        return 0;
    const std::pair<const char*, const QString*> keys[] = {
        {"AppBundleID", &bundleId}, {"AppCreator", &creator}, {"AppName", &appName}};
    for (const auto& [column, value] : keys) {
        if (value->isEmpty())
            continue;
        // Two rows for one application: the older one (lower ROWID) prices.
        const auto rs = selectOrThrow(QStringLiteral("SELECT Stundenlohn FROM Programm WHERE ProfilID = %1 "
                                                     "AND %2 ORDER BY ROWID LIMIT 1")
                                          .arg(*profile)
                                          .arg(ProgrammKeyMatch(QLatin1String(column), Escaped(*value))));
        if (!rs->eof()) {
            rate = rs->int64(0);
            return PayForTicks(ticks, rate);
        }
    }
    return 0;
}

qint64 DBUtil::CurrentProjektBudget()
{
    try {
        const auto project = currentProject();
        if (!project || !myDatabase)
            return 0;
        const auto rs = MySQLSelect(
            *myDatabase, QStringLiteral("SELECT Budget FROM Projekt WHERE ROWID = %1").arg(*project));
        if (!rs || rs->eof())
            return 0;
        return rs->int64(0);
    } catch (...) {
        return 0;
    }
}

qint64 DBUtil::CurrentProjektSumme()
{
    return GetProjektSumme(CurrentProjectID);
}

qint64 DBUtil::GetProjektSumme(const QString& projectId)
{
    const auto id = parseRowId(projectId);
    if (!id)
        return 0;
    return selectSum(projektSumSql(*id));
}

qint64 DBUtil::CurrentProjektSpesenSumme()
{
    const auto project = currentProject();
    if (!project)
        return 0;
    return selectSum(
        QStringLiteral("SELECT total(Spesen) FROM Zeit WHERE ProjektID = %1 AND NOT ifnull(Deleted, 0)").arg(*project));
}

qint64 DBUtil::CurrentProjektDauer()
{
    const auto project = currentProject();
    if (!project)
        return 0;
    return selectSum(
        QStringLiteral("SELECT total(Dauer) FROM Zeit WHERE ProjektID = %1 AND Lohn > 0 AND NOT ifnull(Deleted, 0)")
            .arg(*project));
}

void DBUtil::CreateDefaultProfileIfNeeded()
{
    if (!myDatabase)
        return;
    Database& db = *myDatabase;
    const auto rs = MySQLSelect(db, QStringLiteral("SELECT COUNT(*) FROM Profil WHERE not Deleted"));
    if (db.error())
        SystemLog::write(db.errorMessage());
    // Without the count the start cannot know whether a usable profile exists; the opening ends it.
    if (!rs)
        throw NilObjectException(QStringLiteral("The profiles cannot be counted"));
    if (rs->eof() || rs->int64(0) != 0)
        return;
    MySQLExecute(db, QStringLiteral("INSERT INTO Profil (Name, Deleted) VALUES (%1, 0)")
                         .arg(Escaped(LocalizationModule::GetLocalized(QStringLiteral("Basisprofil")))));
    if (db.error())
        return;
    if (App* app = App::instance())
        app->LastProfilID = GetLastRowID(db);
}
