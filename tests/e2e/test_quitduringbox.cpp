// A logout (SIGTERM) while the program waits in a box, a dialog or a long job: the box is answered as if
// cancelled, the code under it returns, and only then does the program close its project and database. The
// run ends with exit code 0, the stretch that ran at the signal booked, and no crash record or report.
#include "core/schema.h"
#include "framework/database.h"
#include "programdatabase.h"
#include "xsession.h"
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <optional>
#include <gtest/gtest.h>

namespace {

QString artifactPath(const QString& name)
{
    return QDir::tempPath() + "/kalupter-e2e-" + name;
}

class QuitDuringBoxE2E : public ProgramE2E {
protected:
    void SetUp() override
    {
        ProgramE2E::SetUp();
        if (HasFatalFailure())
            return;
        klp = writeProjectDatabase("Testprojekt");
        ASSERT_FALSE(klp.isEmpty());
        alpha = x.startXterm("Alpha", "alpha-eins");
        ASSERT_FALSE(alpha.isEmpty());
        program.emplace(x, dir.path());
        // Freed memory is filled at once (glibc's own check), so that code which resumes on objects the
        // quit freed fails every time instead of now and then.
        program->environment().insert("MALLOC_PERTURB_", "165");
    }

    // Runs statements on the program's file before it starts.
    void prepare(const QStringList& statements)
    {
        Database db;
        ASSERT_TRUE(db.connect(databasePath())) << db.errorMessage().toStdString();
        for (const QString& sql : statements)
            ASSERT_TRUE(db.execute(sql)) << sql.toStdString() << ": " << db.errorMessage().toStdString();
    }

    // Entries of the project, `count` of them a minute apart, each 60 ticks at one cent.
    static QString entries(int count)
    {
        return QStringLiteral(
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                   "INSERT INTO Zeit (ProjektID, AppName, AppBundleID, Dauer, Lohn, Stundenlohn, Spesen, "
                   "Pause, Ignore, Deleted, Date, Time, SortDate, Comment) "
                   "SELECT 1, 'Alt', 'Alt', 60, 1, 60, 0, 0, 0, 0, "
                   "datetime('2026-01-05 08:00:00', '+' || i || ' minutes'), "
                   "datetime('2026-01-05 08:00:00', '+' || i || ' minutes'), "
                   "strftime('%s', '2026-01-05 08:00:00', '+' || i || ' minutes'), '' FROM n")
            .arg(count);
    }

    void startWithProject()
    {
        program->start({klp});
        ASSERT_FALSE(x.waitForWindow("^Testprojekt \\(Basisprofil\\)$", 30000).isEmpty())
            << "the project did not open";
    }

    // Brings the xterm to the front for a while, so that a stretch runs when the signal comes, then makes
    // sure the box is still up.
    void letAStretchRun(const QString& box)
    {
        x.run("xdotool", {"windowactivate", "--sync", alpha});
        QThread::msleep(2500);
        ASSERT_TRUE(x.windowVisible(box)) << "the box went away before the signal";
    }

    void openPrintDialog()
    {
        const QString window = x.waitForWindow("^Testprojekt \\(Basisprofil\\)$", 1000);
        x.run("xdotool", {"windowactivate", "--sync", window});
        x.run("xdotool", {"key", "--window", window, "ctrl+p"});
        ASSERT_FALSE(x.waitForDialog("^(Drucken|Print)", 20000).isEmpty()) << "no print dialog";
    }

    QStringList crashRecords() const
    {
        return QDir(dir.path() + "/data/kalupter/crash").entryList({"*.crash"}, QDir::Files);
    }

