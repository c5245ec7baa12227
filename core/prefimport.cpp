// Import of the preference files of versions 2.0, 3.0 and 4.0. Those versions kept the hourly rates in the
// preference file; they become Profil and Programm rows here. The files come from disk and are trusted in
// nothing: every count is checked against the bytes that are left, and a file that ends early keeps what was
// read up to that point (each row stands on its own, as the import has always worked).
#include "core/pref.h"

#include "core/dbutil.h"
#include "core/localizationmodule.h"
#include "core/util.h"
#include "framework/binarystream.h"
#include "framework/dialogs.h"
#include "framework/systemlog.h"
#include "platform/folders.h"
#include "platform/regularfile.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <exception>
#include <optional>

namespace {

const QString kOldMagic = QStringLiteral("Kalupter Preferences 1.0");
const QString kFile20 = QStringLiteral("kalupter Preferences");
const QString kFile30 = QStringLiteral("kalupter 3 Preferences");
const QString kFile40 = QStringLiteral("kalupter 4.0 Preferences");

// Old files with a few hundred programs are some kilobytes; this leaves ample room and keeps a stray huge
// file from being read into memory.
constexpr qint64 kMaxOldFileBytes = 16 * 1024 * 1024;

// The smallest encodings of the repeated records, to reject counts that the data cannot hold.
constexpr qint64 kMinStringBytes = 4;                            // an empty string
constexpr qint64 kMinProgramBytes = kMinStringBytes * 2 + 8 + 1; // code, name, rate, flag
constexpr qint64 kMinProfileBytes = kMinStringBytes + 4;         // name, program count
constexpr qint64 kMinFolderEntryBytes = 4 + kMinStringBytes + 4; // folder, string, Int32

// A rate beyond this (currency units per hour) is no rate anybody charged; it would also overflow cents.
constexpr double kMaxRate = 1e12;

QString inPreferences(const QString& name)
{
    const QString folder = Folders::preferencesFolder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + name;
}

bool existsAsFile(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// The file's bytes; nothing when it is missing, cannot be opened or is far too large to be one of ours.
std::optional<QByteArray> readOldFile(const QString& path)
{
    if (!existsAsFile(path))
        return std::nullopt;
    QFile file;
    QString error;
    if (!RegularFile::openForReading(file, path, &error)) {
        SystemLog::write(
            QStringLiteral("The older preference file %1 cannot be opened: %2").arg(path, error));
        return std::nullopt;
    }
    QByteArray data = file.read(kMaxOldFileBytes + 1);
    if (data.size() > kMaxOldFileBytes) {
        SystemLog::write(
            QStringLiteral("The older preference file %1 is too large to be one; it is not read").arg(path));
        return std::nullopt;
    }
    return data;
}

bool readOldMagic(BinaryReader& in)
{
    qint8 length = 0;
    QByteArray bytes;
    return in.readInt8(length) && in.readBytes(static_cast<quint8>(length), bytes) &&
           bytes == kOldMagic.toLatin1();
}

// Reads the fields of an older file one after the other. The first field the data cannot hold writes one
// system-log line and turns every later read into a no-op, so a sequence of reads needs one test at its end.
// A target is changed only by a read that succeeded.
class FieldReader {
public:
    explicit FieldReader(BinaryReader& in) : in_(in) {}
    bool ok() const { return ok_; }
    bool atEnd() const { return in_.atEnd(); }

    FieldReader& int32(qint32& target, const char* field)
    {
        qint32 v = 0;
        if (ok_ && (in_.readInt32(v) || fail(field)))
            target = v;
        return *this;
    }
    FieldReader& real(double& target, const char* field)
    {
        double v = 0;
        if (ok_ && (in_.readDouble(v) || fail(field)))
            target = v;
        return *this;
    }
    // Flags are true only when the stored value is 1.
    FieldReader& flag8(bool& target, const char* field)
    {
        qint8 v = 0;
        if (ok_ && (in_.readInt8(v) || fail(field)))
            target = v == 1;
        return *this;
    }
    FieldReader& flag32(bool& target, const char* field)
    {
        qint32 v = 0;
        if (ok_ && (in_.readInt32(v) || fail(field)))
            target = v == 1;
        return *this;
    }
    FieldReader& skipByte(const char* field)
    {
        qint8 ignored = 0;
        if (ok_ && !in_.readInt8(ignored))
            fail(field);
        return *this;
    }
    FieldReader& string(QString& target, const char* field)
    {
        if (ok_ && !Util::ReadString(in_, target))
            fail(field);
        return *this;
    }
    FieldReader& skipString(const char* field)
    {
        if (ok_ && !Util::SkipString(in_))
            fail(field);
        return *this;
    }
    FieldReader& folderItem(const char* field)
    {
        if (ok_ && !Util::readfolderitem(in_))
            fail(field);
        return *this;
    }
    // A count of records of at least minBytes each; one that the bytes left cannot hold is damage, not data.
    FieldReader& count(qint32& target, qint64 minBytes, const char* field)
    {
        qint32 v = 0;
        if (!ok_)
            return *this;
        const qint64 at = in_.position();
        if (!in_.readInt32(v)) {
            fail(field);
            return *this;
        }
        if (v < 0 || v > in_.remaining() / minBytes) {
            ok_ = false;
            SystemLog::write(
                QStringLiteral("The older preference file claims %1 for %2 at byte %3, more than "
                               "its %4 remaining bytes can hold; the import stops there")
                    .arg(v)
                    .arg(QLatin1String(field))
                    .arg(at)
                    .arg(in_.remaining()));
            return *this;
        }
        target = v;
        return *this;
    }

private:
    bool fail(const char* field)
    {
        ok_ = false;
        SystemLog::write(
            QStringLiteral("The older preference file ends inside %1 (byte %2); the import stops "
                           "there")
                .arg(QLatin1String(field))
                .arg(in_.position()));
        return false;
    }

    BinaryReader& in_;
    bool ok_ = true;
};

double mwstFromStored(qint32 stored)
{
    // Whole percents and hundredths of a percent were both stored over the years.
    return stored < 100 ? double(stored) : stored / 100.0;
}

void readPageSetup(pref& p, FieldReader& r)
{
    QString setup;
    if (!r.string(setup, "the page setup").ok() || setup.isEmpty())
        return;
    if (!p.page.setSetupString(setup))
        SystemLog::write(QStringLiteral("The page setup of the older preference file is not readable; the "
                                        "default page setup is used"));
}

bool importPrograms(pref& p, FieldReader& r, const QString& profileId)
{
    qint32 count = 0;
    if (!r.count(count, kMinProgramBytes, "the program count").ok())
        return false;
    for (qint32 i = 0; i < count; ++i) {
        QString code;
        QString name;
        double rate = 0;
        bool ignore = false;
        r.string(code, "a program's code")
            .string(name, "a program's name")
            .real(rate, "a program's hourly rate")
            .flag8(ignore, "a program's ignore flag");
        if (!r.ok())
            return false;
        p.AddImportedProgrammToProfil(profileId, code, name, rate, ignore);
    }
    return true;
}

// Fields from zeitanzeige up to the skipped byte behind endzeit, the same in both layouts.
bool readSharedFields(pref& p, FieldReader& r)
{
    r.int32(p.zeitanzeige, "zeitanzeige").flag32(p.autohide, "autohide");
    qint32 entries = 0;
    if (!r.count(entries, kMinFolderEntryBytes, "the folder entry count").ok())
        return false;
    // Folder entries of the old versions have no meaning any more; they are read past.
    qint32 ignored = 0;
    for (qint32 i = 0; i < entries && r.ok(); ++i)
        r.folderItem("a folder entry").skipString("a folder entry").int32(ignored, "a folder entry");
    r.int32(p.datumsanzeige, "datumsanzeige")
        .skipByte("the reserved byte after datumsanzeige")
        .flag8(p.rechnung_mit_stundensatz, "rechnung_mit_stundensatz")
        .string(p.geldvorher, "geldvorher")
        .string(p.geldnachher, "geldnachher");
    qint32 storedMwst = 0;
    if (r.int32(storedMwst, "mwst").ok())
        p.mwst = mwstFromStored(storedMwst);
    r.flag8(p.startzeit, "startzeit").flag8(p.endzeit, "endzeit").skipByte("the reserved byte after endzeit");
    return r.ok();
}

// Version 4.0: profiles with their programs, then the settings. Read without a test for the end: every field
// must be there. True when the whole record was read.
bool importProfileLayout(pref& p, BinaryReader& in)
{
    FieldReader r(in);
    readPageSetup(p, r);
    qint32 profiles = 0;
    if (!r.count(profiles, kMinProfileBytes, "the profile count").ok())
        return false;
    for (qint32 i = 0; i < profiles; ++i) {
        if (!p.ImportProfile(in))
            return false;
    }
    if (!readSharedFields(p, r))
        return false;
    r.int32(p.savertime, "savertime")
        .real(p.reserved, "the reserved value")
        .flag8(p.DetailsSpalte, "DetailsSpalte")
        .flag8(p.HideUnpaidApps, "HideUnpaidApps")
        .int32(p.WelchesProfil, "WelchesProfil");
    return r.ok();
}

// Versions 2.0 and 3.0: one program list for the base profile, the settings, and a tail that later 3.0
// files added field by field. True when the record was read as far as the file goes.
bool importShortLayout(pref& p, BinaryReader& in)
{
    FieldReader r(in);
    readPageSetup(p, r);
    if (!r.ok())
        return false;
    // Made before the count is read, so even a file without programs leaves the base profile.
    const QString baseProfile =
        p.CreateProfile(LocalizationModule::GetLocalized(QStringLiteral("Basisprofil")));
    if (!importPrograms(p, r, baseProfile) || !readSharedFields(p, r))
        return false;
    if (r.atEnd())
        return true;
    r.int32(p.savertime, "savertime");
    if (!r.ok() || r.atEnd())
        return r.ok();
    r.real(p.reserved, "the reserved value");
    if (!r.ok() || r.atEnd())
        return r.ok();
    r.flag8(p.DetailsSpalte, "DetailsSpalte");
    if (!r.ok() || r.atEnd())
        return r.ok();
    r.flag8(p.HideUnpaidApps, "HideUnpaidApps");
    return r.ok();
}

void reportImport(bool complete, const QString& version)
{
    if (complete) {
        Dialogs::instance().messageBox(LocalizationModule::GetLocalized(
            QStringLiteral("Einstellungen von kalupter $1 importiert."), version));
        return;
    }
    // What was read before the damage stays imported; saying "imported" would hide the rest that is missing.
    Dialogs::instance().messageBox(LocalizationModule::GetLocalized(
        QStringLiteral(
            "Die Einstellungen von kalupter $1 sind beschädigt und wurden nur teilweise importiert."),
        version));
}

void logSqlFailure(const Database& db, const QString& sql)
{
    SystemLog::write(sql);
    SystemLog::write(db.errorMessage());
}

qint64 rateToCents(double rate)
{
    if (!std::isfinite(rate) || std::fabs(rate) > kMaxRate) {
        SystemLog::write(QStringLiteral("The imported hourly rate %1 is not a usable amount; 0 is stored")
                             .arg(rate, 0, 'g', 17));
        return 0;
    }
    return static_cast<qint64>(std::llround(rate * 100.0));
}

} // namespace

void pref::AskImport()
{
    // The newest existing file names the version; whether it can be read is found out by the import.
    QString version;
    if (existsAsFile(inPreferences(kFile20)))
        version = QStringLiteral("2.0");
    if (existsAsFile(inPreferences(kFile30)))
        version = QStringLiteral("3.0");
    if (existsAsFile(inPreferences(kFile40)))
        version = QStringLiteral("4.0");
    if (version.isEmpty()) {
        SystemLog::write(QStringLiteral("No preference file to import; the default preferences are used"));
        return;
    }

    Dialogs::Question question;
    question.icon = Dialogs::Icon::Question;
    question.message = LocalizationModule::GetLocalized(
        QStringLiteral("Möchten Sie die Einstellungen von kalupter $1 importieren?"), version);
    question.explanation =
        LocalizationModule::GetLocalized(QStringLiteral("Es wurde keine Kalupter 5.0 Datei gefunden."));
    question.actionButton = LocalizationModule::GetLocalized(QStringLiteral("Importieren"));
    question.cancelButton = LocalizationModule::GetLocalized(QStringLiteral("Nicht importieren"));
    if (Dialogs::instance().ask(question) != Dialogs::Button::Action) {
        SystemLog::write(
            QStringLiteral("The settings of kalupter %1 are not imported; the default preferences "
                           "are used")
                .arg(version));
        return;
    }
    Import();
}

void pref::Import()
{
    const QString path40 = inPreferences(kFile40);
    if (const auto data = readOldFile(path40)) {
        BinaryReader in(*data);
        if (readOldMagic(in)) {
            SystemLog::write(QStringLiteral("Importing the settings of %1").arg(path40));
            reportImport(importProfileLayout(*this, in), QStringLiteral("4.0"));
            return;
        }
        SystemLog::write(
            QStringLiteral("%1 is not a preference file of kalupter 4.0; the older files are tried")
                .arg(path40));
    }

    // A 3.0 file that cannot be read gives way to a 2.0 file; one that can be read but is not ours does not.
    QString path = inPreferences(kFile30);
    QString version = QStringLiteral("3.0");
    std::optional<QByteArray> data = readOldFile(path);
    if (!data) {
        path = inPreferences(kFile20);
        version = QStringLiteral("2.0");
        data = readOldFile(path);
    }
    if (!data) {
        SystemLog::write(QStringLiteral("No older preference file can be read; nothing is imported"));
        return;
    }
    BinaryReader in(*data);
    if (!readOldMagic(in)) {
        SystemLog::write(QStringLiteral("%1 is not a preference file of kalupter %2; nothing is imported")
                             .arg(path, version));
        return;
    }
    SystemLog::write(QStringLiteral("Importing the settings of %1").arg(path));
    reportImport(importShortLayout(*this, in), version);
}

bool pref::ImportProfile(BinaryReader& in)
{
    FieldReader r(in);
    QString name;
    if (!r.string(name, "a profile's name").ok())
        return false;
    return importPrograms(*this, r, CreateProfile(name));
}

QString pref::CreateProfile(const QString& name)
{
    if (!DBUtil::myDatabase || !DBUtil::myDatabase->isConnected()) {
        SystemLog::write(
            QStringLiteral("No database is open; the imported profile %1 is not created").arg(name));
        return {};
    }
    Database& db = *DBUtil::myDatabase;

    // An undeleted profile of that name without programs (the base profile of a fresh database, say) is
    // filled; a deleted one stays deleted and untouched.
    const auto found = DBUtil::MySQLSelect(
        db, QStringLiteral("SELECT ROWID FROM Profil WHERE Name = %1 AND NOT Deleted ORDER BY ROWID LIMIT 1")
                .arg(DBUtil::Escaped(name)));
    if (found && !found->eof()) {
        const qint64 id = found->int64(0);
        const auto programs = DBUtil::MySQLSelect(
            db, QStringLiteral("SELECT COUNT(*) FROM Programm WHERE ProfilID = %1").arg(id));
        if (programs && !programs->eof() && programs->int64(0) == 0)
            return QString::number(id);
    }

    QString unique;
    try {
        unique = DBUtil::FindUniqueProfilName(name);
    } catch (const std::exception& e) {
        SystemLog::write(QStringLiteral("No unique name for the imported profile %1: %2")
                             .arg(name, QString::fromUtf8(e.what())));
        return {};
    }
    const QString insert = QStringLiteral("INSERT INTO Profil (Name, Deleted) VALUES (?, 0)");
    if (!db.execute(insert, {unique})) {
        logSqlFailure(db, insert);
        return {};
    }
    return DBUtil::GetLastRowID(db);
}

void pref::AddImportedProgrammToProfil(const QString& profileId, const QString& code, const QString& name,
                                       double rate, bool ignore)
{
    // Four characters are a creator code; anything longer is a bundle identifier.
    const bool isBundleId = code.toUcs4().size() > 4;
    const QString creator = isBundleId ? QStringLiteral("") : code;
    const QString bundleId = isBundleId ? code : QStringLiteral("");
    if (profileId.isEmpty())
        return;
    if (!DBUtil::IsRowID(profileId) || !DBUtil::myDatabase || !DBUtil::myDatabase->isConnected()) {
        SystemLog::write(
            QStringLiteral("The imported program %1 has no usable profile; it is skipped").arg(name));
        return;
    }
    Database& db = *DBUtil::myDatabase;
    const QString insert = QStringLiteral("INSERT INTO Programm (Ignore, AppBundleID, AppName, AppCreator, "
                                          "Stundenlohn, ProfilID) VALUES (?, ?, ?, ?, ?, ?)");
    if (!db.execute(insert,
                    {ignore ? 1 : 0, bundleId, name, creator, rateToCents(rate), profileId.toLongLong()}))
        logSqlFailure(db, insert);
}
