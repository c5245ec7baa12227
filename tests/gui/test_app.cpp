// Start-up, hand-over and shutdown of the application object, in-process on the offscreen platform.
#include "core/app.h"
#include "core/dbutil.h"
#include "core/pref.h"
#include "framework/windowregistry.h"
#include "logfile.h"
#include "preferences/startwindow.h"
#include "projectwindow/docwindow.h"
#include "tempdir.h"
#include "testdoubles.h"
#include "tracking/booking.h"
#include "tracking/docpalette.h"
#include "tracking/projektewindow.h"
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Drives the application object through start, document hand-over, activation and quit, and judges
// it by the log file, the registered windows, and the message texts and exit codes that the test
// doubles record. The fixture gives each test its own home and doubles, but the open database, the
// current project and the window registry are global, so they have to be emptied between tests.
// The list holds the log texts of a complete start in the order they must appear; other log lines
// may stand between them.
const QStringList kStartupSteps = {"Init Windows Process Functions",
                                   "Init Bugreporter",
                                   "Init Localization",
                                   "Init OnlyOneApp",
                                   "Init Time",
                                   "Show StartWindow",
                                   "Localize menu",
                                   "Create Mini Icon",
                                   "Register Help Book",
                                   "Check Database",
                                   "Load Preferences",
                                   "Init File Types",
                                   "Init System Events",
                                   "Init idle timer",
                                   "Read start menu",
                                   "Finished app.open"};

// Each test keeps its App as a local, so the App is gone before TearDown runs. The members go
// after that, seams before home, as they are declared the other way round.
class AppTest : public ::testing::Test {
protected:
    // The clock test also calls this by hand between its rounds, so it must bear running when no
    // window or database is left.
    void TearDown() override
    {
        // Leave no window or connection behind for the next test.
        for (QWidget* w : WindowRegistry::windows())
            delete w;
        // Closed windows are deleted later; their timers must not fire into the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Both are process-wide. A stale connection would break the tests that expect no database
        // after a stopped start.
        DBUtil::myDatabase.reset();
        DBUtil::CurrentProjectID.clear();
    }
    // Only right while the user's data folder is in use; tests that move or remove that folder
    // build their own path.
    QString logPath() const { return home.dataHome() + "/kalupter.log"; }

    TestHome home;
    SeamGuard seams;
};

TEST_F(AppTest, OpenRunsTheLoggedStepsInOrderAndLeavesDatabaseAndPreferencesReady)
{
    App app;
    app.Event_Open();
    // A message means that a step failed. Its text goes into the failure output, and the checks
    // below would only repeat the same failure.
    ASSERT_TRUE(seams.dialogs->messages.isEmpty()) << seams.dialogs->messages.join('|').toStdString();
    EXPECT_TRUE(seams.quit->codes.isEmpty());
    EXPECT_TRUE(app.openFinished());

    // Repeated texts are kept, so a step that runs twice fails the comparison just as a missing or
    // misplaced one does.
    QStringList steps;
    for (const QString& text : logTexts(logPath()))
        if (kStartupSteps.contains(text))
            steps << text;
    EXPECT_EQ(steps, kStartupSteps);
    const QStringList all = logTexts(logPath());
    // indexOf gives -1 for a missing text, so a start window that logged no opening fails here
    // too.
    EXPECT_LT(all.indexOf("Show StartWindow"), all.indexOf("Startwindow.open"));
    EXPECT_LT(all.indexOf("Startwindow.open finished"), all.indexOf("Localize menu"));

    ASSERT_NE(DBUtil::myDatabase, nullptr);
    EXPECT_EQ(app.DataBaseFile, home.dataHome() + "/kalupter/kalupter.db");
    EXPECT_FALSE(app.LastProfilID.isEmpty());
    ASSERT_NE(app.pref, nullptr);
    EXPECT_EQ(app.pref->savertime, 300);
    ASSERT_NE(app.MiniIcon, nullptr);
    EXPECT_EQ(app.MiniIcon->size(), QSize(16, 16));
    EXPECT_EQ(QString(QChar(9)), "\t");
    auto* start = Find<StartWindow>();
    ASSERT_NE(start, nullptr);
    EXPECT_TRUE(start->isVisible());
    // Opening alone does not make the program ready; that comes with the start window's hand-over,
    // tested further down.
    EXPECT_FALSE(app.ready);
}

