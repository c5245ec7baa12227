// The single-instance guard: the lock, the owner lookup of loopback connections, the first instance's line
// reader and the second instance's sender, each against real sockets of this process.
#include "core/app.h"
#include "core/onlyoneapp.h"
#include "framework/windowregistry.h"
#include "platform/namedmutex.h"
#include "platform/peeruid.h"
#include "projectwindow/docwindow.h"
#include "tempdir.h"
#include "testdoubles.h"
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace OnlyOneApp;

namespace {

bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(5);
    }
    return true;
}

// A port on which nobody listens (just freed by a server of our own).
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

mode_t modeOf(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

PeerUid::Endpoint ipv4(quint32 address, quint16 port)
{
    return {PeerUid::fromIPv4(address), port};
}

class HandOverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        a = touch("a.klp");
        b = touch("b.klp");
        c = touch("c.klp");
    }
    void TearDown() override
    {
        resetForTesting();
        for (QWidget* w : WindowRegistry::windows())
            delete w;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QString touch(const QString& name)
    {
        const QString path = dir.path() + "/" + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        return path;
    }

    // A listener on a free port that records what it would open.
    std::unique_ptr<Listener> recordingListener(quint16 port = 0)
    {
        return std::make_unique<Listener>(port, [this](const QString& path) { opened << path; });
    }

    std::unique_ptr<QTcpSocket> connectTo(quint16 port)
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, port);
        EXPECT_TRUE(socket->waitForConnected(3000));
        return socket;
    }

    // Writes the bytes as one read of their own on the other side, as far as a socket lets us tell.
    static void writeChunk(QTcpSocket& socket, const QByteArray& bytes)
    {
        socket.write(bytes);
        socket.waitForBytesWritten(2000);
        QTest::qWait(20);
    }

    TestHome home;
    SeamGuard seams;
    QTemporaryDir dir;
    QString a, b, c;
    QStringList opened;
};

// --- the owner of a connection ---------------------------------------------------------------------------

TEST(PeerUidTable, FindsTheOwnerOfTheOtherEndInTcpAndTcp6Listings)
{
    if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN)
        GTEST_SKIP() << "the samples are listings of a little-endian machine";
    // A listener on 127.0.0.1:9099 of user 1000 with one accepted connection from port 54000 of user 1001,
    // a connection of port 54001 in time-wait (listed under uid 0), and lines that are no sockets.
    const QByteArray tcp =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:238B 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1114 1 "
        "0000000000000000 100 0 0 10 0\n"
        "   1: 0100007F:238B 0100007F:D2F0 01 00000000:00000000 00:00000000 00000000  1000        0 2222 1 "
        "0000000000000000 20 4 30 10 -1\n"
        "   2: 0100007F:D2F0 0100007F:238B 01 00000000:00000000 00:00000000 00000000  1001        0 3333 1 "
        "0000000000000000 20 4 30 10 -1\n"
        "   3: 0100007F:D2F1 0100007F:238B 06 00000000:00000000 03:00000F8B 00000000     0        0 0 3 "
        "0000000000000000\n"
        "   4: nonsense\n"
        "   5: 0100007G:238B 0100007F:D2F2 01 00000000:00000000 00:00000000 00000000  1002        0 1 1\n";
    const auto sockets = PeerUid::parseTable(tcp);
    ASSERT_EQ(sockets.size(), 4u);
    EXPECT_EQ(sockets[0].state, 10);
    EXPECT_EQ(sockets[0].local, ipv4(0x7f000001, 9099));

    const auto server = ipv4(0x7f000001, 9099);
    EXPECT_EQ(PeerUid::ownerOf(sockets, ipv4(0x7f000001, 54000), server), 1001u);
    EXPECT_EQ(PeerUid::ownerOf(sockets, server, ipv4(0x7f000001, 54000)), 1000u);
    EXPECT_EQ(PeerUid::ownerOf(sockets, ipv4(0x7f000001, 54001), server), std::nullopt);
    EXPECT_EQ(PeerUid::ownerOf(sockets, ipv4(0x7f000001, 54002), server), std::nullopt);

    // tcp6 lists ::1 and, for dual-stack sockets, IPv4 peers in their IPv4-mapped form.
    const QByteArray tcp6 =
        "  sl  local_address                         remote_address                        st tx_queue "
        "rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 00000000000000000000000001000000:238B 00000000000000000000000001000000:D2F0 01 "
        "00000000:00000000 00:00000000 00000000  1003        0 4444 1 0000000000000000 20 4 30 10 -1\n"
        "   1: 0000000000000000FFFF00000100007F:D2F3 0000000000000000FFFF00000100007F:238B 01 "
        "00000000:00000000 00:00000000 00000000  1004        0 5555 1 0000000000000000 20 4 30 10 -1\n";
    const auto sockets6 = PeerUid::parseTable(tcp6);
    ASSERT_EQ(sockets6.size(), 2u);
    const quint8 loopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const PeerUid::Endpoint server6{PeerUid::fromIPv6(loopback6), 9099};
    const PeerUid::Endpoint client6{PeerUid::fromIPv6(loopback6), 54000};
    EXPECT_EQ(PeerUid::ownerOf(sockets6, server6, client6), 1003u);
    EXPECT_EQ(PeerUid::ownerOf(sockets6, ipv4(0x7f000001, 54003), server), 1004u);
    EXPECT_EQ(PeerUid::ownerOf(sockets6, client6, server6), std::nullopt);
}

