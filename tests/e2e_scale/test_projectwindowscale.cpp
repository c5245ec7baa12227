// The project window at scale, in the whole program on a private X display: a generated database of years of
// interleaved tracking with a 200,000-entry project current, while two xterms take turns in front and every
// switch books a slice. The program runs with its default preferences, so its project window hides while
// another application is in front and every booking is refreshed into a hidden window. It runs with its
// lateness probe on: after each refresh of the list it logs the row count and the longest time its GUI
// thread kept the event loop from running since the line before.
#include "framework/database.h"
#include "logfile.h"
#include "programdatabase.h"
#include "projectwindow/latenessprobe.h"
#include "xsession.h"
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <iostream>

namespace {

QString findPdf(const QString& root)
{
    QDirIterator it(root, {"*.pdf"}, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

constexpr qint64 kBigProject = 1;
constexpr qint64 kBigProjectRows = 200'000;
// A GUI thread that stalls longer than this at a booking is felt by everyone who switches applications. The
// refresh of a booking takes 5-10 ms; with the processors shared by twice as many busy threads as they have
// (the suite beside busy loops) the same refresh was seen to take up to 95 ms, its waits for a processor left
// out, because the work itself runs slower on a shared core and cache. The project window is hidden at these
// bookings, so a sixth of a second is not seen; the budget of a booking is proven by bench_docwindow.
constexpr qint64 kLongestDelayMs = 150;
constexpr int kContentHeight = 494;
constexpr int kCheckSummeTop = 424;
// A switch is booked at the next one-second sample; a loaded machine may take a few seconds more.
constexpr int kTurnWaitMs = 30000;
// After a booking's refresh, longer than a sample: the next one has seen the application in front.
constexpr qint64 kTurnQuietMs = 1500;
// Several samples long.
constexpr qint64 kStartQuietMs = 4000;

struct Refresh {
    qint64 rows = 0;
    QString read; // what the refresh read: "read" (the whole project), "updated", "unchanged"
    qint64 delayMs = 0;
    qint64 waitedMs = 0; // for a processor, left out of delayMs
};

class ProjectWindowScaleE2E : public ProgramE2E {
protected:
    void SetUp() override
    {
        ProgramE2E::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(placeDatabaseInMemory());
        ASSERT_NO_FATAL_FAILURE(generateDatabase());
        QFile reference(dir.path() + "/Relaunch.klp");
        ASSERT_TRUE(reference.open(QIODevice::WriteOnly));
        reference.write("Großprojekt Relaunch\n" + QByteArray::number(kBigProject) + "\n");
        klp = reference.fileName();
        // No preference file: the defaults, automatic hiding on.
    }

    // The test is about the program's own work at a booking. Each booking's commit waits for the disk to
    // sync the file, which on a machine shared with other jobs takes from a few to over 60 ms; that wait is
    // the disk's, measured by the booking benchmarks, so the database folder lies on a memory file system
    // where the machine has one.
    void placeDatabaseInMemory()
    {
        if (!memory.isValid())
            return;
        const QString folder = QFileInfo(databasePath()).path();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).path()));
        ASSERT_TRUE(QFile::link(memory.path(), folder)) << folder.toStdString();
    }