TEST_F(AppTest, ClockTestStopsBeforeTwoThousandEightAndPassesFromItsFirstDay)
{
    struct Case {
        QDateTime now;
        bool stops;
    };
    // The two moments lie one second apart, on either side of the border.
    const Case cases[] = {{QDateTime(QDate(2007, 12, 31), QTime(23, 59, 59)), true},
                          {QDateTime(QDate(2008, 1, 1), QTime(0, 0, 0)), false}};
    for (const Case& c : cases) {
        // A home for each round, because the log is appended to and the last line must come from
        // this round. logPath() would still point into the fixture's home, so the path is built
        // from caseHome.
        TestHome caseHome;
        auto& caseSeams = seams;
        // The doubles are shared by both rounds; without clearing, the passing round would still
        // see the message and the exit code of the stopped one.
        caseSeams.dialogs->messages.clear();
        caseSeams.quit->codes.clear();
        caseSeams.clock->set(c.now);
        {
            App app;
            app.Event_Open();
            const QStringList texts = logTexts(caseHome.dataHome() + "/kalupter.log");
            if (c.stops) {
                EXPECT_EQ(caseSeams.dialogs->messages, QStringList{"Bitte stellen Sie die Uhr richtig ein!"});
                EXPECT_EQ(caseSeams.quit->codes, QList<int>{0});
                // The step logs its name before it checks, so this is the last line when the clock
                // stops the start.
                EXPECT_EQ(texts.last(), "Init Time");
                EXPECT_EQ(Find<StartWindow>(), nullptr);
                EXPECT_EQ(DBUtil::myDatabase, nullptr);
            } else {
                EXPECT_TRUE(caseSeams.dialogs->messages.isEmpty());
                EXPECT_EQ(texts.last(), "Finished app.open");
            }
            // Called after the stopped start as well, where no database was ever opened.
            app.Event_Close();
        }
        // The App has ended with its block. Windows and connection must go before caseHome does,
        // and before the next round looks for a start window.
        TearDown();
    }
}

TEST_F(AppTest, MissingApplicationSupportFolderEndsTheStartBeforeAnyLogLine)
{
    // Both have to go: without XDG_DATA_HOME the data folder is derived from HOME.
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("HOME");
    App app;
    app.Event_Open();
    EXPECT_EQ(seams.dialogs->messages, QStringList{"Der ApplicationSupportFolder fehlt!"});
    EXPECT_EQ(seams.quit->codes, QList<int>{0});
    // No stream exists, so the message came before the log was opened.
    EXPECT_EQ(app.logstream, nullptr);
    EXPECT_EQ(Find<StartWindow>(), nullptr);
}

TEST_F(AppTest, LogLiesInTheLocalDomainWhenTheUserHasNoFolderAndKeepsEarlierLines)
{
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("HOME");
    const QString local = home.path() + "/local";
    QDir().mkpath(local);
    // The first entry does not exist, so the search has to pass over it and take the second.
    qputenv("XDG_DATA_DIRS", (home.path() + "/missing:" + local).toLocal8Bit());
    {
        // The block closes the file, which writes the buffered line out before the App opens the
        // same log.
        QFile old(local + "/kalupter.log");
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("01.01.26 10:00 earlier run\n");
    }
    App app;
    // Called without Event_Open, so that exactly one line is added to the old one.
    app.InitLog();
    app.Log("Init Windows Process Functions");
    EXPECT_EQ(logTexts(local + "/kalupter.log"),
              (QStringList{"earlier run", "Init Windows Process Functions"}));
}

