#include "platform/namedmutex.h"
#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// /tmp is shared by all users: the folder must be a real folder of ours that nobody else can enter, or
// another user could plant the lock file and keep us from ever being the first instance.
QString privateTempFolder(QString* error)
{
    const QString folder = QStringLiteral("/tmp/kalupter-%1").arg(::getuid());
    const QByteArray encoded = QFile::encodeName(folder);
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST) {
        *error = QStringLiteral("Cannot create %1: %2").arg(folder, systemError(errno));
        return {};
    }
    struct stat st {};
    if (::lstat(encoded.constData(), &st) != 0) {
        *error = QStringLiteral("Cannot examine %1: %2").arg(folder, systemError(errno));
        return {};
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        *error = QStringLiteral("%1 is not a folder of this user").arg(folder);
        return {};
    }
    if ((st.st_mode & 077) != 0 && ::chmod(encoded.constData(), 0700) != 0) {
        *error = QStringLiteral("Cannot restrict %1: %2").arg(folder, systemError(errno));
        return {};
    }
    return folder;
}

} // namespace

namespace {

// Why the runtime folder cannot hold our lock and socket, or empty when it can. Anybody who may enter it
// could take the lock first or put a socket of theirs in our socket's place.
QString unusable(const QString& folder)
{
    if (folder.isEmpty())
        return QStringLiteral("XDG_RUNTIME_DIR is not set");
    if (!folder.startsWith(QLatin1Char('/')))
        return QStringLiteral("XDG_RUNTIME_DIR (%1) is not an absolute path").arg(folder);
    struct stat st {};
    const QByteArray encoded = QFile::encodeName(folder);
    if (::stat(encoded.constData(), &st) != 0)
        return QStringLiteral("XDG_RUNTIME_DIR (%1) cannot be used: %2").arg(folder, systemError(errno));
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("XDG_RUNTIME_DIR (%1) is not a folder").arg(folder);
    if (st.st_uid != ::getuid())
        return QStringLiteral("XDG_RUNTIME_DIR (%1) belongs to user %2").arg(folder).arg(st.st_uid);
    if ((st.st_mode & 077) != 0)
        return QStringLiteral("XDG_RUNTIME_DIR (%1) is open to other users (mode %2)")
            .arg(folder)
            .arg(st.st_mode & 0777, 3, 8, QLatin1Char('0'));
    if (::access(encoded.constData(), W_OK | X_OK) != 0)
        return QStringLiteral("XDG_RUNTIME_DIR (%1) is not writable").arg(folder);
    return {};
}

} // namespace

QString NamedMutex::sessionFolder(QString* error, QString* fallback)
{
    QString ignored;
    QString& reason = error ? *error : ignored;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString why = unusable(runtime);
    if (why.isEmpty())
        return QDir::cleanPath(runtime);
    const QString folder = privateTempFolder(&reason);
    if (fallback && !folder.isEmpty())
        *fallback = why;
    return folder;
}

QString NamedMutex::lockFileFor(const QString& name, QString* error, QString* fallback)
{
    const QString folder = sessionFolder(error, fallback);
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + name + QStringLiteral(".lock");
}

NamedMutex::NamedMutex(QString lockFile) : path_(std::move(lockFile)) {}

NamedMutex::~NamedMutex()
{
    if (fd_ >= 0)
        ::close(fd_);
}

NamedMutex::Result NamedMutex::tryEnter()
{
    if (held_)
        return Result::Entered;
    if (path_.isEmpty()) {
        error_ = QStringLiteral("No lock file");
        return Result::Failed;
    }
    if (fd_ < 0) {
        fd_ = ::open(QFile::encodeName(path_).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) {
            error_ = QStringLiteral("Cannot open %1: %2").arg(path_, systemError(errno));
            return Result::Failed;
        }
        struct stat st {};
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            error_ = QStringLiteral("%1 is not a plain file").arg(path_);
            ::close(fd_);
            fd_ = -1;
            return Result::Failed;
        }
        if (st.st_uid == ::getuid() && (st.st_mode & 077) != 0)
            ::fchmod(fd_, 0600);
    }
    int rc;
    do {
        rc = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        held_ = true;
        return Result::Entered;
    }
    if (errno == EWOULDBLOCK)
        return Result::HeldElsewhere;
    error_ = QStringLiteral("Cannot lock %1: %2").arg(path_, systemError(errno));
    return Result::Failed;
}