TEST(PeerUidTable, RealLoopbackConnectionBelongsToThisUserAtBothEnds)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(client.waitForConnected(3000));
    ASSERT_TRUE(server.waitForNewConnection(3000));
    QTcpSocket* accepted = server.nextPendingConnection();
    ASSERT_NE(accepted, nullptr);

    EXPECT_EQ(ownerOfPeer(client), ::getuid());
    EXPECT_EQ(ownerOfPeer(*accepted), ::getuid());
    // A connection that does not exist has no owner.
    EXPECT_EQ(PeerUid::peerUid(ipv4(0x7f000001, client.localPort()), ipv4(0x7f000001, freePort())),
              std::nullopt);
}

TEST(PeerUidTable, SocketsThatNoProcessHoldsHaveNoOwner)
{
    if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN)
        GTEST_SKIP() << "the samples are listings of a little-endian machine";
    // A client that died: its end lingers as an orphan (inode 0) under uid 0, in any state.
    const QByteArray tcp =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:D2F0 0100007F:238B 05 00000000:00000000 00:00000000 00000000     0        0 0 1\n"
        "   1: 0100007F:D2F1 0100007F:238B 01 00000000:00000000 00:00000000 00000000     0        0 0 1\n"
        "   2: 0100007F:D2F2 0100007F:238B 08 00000000:00000000 00:00000000 00000000     0        0 77 1\n"
        "   3: 0100007F:D2F3 0100007F:238B 01 00000000:00000000 00:00000000 00000000     0        0 x 1\n";
    const auto sockets = PeerUid::parseTable(tcp);
    ASSERT_EQ(sockets.size(), 3u);
    const auto server = ipv4(0x7f000001, 9099);
    EXPECT_EQ(PeerUid::ownerOf(sockets, ipv4(0x7f000001, 54000), server), std::nullopt);
    EXPECT_EQ(PeerUid::ownerOf(sockets, ipv4(0x7f000001, 54001), server), std::nullopt);
    EXPECT_EQ(PeerUid::ownerOf(sockets, ipv4(0x7f000001, 54002), server), 0u);
}

