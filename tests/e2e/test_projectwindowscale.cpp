// The project window at scale, in the whole program on a private X display: a generated database of years of
// interleaved tracking with a 200,000-entry project current, while two xterms take turns in front and every
// switch books a slice. The program runs with its lateness probe on: after each refresh of the list it logs
// the row count and the longest time its GUI thread kept the event loop from running since the line before.
#include "framework/database.h"
#include "logfile.h"
#include "projectwindow/latenessprobe.h"
#include "xsession.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <iostream>

namespace {

constexpr qint64 kBigProject = 1;
constexpr qint64 kBigProjectRows = 200'000;
// A GUI thread that stalls longer than this at a booking is felt by everyone who switches applications.
constexpr qint64 kLongestDelayMs = 50;
constexpr int kContentHeight = 494;
constexpr int kCheckSummeTop = 424;

struct Refresh {
    qint64 rows = 0;
    QString read; // what the refresh read: "read" (the whole project), "updated", "unchanged"
    qint64 delayMs = 0;
};

class ProjectWindowScaleE2E : public ProgramE2E {
protected:
    void SetUp() override
    {
        ProgramE2E::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(generateDatabase());
        QFile reference(dir.path() + "/Relaunch.klp");
        ASSERT_TRUE(reference.open(QIODevice::WriteOnly));
        reference.write("Großprojekt Relaunch\n" + QByteArray::number(kBigProject) + "\n");
        klp = reference.fileName();
        ASSERT_TRUE(writePreferencesWithoutAutohide(dir.path()));
    }
    void TearDown() override
    {
        for (auto& client : clients) {
            client->kill();
            client->waitForFinished(3000);
        }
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
        auto client = std::make_unique<QProcess>();
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", x.display());
        client->setProcessEnvironment(env);
        const QString title = cls.toLower() + "-gross";
        client->start("xterm", {"-class", cls, "-T", title, "-geometry", QString("40x4+860+%1").arg(top),
                                "-e", "sleep", "900"});
        client->waitForStarted(5000);
        clients.push_back(std::move(client));
        return x.waitForWindow("^" + title + "$", 15000);
    }

    // The probe's lines so far, in their order.
    std::vector<Refresh> refreshes() const
    {
        static const QRegularExpression form(
            QStringLiteral("^List refreshed: (\\d+) rows, (\\w+); longest delay (\\d+) ms$"));
        std::vector<Refresh> result;
        for (const QString& text : logTexts(dir.path() + "/data/kalupter.log")) {
            const auto match = form.match(text);
            if (match.hasMatch())
                result.push_back(
                    {match.captured(1).toLongLong(), match.captured(2), match.captured(3).toLongLong()});
        }
        return result;
    }

    // Rows of the big project in the database; -1 while the file cannot be read.
    qint64 projectRows() const
    {
        Database db;
        if (!db.connect(databasePath()))
            return -1;
        auto rs = db.select("SELECT COUNT(*) FROM Zeit WHERE ProjektID = ?", {kBigProject});
        return rs && !rs->eof() ? rs->int64(0) : -1;
    }

    // Brings the xterms to the front in turn; each switch books the slice of the one before, and the booking
    // asks for a refresh. Returns the refreshes logged from the first switch on. The database is not read
    // meanwhile: a reader's lock would hold up the program's INSERT and show as a stall of its own making.
    std::vector<Refresh> takeTurns(const QStringList& xterms, int turns)
    {
        const size_t mark = refreshes().size();
        for (int turn = 0; turn < turns; ++turn) {
            SCOPED_TRACE(turn);
            x.run("xdotool", {"windowactivate", "--sync", xterms[turn % xterms.size()]});
            // Booked at the next sample, about a second later; its refresh is logged about 100 ms after that.
            EXPECT_TRUE(pollUntil([&] { return refreshes().size() > mark + size_t(turn); }, 20000))
                << "no refresh after the switch";
        }
        auto all = refreshes();
        return {all.begin() + qint64(std::min(mark, all.size())), all.end()};
    }

