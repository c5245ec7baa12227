#include "core/pref.h"
#include "core/savedfile.h"

#include "core/filetypes.h"
#include "core/pictures.h"
#include "core/util.h"
#include "framework/binarystream.h"
#include "framework/systemlog.h"
#include "platform/folders.h"
#include "platform/regularfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace {

// A real preference file is about 150 bytes; anything far larger is not one of ours and is not read into
// memory.
constexpr qint64 kMaxFileBytes = 1024 * 1024;

qint8 flag(bool value)
{
    return value ? 1 : 0;
}

qint32 mwstToStored(double percent)
{
    // Rounded, not truncated: 19.99 * 100 is 1998.99999... in binary and must still store 1999.
    if (!std::isfinite(percent))
        return 0;
    const double scaled = std::round(percent * 100.0);
    if (scaled >= static_cast<double>(std::numeric_limits<qint32>::max()))
        return std::numeric_limits<qint32>::max();
    if (scaled <= static_cast<double>(std::numeric_limits<qint32>::min()))
        return std::numeric_limits<qint32>::min();
    return static_cast<qint32>(scaled);
}

// Files of earlier versions stored the rate as a whole percent; both forms read back.
double mwstFromStored(qint32 stored)
{
    return stored < 100 ? double(stored) : stored / 100.0;
}

// Field readers for readRecord: each returns false when the data ends before the field does.
bool readFlag8(BinaryReader& in, bool& target)
{
    qint8 v = 0;
    if (!in.readInt8(v))
        return false;
    target = v == 1;
    return true;
}

bool readFlag32(BinaryReader& in, bool& target)
{
    qint32 v = 0;
    if (!in.readInt32(v))
        return false;
    target = v == 1;
    return true;
}

bool readReservedByte(BinaryReader& in)
{
    qint8 ignored = 0;
    return in.readInt8(ignored);
}

// A save cut short by a kill leaves its temporary file ("<name>.XXXXXX") beside the file; the next save
// clears them away. Only regular files of exactly that form go.
void removeStaleTemporaries(const QString& target)
{
    const QFileInfo info(target);
    const QRegularExpression temporary(
        QStringLiteral("^%1\\.[A-Za-z0-9]{6}$").arg(QRegularExpression::escape(info.fileName())));
    const QDir folder = info.dir();
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString& name : names) {
        if (!temporary.match(name).hasMatch())
            continue;
        const QString stale = folder.filePath(name);
        if (RegularFile::kindOf(stale) != RegularFile::Kind::Regular)
            continue;
        if (QFile::remove(stale))
            SystemLog::write(QStringLiteral("Removed %1, left by a save that did not finish").arg(stale));
    }
}

} // namespace

pref::pref() : geldnachher(QStringLiteral(" \u20AC")) {}

QByteArray pref::recordBytes() const
{
    BinaryWriter out;
    const QByteArray magicBytes = magic().toLatin1();
    out.writeInt8(static_cast<qint8>(magicBytes.size()));
    out.writeBytes(magicBytes);
    Util::WriteString(out, page.setupString());
    out.writeInt32(zeitanzeige);
    out.writeInt32(autohide ? 1 : 0);
    out.writeInt32(datumsanzeige);
    out.writeInt8(0);
    out.writeInt8(flag(rechnung_mit_stundensatz));
    Util::WriteString(out, geldvorher);
    Util::WriteString(out, geldnachher);
    out.writeInt32(mwstToStored(mwst));
    out.writeInt8(flag(startzeit));
    out.writeInt8(flag(endzeit));
    out.writeInt8(0);
    out.writeInt32(savertime);
    out.writeDouble(reserved);
    out.writeInt8(flag(DetailsSpalte));
    out.writeInt8(flag(HideUnpaidApps));
    out.writeInt32(WelchesProfil);
    // The file keeps FensterSpalte before UserNameSpalte.
    out.writeInt8(flag(FensterSpalte));
    out.writeInt8(flag(UserNameSpalte));
    out.writeInt8(flag(ProfilSpalte));
    out.writeInt8(flag(RecordTitle));
    return out.data();
}