TEST(PeerUidTable, TheKernelIsAskedForTheOneSocketAndAClosedEndHasNoOwner)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    auto client = std::make_unique<QTcpSocket>();
    client->connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(client->waitForConnected(3000));
    ASSERT_TRUE(server.waitForNewConnection(3000));
    QTcpSocket* accepted = server.nextPendingConnection();
    const auto mine = ipv4(0x7f000001, accepted->localPort());
    const auto peer = ipv4(0x7f000001, accepted->peerPort());

    std::optional<PeerUid::Socket> found;
    if (!PeerUid::diagLookup(peer, mine, &found))
        GTEST_SKIP() << "this kernel answers no socket questions; the tables serve alone";
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->uid, ::getuid());
    EXPECT_NE(found->inode, 0u);
    EXPECT_EQ(PeerUid::peerUid(mine, peer), ::getuid());
    EXPECT_EQ(PeerUid::peerUidFromTables(mine, peer), ::getuid());

    // The client goes: its end lingers without a process, listed under uid 0.
    client->disconnectFromHost();
    client.reset();
    QTest::qWait(50);
    EXPECT_EQ(PeerUid::peerUid(mine, peer), std::nullopt);
    EXPECT_EQ(PeerUid::peerUidFromTables(mine, peer), std::nullopt);
    ASSERT_TRUE(PeerUid::diagLookup(ipv4(0x7f000001, freePort()), mine, &found));
    EXPECT_FALSE(found.has_value());

    // A connection still waiting in the listener's queue: no descriptor yet, but the listener's owner. A
    // second instance must still find its first instance there.
    QTcpSocket waiting;
    waiting.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(waiting.waitForConnected(3000));
    const auto queued =
        PeerUid::peerSocket(ipv4(0x7f000001, waiting.localPort()), ipv4(0x7f000001, server.serverPort()));
    ASSERT_TRUE(queued.has_value());
    EXPECT_EQ(queued->inode, 0u);
    EXPECT_EQ(ownerOfServer(waiting), ::getuid());
    EXPECT_EQ(ownerOfPeer(waiting), std::nullopt);
}

// --- the lock --------------------------------------------------------------------------------------------

TEST(NamedMutexTest, LockFileLiesInTheRuntimeFolderOrInAPrivateFolderUnderTmp)
{
    TestHome home;
    EXPECT_EQ(NamedMutex::lockFileFor(BundleIdentifier), home.runtimeDir() + "/de.kalupter.Kalupter.lock");

    qunsetenv("XDG_RUNTIME_DIR");
    QString error;
    const QString fallback = NamedMutex::lockFileFor(BundleIdentifier, &error);
    const QString folder = QStringLiteral("/tmp/kalupter-%1").arg(::getuid());
    EXPECT_EQ(fallback, folder + "/de.kalupter.Kalupter.lock") << error.toStdString();
    EXPECT_EQ(modeOf(folder), mode_t(0700));
}

TEST(NamedMutexTest, OneHolderAtATimeAndReleasedWithItsHolder)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/x.lock";
    auto first = std::make_unique<NamedMutex>(file);
    ASSERT_EQ(first->tryEnter(), NamedMutex::Result::Entered);
    EXPECT_EQ(modeOf(file), mode_t(0600));
    NamedMutex second(file);
    EXPECT_EQ(second.tryEnter(), NamedMutex::Result::HeldElsewhere);
    first.reset();
    EXPECT_EQ(second.tryEnter(), NamedMutex::Result::Entered);

    NamedMutex nowhere(dir.path() + "/missing/x.lock");
    EXPECT_EQ(nowhere.tryEnter(), NamedMutex::Result::Failed);
    EXPECT_FALSE(nowhere.errorString().isEmpty());
}

// --- the first instance's end ----------------------------------------------------------------------------

