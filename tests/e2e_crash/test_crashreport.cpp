// A fault in the running program brings up the report window in a fresh image of the same process: the
// old windows are gone, a new start works beside it, the time slice that ran is booked up to the fault, and
// the report ends with exit code 1. A report cancelled is offered once more at the next start.
#include "bugreporter/reportcontent.h"
#include "framework/database.h"
#include "xsession.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>

namespace {
QString artifactPath(const QString& name)
{
    return QDir::tempPath() + "/kalupter-e2e-" + name;
}

class CrashReportE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString reason;
        ASSERT_TRUE(x.start(&reason)) << reason.toStdString();
        ASSERT_TRUE(dir.isValid());
    }
    void startAndWaitForSwitcher(ProgramRun& program)
    {
        program.start();
        ASSERT_FALSE(x.waitForWindow("^Projektwechsler$", 20000).isEmpty()) << "the program did not start";
        QThread::msleep(500);
    }
    QStringList records() const
    {
        return QDir(dir.path() + "/data/kalupter/crash").entryList({"*.crash"}, QDir::Files);
    }
    XSession x;
    QTemporaryDir dir;
};

TEST_F(CrashReportE2E, SegmentationFaultShowsTheReportAndCancelEndsWithOne)
{
    ProgramRun program(x, dir.path());
    startAndWaitForSwitcher(program);
    const qint64 pid = program.process().processId();
    ::kill(static_cast<pid_t>(pid), SIGSEGV);

    const QString window = x.waitForWindow("^BugReporter$", 15000);
    ASSERT_FALSE(window.isEmpty()) << "the report window did not show";
    EXPECT_EQ(x.run("xdotool", {"getwindowpid", window}), QString::number(pid));
    EXPECT_FALSE(x.windowVisible("^Projektwechsler$")) << "the crashed image's windows must be gone";
    EXPECT_EQ(records().size(), 1);
    EXPECT_EQ(x.run("ps", {"-o", "comm=", "-p", QString::number(pid)}), "kalupter");
    QThread::msleep(700);
    x.screenshot(artifactPath("crashreport.png"));

    // The details view fits the 800 pixels of this screen, status line and lower edge included.
    x.run("xdotool", {"windowactivate", "--sync", window});
    x.run("xdotool", {"key", "--delay", "100", "Tab", "Tab", "Tab", "Tab", "space"});
    // The window grows in steps (the report's own resize, then the window manager fitting it to the
    // screen); on a loaded machine a look in between sees it 12 pixels too tall. The last place counts.
    QMap<QString, QRect> shown;
    pollUntil(
        [&] {
            shown = x.windowsOf(pid);
            return !shown.isEmpty() && std::all_of(shown.begin(), shown.end(), [](const QRect& place) {
                return place.height() > 700 && place.height() <= 800;
            });
        },
        5000);
    ASSERT_FALSE(shown.isEmpty());
    for (const QRect& place : shown) {
        EXPECT_GT(place.height(), 700) << "the details are shown";
        EXPECT_LE(place.height(), 800)
            << "the details view reaches below the screen: " << place.x() << "," << place.y() << " "
            << place.width() << "x" << place.height() << " of " << shown.size() << " windows";
    }
    x.screenshot(artifactPath("crashreport-details.png"));

    // The crashed image left no lock behind: a new start is a first instance of its own.
    {
        ProgramRun second(x, dir.path());
        startAndWaitForSwitcher(second);
        second.terminate();
        ASSERT_TRUE(second.waitForExit(15000));
        EXPECT_EQ(second.exitCode(), 0);
    }

    x.run("xdotool", {"windowactivate", "--sync", window});
    x.run("xdotool", {"key", "--window", window, "Escape"});
    ASSERT_TRUE(program.waitForExit(10000));
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_EQ(records().size(), 1) << "Cancel keeps the record";

    // The next start offers the cancelled report once, and goes on after it.
    ProgramRun next(x, dir.path());
    next.start();
    const QString again = x.waitForWindow("^BugReporter$", 30000);
    ASSERT_FALSE(again.isEmpty()) << "the kept record was not shown at the next start";
    EXPECT_EQ(x.run("xdotool", {"getwindowpid", again}), QString::number(next.process().processId()));
    EXPECT_TRUE(records().isEmpty()) << "shown once at most";
    x.screenshot(artifactPath("crashreport-recent.png"));
    // Cancel: the description has the focus, Tab goes on to the steps, then to the button.
    x.run("xdotool", {"windowactivate", "--sync", again});
    QThread::msleep(300);
    x.run("xdotool", {"key", "--delay", "100", "Tab", "Tab", "space"});
    ASSERT_TRUE(pollUntil([&] { return !x.windowVisible("^BugReporter$"); }, 5000));
    EXPECT_EQ(next.process().state(), QProcess::Running) << "the program goes on after a recent crash";
    next.terminate();
    ASSERT_TRUE(next.waitForExit(15000));
    EXPECT_EQ(next.exitCode(), 0);
}

