// The single-instance guard: the lock and its folder, the Unix socket, the first instance's line reader and
// the second instance's sender, each against real sockets of this process.
#include "core/app.h"
#include "core/dbutil.h"
#include "core/onlyoneapp.h"
#include "framework/database.h"
#include "framework/windowregistry.h"
#include "platform/localsocket.h"
#include "platform/namedmutex.h"
#include "platform/notifier.h"
#include "projectwindow/docwindow.h"
#include "tempdir.h"
#include "testdoubles.h"
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

struct stat statOf(const QString& path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

mode_t modeOf(const QString& path)
{
    return statOf(path).st_mode & 07777;
}

// A raw client of a hand-over socket.
class Client {
public:
    explicit Client(const QString& path) : fd_(LocalSocket::connectTo(path)) { EXPECT_GE(fd_, 0) << path.toStdString(); }
    ~Client()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // Writes the bytes as one read of their own on the other side, as far as a socket lets us tell.
    void write(const QByteArray& bytes)
    {
        ASSERT_EQ(::send(fd_, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL), bytes.size());
        QTest::qWait(20);
    }
    // Ends the writing and stays open, as a second instance does.
    void endWriting() { ASSERT_EQ(::shutdown(fd_, SHUT_WR), 0); }
    // How the other end closed: 0 after reading everything, ECONNRESET with bytes unread (told once);
    // -1 while open.
    int closedBy() const
    {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0)
            return -1;
        char c;
        const ssize_t n = ::recv(fd_, &c, 1, MSG_DONTWAIT | MSG_PEEK);
        return n == 0 ? 0 : n < 0 && errno != EAGAIN ? errno : -1;
    }
    bool isClosed() const { return closedBy() >= 0; }
    int fd() const { return fd_; }

private:
    int fd_;
};

// A program of another user (nobody, in a child process; only root can be someone else) that has planted its
// own lock file, locked, and its own socket, listening, in a folder of ours that was left open to everybody.
class Stranger {
public:
    Stranger(const QString& lockFile, const QString& socketPath)
    {
        int ready[2];
        int release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                ::setresuid(65534, 65534, 65534) != 0)
                ::_exit(2);
            const int lock = ::open(QFile::encodeName(lockFile).constData(), O_RDWR | O_CREAT, 0666);
            if (lock < 0 || ::flock(lock, LOCK_EX) != 0 || LocalSocket::listenAt(socketPath, nullptr) < 0)
                ::_exit(3);
            ::write(ready[1], "r", 1);
            char c;
            ::read(release[0], &c, 1); // until the test lets go
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char c = 0;
        planted_ = ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
    }
    ~Stranger()
    {
        if (release_ >= 0)
            ::close(release_);
        if (pid_ > 0)
            ::waitpid(pid_, nullptr, 0);
    }
    bool planted() const { return planted_; }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool planted_ = false;
};

class HandOverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        a = touch("a.klp");
        b = touch("b.klp");
        c = touch("c.klp");
        socket = dir.path() + "/s.socket";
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

    // A listener that records what it would open.
    std::unique_ptr<Listener> recordingListener()
    {
        return std::make_unique<Listener>(socket, [this](const QString& path) { opened << path; });
    }

    TestHome home;
    SeamGuard seams;
    QTemporaryDir dir;
    QString a, b, c;
    QString socket;
    QStringList opened;
};

// --- the socket ------------------------------------------------------------------------------------------

TEST(LocalSocketTest, ListenerIsPutInPlacePrivateReplacingAStaleOneAndBothEndsKnowTheirPeer)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/x.socket";
    // A socket left behind by a process that died: connecting finds nobody.
    const int dead = LocalSocket::listenAt(path, nullptr);
    ASSERT_GE(dead, 0);
    ::close(dead);
    EXPECT_EQ(LocalSocket::connectTo(path), -1);
    EXPECT_EQ(errno, ECONNREFUSED);

    QString error;
    const int fd = LocalSocket::listenAt(path, &error);
    ASSERT_GE(fd, 0) << error.toStdString();
    EXPECT_TRUE(S_ISSOCK(statOf(path).st_mode));
    EXPECT_EQ(modeOf(path), mode_t(0600));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::System | QDir::Files), QStringList{"x.socket"})
        << "the name it was made under is gone";

    const int client = LocalSocket::connectTo(path);
    ASSERT_GE(client, 0);
    const int accepted = ::accept(fd, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    for (const int end : {client, accepted}) {
        const auto peer = LocalSocket::peerOf(end);
        ASSERT_TRUE(peer.has_value());
        EXPECT_EQ(peer->uid, ::getuid());
        EXPECT_EQ(peer->pid, ::getpid());
    }

    // Only the file it put there is removed.
    const auto id = LocalSocket::fileId(path);
    ASSERT_TRUE(id.has_value());
    LocalSocket::removeIfSame(path, {id->device, id->inode + 1});
    EXPECT_TRUE(QFileInfo::exists(path));
    LocalSocket::removeIfSame(path, *id);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(LocalSocket::connectTo(path), -1);
    EXPECT_EQ(errno, ENOENT);
    for (const int end : {client, accepted, fd})
        ::close(end);

    EXPECT_EQ(LocalSocket::listenAt(dir.path() + "/" + QString(120, 'x'), &error), -1);
    EXPECT_TRUE(error.contains("longer")) << error.toStdString();
}