TEST_F(HandOverTest, LinesAreJoinedAcrossReadsAndOnlyExistingAbsolutePathsOpenInOrder)
{
    struct Case {
        const char* name;
        QList<QByteArray> chunks; // "{A}", "{B}" stand for existing files, "{DIR}" for their folder
        QStringList expected;
        const char* logged; // a part of a system-log line the case must leave, or nullptr
    };
    const QByteArray longLine = "/" + QByteArray(100 * 1024, 'x');
    const QList<Case> cases = {
        {"path and line feed in two reads", {"{A}", "\n"}, {"A"}, nullptr},
        {"a path split in the middle", {"{DIR}/a", ".k", "lp\n{B}\n"}, {"A", "B"}, nullptr},
        {"several lines in one read, empty ones skipped", {"\n{B}\n\n{A}\n\n"}, {"B", "A"}, nullptr},
        {"missing path", {"/does/not/exist.klp\n{A}\n"}, {"A"}, "does not exist"},
        {"relative path", {"a.klp\n{B}\n"}, {"B"}, "not absolute"},
        {"invalid UTF-8", {"/tmp/\xff\xfe.klp\n{A}\n"}, {"A"}, "does not exist"},
        {"zero byte", {QByteArray("{A}\0/x\n", 7), "{B}\n"}, {"B"}, "zero byte"},
        {"100 KB line over many reads",
         {longLine.left(3000), longLine.mid(3000), "\n{A}\n"},
         {"A"},
         "more than 4096 bytes"},
        {"overlong line within one read", {QByteArray(5000, '/') + "\n{B}\n"}, {"B"}, "more than 4096 bytes"},
    };
    auto listener = recordingListener();
    ASSERT_TRUE(listener->isListening());
    const QString sentinel = touch("sentinel.klp");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        opened.clear();
        seams.log->lines.clear();
        auto socket = connectTo(listener->port());
        for (QByteArray chunk : k.chunks)
            writeChunk(*socket, chunk.replace("{A}", a.toUtf8())
                                    .replace("{B}", b.toUtf8())
                                    .replace("{DIR}", dir.path().toUtf8()));
        // Lines are opened in arrival order, so the sentinel's arrival means all before it were handled.
        writeChunk(*socket, sentinel.toUtf8() + "\n");
        ASSERT_TRUE(waitUntil([&] { return opened.contains(sentinel); }));
        QStringList expected;
        for (const QString& e : k.expected)
            expected << (e == "A" ? a : b);
        EXPECT_EQ(opened, expected + QStringList{sentinel});
        if (k.logged) {
            EXPECT_TRUE(seams.log->contains(k.logged)) << seams.log->lines.join('|').toStdString();
        }
    }
}

TEST_F(HandOverTest, UnfinishedLastLineIsDroppedWhenTheConnectionEnds)
{
    auto listener = recordingListener();
    auto socket = connectTo(listener->port());
    writeChunk(*socket, a.toUtf8() + "\n" + b.toUtf8());
    socket->disconnectFromHost();
    ASSERT_TRUE(waitUntil([&] { return seams.log->contains("unfinished"); }));
    EXPECT_EQ(opened, QStringList{a});
}

TEST_F(HandOverTest, ServesSeveralConnectionsAtOnceAndLaterOnes)
{
    auto listener = recordingListener();
    auto first = connectTo(listener->port());
    auto second = connectTo(listener->port());
    writeChunk(*first, a.left(5).toUtf8());
    writeChunk(*second, b.toUtf8() + "\n");
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 1; }));
    writeChunk(*first, a.mid(5).toUtf8() + "\n");
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 2; }));
    EXPECT_EQ(opened, (QStringList{b, a}));

    first->disconnectFromHost();
    second->disconnectFromHost();
    auto third = connectTo(listener->port());
    writeChunk(*third, c.toUtf8() + "\n");
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 3; }));
    EXPECT_EQ(opened.last(), c);
}

TEST_F(HandOverTest, OnlyAConnectionWithoutAnyLineAsksToComeForward)
{
    struct Case {
        const char* name;
        QByteArray bytes; // "{A}" stands for an existing file
        int forward;
        const char* logged; // what shows that the listener has handled the connection, or nullptr
    };
    const QList<Case> cases = {
        {"no bytes", "", 1, nullptr},
        {"only line feeds", "\n\n", 1, nullptr},
        {"a document", "{A}\n", 0, nullptr},
        {"a path that does not exist", "/does/not/exist.klp\n", 0, "does not exist"},
        {"an unfinished line", "{A}", 0, "unfinished"},
    };
    auto listener = recordingListener();
    int forward = 0;
    listener->activator = [&] { ++forward; };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        forward = 0;
        opened.clear();
        seams.log->lines.clear();
        auto socket = connectTo(listener->port());
        if (!k.bytes.isEmpty())
            writeChunk(*socket, QByteArray(k.bytes).replace("{A}", a.toUtf8()));
        // Ends its writing and stays open, as a second instance does, so the listener can still tell who
        // it is: a closed end is no one's and gets refused.
        ASSERT_EQ(::shutdown(int(socket->socketDescriptor()), SHUT_WR), 0);
        ASSERT_TRUE(waitUntil(
            [&] { return forward > 0 || !opened.isEmpty() || (k.logged && seams.log->contains(k.logged)); }));
        QTest::qWait(50); // no second request follows
        EXPECT_EQ(forward, k.forward);
    }
}

