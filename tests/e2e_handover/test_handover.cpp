// Two starts of the whole program on a private X display: the second hands its document to the first over the
// hand-over port and ends by itself; a start after a crashed first instance becomes the first instance;
// floods of idle and half-written connections neither keep a hand-over out nor leave memory behind. These
// tests use the real port, so no other program run of the tests may overlap them.
#include "core/schema.h"
#include "framework/database.h"
#include "logfile.h"
#include "xsession.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <arpa/inet.h>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Raw connections to the hand-over port, as many as asked, each sending `payload` once it is up.
class Flood {
public:
    Flood(int count, const QByteArray& payload)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(9091);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0)
                break;
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
            fds_.push_back(fd);
        }
        if (payload.isEmpty())
            return;
        // Sends to each as it comes up; the program takes them from its backlog as fast as it can.
        std::vector<bool> sent(fds_.size(), false);
        QElapsedTimer clock;
        clock.start();
        size_t done = 0;
        while (done < fds_.size() && clock.elapsed() < 20000) {
            std::vector<pollfd> waiting;
            std::vector<size_t> index;
            for (size_t i = 0; i < fds_.size(); ++i) {
                if (!sent[i]) {
                    waiting.push_back({fds_[i], POLLOUT, 0});
                    index.push_back(i);
                }
            }
            ::poll(waiting.data(), waiting.size(), 200);
            for (size_t k = 0; k < waiting.size(); ++k) {
                if (waiting[k].revents == 0)
                    continue;
                const size_t i = index[k];
                if (waiting[k].revents & POLLOUT)
                    ::send(fds_[i], payload.constData(), size_t(payload.size()), MSG_NOSIGNAL);
                sent[i] = true;
                ++done;
            }
        }
    }
    ~Flood()
    {
        for (int fd : fds_)
            ::close(fd);
    }
    size_t size() const { return fds_.size(); }

private:
    std::vector<int> fds_;
};

qint64 residentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

const QStringList kSecondInstanceLines = {"Init Windows Process Functions", "Init Bugreporter",
                                          "Init Localization", "Init OnlyOneApp"};

class HandOverE2E : public ProgramE2E {
protected:
    QString logPath() const { return dir.path() + "/data/kalupter.log"; }
    QString document(const QString& name) const
    {
        const QString path = dir.path() + "/" + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("text\n");
        return path;
    }

    QStringList visible(const QString& pattern) const
    {
        const QString out = x.run("xdotool", {"search", "--onlyvisible", "--name", pattern});
        return out.isEmpty() ? QStringList() : out.split('\n');
    }
    // Confirms the first instance's message boxes: here the ones that say it cannot open a text file, the
    // visible sign that it took the handed-over document like one from the system. Confirming them also
    // lets its start-up and quitting go on.
    int confirmBoxes() const
    {
        int confirmed = 0;
        for (const QString& id : visible("^Kalupter$")) {
            if (!x.run("xprop", {"-id", id, "_NET_WM_WINDOW_TYPE"}).contains("_NET_WM_WINDOW_TYPE_DIALOG"))
                continue;
            x.run("xdotool", {"windowactivate", "--sync", id});
            x.run("xdotool", {"key", "--window", id, "Return"});
            ++confirmed;
            // Wait until it has gone, so that it is not counted twice.
            for (int i = 0; i < 20 && visible("^Kalupter$").contains(id); ++i)
                QThread::msleep(100);
        }
        return confirmed;
    }
    // Confirms boxes until the expected number has come (or the time is up), then watches a moment longer
    // for an unexpected extra one. A loaded machine may take seconds to show a box.
    int confirmBoxesFor(int expected, int timeoutMs = 15000) const
    {
        int confirmed = 0;
        QElapsedTimer clock;
        clock.start();
        while (confirmed < expected && clock.elapsed() < timeoutMs) {
            confirmed += confirmBoxes();
            QThread::msleep(200);
        }
        QElapsedTimer extra;
        extra.start();
        while (extra.elapsed() < 1000) {
            confirmed += confirmBoxes();
            QThread::msleep(200);
        }
        return confirmed;
    }

