#include "platform/regularfile.h"
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RegularFile {
namespace {

QString systemError(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// The open itself must not wait: O_NONBLOCK lets a FIFO open return at once, and fstat on the descriptor
// (not on the name, which may have changed since) decides. A stat first keeps devices from being opened at
// all, since opening some of them has effects of its own.
bool openChecked(QFile& file, const QString& path, int flags, QIODevice::OpenMode mode, QString* error)
{
    file.close();
    const QByteArray name = QFile::encodeName(path);
    struct stat before {};
    if (::stat(name.constData(), &before) == 0) {
        if (!S_ISREG(before.st_mode))
            return fail(error, QStringLiteral("not a regular file"));
    } else if (struct stat link{}; ::lstat(name.constData(), &link) == 0) {
        // A link that leads nowhere: creating through it would make a file somewhere else.
        return fail(error, QStringLiteral("a link that leads to no file"));
    }
    const int fd = ::open(name.constData(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0)
        return fail(error, systemError(errno));
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        return fail(error, QStringLiteral("not a regular file"));
    }
    // The file object opens the name itself, so that it knows it; it must find the very file checked here,
    // which this descriptor keeps from being reused meanwhile.
    file.setFileName(path);
    const bool ok = file.open(mode);
    struct stat same {};
    const bool identical = ok && ::fstat(file.handle(), &same) == 0 && same.st_dev == opened.st_dev &&
                           same.st_ino == opened.st_ino;
    ::close(fd);
    if (!ok)
        return fail(error, file.errorString());
    if (!identical) {
        file.close();
        return fail(error, QStringLiteral("the file changed while it was opened"));
    }
    return true;
}

} // namespace

bool openForReading(QFile& file, const QString& path, QString* error)
{
    return openChecked(file, path, O_RDONLY, QIODevice::ReadOnly, error);
}

bool openForAppending(QFile& file, const QString& path, QString* error)
{
    return openChecked(file, path, O_WRONLY | O_APPEND | O_CREAT, QIODevice::WriteOnly | QIODevice::Append,
                       error);
}

Kind kindOf(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0)
        return Kind::Missing;
    if (S_ISREG(st.st_mode))
        return Kind::Regular;
    if (!S_ISLNK(st.st_mode))
        return Kind::Other;
    struct stat target {};
    if (::stat(name.constData(), &target) == 0 && S_ISREG(target.st_mode))
        return Kind::LinkToRegular;
    return Kind::Other;
}

} // namespace RegularFile