TEST_F(HandOverTest, SecondInstanceWithoutDocumentsConnectsWithoutLinesAndQuits)
{
    const QString lockFile = dir.path() + "/x.lock";
    NamedMutex firstInstance(lockFile);
    ASSERT_EQ(firstInstance.tryEnter(), NamedMutex::Result::Entered);
    auto listener = recordingListener();
    int forward = 0;
    listener->activator = [&] { ++forward; };
    setLockFileForTesting(lockFile);
    setPortForTesting(listener->port());

    App app;
    EXPECT_TRUE(Init());
    ASSERT_TRUE(waitUntil([&] { return !seams.quit->codes.isEmpty() && forward > 0; }));
    EXPECT_EQ(seams.quit->codes, QList<int>{0});
    EXPECT_EQ(forward, 1);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(HandOverTest, ConnectionOfAnotherOrUnknownUserIsRefusedAndClosed)
{
    for (const std::optional<uid_t> owner : {std::optional<uid_t>(::getuid() + 1), std::optional<uid_t>()}) {
        opened.clear();
        seams.log->lines.clear();
        auto listener = recordingListener();
        listener->peerOwner = [owner](const QTcpSocket&) { return owner; };
        int forward = 0;
        listener->activator = [&] { ++forward; };
        auto socket = connectTo(listener->port());
        socket->write(a.toUtf8() + "\n");
        ASSERT_TRUE(waitUntil([&] { return socket->state() == QAbstractSocket::UnconnectedState; }));
        QTest::qWait(50);
        EXPECT_TRUE(opened.isEmpty());
        EXPECT_EQ(forward, 0) << "a refused connection asked to come forward";
        EXPECT_EQ(seams.log->lines.size(), 1) << seams.log->lines.join('|').toStdString();
        EXPECT_TRUE(seams.log->contains("Refused a hand-over connection"));
    }
}

TEST_F(HandOverTest, AClientThatIsGoneBeforeItsConnectionIsTakenIsRefused)
{
    // Its line is in the buffer, but nobody stands behind it any more; as root its orphaned end is listed
    // under uid 0, which would pass for root's own.
    auto listener = recordingListener();
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, listener->port());
    ASSERT_TRUE(socket->waitForConnected(3000));
    socket->write(a.toUtf8() + "\n");
    ASSERT_TRUE(socket->waitForBytesWritten(2000));
    socket->disconnectFromHost();
    socket.reset();
    QTest::qWait(200);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(seams.log->contains("Refused a hand-over connection"))
        << seams.log->lines.join('|').toStdString();
    EXPECT_EQ(listener->connectionCount(), 0);
}

TEST_F(HandOverTest, AConnectionGetsItsTimeForItsLinesThenIsClosed)
{
    struct Case {
        const char* name;
        QByteArray sent; // "{A}" stands for an existing file
        QStringList expected;
    };
    const Case cases[] = {
        {"silent", "", {}},
        {"a line never finished", "{A}", {}},
        {"4,000 bytes without a line feed", "/" + QByteArray(3999, 'x'), {}},
        {"a line, then silence", "{A}\n", {"A"}},
    };
    auto listener = recordingListener();
    listener->connectionLimitMs = 300;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        opened.clear();
        seams.log->lines.clear();
        auto socket = connectTo(listener->port());
        if (!k.sent.isEmpty())
            writeChunk(*socket, QByteArray(k.sent).replace("{A}", a.toUtf8()));
        ASSERT_TRUE(waitUntil([&] { return socket->state() == QAbstractSocket::UnconnectedState; }, 3000));
        EXPECT_TRUE(seams.log->contains("did not finish its lines"))
            << seams.log->lines.join('|').toStdString();
        EXPECT_EQ(listener->connectionCount(), 0);
        // Each expected "A" is the existing file the line named.
        const QStringList expected(k.expected.size(), a);
        EXPECT_EQ(opened, expected);
    }
}

