#include "framework/binarystream.h"

#include <QtEndian>
#include <cstring>

bool BinaryReader::take(qint64 count, const char** out)
{
    if (count < 0 || count > remaining()) {
        failed_ = true;
        return false;
    }
    *out = data_.constData() + pos_;
    pos_ += count;
    return true;
}

bool BinaryReader::readInt8(qint8& value)
{
    const char* p = nullptr;
    if (!take(1, &p))
        return false;
    value = static_cast<qint8>(*p);
    return true;
}

bool BinaryReader::readInt32(qint32& value)
{
    const char* p = nullptr;
    if (!take(4, &p))
        return false;
    value = qFromBigEndian<qint32>(p);
    return true;
}

bool BinaryReader::readDouble(double& value)
{
    const char* p = nullptr;
    if (!take(8, &p))
        return false;
    const quint64 bits = qFromBigEndian<quint64>(p);
    std::memcpy(&value, &bits, sizeof value);
    return true;
}

bool BinaryReader::readBytes(qint64 count, QByteArray& bytes)
{
    const char* p = nullptr;
    if (!take(count, &p))
        return false;
    bytes = QByteArray(p, count);
    return true;
}

bool BinaryReader::skip(qint64 count)
{
    const char* p = nullptr;
    return take(count, &p);
}

void BinaryWriter::writeInt8(qint8 value)
{
    data_.append(static_cast<char>(value));
}

void BinaryWriter::writeInt32(qint32 value)
{
    char bytes[4];
    qToBigEndian<qint32>(value, bytes);
    data_.append(bytes, sizeof bytes);
}

void BinaryWriter::writeDouble(double value)
{
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    char bytes[8];
    qToBigEndian<quint64>(bits, bytes);
    data_.append(bytes, sizeof bytes);
}

void BinaryWriter::writeBytes(const QByteArray& bytes)
{
    data_.append(bytes);
}
