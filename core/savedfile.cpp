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

Writer::Writer(const QString& path, std::optional<unsigned> newFileMode, const std::atomic<bool>* cancel)
    : cancel_(cancel)
{
    const QString target = finalPath(path);
    targetName_ = QFile::encodeName(target);
    folderName_ = QFile::encodeName(QFileInfo(target).absolutePath());
    // Same folder, so the rename is atomic; the pattern is the one a save that did not finish is known by.
    temporaryName_ = targetName_ + ".XXXXXX";
    fd_ = createTemporary(&temporaryName_, newFileMode.value_or(0666));
    if (fd_ < 0) {
        const int why = errno;
        temporaryName_.clear();
        fail(systemError("cannot create a file in the folder", why));
        return;
    }
    struct stat old {};
    if (::stat(targetName_.constData(), &old) == 0 && ::fchmod(fd_, old.st_mode & 07777) != 0)
        fail(systemError("cannot set the permissions", errno));
}

Writer::~Writer()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (!committed_ && !temporaryName_.isEmpty())
        ::unlink(temporaryName_.constData());
}

bool Writer::fail(const QString& why)
{
    if (!failed_)
        error_ = why;
    failed_ = true;
    return false;
}

bool Writer::append(const char* data, qsizetype size)
{
    if (failed_ || committed_)
        return false;
    if (!writeAll(fd_, data, size, cancel_))
        return fail(systemError("cannot write", errno));
    if (cancelled(cancel_))
        return fail(QStringLiteral("cancelled"));
    size_ += size;
    return true;
}

bool Writer::commit()
{
    if (failed_ || committed_)
        return false;
    if (cancelled(cancel_))
        return fail(QStringLiteral("cancelled"));
    if (::fsync(fd_) != 0)
        return fail(systemError("cannot write to disk", errno));
    struct stat written {};
    if (::fstat(fd_, &written) != 0)
        return fail(systemError("cannot check the written file", errno));
    if (written.st_size != size_)
        return fail(QStringLiteral("the file holds %1 of %2 bytes").arg(written.st_size).arg(size_));
    // A close that fails (NFS reports a lost write there) fails the save.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        return fail(systemError("cannot write", errno));
    if (cancelled(cancel_))
        return fail(QStringLiteral("cancelled"));
    if (::rename(temporaryName_.constData(), targetName_.constData()) != 0)
        return fail(systemError("cannot replace the file", errno));
    committed_ = true;

    // The rename itself is on disk only once the folder is.
    Descriptor folder(::open(folderName_.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0 || ::fsync(folder.get()) != 0) {
        const int why = errno;
        // EINVAL: a file system that cannot flush a folder (some FUSE ones) has nothing more to flush.
        if (why != EINVAL) {
            error_ = systemError("cannot write the folder to disk", why);
            return false;
        }
    }
    return true;
}

bool write(const QString& path, const QByteArray& bytes, QString* errorString,
           std::optional<unsigned> newFileMode, const std::atomic<bool>* cancel)
{
    Writer file(path, newFileMode, cancel);
    const bool written = file.append(bytes.constData(), bytes.size()) && file.commit();
    if (!written && errorString)
        *errorString = file.errorString();
    return written;
}

} // namespace SavedFile