// --- the lock --------------------------------------------------------------------------------------------

TEST(NamedMutexTest, LockLiesInThePrivateRuntimeFolderOrElseInAFolderOfThisUserInItsDataFolder)
{
    TestHome home;
    QString fallback;
    EXPECT_EQ(NamedMutex::lockFileFor(BundleIdentifier, nullptr, &fallback),
              home.runtimeDir() + "/de.kalupter.Kalupter.lock");
    EXPECT_TRUE(fallback.isEmpty()) << fallback.toStdString();

    const QString open = home.path() + "/open";
    QDir().mkpath(open);
    ::chmod(QFile::encodeName(open).constData(), 0755);
    const QString file = home.path() + "/file";
    QFile(file).open(QIODevice::WriteOnly);
    struct Case {
        const char* name;
        std::optional<QString> runtime; // nothing: unset
        const char* reason;
    };
    const Case cases[] = {
        {"unset", std::nullopt, "not set"},
        {"relative", QString("runtime"), "not an absolute path"},
        {"missing", home.path() + "/missing", "cannot be used"},
        {"a file", file, "not a folder"},
        {"open to others", open, "open to other users"},
    };
    // In the data folder, where no other user can make it first; one per machine.
    // (The host name as the program writes it: cut to 32 characters.)
    const QString folder = home.dataHome() + "/kalupter/run-" + QSysInfo::machineHostName().left(32);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        if (k.runtime)
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(*k.runtime));
        else
            qunsetenv("XDG_RUNTIME_DIR");
        fallback.clear();
        QString error;
        EXPECT_EQ(NamedMutex::lockFileFor(BundleIdentifier, &error, &fallback),
                  folder + "/de.kalupter.Kalupter.lock")
            << error.toStdString();
        EXPECT_TRUE(fallback.contains(k.reason)) << fallback.toStdString();
        EXPECT_EQ(modeOf(folder), mode_t(0700));
        EXPECT_EQ(statOf(folder).st_uid, ::getuid());
    }
    // Left open to others by some earlier mishap: closed again.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    EXPECT_EQ(NamedMutex::lockFileFor(BundleIdentifier), folder + "/de.kalupter.Kalupter.lock");
    EXPECT_EQ(modeOf(folder), mode_t(0700));
    if (::geteuid() == 0) {
        // Root's session must not use a folder another user could plant a lock or socket in.
        const QString theirs = home.path() + "/theirs";
        QDir().mkpath(theirs);
        ::chmod(QFile::encodeName(theirs).constData(), 0700);
        ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(theirs));
        fallback.clear();
        EXPECT_EQ(NamedMutex::lockFileFor(BundleIdentifier, nullptr, &fallback),
                  folder + "/de.kalupter.Kalupter.lock");
        EXPECT_TRUE(fallback.contains("belongs to user 65534")) << fallback.toStdString();
        // A fallback folder that is not ours is never used.
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
        QString error;
        EXPECT_TRUE(NamedMutex::lockFileFor(BundleIdentifier, &error).isEmpty());
        EXPECT_TRUE(error.contains("is not a folder of this user")) << error.toStdString();
    }
}

