#pragma once
// The user's settings and their binary preference file "kalupter 6.0 Preferences".
#include "framework/pagesetup.h"
#include <QByteArray>
#include <QString>

class BinaryReader;

class pref {
public:
    pref(); // the defaults

    // Reads the preference file (falls back to "kalupter 5.0 Preferences"); without a usable file it offers
    // the import of older files.
    void load();
    // Writes the whole object to "kalupter 6.0 Preferences".
    void save();

    // The file's record: fields 1 to 22. readRecord stops at the first field that the data cannot hold and
    // keeps the values read so far; it returns false when the magic is not ours.
    QByteArray recordBytes() const;
    bool readRecord(BinaryReader& in);

    // Import of older preference files ("kalupter Preferences", "kalupter 3 Preferences", "kalupter 4.0
    // Preferences"): their settings come into this object, their rate tables become Profil and Programm rows.
    // AskImport asks whether to import the newest one; Import reads it.
    void AskImport();
    void Import();
    // One profile block of a 4.0 file; false when the data ends or is damaged inside it.
    bool ImportProfile(BinaryReader& in);
    // Row id of the profile to fill: an undeleted profile of that name without programs, else a new one with
    // a unique name; empty on failure.
    QString CreateProfile(const QString& name);
    // Inserts one Programm row (rate in currency units per hour); nothing when profileId is empty.
    void AddImportedProgrammToProfil(const QString& profileId, const QString& code, const QString& name,
                                     double rate, bool ignore);

    static QString fileName() { return QStringLiteral("kalupter 6.0 Preferences"); }
    static QString fallbackFileName() { return QStringLiteral("kalupter 5.0 Preferences"); }
    static QString magic() { return QStringLiteral("Kalupter Preferences 5.0"); }

    PageSetup page;
    qint32 zeitanzeige = 1;
    bool autohide = true;
    qint32 datumsanzeige = 0;
    bool rechnung_mit_stundensatz = true;
    bool programmliste = false;
    QString geldvorher;
    QString geldnachher;
    double mwst = 19;
    bool startzeit = true;
    bool endzeit = true;
    qint32 savertime = 300;
    double reserved = 0;
    bool DetailsSpalte = false;
    bool HideUnpaidApps = false;
    qint32 WelchesProfil = 0;
    bool UserNameSpalte = false;
    bool FensterSpalte = false;
    bool ProfilSpalte = false;
    bool RecordTitle = false;
};
