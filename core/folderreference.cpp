/*
 * Turns a folder into a storable text and back. make resolves the folder to its canonical path,
 * packs it with device and inode into a record and wraps that as Base64; resolve has decodePath
 * undo and check this, then looks for a folder at the path. Device and inode are read back only to
 * prove the record complete, not compared. The paths resolve returns are canonical, as
 * isSameOrBelow expects.
 */
#include "core/folderreference.h"
#include "framework/binarystream.h"
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <sys/stat.h>

namespace {
const QByteArray kMagic = QByteArrayLiteral("KalF");
constexpr qint32 kVersion = 1;
constexpr int kLineLength = 76;
// Far above any path the kernel accepts; a longer record is not ours.
constexpr qint32 kMaxPathBytes = 65536;
// Base64 adds a third and the line breaks little more: a path of 65536 bytes makes about 88,600
// characters, well under this limit of 131,072.
constexpr qsizetype kMaxReferenceChars = 2 * kMaxPathBytes;

void writeInt64(BinaryWriter& out, quint64 value)
{
    out.writeInt32(static_cast<qint32>(static_cast<quint32>(value >> 32)));
    out.writeInt32(static_cast<qint32>(static_cast<quint32>(value & 0xffffffffu)));
}

bool readInt64(BinaryReader& in, quint64& value)
{
    qint32 high = 0;
    qint32 low = 0;
    if (!in.readInt32(high) || !in.readInt32(low))
        return false;
    // Each half passes through quint32 first; a low half with its top bit set would otherwise be
    // sign-extended and overwrite the high half with ones.
    value = (quint64(quint32(high)) << 32) | quint64(quint32(low));
    return true;
}

// The stored path, when the text decodes to a complete record of a known version.
std::optional<QString> decodePath(const QString& reference)
{
    if (reference.isEmpty() || reference.size() > kMaxReferenceChars)
        return std::nullopt;
    QByteArray base64 = reference.toLatin1();
    // The strict decoding below stops at any character outside the alphabet, so the line breaks
    // must go first.
    base64.replace('\r', QByteArray()).replace('\n', QByteArray());
    const auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::Base64Encoding |
                                                                    QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;

    BinaryReader in(decoded.decoded);
    QByteArray magic;
    qint32 version = 0;
    qint32 length = 0;
    QByteArray pathBytes;
    quint64 device = 0;
    quint64 inode = 0;
    // The order matters: length is checked for range before it sizes a read, and atEnd refuses a
    // record with bytes left over.
    if (!in.readBytes(kMagic.size(), magic) || magic != kMagic || !in.readInt32(version) ||
        version != kVersion || !in.readInt32(length) || length <= 0 || length > kMaxPathBytes ||
        !in.readBytes(length, pathBytes) || !readInt64(in, device) || !readInt64(in, inode) || !in.atEnd())
        return std::nullopt;
    if (pathBytes.contains('\0'))
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString path = utf8.decode(pathBytes);
    if (utf8.hasError() || !path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    return path;
}
} // namespace

QString FolderReference::make(const QString& folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty())
        return {};
    struct stat st {};
    if (::stat(QFile::encodeName(canonical).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {};
    const QByteArray pathBytes = canonical.toUtf8();
    // The same limit as in decodePath, so that no reference is made which resolve would refuse for
    // its length.
    if (pathBytes.size() > kMaxPathBytes)
        return {};

    // decodePath reads these fields in exactly this order; a change here needs the same change
    // there and a new kVersion.
    BinaryWriter out;
    out.writeBytes(kMagic);
    out.writeInt32(kVersion);
    out.writeInt32(static_cast<qint32>(pathBytes.size()));
    out.writeBytes(pathBytes);
    writeInt64(out, static_cast<quint64>(st.st_dev));
    writeInt64(out, static_cast<quint64>(st.st_ino));

    const QByteArray base64 = out.data().toBase64();
    QByteArray lines;
    for (qsizetype at = 0; at < base64.size(); at += kLineLength) {
        // Breaks stand only between lines: 100 characters become 76, a break and 24.
        if (at > 0)
            lines += '\n';
        lines += base64.mid(at, kLineLength);
    }
    return QString::fromLatin1(lines);
}

std::optional<QString> FolderReference::resolve(const QString& reference)
{
    try {
        const auto path = decodePath(reference);
        if (!path)
            return std::nullopt;
        const QFileInfo info(*path);
        if (!info.isDir())
            return std::nullopt;
        // Made canonical again, since a part of the stored path may have become a symbolic link
        // meanwhile.
        const QString canonical = info.canonicalFilePath();
        if (canonical.isEmpty())
            return std::nullopt;
        return canonical;
    } catch (...) {
        return std::nullopt;
    }
}

bool FolderReference::isSameOrBelow(const QString& path, const QString& folder)
{
    // An empty folder would otherwise give the prefix "/" and match every absolute path.
    if (path.isEmpty() || folder.isEmpty())
        return false;
    if (path == folder)
        return true;
    // The closing slash keeps "/a/Kunde2" from counting as below "/a/Kunde"; the root already ends
    // in one and must not get a second.
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.startsWith(prefix);
}