// Without a network the report's automatic push opens its save dialog when the countdown ends. When that
// happens while another program is in front (here a second start that runs as the first instance), the
// dialog still belongs to the report: it stands above it, so Escape goes where the user looks, closing the
// dialog first and then the report.
TEST_F(CrashReportE2E, TheAutomaticSaveWhileAnotherProgramIsInFrontStaysAboveTheReport)
{
    ProgramRun program(x, dir.path());
    startAndWaitForSwitcher(program);
    ::kill(static_cast<pid_t>(program.process().processId()), SIGSEGV);
    const QString window = x.waitForWindow("^BugReporter$", 15000);
    ASSERT_FALSE(window.isEmpty()) << "the report window did not show";

    ProgramRun second(x, dir.path());
    startAndWaitForSwitcher(second);
    const QString save = x.waitForWindow("^Save report$", 20000);
    ASSERT_FALSE(save.isEmpty()) << "the automatic push did not open the save dialog";
    second.terminate();
    ASSERT_TRUE(second.waitForExit(15000));
    EXPECT_EQ(second.exitCode(), 0);

    const auto hexId = [](const QString& text) {
        const QRegularExpressionMatch m = QRegularExpression("0x[0-9a-f]+").match(text);
        return m.hasMatch() ? QString::number(m.captured(0).mid(2).toULongLong(nullptr, 16)) : QString();
    };
    EXPECT_EQ(hexId(x.run("xprop", {"-id", save, "WM_TRANSIENT_FOR"})).toStdString(), window.toStdString())
        << "the save dialog does not belong to the report window";
    x.run("xdotool", {"windowactivate", "--sync", window});
    QThread::msleep(500);
    QStringList stacking;
    for (const QString& id : x.run("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"}).section('#', 1).split(','))
        stacking << hexId(id);
    EXPECT_GT(stacking.indexOf(save), stacking.indexOf(window)) << "the save dialog is below the report";
    x.screenshot(artifactPath("crashreport-autosave.png"));

    x.run("xdotool", {"key", "Escape"});
    ASSERT_TRUE(pollUntil([&] { return !x.windowVisible("^Save report$"); }, 5000));
    EXPECT_EQ(program.process().state(), QProcess::Running) << "Escape closes the save dialog first";
    x.run("xdotool", {"windowactivate", "--sync", window});
    x.run("xdotool", {"key", "Escape"});
    ASSERT_TRUE(program.waitForExit(10000)) << "Escape did not cancel the report";
    EXPECT_EQ(program.exitCode(), 1);
}

