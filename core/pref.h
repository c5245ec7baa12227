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

    // Import of older preference files (built with that import; until then it offers nothing).
    void AskImport();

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
