#pragma once
// Big-endian binary streams for the program's own binary files. Reads never run past the data: a read that
// needs more bytes than are left fails, sets failed(), and leaves its output untouched.
#include <QByteArray>
#include <QtGlobal>

class BinaryReader {
public:
    explicit BinaryReader(QByteArray data) : data_(std::move(data)) {}

    bool readInt8(qint8& value);
    bool readInt32(qint32& value);
    bool readDouble(double& value);
    bool readBytes(qint64 count, QByteArray& bytes);
    // Skips count bytes; fails (and skips nothing) when fewer are left.
    bool skip(qint64 count);

    qint64 position() const { return pos_; }
    qint64 remaining() const { return data_.size() - pos_; }
    bool atEnd() const { return pos_ >= data_.size(); }
    bool failed() const { return failed_; }

private:
    bool take(qint64 count, const char** out);
    QByteArray data_;
    qint64 pos_ = 0;
    bool failed_ = false;
};

class BinaryWriter {
public:
    void writeInt8(qint8 value);
    void writeInt32(qint32 value);
    void writeDouble(double value);
    void writeBytes(const QByteArray& bytes);
    const QByteArray& data() const { return data_; }

private:
    QByteArray data_;
};
