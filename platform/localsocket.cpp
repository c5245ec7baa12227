#include "platform/localsocket.h"
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace LocalSocket {
namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool addressOf(const QByteArray& path, sockaddr_un* address)
{
    if (path.isEmpty() || path.size() > maxPathBytes())
        return false;
    *address = sockaddr_un{};
    address->sun_family = AF_UNIX;
    std::memcpy(address->sun_path, path.constData(), size_t(path.size()));
    return true;
}

} // namespace

int maxPathBytes()
{
    return int(sizeof(sockaddr_un::sun_path)) - 1;
}

int listenAt(const QString& path, QString* errorText)
{
    QString ignored;
    QString* const error = errorText ? errorText : &ignored;
    const QByteArray final = QFile::encodeName(path);
    const QByteArray temporary = final + ".new" + QByteArray::number(::getpid());
    sockaddr_un address;
    if (!addressOf(temporary, &address)) {
        *error = QStringLiteral("the path %1 is longer than a socket address allows").arg(path);
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = systemError(errno);
        return -1;
    }
    ::unlink(temporary.constData()); // left by an earlier process of the same number
    const auto fail = [&](const char* step) {
        *error = QStringLiteral("%1 %2: %3").arg(QLatin1String(step), path, systemError(errno));
        ::close(fd);
        ::unlink(temporary.constData());
        return -1;
    };
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return fail("cannot bind");
    if (::chmod(temporary.constData(), 0600) != 0)
        return fail("cannot restrict");
    if (::listen(fd, SOMAXCONN) != 0)
        return fail("cannot listen at");
    if (::rename(temporary.constData(), final.constData()) != 0)
        return fail("cannot put in place");
    return fd;
}

int connectTo(const QString& path)
{
    sockaddr_un address;
    if (!addressOf(QFile::encodeName(path), &address)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

std::optional<Peer> peerOf(int fd)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials)
        return std::nullopt;
    return Peer{credentials.uid, credentials.pid};
}

std::optional<FileId> fileId(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

void removeIfSame(const QString& path, const FileId& id)
{
    if (fileId(path) == id)
        ::unlink(QFile::encodeName(path).constData());
}

} // namespace LocalSocket