    // The benchmarks' standard file: the generator's interleaved layout, the big project's rows spread over
    // the whole table. A few seconds on one core.
    void generateDatabase()
    {
        const QString generator =
            QFileInfo(QStringLiteral(KALUPTER_BINARY)).absolutePath() + "/kalupter-gendb";
        ASSERT_TRUE(QFileInfo(generator).isExecutable()) << generator.toStdString();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(databasePath()).path()));
        QElapsedTimer timer;
        timer.start();
        QProcess gendb;
        gendb.setProcessChannelMode(QProcess::ForwardedChannels);
        gendb.start(generator, {databasePath(), "--rows", "1000000", "--projects", "200", "--big",
                                QString::number(kBigProjectRows)});
        ASSERT_TRUE(gendb.waitForFinished(180000)) << "the generator did not finish";
        ASSERT_EQ(gendb.exitCode(), 0);
        std::cout << "generated the database in " << timer.elapsed() << " ms" << std::endl;
        QFile::setPermissions(databasePath(), QFile::ReadOwner | QFile::WriteOwner);
        // The two xterm classes are applications of every profile, so a switch between them ends
        // the slice; unlisted, both would go to the catch-all row and make one slice.
        Database db;
        ASSERT_TRUE(db.connect(databasePath())) << db.errorMessage().toStdString();
        for (const QString& cls : {QStringLiteral("Alpha"), QStringLiteral("Beta")})
            ASSERT_TRUE(
                db.execute("INSERT INTO Programm (Ignore, AppBundleID, AppName, AppCreator, Stundenlohn, "
                           "ProfilID) SELECT 0, ?, ?, '', 6000, ROWID FROM Profil",
                           {cls, cls}))
                << db.errorMessage().toStdString();
    }

    QString openXterm(const QString& cls, int top)
    {
        return x.startXterm(cls, cls.toLower() + "-gross", QString("40x4+860+%1").arg(top));
    }

    // The probe's lines so far, in their order.
    std::vector<Refresh> refreshes() const
    {
        static const QRegularExpression form(QStringLiteral(
            "^List refreshed: (\\d+) rows, (\\w+); longest delay (\\d+) ms; waited (\\d+) ms for a "
            "processor$"));
        std::vector<Refresh> result;
        for (const QString& text : logTexts(dir.path() + "/data/kalupter.log")) {
            const auto match = form.match(text);
            if (match.hasMatch())
                result.push_back({match.captured(1).toLongLong(), match.captured(2),
                                  match.captured(3).toLongLong(), match.captured(4).toLongLong()});
        }
        return result;
    }

    // Rows of the big project in the database; -1 when the file cannot be read, which fails the test.
    qint64 projectRows() const
    {
        const QVariant count = ProgramDatabase::value(
            databasePath(), "SELECT COUNT(*) FROM Zeit WHERE ProjektID = ?", {kBigProject});
        return count.isValid() ? count.toLongLong() : -1;
    }

    // Brings the xterms to the front in turn; each switch books the slice of the one before, and the booking
    // asks for a refresh. A turn ends once that refresh is logged and the log has been quiet for a while, so
    // the sampler has seen the new application before the next switch, whatever else the program logs.
    // Returns the refreshes logged from the first switch on. The database is not read meanwhile: a reader's
    // lock would hold up the program's INSERT and show as a stall of its own making.
    std::vector<Refresh> takeTurns(int turns)
    {
        const size_t mark = refreshes().size();
        for (int turn = 0; turn < turns; ++turn) {
            SCOPED_TRACE(turn);
            const size_t before = refreshes().size();
            bringNextToFront();
            EXPECT_TRUE(waitUntilQuiet(before + 1, kTurnQuietMs))
                << "no refresh after the switch: " << describe(refreshes());
        }
        auto all = refreshes();
        return {all.begin() + qint64(std::min(mark, all.size())), all.end()};
    }

    // A switch books the slice of the application in front before; while the program's own window was in
    // front, whose time is not recorded, it only opens one. So one xterm comes to the front and stays there
    // until the log has been quiet for several samples: its slice is open, and whatever the program did
    // before (its window coming up, the booking that ended) has been logged. Every switch after that books
    // exactly one slice.
    bool startBooking()
    {
        bringNextToFront();
        return waitUntilQuiet(0, kStartQuietMs);
    }

    // Waits until at least `lines` refreshes are logged and no new one came for quietMs.
    bool waitUntilQuiet(size_t lines, qint64 quietMs)
    {
        QElapsedTimer quiet;
        quiet.start();
        size_t seen = refreshes().size();
        return pollUntil(
            [&] {
                const size_t now = refreshes().size();
                if (now != seen) {
                    seen = now;
                    quiet.restart();
                }
                return now >= lines && quiet.elapsed() >= quietMs;
            },
            kTurnWaitMs);
    }

    void bringNextToFront()
    {
        front_ = (front_ + 1) % int(xterms_.size());
        x.run("xdotool", {"windowactivate", "--sync", xterms_[front_]});
    }

    // The program with its lateness probe, the big project shown and its first read logged; the project
    // window's and the switcher's ids.
    void startProgram(ProgramRun& program, QString& window, QString& switcher)
    {
        program.environment().insert(LatenessProbe::kEnvironmentVariable, "1");
        program.start({klp});
        window = x.waitForWindow("Relaunch \\(Basisprofil\\)$", 90000);
        ASSERT_FALSE(window.isEmpty()) << "the project window did not show the project";
        switcher = x.waitForWindow("^Projektwechsler$", 30000);
        ASSERT_FALSE(switcher.isEmpty()) << "no project switcher";
        // The opening reads the whole project once: the summed view of 200,000 entries.
        ASSERT_TRUE(pollUntil(
            [&] {
                const auto all = refreshes();
                return !all.empty() && all.back().rows > 0;
            },
            60000))
            << "the list was never filled";
    }

    // Switches the project window to the normal view and waits until it shows every entry. The project
    // window is hidden while an xterm is in front; the program comes forward through its project switcher,
    // which brings the project window back.
    void showNormalView(const QString& window, const QString& switcher)
    {
        x.run("xdotool", {"windowactivate", "--sync", switcher});
        ASSERT_FALSE(x.waitForWindow("Relaunch \\(Basisprofil\\)$", 15000).isEmpty())
            << "the project window did not come back with the program";
        x.run("xdotool", {"windowactivate", "--sync", window});
        const QString geometry = x.run("xdotool", {"getwindowgeometry", "--shell", window});
        const int height = geometry.section("HEIGHT=", 1).section('\n', 0, 0).toInt();
        ASSERT_GT(height, kContentHeight) << geometry.toStdString();
        x.run("xdotool", {"mousemove", "--window", window, "30",
                          QString::number(height - kContentHeight + kCheckSummeTop + 8), "click", "1"});
        ASSERT_TRUE(pollUntil(
            [&] {
                const auto all = refreshes();
                return !all.empty() && all.back().rows == projectRows();
            },
            30000))
            << "the normal view did not show every entry: " << describe(refreshes());
    }

    static std::string describe(const std::vector<Refresh>& lines)
    {
        std::string text;
        for (const Refresh& r : lines)
            text += std::to_string(r.rows) + " rows " + r.read.toStdString() + " " +
                    std::to_string(r.delayMs) + " ms (+" + std::to_string(r.waitedMs) + " ms waiting); ";
        return text;
    }

    QString klp;
    QTemporaryDir memory{QStringLiteral("/dev/shm/kalupter-e2e-XXXXXX")};
    QStringList xterms_;
    int front_ = -1;
};