    // SIGTERM now: the program ends on its own with 0, without a fault, and the stretch in front is booked
    // (unless the file cannot take it).
    void terminateAndExpectANormalEnd(const QString& what, bool stretchBooked = true)
    {
        x.screenshot(artifactPath("quitduring-" + what + ".png"));
        const qint64 pid = program->process().processId();
        ::kill(static_cast<pid_t>(pid), SIGTERM);
        const bool ended = program->waitForExit(20000);
        const QString report = x.waitForWindow("^BugReporter$", 500);
        ASSERT_TRUE(ended) << what.toStdString() << ": the program did not end";
        EXPECT_EQ(program->process().exitStatus(), QProcess::NormalExit) << what.toStdString();
        EXPECT_EQ(program->exitCode(), 0) << what.toStdString();
        EXPECT_TRUE(crashRecords().isEmpty()) << what.toStdString() << ": a crash record was written";
        EXPECT_TRUE(report.isEmpty()) << what.toStdString() << ": the report window came up";
        if (stretchBooked) {
            EXPECT_EQ(ProgramDatabase::value(databasePath(),
                                             "SELECT AppName FROM Zeit WHERE ProjektID = 1 AND AppName <> 'Alt' "
                                             "ORDER BY ROWID DESC LIMIT 1")
                          .toString(),
                      "Alpha")
                << what.toStdString() << ": the stretch at the signal was not booked";
        }
    }