bool pref::readRecord(BinaryReader& in)
{
    qint8 magicLength = 0;
    QByteArray magicBytes;
    if (!in.readInt8(magicLength) || !in.readBytes(static_cast<quint8>(magicLength), magicBytes) ||
        magicBytes != magic().toLatin1())
        return false;

    // Each step reads one field into the object; the first one the data cannot hold ends the record, and
    // everything read before it stays.
    const auto ended = [&in](const char* field) {
        SystemLog::write(
            QStringLiteral("The preference file ends inside the field %1 (byte %2); the remaining "
                           "settings keep their defaults")
                .arg(QLatin1String(field))
                .arg(in.position()));
        return true;
    };

    QString setup;
    if (!Util::ReadString(in, setup))
        return ended("page setup");
    if (!setup.isEmpty() && !page.setSetupString(setup))
        SystemLog::write(QStringLiteral("The page setup of the preference file is not readable; the default "
                                        "page setup is used"));
    if (!in.readInt32(zeitanzeige))
        return ended("zeitanzeige");
    if (!readFlag32(in, autohide))
        return ended("autohide");
    if (!in.readInt32(datumsanzeige))
        return ended("datumsanzeige");
    if (!readReservedByte(in))
        return ended("reserved byte");
    if (!readFlag8(in, rechnung_mit_stundensatz))
        return ended("rechnung_mit_stundensatz");
    if (!Util::ReadString(in, geldvorher))
        return ended("geldvorher");
    if (!Util::ReadString(in, geldnachher))
        return ended("geldnachher");
    qint32 storedMwst = 0;
    if (!in.readInt32(storedMwst))
        return ended("mwst");
    mwst = mwstFromStored(storedMwst);
    if (!readFlag8(in, startzeit))
        return ended("startzeit");
    if (!readFlag8(in, endzeit))
        return ended("endzeit");
    if (!readReservedByte(in))
        return ended("reserved byte");
    if (!in.readInt32(savertime))
        return ended("savertime");
    if (!in.readDouble(reserved))
        return ended("reserved value");
    if (!readFlag8(in, DetailsSpalte))
        return ended("DetailsSpalte");
    if (!readFlag8(in, HideUnpaidApps))
        return ended("HideUnpaidApps");
    if (!in.readInt32(WelchesProfil))
        return ended("WelchesProfil");
    if (!readFlag8(in, FensterSpalte))
        return ended("FensterSpalte");
    if (!readFlag8(in, UserNameSpalte))
        return ended("UserNameSpalte");
    if (!readFlag8(in, ProfilSpalte))
        return ended("ProfilSpalte");
    if (!readFlag8(in, RecordTitle))
        return ended("RecordTitle");
    return true;
}

void pref::load()
{
    const QString folder = Folders::preferencesFolder();
    if (folder.isEmpty()) {
        SystemLog::write(QStringLiteral("There is no Preferences folder; no preference file is read"));
        AskImport();
        return;
    }

    // The 5.0 file is only a fallback for a missing 6.0 file; a 6.0 file that is not ours does not lead to
    // it.
    QString path = folder + QLatin1Char('/') + fileName();
    if (!QFileInfo::exists(path))
        path = folder + QLatin1Char('/') + fallbackFileName();
    if (!QFileInfo::exists(path)) {
        AskImport();
        return;
    }

    QFile file;
    QString error;
    if (!RegularFile::openForReading(file, path, &error)) {
        SystemLog::write(QStringLiteral("The preference file %1 cannot be opened: %2").arg(path, error));
        AskImport();
        return;
    }
    // Read one byte more than allowed so that a file whose size the system does not report is caught too.
    const QByteArray data = file.read(kMaxFileBytes + 1);
    file.close();
    if (data.size() > kMaxFileBytes) {
        SystemLog::write(
            QStringLiteral("The preference file %1 is too large to be ours; it is not read").arg(path));
        AskImport();
        return;
    }

    BinaryReader in(data);
    if (!readRecord(in)) {
        SystemLog::write(QStringLiteral("The file %1 is not a preference file of this version").arg(path));
        AskImport();
    }
}

void pref::save()
{
    const QString folder = Folders::preferencesFolder();
    if (folder.isEmpty()) {
        SystemLog::write(QStringLiteral("There is no Preferences folder; the preferences are not saved"));
        return;
    }
    const QString path = folder + QLatin1Char('/') + fileName();
    // A link is written through only to a regular file (a dotfile repository keeps working); whatever else
    // stands there, a device above all, is not replaced by our record.
    QString target = path;
    switch (RegularFile::kindOf(path)) {
    case RegularFile::Kind::Missing:
    case RegularFile::Kind::Regular:
        break;
    case RegularFile::Kind::LinkToRegular:
        target = QFileInfo(path).canonicalFilePath();
        break;
    case RegularFile::Kind::Other:
        SystemLog::write(QStringLiteral("The preferences could not be saved: %1 is not a regular file or a "
                                        "link to one")
                             .arg(path),
                         SystemLog::Level::Warning);
        return;
    }
    removeStaleTemporaries(target);
    QString error;
    if (!SavedFile::write(target, recordBytes(), &error)) {
        SystemLog::write(QStringLiteral("The preferences could not be saved to %1: %2").arg(target, error));
        return;
    }
    FileTypes::applyCodes(target, QStringLiteral("pref"));
    Util::addicon(target, PrefIconPict(), PrefIconMask());
}