TEST_F(AppTest, LogLinesCarryTheShortDateAndTime)
{
    seams.clock->set(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
    App app;
    app.InitLog();
    app.Log("Init Bugreporter");
    // Read while the App is still alive: a line must reach the file when it is logged, not when
    // the log closes.
    QFile file(logPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The expectation is built with the same default locale, so the test holds whatever locale it
    // runs under.
    const QLocale locale;
    EXPECT_EQ(QString::fromUtf8(file.readAll()),
              locale.toString(QDate(2026, 3, 4), QLocale::ShortFormat) + " " +
                  locale.toString(QTime(5, 6, 7), QLocale::ShortFormat) + " Init Bugreporter\n");
}

TEST_F(AppTest, HandOverWaitsForTheOpenEventThenShowsTheWindowsAndReplaysDocuments)
{
    App app;
    app.Event_Open();
    // Two documents of a kind the program does not know: their messages show the order of the replay.
    const QString first = home.path() + "/first.txt";
    const QString second = home.path() + "/second.txt";
    for (const QString& path : {first, second}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("notes\n");
    }
    app.Event_OpenDocument(first);
    app.Event_OpenDocument(second);
    // Until the hand-over, documents are only queued; opening one now would already have shown its
    // message.
    EXPECT_EQ(app.OpenDocumentList, (QStringList{first, second}));
    EXPECT_TRUE(seams.dialogs->messages.isEmpty());

    auto* start = Find<StartWindow>();
    ASSERT_NE(start, nullptr);
    // Calls the timer's action directly instead of waiting for it. It hides the start window and
    // sets up windowtimer; the rest of the hand-over needs the event loop, hence the wait below.
    start->Timer1_Action();
    EXPECT_FALSE(start->isVisible());
    ASSERT_FALSE(app.windowtimer.isNull());
    QTRY_VERIFY_WITH_TIMEOUT(app.ready, 2000);

    // Deleted, not merely hidden.
    EXPECT_EQ(Find<StartWindow>(), nullptr);
    EXPECT_TRUE(app.OpenDocumentList.isEmpty());
    EXPECT_EQ(seams.dialogs->messages,
              (QStringList{"Unbekannter Dateityp: first.txt", "Unbekannter Dateityp: second.txt"}));
    ASSERT_NE(Find<DocWindow>(), nullptr);
    ASSERT_NE(Find<ProjekteWindow>(), nullptr);
    ASSERT_NE(Find<DocPalette>(), nullptr);
    EXPECT_TRUE(Find<DocWindow>()->isVisible());
    EXPECT_TRUE(DBUtil::CurrentProjectID.isEmpty());
    app.Event_Close();
}

TEST_F(AppTest, ActivationHidesAndShowsTheProjectWindowOnlyWithAutohideWhenReady)
{
    App app;
    // Event_Open is not run here, so the preferences that hold autohide have to be supplied by
    // hand.
    app.pref = std::make_unique<pref>();
    auto* window = Implicit<DocWindow>();
    window->show();

    app.Event_Deactivate(); // not ready yet
    EXPECT_TRUE(window->isVisible());

    app.ready = true;
    app.pref->autohide = false;
    app.Event_Deactivate();
    EXPECT_TRUE(window->isVisible());

    app.pref->autohide = true;
    app.Event_Deactivate();
    EXPECT_FALSE(window->isVisible());
    // lastshow follows what was done last: false after hiding, true after showing.
    EXPECT_FALSE(app.lastshow);
    app.Event_Activate();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(app.lastshow);

    // While a modal box of the window waits for an answer, leaving the program keeps both on screen.
    QMessageBox box(window);
    // Shown with show() rather than exec(), so the test goes on while the box is open. The box is
    // a child of the window but lives on the stack; it ends before TearDown deletes the window, so
    // it is not deleted twice.
    box.setWindowModality(Qt::ApplicationModal);
    box.show();
    // Without an active modal box the next check would prove nothing.
    ASSERT_EQ(QApplication::activeModalWidget(), &box);
    app.Event_Deactivate();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(box.isVisible());
    box.hide();
    // The same call hides the window again once the box is gone, so the box alone had kept it.
    app.Event_Deactivate();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(AppTest, ComingForwardShowsTheMainWindowsWithTheProjectWindowInFront)
{
    App app;
    app.pref = std::make_unique<pref>();
    // During start-up the start window's hand-over shows the windows; a request then changes nothing.
    app.comeForward();
    EXPECT_TRUE(WindowRegistry::windows().isEmpty());

    app.ready = true;
    // The state of the complaint: project window and switcher closed, only the palette left.
    Implicit<DocPalette>()->show();
    app.comeForward();
    DocWindow* window = Find<DocWindow>();
    ASSERT_NE(window, nullptr);
    ASSERT_NE(Find<ProjekteWindow>(), nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(Find<ProjekteWindow>()->isVisible());
    EXPECT_TRUE(Find<DocPalette>()->isVisible());
    // Activation arrives through the event loop, so it is waited for rather than read at once.
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), window, 2000);

    // A minimized project window comes back as well, and only one of each window exists.
    window->showMinimized();
    app.comeForward();
    EXPECT_FALSE(window->isMinimized());
    // Project window, switcher and palette: the second call reused them.
    EXPECT_EQ(WindowRegistry::windows().size(), 3);

    // An open box keeps the focus: the windows behind it cannot take it while it waits for an answer.
    QMessageBox box(window);
    box.setWindowModality(Qt::ApplicationModal);
    box.show();
    app.comeForward();
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), static_cast<QWidget*>(&box), 2000);
    box.hide();
}

