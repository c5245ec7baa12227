#include "platform/namedmutex.h"
#include "platform/folders.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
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

// A folder of this user's own, created 0700 when missing: a real folder owned by us, closed to everyone else.
bool ownPrivateFolder(const QString& folder, QString* error)
{
    const QByteArray encoded = QFile::encodeName(folder);
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST) {
        *error = QStringLiteral("Cannot create %1: %2").arg(folder, systemError(errno));
        return false;
    }
    struct stat st {};
    if (::lstat(encoded.constData(), &st) != 0) {
        *error = QStringLiteral("Cannot examine %1: %2").arg(folder, systemError(errno));
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        *error = QStringLiteral("%1 is not a folder of this user").arg(folder);
        return false;
    }
    if ((st.st_mode & 077) != 0 && ::chmod(encoded.constData(), 0700) != 0) {
        *error = QStringLiteral("Cannot restrict %1: %2").arg(folder, systemError(errno));
        return false;
    }
    return true;
}

// Without a runtime folder the lock and the socket go to a folder in the user's own data folder, one per
// machine (a home shared over the network must not make the programs of two machines wait on each other).
// Never a folder under /tmp: a name there is anybody's to take first, and a user who made ours first would
// keep every start from finding the running program.
QString privateDataFolder(QString* error)
{
    const QString support = Folders::applicationSupportFolder(Folders::Domain::User);
    if (support.isEmpty()) {
        *error = QStringLiteral("Neither XDG_DATA_HOME nor HOME names a data folder");
        return {};
    }
    QString host = QSysInfo::machineHostName().left(32);
    host.replace(QLatin1Char('/'), QLatin1Char('_'));
    if (host.isEmpty() || host == QLatin1String(".") || host == QLatin1String(".."))
        host = QStringLiteral("local");
    // The database's folder, made as the database start makes it.
    const QString programFolder = support + QStringLiteral("/kalupter");
    if (!QFileInfo::exists(programFolder) && QDir().mkpath(programFolder))
        ::chmod(QFile::encodeName(programFolder).constData(), 0700);
    const QString folder = programFolder + QStringLiteral("/run-") + host;
    return ownPrivateFolder(folder, error) ? folder : QString();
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
    const QString folder = privateDataFolder(&reason);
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
    // Twice at most: a stranger in the lock's place is removed once; a second one means somebody keeps
    // planting them, and the start then goes on without the lock.
    for (int attempt = 0; fd_ < 0; ++attempt) {
        const QByteArray encoded = QFile::encodeName(path_);
        const int fd =
            ::open(encoded.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        const int openError = errno;
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid()) {
            if ((st.st_mode & 077) != 0)
                ::fchmod(fd, 0600);
            fd_ = fd;
            break;
        }
        // Something else holds the lock's name: another user's file (planted while the folder was open to
        // others, and maybe locked to keep us out), a link, a FIFO or a folder. The folder is ours, so it
        // goes; a file of ours that cannot be opened is a real error.
        struct stat there {};
        const bool found = ::lstat(encoded.constData(), &there) == 0;
        if (fd >= 0)
            ::close(fd);
        const bool stranger = found && (!S_ISREG(there.st_mode) || there.st_uid != ::getuid());
        if (!stranger) {
            error_ =
                QStringLiteral("Cannot open %1: %2").arg(path_, systemError(fd >= 0 ? EPERM : openError));
            return Result::Failed;
        }
        const QString what = S_ISDIR(there.st_mode)   ? QStringLiteral("a folder")
                             : S_ISLNK(there.st_mode) ? QStringLiteral("a link")
                             : S_ISREG(there.st_mode) ? QStringLiteral("a file")
                                                      : QStringLiteral("a special file");
        if (attempt > 0) {
            error_ = QStringLiteral("%1 is %2 of user %3 again after it was removed")
                         .arg(path_, what)
                         .arg(there.st_uid);
            return Result::Failed;
        }
        if ((S_ISDIR(there.st_mode) ? ::rmdir(encoded.constData()) : ::unlink(encoded.constData())) != 0 &&
            errno != ENOENT) {
            error_ = QStringLiteral("%1 is %2 of user %3 that cannot be removed: %4")
                         .arg(path_, what)
                         .arg(there.st_uid)
                         .arg(systemError(errno));
            return Result::Failed;
        }
        removed_ << QStringLiteral("%1 was %2 of user %3; removed").arg(path_, what).arg(there.st_uid);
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
