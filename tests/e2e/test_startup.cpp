// The whole program on a private X display with a window manager: start window, hand-over, the files it
// leaves, a clean quit on SIGTERM, and the start-up failures a user can meet.
#include "core/pref.h"
#include "framework/database.h"
#include "logfile.h"
#include "xsession.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// A file that is missing or can't be opened gives an empty array, the same as an empty file, so
// the comparisons below fail on their expected bytes instead of reporting an open error.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString artifactPath(const QString& name)
{
    // The name is fixed and lies outside the fixture's QTemporaryDir, so the screenshots are still
    // there when that folder is removed after the test.
    return QDir::tempPath() + "/kalupter-e2e-" + name;
}

// Each test gets a new fixture object, hence its own X session and empty folder. Log, database and
// preferences carry over only between program runs inside one test. data() and config() have to
// name the same folders that ProgramRun gives the program for the path it is passed.
class StartupE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString reason;
        // A fatal failure here makes GoogleTest skip the test body, so no test runs without a
        // display.
        ASSERT_TRUE(x.start(&reason)) << reason.toStdString();
        ASSERT_TRUE(dir.isValid());
    }
    QString data() const { return dir.path() + "/data"; }
    QString config() const { return dir.path() + "/config"; }

    XSession x;
    QTemporaryDir dir;
};

