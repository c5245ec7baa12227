#include "core/referencefile.h"
#include "core/savedfile.h"
#include "core/filetypes.h"
#include "framework/systemlog.h"
#include "platform/regularfile.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
constexpr qsizetype kMaxNameBytes = 999;
constexpr qsizetype kMaxIdBytes = 19;

// One line starting at `at`; `at` moves past its line end (LF, CR or CRLF). False when no line starts there.
bool takeLine(const QByteArray& data, qsizetype& at, QByteArray& line)
{
    if (at >= data.size())
        return false;
    qsizetype end = at;
    while (end < data.size() && data[end] != '\n' && data[end] != '\r')
        ++end;
    line = data.mid(at, end - at);
    if (end < data.size())
        end += (data[end] == '\r' && end + 1 < data.size() && data[end + 1] == '\n') ? 2 : 1;
    at = end;
    return true;
}

bool isDecimal(const QByteArray& text)
{
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return !text.isEmpty();
}
} // namespace

ReferenceFile::Status ReferenceFile::parse(const QByteArray& raw, Content* content)
{
    QByteArray data = raw;
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    qsizetype at = 0;
    QByteArray line1;
    QByteArray line2;
    if (!takeLine(data, at, line1) || !takeLine(data, at, line2))
        return Status::Invalid;
    if (line1.isEmpty() || line1.size() > kMaxNameBytes || line2.size() > kMaxIdBytes || !isDecimal(line2))
        return Status::Invalid;
    if (content) {
        content->name = QString::fromUtf8(line1);
        content->id = QString::fromLatin1(line2);
    }
    return Status::Valid;
}

ReferenceFile::Status ReferenceFile::read(const QString& path, Content* content, QString* error)
{
    auto cannotOpen = [error](const QString& reason) {
        if (error)
            *error = reason;
        return Status::CannotOpen;
    };
    // Only regular files: opening a FIFO would block, a device could be endless.
    if (!QFileInfo::exists(path))
        return cannotOpen(QStringLiteral("no such file"));
    QFile file;
    QString reason;
    if (!RegularFile::openForReading(file, path, &reason))
        return cannotOpen(reason);
    const QByteArray data = file.read(kReadLimit);
    if (file.error() != QFileDevice::NoError)
        return cannotOpen(file.errorString());
    return parse(data, content);
}

QString ReferenceFile::displayName(const QString& path)
{
    return QFileInfo(QDir::cleanPath(path)).fileName();
}

QString ReferenceFile::pathFor(const QString& folder, const QString& extension)
{
    return QDir::cleanPath(folder) + QLatin1Char('/') + displayName(folder) + extension;
}

QString ReferenceFile::write(const QString& folder, const QString& extension, const QString& id,
                             const QString& typeName)
{
    const QString target = pathFor(folder, extension);
    QString name = displayName(folder);
    name.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));

    // A save writes through a symbolic link to its target; the link itself is what gets replaced here.
    const QFileInfo existing(target);
    if (existing.isSymLink() && !QFile::remove(target)) {
        SystemLog::write(QStringLiteral("Cannot replace the link %1").arg(target));
        return {};
    }
    QString error;
    if (!SavedFile::write(target, name.toUtf8() + '\n' + id.toUtf8() + '\n', &error)) {
        SystemLog::write(QStringLiteral("Cannot write %1: %2").arg(target, error));
        return {};
    }
    // A file system without extended attributes keeps no codes; the extension and the content still tell.
    FileTypes::applyCodes(target, typeName);
    return target;
}