TEST_F(AppTest, CloseSavesPreferencesClosesEveryWindowAndTheDatabase)
{
    App app;
    app.Event_Open();
    ASSERT_NE(DBUtil::myDatabase, nullptr);
    // Differs from the default of 300, so reading 42 back proves that it was saved.
    app.pref->savertime = 42;
    Implicit<ProjekteWindow>()->show();
    // The double records the exit code instead of ending the process, so the state after quitting
    // can be checked.
    app.quit(0);

    EXPECT_EQ(seams.quit->codes, QList<int>{0});
    EXPECT_EQ(DBUtil::myDatabase, nullptr);
    EXPECT_TRUE(WindowRegistry::windows().isEmpty());
    // A new object has to read the stored values; app.pref would only show what is in memory.
    pref reloaded;
    reloaded.load();
    EXPECT_EQ(reloaded.savertime, 42);
}

TEST_F(AppTest, SlicesTheDatabaseStillRefusesAtQuitAreBookedFirstAtTheNextStart)
{
    const QString recovery = home.dataHome() + "/kalupter/kalupter.db.recovery";
    const FrontSample editor{true, "", "APPL", "Texteditor", "org.example.Editor", ""};
    {
        App app;
        app.Event_Open();
        ASSERT_NE(DBUtil::myDatabase, nullptr);
        Database& db = *DBUtil::myDatabase;
        ASSERT_TRUE(
            db.execute("INSERT INTO Projekt (Name, ProfilID, ImProjektWechsler) VALUES ('Bau', 1, 1)"));
        DBUtil::CurrentProjectID = QString::number(db.lastRowId());
        Booking& booking = Implicit<DocPalette>()->booking();
        booking.process(editor, true);
        seams.clock->advanceSeconds(30);
        // SQLite now refuses writes on this connection while reads still work, so the slice of 30
        // seconds cannot be booked.
        ASSERT_TRUE(db.execute("PRAGMA query_only = ON"));
        booking.process(editor, true);
        seams.clock->advanceSeconds(12);
        app.quit(0);
        EXPECT_TRUE(QFile::exists(recovery));
        // The next start has no current project, so the project of the saved slices must come from
        // the recovery file.
        DBUtil::CurrentProjectID.clear();
    }
    // Clears away the first run's windows, as TearDown would, before a second App starts in the
    // same process.
    for (QWidget* w : WindowRegistry::windows())
        delete w;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    App next;
    next.Event_Open();
    ASSERT_NE(DBUtil::myDatabase, nullptr);
    // The file goes once its slices are booked; if it stayed, the next start could book them
    // again.
    EXPECT_FALSE(QFile::exists(recovery));
    auto rs = DBUtil::myDatabase->select("SELECT Dauer, AppName FROM Zeit ORDER BY ROWID");
    QList<qint64> durations;
    for (; rs && !rs->eof(); rs->moveNext()) {
        durations << rs->int64(0);
        EXPECT_EQ(rs->text(1), "Texteditor");
    }
    // Dauer counts sixtieths of a second: 30 s are stored as 1800 and 12 s as 720, in the order
    // they were worked.
    EXPECT_EQ(durations, (QList<qint64>{30 * 60, 12 * 60}));
    next.quit(0);
}

} // namespace