    // Starts a second instance with the document; it must end by itself, successfully and well before its
    // 10 s limit (ending early means the first instance took the connection and read it to its end).
    void handOver(const QString& path)
    {
        ProgramRun second(x, dir.path());
        QElapsedTimer clock;
        clock.start();
        second.start({path});
        ASSERT_TRUE(second.waitForExit(9000)) << "the second instance did not end by itself";
        EXPECT_EQ(second.exitCode(), 0);
        EXPECT_LT(clock.elapsed(), 6000) << "the hand-over ran into its time limit";
    }

};

TEST_F(HandOverE2E, SecondInstanceHandsItsDocumentOverAndEndsWhileTheFirstRunsOn)
{
    ProgramRun first(x, dir.path());
    first.start();
    ASSERT_FALSE(x.waitForWindow("^Startfenster$", 8000).isEmpty());

    // During the start window: the first instance shows its project window at once.
    handOver(document("x.txt"));
    if (x.windowVisible("^Startfenster$")) {
        EXPECT_FALSE(x.waitForWindow("^Kalupter$", 2000).isEmpty())
            << "the project window did not show on the hand-over";
    }
    // The start window hands over to the running program, which then opens the queued document.
    int boxes = 0;
    QElapsedTimer startup;
    startup.start();
    while (x.windowVisible("^Startfenster$") && startup.elapsed() < 15000) {
        boxes += confirmBoxes();
        QThread::msleep(200);
    }
    ASSERT_FALSE(x.windowVisible("^Startfenster$")) << "the first instance did not finish its start";
    boxes += confirmBoxesFor(1 - boxes);
    EXPECT_EQ(boxes, 1) << "the first instance did not take the document handed over during its start";

    // After one second instance, the next one is served too; it writes its four lines and no more. Its
    // document is a project's reference file, so the sign that the first instance took it is the project
    // becoming current there.
    {
        Database db;
        ASSERT_TRUE(db.connect(dir.path() + "/data/kalupter/kalupter.db")) << db.errorMessage().toStdString();
        db.setBusyTimeout(5000);
        ASSERT_TRUE(
            db.execute("INSERT INTO Projekt (Name, Path, Kunde, Budget, BudgetVerbraucht, Abgeschlossen, "
                       "ImProjektWechsler, ProfilID) VALUES ('Zweitdokument', '', '', 0, 0, 0, 1, 1)"));
        ASSERT_EQ(db.lastRowId(), 1);
    }
    const QString klp = document("Zweitdokument.klp");
    {
        QFile f(klp);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("Zweitdokument\n1\n");
    }
    const int before = logTexts(logPath()).size();
    handOver(klp);
    EXPECT_EQ(logTexts(logPath()).mid(before), kSecondInstanceLines);
    EXPECT_FALSE(x.waitForWindow("^Zweitdokument \\(Basisprofil\\)$", 10000).isEmpty())
        << "the first instance did not take the second document";

    EXPECT_EQ(first.process().state(), QProcess::Running);
    first.terminate();
    ASSERT_TRUE(first.waitForExit(15000));
    EXPECT_EQ(first.exitCode(), 0);
}

TEST_F(HandOverE2E, StartAfterACrashedFirstInstanceBecomesTheFirstInstance)
{
    {
        ProgramRun crashed(x, dir.path());
        crashed.start();
        ASSERT_FALSE(x.waitForWindow("^Startfenster$", 8000).isEmpty());
        crashed.process().kill();
        crashed.process().waitForFinished(3000);
    }
    ASSERT_TRUE(QFile::exists(dir.path() + "/runtime/de.kalupter.Kalupter.lock"));

    ProgramRun next(x, dir.path());
    next.start();
    ASSERT_FALSE(x.waitForWindow("^Startfenster$", 8000).isEmpty()) << "the start stopped at the guard";
    EXPECT_EQ(logTexts(logPath()).count("Init Time"), 2);
    // It took over the hand-over port as well.
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, 9091);
    EXPECT_TRUE(probe.waitForConnected(3000));
    probe.abort();

    next.terminate();
    ASSERT_TRUE(next.waitForExit(15000));
    EXPECT_EQ(next.exitCode(), 0);
}