// The lock's folder is ours: whatever else holds the lock file's name (another user's file, planted while
// the folder was open and locked to keep us out, a link, a FIFO, a folder) is removed, and the lock is ours.
TEST(NamedMutexTest, AStrangerInTheLockFilesPlaceIsRemovedAndTheLockEntered)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/x.lock";
    const QByteArray name = QFile::encodeName(file);
    const QString elsewhere = dir.path() + "/elsewhere";
    struct Case {
        const char* name;
        std::function<void()> plant;
        const char* what;
        bool needsRoot = false;
    };
    int held = -1; // the stranger's hold on its file
    const Case cases[] = {
        {"another user's file, locked",
         [&] {
             held = ::open(name.constData(), O_RDWR | O_CREAT, 0666);
             ASSERT_GE(held, 0);
             ASSERT_EQ(::fchown(held, 65534, 65534), 0);
             ASSERT_EQ(::flock(held, LOCK_EX), 0);
         },
         "a file of user 65534", true},
        {"a link to a file",
         [&] { ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), name.constData()), 0); },
         "a link"},
        {"a dangling link", [&] { ASSERT_EQ(::symlink("/nonexistent/x.lock", name.constData()), 0); },
         "a link"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(name.constData(), 0600), 0); }, "a special file"},
        {"an empty folder", [&] { ASSERT_EQ(::mkdir(name.constData(), 0700), 0); }, "a folder"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        if (k.needsRoot && ::geteuid() != 0)
            continue;
        QFile(elsewhere).open(QIODevice::WriteOnly);
        ASSERT_NO_FATAL_FAILURE(k.plant());
        NamedMutex mutex(file);
        EXPECT_EQ(mutex.tryEnter(), NamedMutex::Result::Entered) << mutex.errorString().toStdString();
        ASSERT_EQ(mutex.removed().size(), 1);
        EXPECT_TRUE(mutex.removed()[0].contains(k.what)) << mutex.removed()[0].toStdString();
        EXPECT_TRUE(S_ISREG(statOf(file).st_mode));
        EXPECT_EQ(statOf(file).st_uid, ::getuid());
        EXPECT_EQ(modeOf(file), mode_t(0600));
        EXPECT_TRUE(QFileInfo::exists(elsewhere)) << "a link's target is left alone";
        // A start of ours after it finds the lock held, and removes nothing.
        NamedMutex next(file);
        EXPECT_EQ(next.tryEnter(), NamedMutex::Result::HeldElsewhere);
        EXPECT_TRUE(next.removed().isEmpty());
        if (held >= 0)
            ::close(held);
        held = -1;
        ::unlink(name.constData());
    }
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
    listener->trouble.periodMs = 1; // every case's trouble is logged in full
    const QString sentinel = touch("sentinel.klp");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        opened.clear();
        seams.log->lines.clear();
        Client client(socket);
        for (QByteArray chunk : k.chunks)
            client.write(chunk.replace("{A}", a.toUtf8())
                             .replace("{B}", b.toUtf8())
                             .replace("{DIR}", dir.path().toUtf8()));
        // Lines are opened in arrival order, so the sentinel's arrival means all before it were handled.
        client.write(sentinel.toUtf8() + "\n");
        ASSERT_TRUE(waitUntil([&] { return opened.contains(sentinel); }));
        QStringList expected;
        for (const QString& e : k.expected)
            expected << (e == "A" ? a : b);
        EXPECT_EQ(opened, expected + QStringList{sentinel});
        if (k.logged) {
            EXPECT_TRUE(seams.log->contains(k.logged)) << seams.log->lines.join('|').toStdString();
        }
        QTest::qWait(5);
    }
}

TEST_F(HandOverTest, UnfinishedLastLineIsDroppedWhenTheConnectionEnds)
{
    auto listener = recordingListener();
    Client client(socket);
    client.write(a.toUtf8() + "\n" + b.toUtf8());
    client.endWriting();
    ASSERT_TRUE(waitUntil([&] { return seams.log->contains("unfinished"); }));
    EXPECT_EQ(opened, QStringList{a});
    EXPECT_EQ(client.closedBy(), 0);
}

TEST_F(HandOverTest, ServesSeveralConnectionsAtOnceAndLaterOnes)
{
    auto listener = recordingListener();
    auto first = std::make_unique<Client>(socket);
    auto second = std::make_unique<Client>(socket);
    first->write(a.left(5).toUtf8());
    second->write(b.toUtf8() + "\n");
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 1; }));
    first->write(a.mid(5).toUtf8() + "\n");
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 2; }));
    EXPECT_EQ(opened, (QStringList{b, a}));

    first.reset();
    second.reset();
    Client third(socket);
    third.write(c.toUtf8() + "\n");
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
    listener->trouble.periodMs = 1;
    int forward = 0;
    listener->activator = [&] { ++forward; };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        forward = 0;
        opened.clear();
        seams.log->lines.clear();
        Client client(socket);
        if (!k.bytes.isEmpty())
            client.write(QByteArray(k.bytes).replace("{A}", a.toUtf8()));
        client.endWriting();
        ASSERT_TRUE(waitUntil(
            [&] { return forward > 0 || !opened.isEmpty() || (k.logged && seams.log->contains(k.logged)); }));
        QTest::qWait(50); // no second request follows
        EXPECT_EQ(forward, k.forward);
    }
}