TEST_F(HandOverTest, AFloodOfConnectionsNeverKeepsARealHandOverOut)
{
    struct Case {
        const char* name;
        QByteArray each; // what every flooding connection sends
    };
    const Case cases[] = {{"idle", ""}, {"partial lines", "/" + QByteArray(3999, 'y')}};
    auto listener = recordingListener();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        opened.clear();
        seams.log->lines.clear();
        std::vector<std::unique_ptr<QTcpSocket>> flood;
        for (int i = 0; i < MaxConnections + 100; ++i) {
            flood.push_back(connectTo(listener->port()));
            if (!k.each.isEmpty())
                flood.back()->write(k.each);
            if (i % 16 == 0)
                QTest::qWait(1);
        }
        ASSERT_TRUE(waitUntil([&] {
            return listener->connectionCount() == MaxConnections && seams.log->contains("make room");
        })) << listener->connectionCount();
        QTest::qWait(100);
        EXPECT_LE(listener->connectionCount(), MaxConnections);

        auto real = connectTo(listener->port());
        writeChunk(*real, b.toUtf8() + "\n");
        ASSERT_TRUE(waitUntil([&] { return opened.contains(b); }, 3000));
        EXPECT_EQ(opened, QStringList{b});
        // One line for the flood, and its count once it is over.
        EXPECT_EQ(seams.log->lines.filter("All 64").size(), 1);
        flood.clear();
        real.reset();
        ASSERT_TRUE(waitUntil([&] { return listener->connectionCount() == 0; }));
        EXPECT_TRUE(seams.log->contains("were closed to make room"))
            << seams.log->lines.join('|').toStdString();
    }
}

TEST_F(HandOverTest, RetriesListeningWhileThePortIsTaken)
{
    auto blocker = std::make_unique<QTcpServer>();
    ASSERT_TRUE(blocker->listen(QHostAddress::LocalHost, 0));
    const quint16 port = blocker->serverPort();
    auto listener = recordingListener(port);
    EXPECT_FALSE(listener->isListening());
    EXPECT_TRUE(seams.log->contains("Cannot listen for hand-overs"));
    blocker.reset();
    ASSERT_TRUE(waitUntil([&] { return listener->isListening(); }, 4000));
    EXPECT_EQ(listener->port(), port);
}

TEST_F(HandOverTest, RealOpenerShowsTheProjectWindowAndPassesTheDocumentOn)
{
    App app;
    Listener listener(0);
    auto socket = connectTo(listener.port());
    writeChunk(*socket, "/does/not/exist.klp\n");
    ASSERT_TRUE(waitUntil([&] { return seams.log->contains("does not exist"); }));
    EXPECT_EQ(Find<DocWindow>(), nullptr) << "nothing to open, no window";

    const QString text = touch("x.txt");
    writeChunk(*socket, text.toUtf8() + "\n");
    ASSERT_TRUE(waitUntil([&] { return Find<DocWindow>() != nullptr; }));
    EXPECT_TRUE(Find<DocWindow>()->isVisible());
    // The document reached the open-document handling: queued during start-up, or judged at once.
    EXPECT_TRUE(app.OpenDocumentList == QStringList{text} ||
                seams.dialogs->messages == QStringList{"Unbekannter Dateityp: x.txt"})
        << app.OpenDocumentList.join('|').toStdString() << seams.dialogs->messages.join('|').toStdString();
}

// --- the second instance's end ---------------------------------------------------------------------------

TEST_F(HandOverTest, QueuedDocumentsGoLastFirstAndLaterOnesAtOnce)
{
    auto listener = recordingListener();
    Sender sender(listener->port(), 5000);
    sender.whenConnected = {}; // stay connected
    sender.send(a);
    sender.start();
    sender.send(b);
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 2; }));
    EXPECT_EQ(opened, (QStringList{b, a}));
    EXPECT_TRUE(sender.isConnected());
    sender.send(c);
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 3; }));
    EXPECT_EQ(opened.last(), c);
}