TEST_F(ProjectWindowScaleE2E, BookingsNeverStallTheGuiThreadAndTheListGrowsByTheBookedSlices)
{
    xterms_ = {openXterm("Alpha", 40), openXterm("Beta", 150)};
    ASSERT_FALSE(xterms_[0].isEmpty());
    ASSERT_FALSE(xterms_[1].isEmpty());

    ProgramRun program(x, dir.path());
    QString window, switcher;
    ASSERT_NO_FATAL_FAILURE(startProgram(program, window, switcher));
    ASSERT_TRUE(startBooking()) << "the program never became quiet: " << describe(refreshes());

    const std::vector<Refresh> summed = takeTurns(4);
    // The bookings were refreshed into a hidden window: an xterm is in front.
    EXPECT_FALSE(x.windowVisible("Relaunch \\(Basisprofil\\)$"));
    ASSERT_GE(summed.size(), 4u) << logTexts(dir.path() + "/data/kalupter.log").join('\n').toStdString();
    std::cout << "summed view: " << describe(summed) << std::endl;
    for (const Refresh& r : summed) {
        EXPECT_LE(r.delayMs, kLongestDelayMs) << "summed view: " << describe(summed);
        // A booking of this program is accounted for: the rows are updated, not read again.
        EXPECT_NE(r.read, "read") << "summed view: " << describe(summed);
    }

    // Every entry a row of its own: the full read of the new view, then each booking adds its row.
    ASSERT_NO_FATAL_FAILURE(showNormalView(window, switcher));
    // The project window was in front: the next switch only opens a slice again.
    ASSERT_TRUE(startBooking()) << "the program never became quiet: " << describe(refreshes());
    const qint64 shownBefore = refreshes().back().rows;
    EXPECT_GE(shownBefore, kBigProjectRows);

    const std::vector<Refresh> normal = takeTurns(6);
    ASSERT_GE(normal.size(), 6u) << logTexts(dir.path() + "/data/kalupter.log").join('\n').toStdString();
    std::cout << "normal view: " << describe(normal) << std::endl;
    qint64 last = shownBefore;
    for (const Refresh& r : normal) {
        EXPECT_LE(r.delayMs, kLongestDelayMs) << "normal view: " << describe(normal);
        EXPECT_NE(r.read, "read") << "normal view: " << describe(normal);
        EXPECT_GE(r.rows, last) << "the list shrank: " << describe(normal);
        last = r.rows;
    }
    // Every slice booked since the switch of view is a row of the list, and no other row came.
    EXPECT_EQ(normal.back().rows, projectRows());
    EXPECT_GE(normal.back().rows, shownBefore + 6) << describe(normal);
    x.screenshot(QDir::tempPath() + (HasFailure() ? "/kalupter-e2e-projectwindowscale-failed.png"
                                                  : "/kalupter-e2e-projectwindowscale.png"));

    program.terminate();
    ASSERT_TRUE(program.waitForExit(30000));
    EXPECT_EQ(program.exitCode(), 0);
}