TEST_F(HandOverTest, SecondInstanceWithoutDocumentsConnectsWithoutLinesAndQuits)
{
    const QString lockFile = dir.path() + "/s.lock";
    NamedMutex firstInstance(lockFile);
    ASSERT_EQ(firstInstance.tryEnter(), NamedMutex::Result::Entered);
    auto listener = recordingListener();
    int forward = 0;
    listener->activator = [&] { ++forward; };
    setLockFileForTesting(lockFile);

    App app;
    EXPECT_TRUE(Init());
    ASSERT_TRUE(waitUntil([&] { return !seams.quit->codes.isEmpty() && forward > 0; }));
    EXPECT_EQ(seams.quit->codes, QList<int>{0});
    EXPECT_EQ(forward, 1);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(HandOverTest, ConnectionOfAnotherUserIsRefusedClosedAndSummedUpInOneLinePerPeriod)
{
    auto listener = recordingListener();
    listener->ownUid = ::getuid() + 1; // every connection comes from someone else
    listener->trouble.periodMs = 300;
    int forward = 0;
    listener->activator = [&] { ++forward; };
    {
        std::vector<std::unique_ptr<Client>> flood;
        for (int i = 0; i < 510; ++i) {
            flood.push_back(std::make_unique<Client>(socket));
            ::send(flood.back()->fd(), "/x\n", 3, MSG_NOSIGNAL);
            if (i % 32 == 0)
                QTest::qWait(1);
        }
        ASSERT_TRUE(waitUntil([&] {
            return std::all_of(flood.begin(), flood.end(), [](const auto& c) { return c->isClosed(); });
        }));
    }
    ASSERT_TRUE(waitUntil([&] { return seams.log->lines.size() >= 2; }, 3000));
    QTest::qWait(700); // a quiet period: no more lines
    EXPECT_EQ(seams.log->lines.size(), 2) << seams.log->lines.join('|').toStdString();
    EXPECT_TRUE(seams.log->lines.value(0).contains(
        QStringLiteral("Refused a hand-over connection of user %1 (process %2)").arg(::getuid()).arg(::getpid())))
        << seams.log->lines.value(0).toStdString();
    EXPECT_TRUE(seams.log->lines.value(1).contains("509 connection(s) of other users refused"))
        << seams.log->lines.value(1).toStdString();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(forward, 0) << "a refused connection asked to come forward";

    // After a quiet period the next trouble is logged as it comes, with its details.
    Client late(socket);
    ASSERT_TRUE(waitUntil([&] { return seams.log->lines.size() == 3; }));
    EXPECT_TRUE(seams.log->lines.last().contains("Refused a hand-over connection"));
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
    listener->trouble.periodMs = 1;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        opened.clear();
        seams.log->lines.clear();
        Client client(socket);
        if (!k.sent.isEmpty())
            client.write(QByteArray(k.sent).replace("{A}", a.toUtf8()));
        ASSERT_TRUE(waitUntil([&] { return client.isClosed(); }, 3000));
        EXPECT_TRUE(seams.log->contains("did not finish its lines"))
            << seams.log->lines.join('|').toStdString();
        EXPECT_EQ(listener->connectionCount(), 0);
        // Each expected "A" is the existing file the line named.
        const QStringList expected(k.expected.size(), a);
        EXPECT_EQ(opened, expected);
        QTest::qWait(5);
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
    listener->trouble.periodMs = 500;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        opened.clear();
        seams.log->lines.clear();
        std::vector<std::unique_ptr<Client>> flood;
        for (int i = 0; i < MaxConnections + 100; ++i) {
            flood.push_back(std::make_unique<Client>(socket));
            if (!k.each.isEmpty())
                ::send(flood.back()->fd(), k.each.constData(), size_t(k.each.size()), MSG_NOSIGNAL);
            if (i % 16 == 0)
                QTest::qWait(1);
        }
        ASSERT_TRUE(waitUntil([&] {
            return listener->connectionCount() == MaxConnections && seams.log->contains("make room");
        })) << listener->connectionCount();
        QTest::qWait(100);
        EXPECT_LE(listener->connectionCount(), MaxConnections);

        Client real(socket);
        real.write(b.toUtf8() + "\n");
        ASSERT_TRUE(waitUntil([&] { return opened.contains(b); }, 3000));
        EXPECT_EQ(opened, QStringList{b});
        // One line for the flood as it starts, and its count when the period ends.
        EXPECT_EQ(seams.log->lines.filter("All 64").size(), 1);
        ASSERT_TRUE(waitUntil([&] { return seams.log->contains("closed to make room"); }, 3000))
            << seams.log->lines.join('|').toStdString();
        flood.clear();
        QTest::qWait(1100); // two quiet periods: the next round starts afresh
    }
}

TEST_F(HandOverTest, RetriesListeningUntilTheFolderIsThere)
{
    const QString later = dir.path() + "/later";
    Listener listener(later + "/s.socket", [this](const QString& path) { opened << path; });
    EXPECT_FALSE(listener.isListening());
    EXPECT_TRUE(seams.log->contains("Cannot listen for hand-overs"));
    ASSERT_TRUE(QDir().mkpath(later));
    ASSERT_TRUE(waitUntil([&] { return listener.isListening(); }, 4000));
    Client client(later + "/s.socket");
    client.write(a.toUtf8() + "\n");
    ASSERT_TRUE(waitUntil([&] { return opened == QStringList{a}; }));
}

TEST_F(HandOverTest, RealOpenerShowsTheProjectWindowAndPassesTheDocumentOn)
{
    App app;
    Listener listener(socket);
    Client client(socket);
    client.write("/does/not/exist.klp\n");
    ASSERT_TRUE(waitUntil([&] { return seams.log->contains("does not exist"); }));
    EXPECT_EQ(Find<DocWindow>(), nullptr) << "nothing to open, no window";

    const QString text = touch("x.txt");
    client.write(text.toUtf8() + "\n");
    ASSERT_TRUE(waitUntil([&] { return Find<DocWindow>() != nullptr; }));
    EXPECT_TRUE(Find<DocWindow>()->isVisible());
    // The document reached the open-document handling: queued during start-up, or judged at once.
    EXPECT_TRUE(app.OpenDocumentList == QStringList{text} ||
                seams.dialogs->messages == QStringList{"Unbekannter Dateityp: x.txt"})
        << app.OpenDocumentList.join('|').toStdString() << seams.dialogs->messages.join('|').toStdString();
}

