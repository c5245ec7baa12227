// A fault in the running program brings up the report window in a fresh image of the same process: the
// old windows are gone, a new start works beside it, and the report ends with exit code 1.
#include "xsession.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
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
    QThread::msleep(700);
    x.screenshot(artifactPath("crashreport.png"));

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
} // namespace
