// The project window while tracking runs, on a private X display, with the default preferences: an xterm
// comes to the front, which hides the project window, and then the program comes forward again through its
// project switcher, which books the xterm's slice and brings the window back. Its list, switched to every
// row, grows with the rows of the database. The window's rows are counted on a screenshot of the window:
// each list row is one band of text in the application column.
#include "core/pref.h"
#include "core/schema.h"
#include "framework/database.h"
#include "programdatabase.h"
#include "xsession.h"
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>

namespace {

constexpr int kContentHeight = 494; // the window's content area as created, below the menu bar
constexpr int kListTop = 79;
constexpr int kListHeight = 333;
const QString kWindowTitle = QStringLiteral("^Listenprojekt \\(Basisprofil\\)$");

class ProjectWindowE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString reason;
        ASSERT_TRUE(x.start(&reason)) << reason.toStdString();
        ASSERT_TRUE(dir.isValid());
        ASSERT_NO_FATAL_FAILURE(createDatabase());
    }

    QString databaseFile() const { return dir.path() + "/data/kalupter/kalupter.db"; }

    // One project on the base profile; no rates, so every slice is booked at 0.
    void createDatabase()
    {
        const QString folder = dir.path() + "/data/kalupter";
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        Database db;
        ASSERT_TRUE(db.createDatabaseFile(databaseFile())) << db.errorMessage().toStdString();
        QStringList statements = Schema::createStatements();
        statements << "INSERT INTO Profil (Name, Deleted) VALUES ('Basisprofil', 0)"
                   << "INSERT INTO Projekt (Name, Path, Kunde, Budget, BudgetVerbraucht, Abgeschlossen, "
                      "ImProjektWechsler, ProfilID) VALUES ('Listenprojekt', '', '', 0, 0, 0, 1, 1)";
        for (const QString& sql : statements)
            ASSERT_TRUE(db.execute(sql)) << sql.toStdString() << ": " << db.errorMessage().toStdString();
        QDir().mkpath(dir.path() + "/Listenprojekt");
        QFile reference(dir.path() + "/Listenprojekt/Listenprojekt.klp");
        ASSERT_TRUE(reference.open(QIODevice::WriteOnly));
        reference.write("Listenprojekt\n1\n");
        klp = reference.fileName();
    }

    // Right of the project window (left 20, 790 wide), so the list is never covered.
    QString openXterm(const QString& cls, int top)
    {
        return x.startXterm(cls, cls.toLower() + "-fenster", QString("40x4+860+%1").arg(top));
    }

    // Rows of the project in the database; -1 when the file cannot be read, which fails the test.
    int bookedRows() const
    {
        const QVariant count =
            ProgramDatabase::value(databaseFile(), "SELECT COUNT(*) FROM Zeit WHERE ProjektID = 1");
        return count.isValid() ? count.toInt() : -1;
    }

    // Rows the window's list shows: bands of dark pixels in the application column below the heading;
    // -1 when the window cannot be captured.
    int shownRows(const QString& shot = {}) const
    {
        const QString path = shot.isEmpty() ? dir.path() + "/window.png" : shot;
        QFile::remove(path);
        int code = -1;
        x.run("import", {"-window", window, path}, 20000, &code);
        const QImage image(path);
        if (code != 0 || image.isNull() || image.height() < kContentHeight)
            return -1;
        const int top = image.height() - kContentHeight + kListTop;
        int bands = 0;
        bool inBand = false;
        for (int y = top + 1; y < top + kListHeight - 1; ++y) {
            bool dark = false;
            for (int px = 4; px < 80 && !dark; ++px)
                dark = qGray(image.pixel(px, y)) < 100;
            if (dark && !inBand)
                ++bands;
            inBand = dark;
        }
        return bands - 1; // the heading
    }

    XSession x;
    QTemporaryDir dir;
    QString klp;
    QString window;
};

TEST_F(ProjectWindowE2E, TheListGrowsAsTrackingBooksSlices)
{
    const QStringList classes = {"Alpha", "Beta", "Gamma"};
    QStringList xterms;
    for (int i = 0; i < classes.size(); ++i) {
        xterms << openXterm(classes[i], 40 + 110 * i);
        ASSERT_FALSE(xterms.last().isEmpty()) << "xterm " << i << " did not show";
    }

    ProgramRun program(x, dir.path());
    program.start({klp});
    window = x.waitForWindow(kWindowTitle, 30000);
    ASSERT_FALSE(window.isEmpty()) << "the project window did not show the project";
    const QString switcher = x.waitForWindow("^Projektwechsler$", 30000);
    ASSERT_FALSE(switcher.isEmpty()) << "no project switcher";
    ASSERT_TRUE(pollUntil([&] { return shownRows() >= 0; }, 10000)) << "the window cannot be captured";

    // Every row, not the sums per application and day: the list then grows with each booked slice.
    const QString geometry = x.run("xdotool", {"getwindowgeometry", "--shell", window});
    const int height = geometry.section("HEIGHT=", 1).section('\n', 0, 0).toInt();
    ASSERT_GT(height, kContentHeight) << geometry.toStdString();
    x.run("xdotool", {"windowactivate", "--sync", window});
    x.run("xdotool", {"mousemove", "--window", window, "30", QString::number(height - kContentHeight + 434),
                      "click", "1"});

    int booked = bookedRows();
    ASSERT_GE(booked, 0);
    std::vector<int> seen;
    for (int step = 0; step < 6; ++step) {
        SCOPED_TRACE(step);
        // The program's own time is not recorded: the xterm coming to the front only opens a slice, once a
        // sample (one a second) has seen it. The project window hides meanwhile.
        x.run("xdotool", {"windowactivate", "--sync", xterms[step % xterms.size()]});
        ASSERT_TRUE(pollUntil([&] { return !x.windowVisible(kWindowTitle); }, 10000))
            << "the project window did not hide with its program";
        QThread::msleep(2500);
        // The program coming forward books the xterm's slice at the next sample, into the hidden window.
        const int before = booked;
        x.run("xdotool", {"windowactivate", "--sync", switcher});
        ASSERT_TRUE(pollUntil([&] { return (booked = bookedRows()) > before; }, 20000))
            << "nothing booked after the switch";
        ASSERT_FALSE(x.waitForWindow(kWindowTitle, 15000).isEmpty())
            << "the project window did not come back with the program";
        // Booking asks the window for a refresh; it shows every row the database has.
        int shown = -1;
        EXPECT_TRUE(pollUntil(
            [&] {
                booked = bookedRows();
                shown = shownRows();
                return shown == booked;
            },
            15000))
            << "the window shows " << shown << " rows, the database has " << booked;
        seen.push_back(shown);
    }
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << "the list never shrinks";
    EXPECT_GT(seen.back(), seen.front());
    shownRows(QDir::tempPath() + "/kalupter-e2e-projectwindow.png");

    program.terminate();
    ASSERT_TRUE(program.waitForExit(20000));
    EXPECT_EQ(program.exitCode(), 0);
}

} // namespace