// The first instance stood still (stopped, swapped out) while a start handed documents over: the start gave
// up after its time and told its user so in a box. The lines wait in the socket; when the first instance
// comes back it reads them, but does not open what the start has withdrawn.
TEST_F(HandOverTest, DocumentsOfAStartThatGaveUpAreNotOpenedWhenTheFirstInstanceComesBack)
{
    auto listener = recordingListener();
    int outcome = -1;
    QStringList reported;
    // The second instance runs in a thread of its own while this thread, the first instance, stands still.
    std::unique_ptr<QThread> second(QThread::create([&] {
        Sender sender(socket, 300);
        QEventLoop loop;
        sender.whenDone = [&](Sender::Outcome o) {
            outcome = int(o);
            reported = sender.documents();
            loop.quit();
        };
        sender.send(a);
        sender.send(b);
        sender.start();
        loop.exec();
    }));
    second->start();
    ASSERT_TRUE(second->wait(5000));
    EXPECT_EQ(outcome, int(Sender::Outcome::NotDelivered));
    EXPECT_EQ(reported, (QStringList{b, a}));

    ASSERT_TRUE(waitUntil([&] { return seams.log->contains("gave up"); }))
        << seams.log->lines.join('|').toStdString();
    EXPECT_TRUE(seams.log->contains("The sender of 2 handed-over line(s) gave up"))
        << seams.log->lines.join('|').toStdString();
    QTest::qWait(100);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(listener->connectionCount(), 0);

    // A start that waits for its answer is served as ever.
    Sender next(socket, 5000);
    QList<Sender::Outcome> outcomes;
    next.whenDone = [&](Sender::Outcome o) { outcomes << o; };
    next.send(c);
    next.start();
    ASSERT_TRUE(waitUntil([&] { return !outcomes.isEmpty(); }));
    EXPECT_EQ(outcomes, QList{Sender::Outcome::Delivered});
    EXPECT_EQ(opened, QStringList{c});
}

// Anybody of this user may write anything to the socket: lines that name nothing to open are summed up like
// other trouble, and the one line that shows such a line escapes its bytes.
TEST_F(HandOverTest, JunkLinesAreSummedUpPerPeriodWithTheirBytesEscaped)
{
    auto listener = recordingListener();
    listener->trouble.periodMs = 1500;
    const QByteArray junk[] = {
        "relative\x1b[2J\rname\n",
        "/no/such/\xff\xfe\x07"
        "file\\x41\n",
        QByteArray("/zero\0byte\n", 11),
    };
    std::vector<std::unique_ptr<Client>> senders;
    for (int i = 0; i < 100; ++i) {
        senders.push_back(std::make_unique<Client>(socket));
        for (const QByteArray& line : junk)
            ASSERT_EQ(::send(senders.back()->fd(), line.constData(), size_t(line.size()), MSG_NOSIGNAL),
                      line.size());
        senders.back()->endWriting();
        if (i % 16 == 0)
            QTest::qWait(1);
    }
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(senders.begin(), senders.end(), [](const auto& c) { return c->isClosed(); });
    }));
    ASSERT_TRUE(waitUntil([&] { return seams.log->lines.size() >= 2; }, 5000));
    QTest::qWait(2000); // a quiet period: no more lines
    ASSERT_EQ(seams.log->lines.size(), 2) << seams.log->lines.join('|').toStdString();
    EXPECT_EQ(seams.log->lines[0],
              "Ignored a handed-over path that is not absolute: relative\\x1b[2J\\x0dname");
    EXPECT_TRUE(seams.log->lines[1].contains("299 line(s) naming no existing absolute path ignored"))
        << seams.log->lines[1].toStdString();
    for (const QString& line : seams.log->lines)
        EXPECT_FALSE(std::any_of(line.begin(), line.end(), [](QChar ch) { return ch.unicode() < 0x20; }));

    // Each kind of junk, escaped, logged in full as the first of a period.
    listener->trouble.periodMs = 1;
    const struct {
        QByteArray line;
        const char* logged;
    } kinds[] = {
        {"/no/such/\xff\xfe\x07"
         "file\\x41",
         "does not exist: /no/such/\\xff\\xfe\\x07file\\x5cx41"},
        {QByteArray("/zero\0byte", 10), "zero byte: /zero\\x00byte"},
        {"/no/such/Übersicht.klp", "does not exist: /no/such/Übersicht.klp"},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.logged);
        QTest::qWait(20); // the period ends quietly
        seams.log->lines.clear();
        Client client(socket);
        client.write(k.line + "\n");
        client.endWriting();
        ASSERT_TRUE(waitUntil([&] { return !seams.log->lines.isEmpty(); }));
        EXPECT_TRUE(seams.log->lines[0].endsWith(QString::fromUtf8(k.logged)))
            << seams.log->lines[0].toStdString();
    }
    EXPECT_TRUE(opened.isEmpty());
}

