// The batch goes to syslog's own socket with the header syslog(3) writes, one datagram per line.
#include "platform/systemlogbatch.h"
#include <QFile>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

void SystemLogBatch::write(SystemLog::Level level, const QStringList& lines)
{
    if (dynamic_cast<SyslogSystemLog*>(&SystemLog::instance())) {
        sendToSocket(QStringLiteral(_PATH_LOG), level, lines);
        return;
    }
    for (const QString& line : lines)
        SystemLog::instance().writeLine(level, line);
}

void SystemLogBatch::sendToSocket(const QString& socketPath, SystemLog::Level level, const QStringList& lines)
{
    if (lines.isEmpty())
        return;
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof address.sun_path)
        return;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const bool stream = errno == EPROTOTYPE;
        ::close(fd);
        // A log daemon that listens on a stream socket gets the lines the ordinary way.
        if (stream)
            for (const QString& line : lines)
                SystemLog::instance().writeLine(level, line);
        return;
    }
    // The header syslog(3) writes: priority, local time, identity and process id.
    char stamp[32];
    const time_t now = ::time(nullptr);
    tm local{};
    ::localtime_r(&now, &local);
    ::strftime(stamp, sizeof stamp, "%h %e %T ", &local);
    const QByteArray header = "<" + QByteArray::number(LOG_USER | syslogPriority(level)) + ">" + stamp +
                              "kalupter[" + QByteArray::number(qint64(::getpid())) + "]: ";
    std::vector<QByteArray> messages;
    messages.reserve(size_t(lines.size()));
    for (const QString& line : lines)
        messages.push_back(header + line.toUtf8());
    std::vector<iovec> vectors(messages.size());
    std::vector<mmsghdr> headers(messages.size());
    for (size_t i = 0; i < messages.size(); ++i) {
        vectors[i] = iovec{messages[i].data(), size_t(messages[i].size())};
        headers[i] = mmsghdr{};
        headers[i].msg_hdr.msg_iov = &vectors[i];
        headers[i].msg_hdr.msg_iovlen = 1;
    }
    size_t sent = 0;
    while (sent < headers.size()) {
        const int n = ::sendmmsg(fd, headers.data() + sent, unsigned(headers.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // as syslog(3): a log that cannot take the lines loses them
        sent += size_t(n);
    }
    ::close(fd);
}