    std::optional<ProgramRun> program;
    QString klp;
    QString alpha;
};

// The list read meets damaged pages of the list's index and says so in a box; the box's event loop runs
// while the window's read still holds the database.
TEST_F(QuitDuringBoxE2E, TheReadErrorBox)
{
    prepare(Schema::indexStatements() + QStringList{entries(4000)});
    QList<qint64> leaves;
    qint64 pageSize = 0;
    {
        Database db;
        ASSERT_TRUE(db.connect(databasePath()));
        auto size = db.select("PRAGMA page_size");
        ASSERT_TRUE(size && !size->eof());
        pageSize = size->int64(0);
        auto rs = db.select("SELECT pageno FROM dbstat WHERE name = 'ZeitProjektListe' AND pagetype = 'leaf'");
        for (; rs && !rs->eof(); rs->moveNext())
            leaves << rs->int64(0);
    }
    ASSERT_GT(leaves.size(), 4) << "the index needs leaf pages to damage";
    {
        QFile file(databasePath());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        for (const qint64 page : leaves) {
            file.seek((page - 1) * pageSize + pageSize / 3);
            file.write(QByteArray(300, '\xa5'));
        }
    }

    program->start({klp});
    const QString box = x.waitForDialog("^Kalupter$", 30000);
    ASSERT_FALSE(box.isEmpty()) << "the read error did not show";
    letAStretchRun("^Kalupter$");
    // The damaged index takes no booking either: the stretch goes to the file of unbooked time.
    terminateAndExpectANormalEnd("readerror", false);
}

// A budget used up shows its warning when the project opens.
TEST_F(QuitDuringBoxE2E, TheBudgetWarning)
{
    prepare({"UPDATE Projekt SET Budget = 100 WHERE ROWID = 1", entries(200)});
    startWithProject();
    const QString box = x.waitForDialog("^Kalupter$", 20000);
    ASSERT_FALSE(box.isEmpty()) << "the budget warning did not show";
    letAStretchRun("^Kalupter$");
    terminateAndExpectANormalEnd("budget");
    EXPECT_EQ(ProgramDatabase::value(databasePath(), "SELECT BudgetVerbraucht FROM Projekt WHERE ROWID = 1").toInt(), 1);
}

// A folder handed over asks whether to track it; the signal answers No and nothing is created.
TEST_F(QuitDuringBoxE2E, TheNewProjectQuestion)
{
    startWithProject();
    const QString folder = dir.path() + "/Neu";
    ASSERT_TRUE(QDir().mkpath(folder));
    ProgramRun second(x, dir.path());
    second.start({folder});
    ASSERT_TRUE(second.waitForExit(15000)) << "the second start did not hand the folder over";
    const QString box = x.waitForWindow("^Neues Projekt\\?$", 15000);
    ASSERT_FALSE(box.isEmpty()) << "the question did not show";
    letAStretchRun("^Neues Projekt\\?$");
    terminateAndExpectANormalEnd("newproject");
    EXPECT_EQ(ProgramDatabase::value(databasePath(), "SELECT count(*) FROM Projekt").toInt(), 1);
    EXPECT_FALSE(QFile::exists(folder + "/Neu.klp"));
}

// The print dialog.
TEST_F(QuitDuringBoxE2E, ThePrintDialog)
{
    startWithProject();
    openPrintDialog();
    letAStretchRun("^(Drucken|Print)");
    terminateAndExpectANormalEnd("printdialog");
}

// A print long enough to show its progress.
TEST_F(QuitDuringBoxE2E, APrintInProgress)
{
    prepare({entries(200000)});
    startWithProject();
    // Every entry a row of its own (the window opens on the summed view, a row a day): the checkbox sits
    // 424 pixels from the top of the window's 494-pixel content, at the bottom of the window.
    const QString window = x.waitForWindow("^Testprojekt \\(Basisprofil\\)$", 1000);
    x.run("xdotool", {"windowactivate", "--sync", window});
    const int height =
        x.run("xdotool", {"getwindowgeometry", "--shell", window}).section("HEIGHT=", 1).section('\n', 0, 0).toInt();
    ASSERT_GT(height, 494);
    x.run("xdotool", {"mousemove", "--window", window, "30", QString::number(height - 494 + 424 + 8), "click", "1"});
    QThread::msleep(4000);
    openPrintDialog();
    QThread::msleep(500);
    x.run("xdotool", {"key", "Return"});
    const QString progress = x.waitForDialog("^Kalupter$", 20000);
    if (progress.isEmpty())
        x.screenshot(artifactPath("quitduring-noprogress.png"));
    ASSERT_FALSE(progress.isEmpty()) << "the print did not show its progress";
    x.run("xdotool", {"windowactivate", alpha});
    QThread::msleep(1500);
    ASSERT_TRUE(x.windowVisible("^Kalupter$")) << "the print ended before the signal";
    terminateAndExpectANormalEnd("printing");
}

// An old project file being converted: the progress of the import is up while the converter runs.
TEST_F(QuitDuringBoxE2E, AnImportInProgress)
{
    const QString prefix = dir.path() + "/install";
    ASSERT_TRUE(QDir().mkpath(prefix + "/bin"));
    ASSERT_TRUE(QDir().mkpath(prefix + "/share"));
    ASSERT_TRUE(QFile::copy(KALUPTER_BINARY, prefix + "/bin/kalupter"));
    ASSERT_EQ(QProcess::execute("cp", {"-r", KALUPTER_SHARE, prefix + "/share/kalupter"}), 0);
    const QString converter = prefix + "/share/kalupter/KalupterConverter";
    {
        QFile f(converter);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nsleep 60\ntail -n +2 \"$1\" > \"$2\"\n");
    }
    QFile::setPermissions(converter, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString old = dir.path() + "/Kunde A/Kunde A.klp";
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/Kunde A"));
    const QByteArray content = QByteArray("alt\0\n", 5) +
                               "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Database><DatabaseData>"
                               "<BaseObjectData Name=\"rec\"><Record><f n=\"appl\">TextEdit</f>"
                               "<f n=\"numticks\">3600</f><f n=\"date\">3.11.2006</f></Record>"
                               "</BaseObjectData></DatabaseData></Database>\n";
    {
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    program->start({klp}, prefix + "/bin/kalupter");
    ASSERT_FALSE(x.waitForWindow("^Testprojekt \\(Basisprofil\\)$", 30000).isEmpty());
    ProgramRun second(x, dir.path());
    second.start({old}, prefix + "/bin/kalupter");
    ASSERT_TRUE(second.waitForExit(15000)) << "the second start did not hand the file over";
    const QString question = x.waitForDialog("^Kalupter$", 15000);
    ASSERT_FALSE(question.isEmpty()) << "the import question did not show";
    x.run("xdotool", {"windowactivate", "--sync", question});
    x.run("xdotool", {"key", "--window", question, "Return"});
    ASSERT_TRUE(pollUntil([&] { return x.run("pgrep", {"-f", converter}).size() > 0; }, 10000))
        << "the converter did not start";
    QThread::msleep(500);
    ASSERT_FALSE(x.waitForDialog("^Kalupter$", 5000).isEmpty()) << "the import's progress did not show";
    letAStretchRun("^Kalupter$");
    terminateAndExpectANormalEnd("import");
    // Stopped like a cancel: the old file is as it was and no project came of it.
    QFile f(old);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), content);
    EXPECT_EQ(ProgramDatabase::value(databasePath(), "SELECT count(*) FROM Projekt").toInt(), 1);
    EXPECT_TRUE(pollUntil([&] { return x.run("pgrep", {"-f", converter}).isEmpty(); }, 5000))
        << "the converter was left running";
}

} // namespace