// Another program holds the database (the sqlite3 shell in an open exclusive transaction): opening a
// document would stand still in every read for the connection's busy timeout, so the documents wait in
// their order while the program goes on, and open once the lock is gone.
TEST_F(HandOverTest, DocumentsWaitWhileAnotherProgramHoldsTheDatabaseAndOpenInOrderAfterwards)
{
    const QString file = dir.path() + "/held.db";
    DBUtil::myDatabase = std::make_unique<Database>();
    ASSERT_TRUE(DBUtil::myDatabase->createDatabaseFile(file));
    ASSERT_TRUE(DBUtil::myDatabase->execute("CREATE TABLE t(a)"));
    DBUtil::myDatabase->setBusyTimeout(5000);
    Database other;
    ASSERT_TRUE(other.connect(file));
    ASSERT_TRUE(other.execute("BEGIN EXCLUSIVE"));
    ASSERT_TRUE(other.execute("INSERT INTO t VALUES (1)"));
    EXPECT_FALSE(Listener::databaseFree());

    struct Notices : Notifier {
        void notice(const QString& message) override { texts << message; }
        void beep() override {}
        QStringList texts;
    };
    auto owned = std::make_unique<Notices>();
    Notices* notices = owned.get();
    Notifier::install(std::move(owned));
    auto listener = recordingListener();
    listener->ready = &Listener::databaseFree;
    Client client(socket);
    QElapsedTimer running;
    running.start();
    client.write(a.toUtf8() + "\n" + b.toUtf8() + "\n");
    ASSERT_TRUE(waitUntil([&] { return seams.log->contains("holds the database"); }));
    QTest::qWait(1000);
    EXPECT_LT(running.elapsed(), 3000) << "the event loop stood still";
    EXPECT_TRUE(opened.isEmpty());
    client.write(c.toUtf8() + "\n");
    // A start without documents waits its turn too: bringing the windows forward reads the database.
    int forward = 0;
    listener->activator = [&] {
        opened << QStringLiteral("forward");
        ++forward;
    };
    {
        Client empty(socket);
        empty.endWriting();
        QTest::qWait(300);
    }
    EXPECT_TRUE(opened.isEmpty());

    ASSERT_TRUE(other.execute("COMMIT"));
    EXPECT_TRUE(Listener::databaseFree());
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 4; }, 2000));
    EXPECT_EQ(opened, (QStringList{a, b, c, QStringLiteral("forward")}));
    EXPECT_EQ(forward, 1);
    EXPECT_EQ(seams.log->lines.filter("holds the database").size(), 1);
    EXPECT_TRUE(seams.log->contains("free again"));
    // One notice tells why the documents do not open yet.
    ASSERT_EQ(notices->texts.size(), 1);
    EXPECT_TRUE(notices->texts[0].startsWith("Die Datenbank ist gerade von einem anderen Programm belegt"));
    Notifier::install(nullptr);
    DBUtil::myDatabase.reset();
}

// --- the second instance's end ---------------------------------------------------------------------------

TEST_F(HandOverTest, QueuedDocumentsGoLastFirstAndLaterOnesAtOnce)
{
    auto listener = recordingListener();
    Sender sender(socket, 5000);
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
    Sender sender(socket, 5000);
    QList<Sender::Outcome> outcomes;
    sender.whenDone = [&](Sender::Outcome o) { outcomes << o; };
    sender.send(a);
    sender.send(dir.path() + "/bad\n" + b); // would open b on the other side
    sender.start();
    ASSERT_TRUE(waitUntil([&] { return !outcomes.isEmpty(); }));
    EXPECT_EQ(outcomes, QList{Sender::Outcome::Delivered});
    EXPECT_EQ(opened, QStringList{a});
    EXPECT_TRUE(sender.documents().isEmpty());
    EXPECT_TRUE(seams.log->contains("line break"));

    sender.send(c);
    EXPECT_TRUE(seams.log->contains("Too late"));
    QTest::qWait(50);
    EXPECT_EQ(outcomes.size(), 1);
    EXPECT_EQ(opened, QStringList{a});
}

TEST_F(HandOverTest, UnreachableFirstInstanceIsTriedAgainUntilTheTimeLimit)
{
    // Nobody listens: the sender gives up at its limit and says what it could not hand over.
    {
        Sender sender(socket, 400);
        QList<Sender::Outcome> outcomes;
        sender.whenDone = [&](Sender::Outcome o) { outcomes << o; };
        sender.send(a);
        sender.start();
        ASSERT_TRUE(waitUntil([&] { return !outcomes.isEmpty(); }, 3000));
        EXPECT_EQ(outcomes, QList{Sender::Outcome::NotDelivered});
        EXPECT_EQ(sender.documents(), QStringList{a});
        EXPECT_TRUE(seams.log->contains("does not answer"));
        EXPECT_TRUE(seams.log->contains("1 document(s) not handed over"));
    }
    // The first instance starts listening late, but within the limit.
    Sender sender(socket, 5000);
    QList<Sender::Outcome> outcomes;
    sender.whenDone = [&](Sender::Outcome o) { outcomes << o; };
    sender.send(a);
    sender.start();
    QTest::qWait(400);
    auto listener = recordingListener();
    ASSERT_TRUE(listener->isListening());
    ASSERT_TRUE(waitUntil([&] { return !outcomes.isEmpty(); }));
    EXPECT_EQ(outcomes, QList{Sender::Outcome::Delivered});
    EXPECT_EQ(opened, QStringList{a});
}