TEST_F(CrashReportE2E, SaveWritesTheReport)
{
    ProgramRun program(x, dir.path());
    startAndWaitForSwitcher(program);
    ::kill(static_cast<pid_t>(program.process().processId()), SIGSEGV);
    const QString window = x.waitForWindow("^BugReporter$", 15000);
    ASSERT_FALSE(window.isEmpty());
    x.run("xdotool", {"windowactivate", "--sync", window});
    // Description first: typing stops the automatic push.
    x.run("xdotool", {"type", "--delay", "20", "it crashed"});
    // The button reads "Save..." without an endpoint; Tab from the description reaches it after the steps and
    // Cancel.
    x.run("xdotool", {"key", "--delay", "100", "Tab", "Tab", "Tab", "space"});
    const QString dialog = x.waitForWindow("Save report", 10000);
    ASSERT_FALSE(dialog.isEmpty()) << "the save dialog did not show";
    QThread::msleep(500);
    x.screenshot(artifactPath("crashreport-save.png"));
    const QString target = dir.path() + "/Report.txt";
    x.run("xdotool", {"key", "ctrl+a"});
    x.run("xdotool", {"type", "--delay", "10", target});
    x.run("xdotool", {"key", "Return"});
    QThread::msleep(1000);
    x.run("xdotool", {"key", "Return"}); // "The file was saved. Thank you."
    ASSERT_TRUE(program.waitForExit(10000));
    EXPECT_EQ(program.exitCode(), 1);
    QFile report(target);
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(report.readAll());
    EXPECT_TRUE(text.contains("Subject: Unhandled Signal 11 on Linux\n"));
    EXPECT_TRUE(text.contains("\nit crashed\n"));
    EXPECT_TRUE(text.contains("\nSignal: 11\n"));
    EXPECT_TRUE(records().isEmpty()) << "a saved report's record is deleted";
}

TEST_F(CrashReportE2E, TerminateStillQuitsNormally)
{
    ProgramRun program(x, dir.path());
    startAndWaitForSwitcher(program);
    program.terminate();
    ASSERT_TRUE(program.waitForExit(15000));
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_FALSE(x.windowVisible("^BugReporter$"));
    EXPECT_TRUE(records().isEmpty());
}
// The crash kinds: each ends in the report with exit code 1, and the time the xterm was in front is in the
// database up to the fault. The faults that kill cannot send come through gdb: a C++ exception thrown out of
// the one-second timer's handler, a jump to an unmapped address, a stack pointer below the stack.
struct CrashKind {
    const char* name;
    int signal;          // sent with kill; 0: made with gdb
    QStringList gdb;     // commands after attaching
    int exitCode;        // 0: the normal quit, no report
    const char* subject; // of the report
};

QStringList wildProgramCounter()
{
    return {"set $sp = $sp - 8", "set *(long*)$sp = $pc", "set $pc = 0xdeadbeef002"};
}

QStringList exceptionOutOfTimer()
{
    return {"break *'Booking::update(bool)'", "continue", "delete",
            "set $pc = (long)&'_ZSt17__throw_bad_allocv'"};
}

class CrashKindE2E : public ProgramE2E, public ::testing::WithParamInterface<CrashKind> {
protected:
    // The commands for a stack pointer just below the main thread's stack, where an overflow ends up.
    QStringList stackOverflow(qint64 pid) const
    {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
        if (!maps.open(QIODevice::ReadOnly))
            return {};
        for (const QByteArray& line : maps.readAll().split('\n')) {
            if (line.endsWith("[stack]"))
                return {QStringLiteral("set $sp = 0x%1 - 4096")
                            .arg(QString::fromLatin1(line.left(line.indexOf('-'))))};
        }
        return {};
    }
    // Attaches gdb, runs the commands and detaches; false (with gdb's words) when it cannot attach.
    bool throughGdb(qint64 pid, const QStringList& commands, QString* words) const
    {
        QStringList arguments{"--readnever", "-nx", "-batch", "-p", QString::number(pid)};
        for (const QString& command : commands + QStringList{"detach"})
            arguments << "-ex" << command;
        QProcess gdb;
        gdb.setProcessChannelMode(QProcess::MergedChannels);
        gdb.start("gdb", arguments);
        if (!gdb.waitForFinished(60000)) {
            gdb.kill();
            *words = "gdb did not finish";
            return false;
        }
        *words = QString::fromLocal8Bit(gdb.readAll());
        return gdb.exitCode() == 0 && !words->contains("ptrace: Operation not permitted") &&
               !words->contains("No symbol");
    }
    // Seconds of the xterm's time in the database.
    double bookedSeconds() const
    {
        Database db;
        if (!db.connect(databasePath()))
            return -1;
        const auto rs = db.select("SELECT total(Dauer) FROM Zeit WHERE AppBundleID = 'Crashterm'");
        return rs && !rs->eof() ? rs->value(0).toDouble() / 60.0 : -1;
    }
};

