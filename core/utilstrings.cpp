// The string form of the program's binary files: Int32 byte length n, and only when n > 0 the Int32 encoding
// code and the n bytes. Readers trust nothing in the data: a length beyond the bytes that are left ends the
// read instead of allocating or running past the end.
#include "core/util.h"

#include "framework/binarystream.h"
#include "framework/systemlog.h"
#include "framework/textencoding.h"

#include <limits>

namespace Util {

void WriteString(BinaryWriter& out, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty() || bytes.size() > std::numeric_limits<qint32>::max()) {
        if (!bytes.isEmpty())
            SystemLog::write(QStringLiteral("A text of %1 bytes is too long for a binary file; written empty")
                                 .arg(bytes.size()));
        out.writeInt32(0);
        return;
    }
    out.writeInt32(static_cast<qint32>(bytes.size()));
    out.writeInt32(static_cast<qint32>(TextEncoding::UTF8));
    out.writeBytes(bytes);
}

bool ReadString(BinaryReader& in, QString& value)
{
    qint32 length = 0;
    if (!in.readInt32(length))
        return false;
    if (length <= 0) {
        // Older writers never stored a negative length; whatever it means, there is nothing after it to read.
        value.clear();
        return true;
    }
    qint32 code = 0;
    QByteArray bytes;
    if (!in.readInt32(code) || !in.readBytes(length, bytes))
        return false;
    const auto encoding = static_cast<quint32>(code);
    if (!TextEncoding::isKnown(encoding))
        SystemLog::write(
            QStringLiteral("Unknown text encoding 0x%1 in a binary file; the text is read as UTF-8")
                .arg(encoding, 8, 16, QLatin1Char('0')));
    value = TextEncoding::decode(bytes, encoding);
    return true;
}

QString ReadString(BinaryReader& in)
{
    QString value;
    ReadString(in, value);
    return value;
}

bool SkipString(BinaryReader& in)
{
    qint32 length = 0;
    if (!in.readInt32(length))
        return false;
    if (length <= 0)
        return true;
    qint32 code = 0;
    return in.readInt32(code) && in.skip(length);
}

bool readfolderitem(BinaryReader& in)
{
    // A saved folder reference of an older file: raw bytes without an encoding code.
    qint32 length = 0;
    if (!in.readInt32(length))
        return false;
    return length <= 0 || in.skip(length);
}

} // namespace Util