TEST_F(HandOverTest, LinesLeftUnreadByAFirstInstanceThatQuitsAreSentAgainAndArriveOnce)
{
    // A first instance that is about to quit: it listens but takes nothing more, then goes.
    QString error;
    const int quitting = LocalSocket::listenAt(socket, &error);
    ASSERT_GE(quitting, 0) << error.toStdString();
    Sender sender(socket, 5000);
    QList<Sender::Outcome> outcomes;
    sender.whenDone = [&](Sender::Outcome o) { outcomes << o; };
    sender.send(a);
    sender.send(b);
    sender.start();
    QTest::qWait(200);
    EXPECT_TRUE(outcomes.isEmpty()) << "nobody read the lines yet";
    ::close(quitting); // the waiting connection is reset
    ::unlink(QFile::encodeName(socket).constData());
    QTest::qWait(400);
    EXPECT_TRUE(seams.log->contains("did not read the hand-over")) << seams.log->lines.join('|').toStdString();

    auto listener = recordingListener();
    ASSERT_TRUE(waitUntil([&] { return !outcomes.isEmpty(); }));
    EXPECT_EQ(outcomes, QList{Sender::Outcome::Delivered});
    QTest::qWait(100);
    EXPECT_EQ(opened, (QStringList{b, a}));

    // A listener that stops accepting closes what it has not read, and removes its socket.
    Sender other(socket, 5000);
    other.whenConnected = {}; // connected, writes, but never ends
    other.send(c);
    other.start();
    ASSERT_TRUE(waitUntil([&] { return other.isConnected(); }));
    listener->shutdown();
    EXPECT_FALSE(QFileInfo::exists(socket));
    EXPECT_FALSE(listener->isListening());
}

// A socket of another user's in the running program's place is not the running program: nothing goes to it,
// the start waits for the real one until its limit, and every document it was given, also those given after
// the stranger was met, is reported as not handed over.
TEST_F(HandOverTest, SenderSendsNothingToAProgramOfAnotherUserAndReportsEveryDocument)
{
    auto listener = recordingListener();
    Sender sender(socket, 600);
    sender.ownUid = ::getuid() + 1;
    QList<Sender::Outcome> outcomes;
    sender.whenDone = [&](Sender::Outcome o) { outcomes << o; };
    sender.send(a);
    sender.start();
    sender.send(b);
    QTest::qWait(300);
    EXPECT_TRUE(outcomes.isEmpty()) << "gave up before its time";
    ASSERT_TRUE(waitUntil([&] { return !outcomes.isEmpty(); }));
    EXPECT_EQ(outcomes, QList{Sender::Outcome::NotDelivered});
    EXPECT_EQ(sender.documents(), (QStringList{b, a}));
    QTest::qWait(50);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(seams.log->lines.filter("belongs to a program of user").size(), 1)
        << seams.log->lines.join('|').toStdString();
}

// --- the module ------------------------------------------------------------------------------------------

TEST_F(HandOverTest, FirstInitTakesTheLockAndListensBesideItCloseIsSafeInEveryState)
{
    close(); // before Init
    close();
    EXPECT_FALSE(Init());
    EXPECT_FALSE(SecondInstance);
    const QString lockFile = home.runtimeDir() + "/de.kalupter.Kalupter.lock";
    const QString socketFile = home.runtimeDir() + "/de.kalupter.Kalupter.socket";
    EXPECT_EQ(listeningPath(), socketFile);
    EXPECT_EQ(modeOf(lockFile), mode_t(0600));
    EXPECT_EQ(modeOf(socketFile), mode_t(0600));
    EXPECT_EQ(NamedMutex(lockFile).tryEnter(), NamedMutex::Result::HeldElsewhere);

    close();
    EXPECT_TRUE(listeningPath().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(socketFile));
    // The first instance keeps the lock until its process ends.
    EXPECT_EQ(NamedMutex(lockFile).tryEnter(), NamedMutex::Result::HeldElsewhere);
    close();
}

TEST_F(HandOverTest, WithoutALockTheStartCarriesOnAsTheFirstInstanceWithoutHandOvers)
{
    setLockFileForTesting(dir.path() + "/missing/folder/x.lock");
    EXPECT_FALSE(Init());
    EXPECT_FALSE(SecondInstance);
    EXPECT_TRUE(listeningPath().isEmpty());
    EXPECT_TRUE(seams.log->contains("No single-instance lock"));
}

TEST_F(HandOverTest, SecondInstanceHandsItsDocumentsOverAndQuits)
{
    const QString lockFile = dir.path() + "/s.lock";
    NamedMutex firstInstance(lockFile);
    ASSERT_EQ(firstInstance.tryEnter(), NamedMutex::Result::Entered);
    auto listener = recordingListener();
    setLockFileForTesting(lockFile);

    App app;
    EXPECT_TRUE(Init());
    EXPECT_TRUE(SecondInstance);
    EXPECT_TRUE(listeningPath().isEmpty());
    // Documents from the command line arrive in the same turn of the event loop as Init.
    Open(a);
    Open(b);
    ASSERT_TRUE(waitUntil([&] { return !seams.quit->codes.isEmpty(); }));
    EXPECT_EQ(seams.quit->codes, QList<int>{0});
    EXPECT_EQ(opened, (QStringList{b, a}));
    EXPECT_TRUE(seams.dialogs->messages.isEmpty());
}