    static std::string describe(const std::vector<Refresh>& lines)
    {
        std::string text;
        for (const Refresh& r : lines)
            text += std::to_string(r.rows) + " rows " + r.read.toStdString() + " " +
                    std::to_string(r.delayMs) + " ms; ";
        return text;
    }

    QString klp;
    std::vector<std::unique_ptr<QProcess>> clients;
};

// Disabled until the switches between the two xterms reliably give one booking and one logged refresh each:
// on the generated file the refresh lines arrive only with the next switch or not at all, which is not yet
// understood. Run it with --gtest_also_run_disabled_tests.
TEST_F(ProjectWindowScaleE2E, DISABLED_BookingsNeverStallTheGuiThreadAndTheListGrowsByTheBookedSlices)
{
    const QStringList xterms = {openXterm("Alpha", 40), openXterm("Beta", 150)};
    ASSERT_FALSE(xterms[0].isEmpty());
    ASSERT_FALSE(xterms[1].isEmpty());

    ProgramRun program(x, dir.path());
    program.environment().insert(LatenessProbe::kEnvironmentVariable, "1");
    program.start({klp});
    const QString window = x.waitForWindow("Relaunch \\(Basisprofil\\)$", 90000);
    ASSERT_FALSE(window.isEmpty()) << "the project window did not show the project";
    // The opening reads the whole project once: the summed view of 200,000 entries.
    ASSERT_TRUE(pollUntil(
        [&] {
            const auto all = refreshes();
            return !all.empty() && all.back().rows > 0;
        },
        60000))
        << "the list was never filled";

    const std::vector<Refresh> summed = takeTurns(xterms, 4);
    ASSERT_GE(summed.size(), 4u) << logTexts(dir.path() + "/data/kalupter.log").join('\n').toStdString();
    for (const Refresh& r : summed) {
        EXPECT_LE(r.delayMs, kLongestDelayMs) << "summed view: " << describe(summed);
        // A booking of this program is accounted for: the rows are updated, not read again.
        EXPECT_NE(r.read, "read") << "summed view: " << describe(summed);
    }

    // Every entry a row of its own: the full read of the new view, then each booking adds its row.
    const QString geometry = x.run("xdotool", {"getwindowgeometry", "--shell", window});
    const int height = geometry.section("HEIGHT=", 1).section('\n', 0, 0).toInt();
    ASSERT_GT(height, kContentHeight) << geometry.toStdString();
    x.run("xdotool", {"windowactivate", "--sync", window});
    x.run("xdotool", {"mousemove", "--window", window, "30",
                      QString::number(height - kContentHeight + kCheckSummeTop + 8), "click", "1"});
    ASSERT_TRUE(pollUntil(
        [&] {
            const auto all = refreshes();
            return !all.empty() && all.back().rows == projectRows();
        },
        30000))
        << "the normal view did not show every entry: " << describe(refreshes());
    if (HasFailure())
        x.screenshot(QDir::tempPath() + "/kalupter-e2e-projectwindowscale-failed.png");
    const qint64 shownBefore = refreshes().back().rows;
    EXPECT_GE(shownBefore, kBigProjectRows);

    const std::vector<Refresh> normal = takeTurns(xterms, 6);
    ASSERT_GE(normal.size(), 6u);
    qint64 last = shownBefore;
    for (const Refresh& r : normal) {
        EXPECT_LE(r.delayMs, kLongestDelayMs) << "normal view: " << describe(normal);
        EXPECT_NE(r.read, "read") << "normal view: " << describe(normal);
        EXPECT_GE(r.rows, last) << "the list shrank: " << describe(normal);
        last = r.rows;
    }
    // Every slice booked since the switch of view is a row of the list, and no other row came.
    EXPECT_EQ(normal.back().rows, projectRows());
    EXPECT_GE(normal.back().rows, shownBefore + 5) << describe(normal);
    x.screenshot(QDir::tempPath() + "/kalupter-e2e-projectwindowscale.png");

    program.terminate();
    ASSERT_TRUE(program.waitForExit(30000));
    EXPECT_EQ(program.exitCode(), 0);
}

} // namespace