TEST_F(HandOverTest, SenderEndsOnceTheFirstInstanceHasReadEverything)
{
    auto listener = recordingListener();
    Sender sender(listener->port(), 5000);
    int done = 0;
    sender.whenDone = [&] { ++done; };
    sender.send(a);
    sender.send(dir.path() + "/bad\n" + b); // would open b on the other side
    sender.start();
    ASSERT_TRUE(waitUntil([&] { return done == 1; }));
    EXPECT_EQ(opened, QStringList{a});
    EXPECT_TRUE(seams.log->contains("line break"));
    EXPECT_FALSE(seams.log->contains("Refused"));

    sender.send(c);
    EXPECT_TRUE(seams.log->contains("Too late"));
    QTest::qWait(50);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(opened, QStringList{a});
}

TEST_F(HandOverTest, RefusedConnectionIsTriedAgainUntilTheTimeLimit)
{
    // Nobody listens: the sender gives up at its limit and says what it could not hand over.
    {
        Sender sender(freePort(), 400);
        bool done = false;
        sender.whenDone = [&] { done = true; };
        sender.send(a);
        sender.start();
        ASSERT_TRUE(waitUntil([&] { return done; }, 3000));
        EXPECT_TRUE(seams.log->contains("does not answer"));
        EXPECT_TRUE(seams.log->contains("1 document(s) not handed over"));
    }
    // The first instance starts listening late, but within the limit.
    const quint16 port = freePort();
    Sender sender(port, 5000);
    bool done = false;
    sender.whenDone = [&] { done = true; };
    sender.send(a);
    sender.start();
    QTest::qWait(400);
    auto listener = recordingListener(port);
    ASSERT_TRUE(listener->isListening());
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(opened, QStringList{a});
}

TEST_F(HandOverTest, SenderSendsNothingToAProgramOfAnotherUser)
{
    auto listener = recordingListener();
    Sender sender(listener->port(), 5000);
    sender.peerOwner = [](const QTcpSocket&) { return std::optional<uid_t>(::getuid() + 1); };
    bool done = false;
    sender.whenDone = [&] { done = true; };
    sender.send(a);
    sender.start();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    QTest::qWait(50);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(seams.log->contains("documents not handed over"));
}

// --- the module ------------------------------------------------------------------------------------------

TEST_F(HandOverTest, FirstInitTakesTheLockAndListensCloseIsSafeInEveryState)
{
    close(); // before Init
    close();
    setPortForTesting(0);
    EXPECT_FALSE(Init());
    EXPECT_FALSE(SecondInstance);
    EXPECT_NE(listeningPort(), 0);
    const QString lockFile = home.runtimeDir() + "/de.kalupter.Kalupter.lock";
    EXPECT_EQ(modeOf(lockFile), mode_t(0600));
    EXPECT_EQ(NamedMutex(lockFile).tryEnter(), NamedMutex::Result::HeldElsewhere);

    close();
    EXPECT_EQ(listeningPort(), 0);
    // The first instance keeps the lock until its process ends.
    EXPECT_EQ(NamedMutex(lockFile).tryEnter(), NamedMutex::Result::HeldElsewhere);
    close();
}

TEST_F(HandOverTest, WithoutALockFileTheStartCarriesOnAsTheFirstInstance)
{
    setPortForTesting(0);
    setLockFileForTesting(dir.path() + "/missing/folder/x.lock");
    EXPECT_FALSE(Init());
    EXPECT_FALSE(SecondInstance);
    EXPECT_NE(listeningPort(), 0);
    EXPECT_TRUE(seams.log->contains("No single-instance lock"));
}

TEST_F(HandOverTest, SecondInstanceHandsItsDocumentsOverAndQuits)
{
    const QString lockFile = dir.path() + "/x.lock";
    NamedMutex firstInstance(lockFile);
    ASSERT_EQ(firstInstance.tryEnter(), NamedMutex::Result::Entered);
    auto listener = recordingListener();
    setLockFileForTesting(lockFile);
    setPortForTesting(listener->port());

    App app;
    EXPECT_TRUE(Init());
    EXPECT_TRUE(SecondInstance);
    EXPECT_EQ(listeningPort(), 0);
    // Documents from the command line arrive in the same turn of the event loop as Init.
    Open(a);
    Open(b);
    ASSERT_TRUE(waitUntil([&] { return !seams.quit->codes.isEmpty(); }));
    EXPECT_EQ(seams.quit->codes, QList<int>{0});
    EXPECT_EQ(opened, (QStringList{b, a}));
}

} // namespace