TEST_F(StartupE2E, FirstStartShowsTheStartWindowHandsOverAndQuitsCleanlyOnSigterm)
{
    ProgramRun program(x, dir.path());
    program.start();
    QElapsedTimer clock;
    clock.start();
    ASSERT_FALSE(x.waitForWindow("^Startfenster$", 8000).isEmpty()) << "the start window did not show";
    // Only the difference to handedOver counts, so the time the process needs to come up doesn't
    // matter. If the window is noticed late, the measured stay gets shorter, which is why the
    // limit below is 3000 ms and not 3700.
    const qint64 startShown = clock.elapsed();
    // Leaves the window time to paint before the picture is taken; the pause is part of the
    // measured stay.
    QThread::msleep(700);
    x.screenshot(artifactPath("startwindow.png"));

    ASSERT_FALSE(x.waitForWindow("^Projektwechsler$", 12000).isEmpty()) << "the switcher did not show";
    const qint64 handedOver = clock.elapsed();
    EXPECT_GE(handedOver - startShown, 3000) << "the start window should stay for about 3.7 s";
    EXPECT_FALSE(x.windowVisible("^Startfenster$"));
    EXPECT_FALSE(x.waitForWindow("^Kalupter$", 5000).isEmpty()) << "the project window did not show";
    QThread::msleep(500);
    x.screenshot(artifactPath("mainwindows.png"));

    program.terminate();
    ASSERT_TRUE(program.waitForExit(15000));
    EXPECT_EQ(program.exitCode(), 0);

    const QStringList expected = {"Init Windows Process Functions",
                                  "Init Bugreporter",
                                  "Init Localization",
                                  "Init OnlyOneApp",
                                  "Init Time",
                                  "Show StartWindow",
                                  "Startwindow.open",
                                  "Loading localized pictures",
                                  "Loading localized movie",
                                  "Loading movie player",
                                  "Startwindow.open finished",
                                  "Localize menu",
                                  "Create Mini Icon",
                                  "Register Help Book",
                                  "Check Database",
                                  "Load Preferences",
                                  "Init File Types",
                                  "Init System Events",
                                  "Init idle timer",
                                  "Read start menu",
                                  "Finished app.open",
                                  "Starting movie playback",
                                  "Started movie playback",
                                  "Finished start window"};
    // Compares the whole list: an extra, missing or reordered entry fails. This works because the
    // data folder was empty before this one run.
    EXPECT_EQ(logTexts(data() + "/kalupter.log"), expected);

    Database db;
    ASSERT_TRUE(db.connect(data() + "/kalupter/kalupter.db")) << db.errorMessage().toStdString();
    auto tables = db.select("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
    QStringList names;
    // A failed query leaves names empty, so the comparison below reports it. SQLite's own
    // sqlite_sequence table would be listed too if a table used AUTOINCREMENT.
    for (; tables && !tables->eof(); tables->moveNext())
        names << tables->text(0);
    EXPECT_EQ(names,
              (QStringList{"Profil", "Programm", "Projekt", "ProjektSet", "ProjektSetProjekte", "Zeit"}));
    auto profiles = db.select("SELECT Name, Deleted FROM Profil");
    ASSERT_TRUE(profiles && !profiles->eof());
    EXPECT_EQ(profiles->text(0), "Basisprofil");
    EXPECT_EQ(profiles->int64(1), 0);
    // Stepping past the first row must reach the end, which proves there is exactly one profile.
    profiles->moveNext();
    EXPECT_TRUE(profiles->eof());

    // Quitting wrote the defaults.
    EXPECT_EQ(readAll(config() + "/kalupter 6.0 Preferences"), pref().recordBytes());
}

TEST_F(StartupE2E, SecondStartAppendsToTheLogAndKeepsOneBaseProfile)
{
    // Both runs use the same folder, so the second finds the log and database of the first. The
    // inner scope ends one ProgramRun before the next begins.
    for (int run = 0; run < 2; ++run) {
        ProgramRun program(x, dir.path());
        program.start();
        ASSERT_FALSE(x.waitForWindow("^Startfenster$", 8000).isEmpty());
        // SIGTERM comes as soon as the start window is seen, without waiting for the hand-over,
        // and the exit code must still be 0.
        program.terminate();
        ASSERT_TRUE(program.waitForExit(15000));
        EXPECT_EQ(program.exitCode(), 0);
    }
    // One entry per run: a log truncated at start would give 1.
    EXPECT_EQ(logTexts(data() + "/kalupter.log").count("Init Windows Process Functions"), 2);
    Database db;
    ASSERT_TRUE(db.connect(data() + "/kalupter/kalupter.db"));
    auto count = db.select("SELECT COUNT(*) FROM Profil");
    ASSERT_TRUE(count);
    EXPECT_EQ(count->int64(0), 1);
}

// A start-up failure shows its box; confirming it ends the program with exit code 0.
void confirmBoxAndExpectQuit(XSession& x, ProgramRun& program, const QString& screenshotName)
{
    // The project window of a normal start has this title as well, so the match alone doesn't
    // prove a box; the exit after Return does.
    const QString box = x.waitForWindow("^Kalupter$", 10000);
    // A fatal failure leaves only this helper; the calling test goes on with its own checks.
    ASSERT_FALSE(box.isEmpty()) << "no message box";
    QThread::msleep(300);
    x.screenshot(artifactPath(screenshotName));
    // With --sync, xdotool returns once the window is active, so the key press isn't sent too
    // early.
    x.run("xdotool", {"windowactivate", "--sync", box});
    x.run("xdotool", {"key", "--window", box, "Return"});
    ASSERT_TRUE(program.waitForExit(10000)) << "the program did not quit after the message";
    EXPECT_EQ(program.exitCode(), 0);
}

TEST_F(StartupE2E, DatabaseFileThatIsNoDatabaseGivesAMessageAndStaysUntouched)
{
    // Opening a QFile for writing doesn't create missing folders.
    QDir().mkpath(data() + "/kalupter");
    const QString dbPath = data() + "/kalupter/kalupter.db";
    QByteArray garbage;
    // Repeatable bytes without an SQLite header: i = 0, 1, 2 give 0, 239, 222. The factor is odd,
    // so each run of 256 bytes holds every value once.
    for (int i = 0; i < 4096; ++i)
        garbage.append(char((i * 7919) & 0xff));
    {
        // The inner scope closes the file, so all bytes are written out before the program starts.
        QFile f(dbPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(garbage);
    }
    ProgramRun program(x, dir.path());
    program.start();
    confirmBoxAndExpectQuit(x, program, "baddatabase.png");
    EXPECT_EQ(readAll(dbPath), garbage);
    const QStringList log = logTexts(data() + "/kalupter.log");
    EXPECT_TRUE(log.contains("Check Database"));
    // "Load Preferences" directly follows "Check Database" in a normal start, so the two checks
    // place the stop at the database step.
    EXPECT_FALSE(log.contains("Load Preferences"));
}

TEST_F(StartupE2E, MissingLocalizationEndsTheStartBeforeTheGuard)
{
    // A copy of the program whose share folder lacks the localized resources.
    const QString prefix = dir.path() + "/install";
    QDir().mkpath(prefix + "/bin");
    QDir().mkpath(prefix + "/share/kalupter/pictures");
    ASSERT_TRUE(QFile::copy(KALUPTER_BINARY, prefix + "/bin/kalupter"));
    // Sets owner read, write and execute whatever permissions the copy took from the built binary.
    QFile::setPermissions(prefix + "/bin/kalupter", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcess program;
    // Never started: it only lends its environment, so that the copied binary, run through a plain
    // QProcess, gets the same settings as a ProgramRun and its log appears under data().
    ProgramRun settings(x, dir.path());
    program.setProcessEnvironment(settings.environment());
    program.start(prefix + "/bin/kalupter", {});
    ASSERT_TRUE(program.waitForStarted(5000));
    const QString box = x.waitForWindow("^Kalupter$", 10000);
    ASSERT_FALSE(box.isEmpty());
    x.run("xdotool", {"windowactivate", "--sync", box});
    x.run("xdotool", {"key", "--window", box, "Return"});
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 0);
    // The log must end with the third entry; in a normal start "Init OnlyOneApp" comes next.
    EXPECT_EQ(logTexts(data() + "/kalupter.log"),
              (QStringList{"Init Windows Process Functions", "Init Bugreporter", "Init Localization"}));
}

} // namespace
