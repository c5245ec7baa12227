// The system log's batch of lines on a log socket of the test's own: one datagram per line, each with the
// header syslog(3) writes, in order; no socket costs nothing and blocks nothing.
#include "platform/systemlogbatch.h"
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/time.h>
#include <thread>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

namespace {

TEST(SystemLogTest, ABatchArrivesAsOneMessagePerLineInOrder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray path = QFile::encodeName(dir.filePath("log"));
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    QStringList lines;
    for (int i = 0; i < 300; ++i)
        lines << QStringLiteral("Zeile: %1").arg(i);
    lines << QString::fromUtf8("Umlaut ä");
    // The log socket's queue is short: the lines are read while they are sent, as a log daemon does.
    timeval timeout{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    QList<QByteArray> received;
    std::thread reader([&] {
        char buffer[512];
        while (received.size() < lines.size()) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            received.append(QByteArray(buffer, int(n)));
        }
    });
    SystemLogBatch::sendToSocket(dir.filePath("log"), SystemLog::Level::Debug, lines);
    reader.join();

    const QByteArray prefix = "<" + QByteArray::number(LOG_USER | LOG_DEBUG) + ">";
    const QByteArray identity = "kalupter[" + QByteArray::number(qint64(::getpid())) + "]: ";
    ASSERT_EQ(received.size(), lines.size());
    for (int i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(received[i].startsWith(prefix)) << received[i].constData();
        EXPECT_TRUE(received[i].endsWith(identity + lines[i].toUtf8())) << received[i].constData();
    }
    char buffer[64];
    EXPECT_LT(::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT), 0) << "more messages than lines";
    ::close(fd);

    // Without a log socket the lines are dropped at once.
    SystemLogBatch::sendToSocket(dir.filePath("fehlt"), SystemLog::Level::Notice, lines);
}

} // namespace