TEST_F(HandOverE2E, ProjectFileHandedOverBecomesTheFirstInstancesCurrentProject)
{
    QString klp;
    ASSERT_NO_FATAL_FAILURE(klp = writeProjectDatabase("Kundenprojekt"));

    ProgramRun first(x, dir.path());
    first.start();
    ASSERT_FALSE(x.waitForWindow("^Projektwechsler$", 15000).isEmpty()) << "the first instance did not start";
    EXPECT_TRUE(x.windowVisible("^Kalupter$")) << "no project should be current yet";

    handOver(klp);
    EXPECT_FALSE(x.waitForWindow("^Kundenprojekt \\(Basisprofil\\)$", 5000).isEmpty())
        << "the handed-over project did not become current";
    x.screenshot(QDir::tempPath() + "/kalupter-e2e-handover-current.png");

    first.terminate();
    ASSERT_TRUE(first.waitForExit(15000));
    EXPECT_EQ(first.exitCode(), 0);
}

TEST_F(HandOverE2E, FloodsNeitherKeepAHandOverOutNorLeaveMemoryBehind)
{
    const QString klp = writeProjectDatabase("Kundenprojekt");
    // The flood needs more descriptors than a test program gets; the program keeps the usual 1,024.
    rlimit many{8192, 8192};
    if (::setrlimit(RLIMIT_NOFILE, &many) != 0)
        GTEST_SKIP() << "cannot raise the limit of open files for the flood";

    ProgramRun first(x, dir.path());
    first.process().setChildProcessModifier([] {
        const rlimit usual{1024, 1024};
        ::setrlimit(RLIMIT_NOFILE, &usual);
    });
    first.start();
    ASSERT_FALSE(x.waitForWindow("^Projektwechsler$", 15000).isEmpty()) << "the first instance did not start";
    QThread::msleep(1500);
    const qint64 pid = first.process().processId();
    const qint64 before = residentKb(pid);
    ASSERT_GT(before, 0);

    // Five rounds of 1,000 connections that each send 4,000 bytes and no line feed.
    for (int round = 0; round < 5; ++round) {
        Flood partial(1000, QByteArray("/") + QByteArray(3999, 'p'));
        ASSERT_EQ(partial.size(), 1000u);
        QThread::msleep(500);
    }
    QThread::msleep(2000);
    const qint64 after = residentKb(pid);
    EXPECT_LT(after - before, 10 * 1024) << "resident " << before << " kB before, " << after << " kB after";
    std::printf("[ figures  ] resident %lld kB before the floods of partial lines, %lld kB after\n",
                static_cast<long long>(before), static_cast<long long>(after));

    // 3,000 idle connections held open while a real second instance hands its project over.
    Flood idle(3000, {});
    ASSERT_EQ(idle.size(), 3000u);
    QThread::msleep(2000);
    {
        ProgramRun second(x, dir.path());
        QElapsedTimer clock;
        clock.start();
        second.start({klp});
        ASSERT_TRUE(second.waitForExit(9000)) << "the second instance did not end by itself";
        EXPECT_EQ(second.exitCode(), 0);
        EXPECT_LT(clock.elapsed(), 3000) << "the hand-over was kept waiting";
        std::printf("[ figures  ] hand-over beside 3,000 idle connections: %lld ms\n",
                    static_cast<long long>(clock.elapsed()));
    }
    EXPECT_FALSE(x.waitForWindow("^Kundenprojekt \\(Basisprofil\\)$", 5000).isEmpty())
        << "the handed-over project did not become current";
    EXPECT_EQ(first.process().state(), QProcess::Running);

    first.terminate();
    ASSERT_TRUE(first.waitForExit(15000));
    EXPECT_EQ(first.exitCode(), 0);
}

} // namespace