TEST_P(CrashKindE2E, ReportsAndBooksTheSliceUpToTheFault)
{
    const CrashKind& kind = GetParam();
    if (kind.signal == 0 && QStandardPaths::findExecutable("gdb").isEmpty())
        GTEST_SKIP() << "gdb is not installed";
    const QString klp = writeProjectDatabase("Absturz");
    ASSERT_FALSE(klp.isEmpty());
    const QString term = x.startXterm("Crashterm", "crash-term");
    ASSERT_FALSE(term.isEmpty());

    ProgramRun program(x, dir.path());
    program.start({klp});
    ASSERT_FALSE(x.waitForWindow("^Absturz \\(Basisprofil\\)$", 20000).isEmpty()) << "no project";
    const qint64 pid = program.process().processId();
    x.run("xdotool", {"windowactivate", "--sync", term});
    QElapsedTimer inFront;
    inFront.start();
    QThread::msleep(10000);

    const double before = inFront.elapsed() / 1000.0;
    if (kind.signal != 0) {
        ::kill(static_cast<pid_t>(pid), kind.signal);
    } else {
        QStringList commands = kind.gdb;
        if (commands.isEmpty())
            commands = stackOverflow(pid);
        ASSERT_FALSE(commands.isEmpty());
        QString words;
        if (!throughGdb(pid, commands, &words))
            GTEST_SKIP() << "gdb cannot make this fault here: " << words.toStdString();
    }

    if (kind.exitCode == 1) {
        const QString window = x.waitForWindow("^BugReporter$", 20000);
        ASSERT_FALSE(window.isEmpty()) << "the report window did not show";
        const double after = inFront.elapsed() / 1000.0;
        x.screenshot(artifactPath(QStringLiteral("crashkind-%1.png").arg(kind.name)));
        x.run("xdotool", {"windowactivate", "--sync", window});
        x.run("xdotool", {"key", "--window", window, "Escape"});
        ASSERT_TRUE(program.waitForExit(10000));
        EXPECT_EQ(program.exitCode(), 1);
        // The record Cancel kept says which fault it was.
        const QStringList kept =
            QDir(dir.path() + "/data/kalupter/crash").entryList({"*.crash"}, QDir::Files);
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(CrashRecord::read(dir.path() + "/data/kalupter/crash/" + kept[0]).subject(), kind.subject);
        const double booked = bookedSeconds();
        EXPECT_GE(booked, before - 2) << "the slice up to the fault is missing";
        EXPECT_LE(booked, after + 2);
    } else {
        ASSERT_TRUE(program.waitForExit(15000));
        EXPECT_EQ(program.exitCode(), kind.exitCode);
        EXPECT_FALSE(x.windowVisible("^BugReporter$"));
        EXPECT_NEAR(bookedSeconds(), before, 2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CrashKindE2E,
    ::testing::Values(
        CrashKind{"SEGV", SIGSEGV, {}, 1, "Unhandled Signal 11 on Linux"},
        CrashKind{"BUS", SIGBUS, {}, 1, "Unhandled Signal 7 on Linux"},
        CrashKind{"FPE", SIGFPE, {}, 1, "Unhandled Signal 8 on Linux"},
        CrashKind{"ABRT", SIGABRT, {}, 1, "Unhandled Signal 6 on Linux"},
        CrashKind{"SYS", SIGSYS, {}, 1, "Unhandled Signal 31 on Linux"},
        CrashKind{"XCPU", SIGXCPU, {}, 1, "Unhandled Signal 24 on Linux"},
        CrashKind{"XFSZ", SIGXFSZ, {}, 1, "Unhandled Signal 25 on Linux"},
        CrashKind{"ExceptionOutOfTimer", 0, exceptionOutOfTimer(), 1, "Unhandled OutOfMemoryException"},
        CrashKind{"WildProgramCounter", 0, wildProgramCounter(), 1, "Unhandled Signal 11 on Linux"},
        CrashKind{"StackOverflow", 0, {}, 1, "Unhandled Signal 11 on Linux"},
        CrashKind{"TERM", SIGTERM, {}, 0, ""},
        // Ctrl+\ in the terminal the program was started from: a quit, not a crash.
        CrashKind{"QUIT", SIGQUIT, {}, 0, ""}),
    [](const ::testing::TestParamInfo<CrashKind>& info) { return std::string(info.param.name); });
} // namespace