// The report of the 200,000-entry project in the normal view, printed through the printer dialog into a PDF
// file: the switches made while it prints are booked and refreshed into the list, and each refresh's line
// covers the time since the line before, so the first one after the dialog's answer covers the start of the
// job and every later one a stretch of its turns. Cancel ends the job and leaves no file.
TEST_F(ProjectWindowScaleE2E, SwitchesAreBookedWhileTheProjectPrints)
{
    xterms_ = {openXterm("Alpha", 40), openXterm("Beta", 150)};
    ASSERT_FALSE(xterms_[0].isEmpty());
    ASSERT_FALSE(xterms_[1].isEmpty());
    ProgramRun program(x, dir.path());
    QString window, switcher;
    ASSERT_NO_FATAL_FAILURE(startProgram(program, window, switcher));
    ASSERT_TRUE(startBooking()) << "the program never became quiet: " << describe(refreshes());
    ASSERT_NO_FATAL_FAILURE(showNormalView(window, switcher));
    ASSERT_TRUE(startBooking()) << "the program never became quiet: " << describe(refreshes());

    // The printer dialog writes a PDF file where the machine has no printer.
    x.run("xdotool", {"windowactivate", "--sync", switcher});
    ASSERT_FALSE(x.waitForWindow("Relaunch \\(Basisprofil\\)$", 15000).isEmpty());
    x.run("xdotool", {"windowactivate", "--sync", window});
    const auto activeName = [&] { return x.run("xdotool", {"getactivewindow", "getwindowname"}); };
    x.run("xdotool", {"key", "--window", window, "ctrl+p"});
    ASSERT_TRUE(pollUntil(
        [&] {
            const QString name = activeName();
            return !name.isEmpty() && !name.contains("Relaunch");
        },
        15000))
        << "no printer dialog";
    QThread::msleep(500);
    const size_t mark = refreshes().size();
    const qint64 shownBefore = refreshes().back().rows;
    x.run("xdotool", {"key", "Return"});
    const QString progress = x.waitForDialog("^Kalupter$", 30000);
    ASSERT_FALSE(progress.isEmpty()) << "the print showed no progress";
    const auto printing = [&] {
        return x.run("xdotool", {"search", "--onlyvisible", "--name", "^Kalupter$"})
            .split('\n')
            .contains(progress);
    };

    // The program's own windows were in front, whose time is not recorded: the first switch only opens a
    // slice, which the sampling sees within a second or two. Each switch after it books a slice, whose
    // refresh logs a line; the next switch waits for it.
    bringNextToFront();
    QThread::msleep(2500);
    constexpr int kTurns = 2;
    for (int turn = 0; turn < kTurns; ++turn) {
        SCOPED_TRACE(turn);
        const size_t before = refreshes().size();
        bringNextToFront();
        ASSERT_TRUE(pollUntil([&] { return refreshes().size() > before; }, kTurnWaitMs))
            << "a switch during the print was not booked: " << describe(refreshes());
    }
    const bool stillPrinting = printing();
    x.screenshot(QDir::tempPath() + "/kalupter-e2e-print-at-scale.png");
    const auto all = refreshes();
    const std::vector<Refresh> during(all.begin() + qint64(mark), all.end());
    std::cout << "while printing: " << describe(during) << std::endl;
    ASSERT_TRUE(stillPrinting) << "the job ended before the switches, which then tell nothing about it";
    ASSERT_GE(during.size(), size_t(kTurns));
    qint64 last = shownBefore;
    for (const Refresh& r : during) {
        EXPECT_LE(r.delayMs, kLongestDelayMs) << describe(during);
        EXPECT_NE(r.read, "read") << describe(during);
        EXPECT_GE(r.rows, last) << describe(during);
        last = r.rows;
    }
    EXPECT_GE(during.back().rows, shownBefore + kTurns) << describe(during);
    EXPECT_EQ(during.back().rows, projectRows());

    // Cancel: the window goes and so does the half-written file.
    x.run("xdotool", {"windowactivate", "--sync", progress});
    x.run("xdotool", {"key", "--window", progress, "Escape"});
    EXPECT_TRUE(pollUntil([&] { return !printing(); }, 30000)) << "the print went on after Cancel";
    EXPECT_TRUE(pollUntil([&] { return findPdf(dir.path() + "/home").isEmpty(); }, 30000))
        << "the cancelled job left its file";

    program.terminate();
    ASSERT_TRUE(program.waitForExit(30000));
    EXPECT_EQ(program.exitCode(), 0);
}

} // namespace