TEST_F(HandOverTest, AStartWhileTheFirstInstanceQuitsBecomesTheFirstInstanceWithItsDocuments)
{
    const QString lockFile = dir.path() + "/s.lock";
    auto dying = std::make_unique<NamedMutex>(lockFile);
    ASSERT_EQ(dying->tryEnter(), NamedMutex::Result::Entered);
    auto listener = recordingListener();
    listener->shutdown(); // it has begun to quit
    setLockFileForTesting(lockFile);
    QStringList carriedOn;
    int calls = 0;
    whenFirstInstance = [&](const QStringList& documents) {
        carriedOn = documents;
        ++calls;
    };

    App app;
    EXPECT_TRUE(Init());
    Open(a);
    Open(b);
    QTest::qWait(600);
    EXPECT_EQ(calls, 0) << "the old instance still runs";
    dying.reset(); // its process ends
    ASSERT_TRUE(waitUntil([&] { return calls > 0; }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(carriedOn, (QStringList{b, a}));
    EXPECT_FALSE(SecondInstance);
    EXPECT_EQ(listeningPath(), dir.path() + "/s.socket");
    EXPECT_TRUE(seams.quit->codes.isEmpty());
    EXPECT_TRUE(opened.isEmpty());
}

// The folder was left open to everybody and another user planted a lock file, locked, and a socket: neither
// is ours, so the start takes the lock in their place and listens on a socket of its own.
TEST_F(HandOverTest, AStrangersLockAndSocketInOurFolderAreReplacedByOurOwn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a program of another user needs root";
    const QString folder = dir.path() + "/run";
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0711), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    const QString lockFile = folder + "/s.lock";
    const QString socketFile = socketPathFor(lockFile);
    Stranger stranger(lockFile, socketFile);
    ASSERT_TRUE(stranger.planted());
    ASSERT_EQ(statOf(lockFile).st_uid, uid_t(65534));
    ASSERT_EQ(statOf(socketFile).st_uid, uid_t(65534));
    setLockFileForTesting(lockFile);

    EXPECT_FALSE(Init()) << "the stranger's lock kept this start from being the first instance";
    EXPECT_FALSE(SecondInstance);
    EXPECT_EQ(listeningPath(), socketFile);
    EXPECT_EQ(statOf(lockFile).st_uid, ::getuid());
    EXPECT_EQ(statOf(socketFile).st_uid, ::getuid());
    EXPECT_TRUE(seams.log->contains("was a file of user 65534; removed"))
        << seams.log->lines.join('|').toStdString();
    const int fd = LocalSocket::connectTo(socketFile);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(LocalSocket::peerOf(fd)->pid, ::getpid()) << "the socket is not ours";
    ::close(fd);
}

// Our program holds the lock but does not listen yet, and a stranger's socket is in its place: the start
// hands nothing to the stranger and, when its time is up, names every document in its box.
TEST_F(HandOverTest, AStrangersSocketNeverEndsAStartWithoutABox)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a program of another user needs root";
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    const QString lockFile = dir.path() + "/s.lock";
    Stranger stranger(dir.path() + "/their.lock", socketPathFor(lockFile));
    ASSERT_TRUE(stranger.planted());
    NamedMutex firstInstance(lockFile);
    ASSERT_EQ(firstInstance.tryEnter(), NamedMutex::Result::Entered);
    setLockFileForTesting(lockFile);
    setTimeLimitForTesting(600);

    App app;
    EXPECT_TRUE(Init());
    Open(a);
    Open(b);
    ASSERT_TRUE(waitUntil([&] { return !seams.quit->codes.isEmpty(); }));
    EXPECT_EQ(seams.quit->codes, QList<int>{1});
    ASSERT_EQ(seams.dialogs->messages.size(), 1) << seams.log->lines.join('|').toStdString();
    EXPECT_TRUE(seams.dialogs->messages[0].contains(b + "\n" + a))
        << seams.dialogs->messages[0].toStdString();
    EXPECT_FALSE(seams.log->contains("Too late"));
}

TEST_F(HandOverTest, ASecondInstanceThatCannotHandOverSaysSoInOneBox)
{
    // The running program holds the lock and its socket but never reads.
    const QString lockFile = dir.path() + "/s.lock";
    NamedMutex hung(lockFile);
    ASSERT_EQ(hung.tryEnter(), NamedMutex::Result::Entered);
    QString error;
    const int fd = LocalSocket::listenAt(socketPathFor(lockFile), &error);
    ASSERT_GE(fd, 0) << error.toStdString();
    setLockFileForTesting(lockFile);
    setTimeLimitForTesting(600);

    App app;
    EXPECT_TRUE(Init());
    Open(a);
    Open(b);
    ASSERT_TRUE(waitUntil([&] { return !seams.quit->codes.isEmpty(); }));
    EXPECT_EQ(seams.quit->codes, QList<int>{1});
    ASSERT_EQ(seams.dialogs->messages.size(), 1);
    EXPECT_TRUE(seams.dialogs->messages[0].contains(b + "\n" + a)) << seams.dialogs->messages[0].toStdString();
    ::close(fd);
}

} // namespace
