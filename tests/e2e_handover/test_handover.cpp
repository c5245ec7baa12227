// Starts of the whole program on private X displays: the second hands its document to the first over the
// session's hand-over socket and ends by itself; two sessions of one user and programs of two users each keep
// their own documents; a start after a crashed first instance becomes the first instance; floods of idle and
// half-written connections neither keep a hand-over out nor leave memory behind. Every run has its own
// runtime folder, so these tests meet no other program on the machine.
#include "core/schema.h"
#include "framework/database.h"
#include "logfile.h"
#include "platform/localsocket.h"
#include "programdatabase.h"
#include "xsession.h"
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr char kSocketName[] = "/de.kalupter.Kalupter.socket";

// Raw connections to a hand-over socket, as many as asked, each sending `payload` once it is up.
class Flood {
public:
    Flood(const QString& socket, int count, const QByteArray& payload)
    {
        for (int i = 0; i < count; ++i) {
            int fd = -1;
            // The program takes connections from its queue as fast as it can; a full queue is tried again.
            QElapsedTimer clock;
            clock.start();
            while ((fd = LocalSocket::connectTo(socket)) < 0 && errno == EAGAIN && clock.elapsed() < 5000)
                QThread::msleep(1);
            if (fd < 0)
                break;
            fds_.push_back(fd);
            if (!payload.isEmpty())
                ::send(fd, payload.constData(), size_t(payload.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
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
    void handOver(const QString& path) { handOver(x, path); }
    void handOver(const XSession& session, const QString& path, const QString& runtime = QString(),
                  const QString& home = QString(), const QStringList& asUser = {})
    {
        ProgramRun second(session, home.isEmpty() ? dir.path() : home);
        if (!runtime.isEmpty())
            second.environment().insert("XDG_RUNTIME_DIR", runtime);
        QElapsedTimer clock;
        clock.start();
        if (asUser.isEmpty())
            second.start({path});
        else
            second.start(asUser + QStringList{KALUPTER_BINARY, path}, "setpriv");
        ASSERT_TRUE(second.waitForExit(9000)) << "the second instance did not end by itself";
        EXPECT_EQ(second.exitCode(), 0);
        EXPECT_LT(clock.elapsed(), 6000) << "the hand-over ran into its time limit";
    }
    // Adds a project to the database below `home` and writes its reference file there; its path.
    QString addProject(const QString& home, const QString& name) const
    {
        Database db;
        EXPECT_TRUE(db.connect(home + "/data/kalupter/kalupter.db")) << db.errorMessage().toStdString();
        db.setBusyTimeout(5000);
        EXPECT_TRUE(db.execute("INSERT INTO Projekt (Name, Path, Kunde, Budget, BudgetVerbraucht, "
                               "Abgeschlossen, ImProjektWechsler, ProfilID) VALUES (?, '', '', 0, 0, 0, 1, 1)",
                               {name}));
        QFile f(home + "/" + name + ".klp");
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(name.toUtf8() + "\n" + QByteArray::number(db.lastRowId()) + "\n");
        return f.fileName();
    }
    // The visible windows titled like the pattern that belong to the process.
    static QStringList windowsOf(const XSession& session, qint64 pid, const QString& pattern)
    {
        const QString out = session.run(
            "xdotool", {"search", "--all", "--onlyvisible", "--pid", QString::number(pid), "--name", pattern});
        return out.isEmpty() ? QStringList() : out.split('\n');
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
    // The first instance runs and may be writing: the row goes in as another program's would.
    ASSERT_EQ(ProgramDatabase::value(dir.path() + "/data/kalupter/kalupter.db",
                                     "INSERT INTO Projekt (Name, Path, Kunde, Budget, BudgetVerbraucht, "
                                     "Abgeschlossen, ImProjektWechsler, ProfilID) "
                                     "VALUES ('Zweitdokument', '', '', 0, 0, 0, 1, 1) RETURNING ROWID")
                  .toLongLong(),
              1);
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
    const QString socket = dir.path() + "/runtime" + kSocketName;
    ASSERT_TRUE(QFile::exists(dir.path() + "/runtime/de.kalupter.Kalupter.lock"));
    const auto stale = LocalSocket::fileId(socket);
    ASSERT_TRUE(stale.has_value()) << "the crashed instance left no socket behind";

    ProgramRun next(x, dir.path());
    next.start();
    ASSERT_FALSE(x.waitForWindow("^Startfenster$", 8000).isEmpty()) << "the start stopped at the guard";
    EXPECT_EQ(logTexts(logPath()).count("Init Time"), 2);
    // It replaced the dead socket with its own.
    const int probe = LocalSocket::connectTo(socket);
    EXPECT_GE(probe, 0) << "nobody listens on " << socket.toStdString();
    if (probe >= 0)
        ::close(probe);
    EXPECT_NE(LocalSocket::fileId(socket), stale);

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

// The running program stood still (stopped) while a start handed it a project: after its 10 seconds the start
// says in a box that the project was not taken and ends. The running program, once it goes on, does not open
// that project behind the user's back; a later start is served as ever.
TEST_F(HandOverE2E, AProjectAStartReportedAsNotTakenIsNotOpenedWhenTheStoppedProgramGoesOn)
{
    QString klp;
    ASSERT_NO_FATAL_FAILURE(klp = writeProjectDatabase("Kundenprojekt"));
    const QString later = addProject(dir.path(), "Zweitprojekt");

    ProgramRun first(x, dir.path());
    first.start();
    ASSERT_FALSE(x.waitForWindow("^Projektwechsler$", 15000).isEmpty()) << "the first instance did not start";
    const pid_t stopped = pid_t(first.process().processId());
    ASSERT_EQ(::kill(stopped, SIGSTOP), 0);

    ProgramRun second(x, dir.path());
    second.start({klp});
    QStringList box;
    EXPECT_TRUE(pollUntil(
        [&] { return !(box = windowsOf(x, second.process().processId(), "^Kalupter$")).isEmpty(); }, 30000))
        << "the start that could not hand over showed no box";
    x.screenshot(QDir::tempPath() + "/kalupter-e2e-handover-not-taken.png");
    if (!box.isEmpty()) {
        x.run("xdotool", {"windowactivate", "--sync", box.first()});
        x.run("xdotool", {"key", "--window", box.first(), "Return"});
    }
    EXPECT_TRUE(second.waitForExit(10000)) << "the start did not end after its box";
    EXPECT_EQ(second.exitCode(), 1);

    ASSERT_EQ(::kill(stopped, SIGCONT), 0);
    EXPECT_TRUE(x.waitForWindow("^Kundenprojekt \\(Basisprofil\\)$", 4000).isEmpty())
        << "the project the start reported as not taken was opened after all";
    // The withdrawn connection came first; the next start is served after it.
    handOver(later);
    EXPECT_FALSE(x.waitForWindow("^Zweitprojekt \\(Basisprofil\\)$", 8000).isEmpty())
        << "the next start's project did not become current";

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
    const QString socket = dir.path() + "/runtime" + kSocketName;

    // Five rounds of 1,000 connections that each send 4,000 bytes and no line feed.
    for (int round = 0; round < 5; ++round) {
        Flood partial(socket, 1000, QByteArray("/") + QByteArray(3999, 'p'));
        ASSERT_EQ(partial.size(), 1000u);
        QThread::msleep(500);
    }
    QThread::msleep(2000);
    const qint64 after = residentKb(pid);
    EXPECT_LT(after - before, 10 * 1024) << "resident " << before << " kB before, " << after << " kB after";
    std::printf("[ figures  ] resident %lld kB before the floods of partial lines, %lld kB after\n",
                static_cast<long long>(before), static_cast<long long>(after));

    // 3,000 idle connections held open while a real second instance hands its project over.
    Flood idle(socket, 3000, {});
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

TEST_F(HandOverE2E, TwoSessionsOfOneUserEachGetTheirOwnDocuments)
{
    // One user, one home, two logins: each session has its own display and runtime folder.
    XSession x2;
    QString reason;
    ASSERT_TRUE(x2.start(&reason)) << reason.toStdString();
    const QString runtime2 = dir.path() + "/runtime2";
    ASSERT_TRUE(QDir().mkpath(runtime2));
    ASSERT_TRUE(QFile::setPermissions(runtime2, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QString first;
    ASSERT_NO_FATAL_FAILURE(first = writeProjectDatabase("Ersteprojekt"));
    const QString second = addProject(dir.path(), "Zweiteprojekt");

    ProgramRun one(x, dir.path());
    one.start();
    ASSERT_FALSE(x.waitForWindow("^Projektwechsler$", 15000).isEmpty()) << "session one did not start";
    ProgramRun two(x2, dir.path());
    two.environment().insert("XDG_RUNTIME_DIR", runtime2);
    two.start();
    ASSERT_FALSE(x2.waitForWindow("^Projektwechsler$", 15000).isEmpty())
        << "session two's program did not start as the first instance of its session";

    handOver(x2, second, runtime2);
    EXPECT_FALSE(x2.waitForWindow("^Zweiteprojekt \\(Basisprofil\\)$", 8000).isEmpty())
        << "session two's document did not reach session two's program";
    handOver(x, first);
    EXPECT_FALSE(x.waitForWindow("^Ersteprojekt \\(Basisprofil\\)$", 8000).isEmpty())
        << "session one's document did not reach session one's program";
    EXPECT_FALSE(x.windowVisible("^Zweiteprojekt")) << "session two's document showed in session one";
    EXPECT_FALSE(x2.windowVisible("^Ersteprojekt")) << "session one's document showed in session two";

    for (ProgramRun* run : {&one, &two}) {
        run->terminate();
        ASSERT_TRUE(run->waitForExit(15000));
        EXPECT_EQ(run->exitCode(), 0);
    }
}

// The uid of the unprivileged user the program runs as beside root.
constexpr uid_t kOtherUser = 65534;

void chownTree(const QString& root, uid_t uid)
{
    ASSERT_EQ(::chown(QFile::encodeName(root).constData(), uid, uid), 0) << root.toStdString();
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        ASSERT_EQ(::lchown(QFile::encodeName(it.next()).constData(), uid, uid), 0);
}

TEST_F(HandOverE2E, ProgramsOfRootAndOfAnotherUserNeverReachEachOther)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "starting the program as a second user needs root";
    // The other user's world: a home of its own, with a database holding its project.
    QTemporaryDir otherDir;
    ASSERT_TRUE(otherDir.isValid());
    const QString other = otherDir.path();
    for (const char* sub : {"home", "data/kalupter", "config", "runtime"})
        ASSERT_TRUE(QDir(other).mkpath(sub));
    {
        Database db;
        ASSERT_TRUE(db.createDatabaseFile(other + "/data/kalupter/kalupter.db"));
        for (const QString& sql : Schema::createStatements())
            ASSERT_TRUE(db.execute(sql));
        ASSERT_TRUE(db.execute("INSERT INTO Profil (Name, Deleted) VALUES ('Basisprofil', 0)"));
    }
    const QString otherKlp = addProject(other, "Fremdprojekt");
    ASSERT_NO_FATAL_FAILURE(chownTree(other, kOtherUser));
    ASSERT_TRUE(QFile::setPermissions(other + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QStringList asOther = {"--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    QString rootKlp;
    ASSERT_NO_FATAL_FAILURE(rootKlp = writeProjectDatabase("Rootprojekt"));

    // Both run on the same display, each in its own session folder.
    ProgramRun rootFirst(x, dir.path());
    rootFirst.start();
    ASSERT_FALSE(x.waitForWindow("^Projektwechsler$", 15000).isEmpty()) << "root's program did not start";
    ProgramRun otherFirst(x, other);
    otherFirst.start(asOther + QStringList{KALUPTER_BINARY}, "setpriv");
    ASSERT_TRUE(pollUntil([&] { return !windowsOf(x, otherFirst.process().processId(), "^Projektwechsler$")
                                            .isEmpty(); },
                          20000))
        << "the other user's program did not start as its own first instance";

    // Each user's second start reaches that user's program only.
    handOver(x, otherKlp, QString(), other, asOther);
    EXPECT_TRUE(pollUntil([&] { return !windowsOf(x, otherFirst.process().processId(),
                                                  "^Fremdprojekt \\(Basisprofil\\)$")
                                            .isEmpty(); },
                          8000))
        << "the other user's document did not reach its program";
    handOver(x, rootKlp);
    EXPECT_TRUE(pollUntil([&] { return !windowsOf(x, rootFirst.process().processId(),
                                                  "^Rootprojekt \\(Basisprofil\\)$")
                                            .isEmpty(); },
                          8000))
        << "root's document did not reach root's program";
    EXPECT_TRUE(windowsOf(x, rootFirst.process().processId(), "^Fremdprojekt").isEmpty());
    EXPECT_TRUE(windowsOf(x, otherFirst.process().processId(), "^Rootprojekt").isEmpty());

    // Straight at the other's socket: the other user cannot enter root's, and root, who may enter
    // everything, is refused by the other user's program.
    const QString rootSocket = dir.path() + "/runtime" + kSocketName;
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 ||
            ::setresuid(kOtherUser, kOtherUser, kOtherUser) != 0)
            ::_exit(2);
        const int fd = LocalSocket::connectTo(rootSocket);
        ::_exit(fd < 0 && errno == EACCES ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the other user reached root's socket (status " << status << ")";

    const int windowsBefore = windowsOf(x, otherFirst.process().processId(), ".*").size();
    const int fd = LocalSocket::connectTo(other + "/runtime" + kSocketName);
    ASSERT_GE(fd, 0) << "root cannot connect to the other user's socket";
    const QByteArray line = QFile::encodeName(other + "/home") + "\n"; // a folder asks "Neues Projekt?"
    // Refused before the line came, the send fails; refused after, the line stays unread and the close
    // resets the connection. Only a line that was read ends in a clean end of the stream.
    const ssize_t sent = ::send(fd, line.constData(), size_t(line.size()), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    QThread::msleep(2000);
    char c;
    EXPECT_TRUE(sent < 0 || ::recv(fd, &c, 1, MSG_DONTWAIT) < 0) << "root's line was read rather than refused";
    ::close(fd);
    EXPECT_EQ(windowsOf(x, otherFirst.process().processId(), ".*").size(), windowsBefore)
        << "root's line opened something in the other user's program";

    for (ProgramRun* run : {&rootFirst, &otherFirst}) {
        run->terminate();
        ASSERT_TRUE(run->waitForExit(15000));
        EXPECT_EQ(run->exitCode(), 0);
    }
}

} // namespace
