#include "core/savedfile.h"
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SavedFile {

QString suggestedName(const QString& title, const QString& extension)
{
    QString name = title;
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    return name + extension;
}

namespace {

QString systemError(const char* step, int error)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(step), QString::fromLocal8Bit(std::strerror(error)));
}

// Closes a descriptor once, keeping the error of a close that fails (NFS reports a lost write there).
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    bool close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// Chunks short enough for a cancel to be seen soon on a slow disk.
constexpr qsizetype kWriteChunk = 4 << 20;

bool cancelled(const std::atomic<bool>* cancel)
{
    return cancel && cancel->load();
}

bool writeAll(int fd, const char* data, qsizetype size, const std::atomic<bool>* cancel)
{
    while (size > 0) {
        if (cancelled(cancel))
            return true; // the caller sees the flag
        const ssize_t written = ::write(fd, data, size_t(std::min(size, kWriteChunk)));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = ENOSPC;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// Creates `pattern` with its six X replaced, as mkstemp does, but with the mode given (the umask applies).
int createTemporary(QByteArray* pattern, unsigned mode)
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const qsizetype start = pattern->size() - 6;
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (qsizetype i = start; i < pattern->size(); ++i)
            (*pattern)[i] = kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)];
        const int fd = ::open(pattern->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(mode));
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// The file a link leads to, or the path itself; QSaveFile behaved the same, so a dotfile repository keeps its link.
QString finalPath(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isSymLink())
        return path;
    const QString target = info.symLinkTarget();
    return target.isEmpty() ? path : target;
}

} // namespace

bool write(const QString& path, const QByteArray& bytes, QString* errorString,
           std::optional<unsigned> newFileMode, const std::atomic<bool>* cancel)
{
    QString error;
    const QString target = finalPath(path);
    const QByteArray targetName = QFile::encodeName(target);
    const QByteArray folderName = QFile::encodeName(QFileInfo(target).absolutePath());
    // Same folder, so the rename is atomic; the pattern is the one a save that did not finish is known by.
    QByteArray temporaryName = targetName + ".XXXXXX";

    const auto fail = [&](const QString& why) {
        if (errorString)
            *errorString = why;
        return false;
    };

    Descriptor file(createTemporary(&temporaryName, newFileMode.value_or(0666)));
    if (file.get() < 0)
        return fail(systemError("cannot create a file in the folder", errno));
    const auto failAndRemove = [&](const QString& why) {
        ::unlink(temporaryName.constData());
        return fail(why);
    };

    struct stat old {};
    if (::stat(targetName.constData(), &old) == 0 && ::fchmod(file.get(), old.st_mode & 07777) != 0)
        return failAndRemove(systemError("cannot set the permissions", errno));
    if (!writeAll(file.get(), bytes.constData(), bytes.size(), cancel))
        return failAndRemove(systemError("cannot write", errno));
    if (cancelled(cancel))
        return failAndRemove(QStringLiteral("cancelled"));
    if (::fsync(file.get()) != 0)
        return failAndRemove(systemError("cannot write to disk", errno));
    struct stat written {};
    if (::fstat(file.get(), &written) != 0)
        return failAndRemove(systemError("cannot check the written file", errno));
    if (written.st_size != bytes.size())
        return failAndRemove(QStringLiteral("the file holds %1 of %2 bytes").arg(written.st_size).arg(bytes.size()));
    if (!file.close())
        return failAndRemove(systemError("cannot write", errno));
    if (cancelled(cancel))
        return failAndRemove(QStringLiteral("cancelled"));
    if (::rename(temporaryName.constData(), targetName.constData()) != 0)
        return failAndRemove(systemError("cannot replace the file", errno));

    // The rename itself is on disk only once the folder is.
    Descriptor folder(::open(folderName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0 || ::fsync(folder.get()) != 0) {
        const int why = errno;
        // EINVAL: a file system that cannot flush a folder (some FUSE ones) has nothing more to flush.
        if (why != EINVAL)
            return fail(systemError("cannot write the folder to disk", why));
    }
    return true;
}

} // namespace SavedFile
