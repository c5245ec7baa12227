#include "platform/fileattributes.h"
#include <QFile>
#include <cerrno>
#include <optional>
#include <sys/xattr.h>

namespace {
const char* const kTypeAttribute = "user.kalupter.type";
const char* const kCreatorAttribute = "user.kalupter.creator";
// Codes are four characters; anything much longer is not ours.
constexpr size_t kMaxCodeBytes = 64;

// nullopt when the attribute is absent or unreadable.
std::optional<QByteArray> readAttribute(const QByteArray& path, const char* name)
{
    char buffer[kMaxCodeBytes];
    const ssize_t size = getxattr(path.constData(), name, buffer, sizeof buffer);
    if (size < 0)
        return std::nullopt;
    return QByteArray(buffer, size);
}

bool writeAttribute(const QByteArray& path, const char* name, const QString& value)
{
    if (value.isEmpty()) {
        return removexattr(path.constData(), name) == 0 || errno == ENODATA;
    }
    const QByteArray bytes = value.toUtf8();
    return setxattr(path.constData(), name, bytes.constData(), bytes.size(), 0) == 0;
}

void restoreAttribute(const QByteArray& path, const char* name, const std::optional<QByteArray>& old)
{
    if (old)
        setxattr(path.constData(), name, old->constData(), old->size(), 0);
    else
        removexattr(path.constData(), name);
}

QString readCode(const QString& path, const char* name)
{
    const auto value = readAttribute(QFile::encodeName(path), name);
    return value ? QString::fromUtf8(*value) : QString();
}
} // namespace

namespace FileAttributes {

bool setCodes(const QString& path, const QString& type, const QString& creator)
{
    const QByteArray nativePath = QFile::encodeName(path);
    const auto oldType = readAttribute(nativePath, kTypeAttribute);
    if (!writeAttribute(nativePath, kTypeAttribute, type))
        return false;
    if (!writeAttribute(nativePath, kCreatorAttribute, creator)) {
        // Half a pair of codes would misclassify the file; put the type back as it was.
        restoreAttribute(nativePath, kTypeAttribute, oldType);
        return false;
    }
    return true;
}

QString typeCode(const QString& path)
{
    return readCode(path, kTypeAttribute);
}
QString creatorCode(const QString& path)
{
    return readCode(path, kCreatorAttribute);
}

} // namespace FileAttributes
