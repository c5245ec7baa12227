// The menus stay reachable with every main window closed, on a private X display: a start without documents
// brings the running program's project window back in front, and the palette's right-click menu quits the
// program with the running slice booked.
#include "framework/database.h"
#include "xsession.h"
#include <QDir>
#include <QElapsedTimer>
#include <QMap>
#include <QRect>
#include <QThread>
#include <gtest/gtest.h>

namespace {

class MenusReachableE2E : public ProgramE2E {
protected:
    void SetUp() override
    {
        ProgramE2E::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        klp = writeProjectDatabase("Testprojekt");
        ASSERT_FALSE(klp.isEmpty());
    }
    void TearDown() override
    {
        if (xterm.state() != QProcess::NotRunning) {
            xterm.kill();
            xterm.waitForFinished(3000);
        }
    }
    // Visible windows of that name whose window type is the kind ("NORMAL", "UTILITY"). The first type
    // listed is the one meant; the others are fallbacks for window managers that do not know it.
    QStringList windows(const QString& pattern, const QString& kind) const
    {
        QStringList out;
        const QString ids = x.run("xdotool", {"search", "--onlyvisible", "--name", pattern});
        for (const QString& id : ids.split('\n', Qt::SkipEmptyParts)) {
            const QString types = x.run("xprop", {"-id", id, "_NET_WM_WINDOW_TYPE"}).section(" = ", 1);
            if (types.section(", ", 0, 0) == "_NET_WM_WINDOW_TYPE_" + kind)
                out << id;
        }
        return out;
    }
    QString activeWindow() const { return x.run("xdotool", {"getactivewindow"}); }
    // Closes the window the way its close box does: the window manager asks it to close.
    void closeByWindowManager(const QString& id, const QString& pattern)
    {
        x.run("xdotool", {"windowactivate", "--sync", id});
        x.run("xdotool", {"key", "--clearmodifiers", "alt+F4"});
        for (int i = 0; i < 50 && x.windowVisible(pattern); ++i)
            QThread::msleep(100);
        ASSERT_FALSE(x.windowVisible(pattern)) << pattern.toStdString() << " did not close";
    }
    void startWithProject(ProgramRun& program)
    {
        program.start({klp});
        ASSERT_FALSE(x.waitForWindow(kProjectTitle, 20000).isEmpty())
            << "the project did not open from its .klp argument";
    }
    // Where the window is on the screen (xdotool counts the window manager's frame twice).
    QRect geometry(const QString& id) const
    {
        QMap<QString, int> v;
        for (const QString& line : x.run("xwininfo", {"-id", id}).split('\n')) {
            const QStringList pair = line.split(':');
            if (pair.size() == 2)
                v[pair[0].trimmed()] = pair[1].trimmed().toInt();
        }
        return QRect(v["Absolute upper-left X"], v["Absolute upper-left Y"], v["Width"], v["Height"]);
    }
    void click(const QPoint& at, const char* button = "1") const
    {
        x.run("xdotool", {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
        x.run("xdotool", {"click", button});
    }
    // The height of the tallest open menu of the program; 0 when none is open. Menus are the windows that
    // the window manager leaves alone.
    int openMenuHeight() const
    {
        int height = 0;
        const QString ids = x.run("xdotool", {"search", "--onlyvisible", "--class", "Kalupter"});
        for (const QString& id : ids.split('\n', Qt::SkipEmptyParts)) {
            if (x.run("xwininfo", {"-id", id}).contains("Override Redirect State: yes"))
                height = std::max(height, geometry(id).height());
        }
        return height;
    }
    QString palette() const
    {
        const QStringList found = windows("^Kalupter$", "UTILITY");
        return found.isEmpty() ? QString() : found.first();
    }

    static constexpr const char* kProjectTitle = "^Testprojekt \\(Basisprofil\\)$";
    QString klp;
    QProcess xterm;
};

TEST_F(MenusReachableE2E, StartWithoutDocumentsBringsTheClosedProjectWindowBackInFront)
{
    ProgramRun first(x, dir.path());
    ASSERT_NO_FATAL_FAILURE(startWithProject(first));
    ASSERT_NO_FATAL_FAILURE(closeByWindowManager(x.waitForWindow(kProjectTitle, 1000), kProjectTitle));
    const QString switcher = x.waitForWindow("^Projektwechsler$", 5000);
    ASSERT_FALSE(switcher.isEmpty());
    ASSERT_NO_FATAL_FAILURE(closeByWindowManager(switcher, "^Projektwechsler$"));
    ASSERT_FALSE(palette().isEmpty()) << "the palette should be all that is left";
    ASSERT_TRUE(windows("^Kalupter$", "NORMAL").isEmpty());

    ProgramRun second(x, dir.path());
    QElapsedTimer clock;
    clock.start();
    second.start();
    // The closed project window ended its project, so the one that comes back has none.
    QString inFront;
    while (inFront.isEmpty() && clock.elapsed() < 2000) {
        const QStringList shown = windows("^Kalupter$", "NORMAL");
        if (!shown.isEmpty() && shown.contains(activeWindow()))
            inFront = shown.first();
        else
            QThread::msleep(50);
    }
    EXPECT_FALSE(inFront.isEmpty()) << "no project window in front within 2 s";
    EXPECT_TRUE(x.windowVisible("^Projektwechsler$"));
    x.screenshot(QDir::tempPath() + "/kalupter-e2e-comeforward.png");
    ASSERT_TRUE(second.waitForExit(9000)) << "the second start did not end by itself";
    EXPECT_EQ(second.exitCode(), 0);

    EXPECT_EQ(first.process().state(), QProcess::Running);
    first.terminate();
    ASSERT_TRUE(first.waitForExit(15000));
    EXPECT_EQ(first.exitCode(), 0);
}

TEST_F(MenusReachableE2E, PalettesRightClickMenuQuitsWithTheRunningSliceBooked)
{
    ProgramRun program(x, dir.path());
    ASSERT_NO_FATAL_FAILURE(startWithProject(program));
    // An application in front for a while: the slice that runs until the quit.
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", x.display());
    xterm.setProcessEnvironment(env);
    xterm.start("xterm",
                {"-class", "Alpha", "-T", "alpha-eins", "-geometry", "60x10+40+40", "-e", "sleep", "600"});
    const QString alpha = x.waitForWindow("^alpha-eins$", 10000);
    ASSERT_FALSE(alpha.isEmpty());
    x.run("xdotool", {"windowactivate", "--sync", alpha});
    QThread::msleep(2500);

    const QString id = palette();
    ASSERT_FALSE(id.isEmpty());
    click(geometry(id).center(), "3");
    QThread::msleep(700);
    x.screenshot(QDir::tempPath() + "/kalupter-e2e-palette-menu.png");
    // The first menu is "Ablage"; its last item is "Beenden".
    for (const char* key : {"Down", "Right", "Up"}) {
        x.run("xdotool", {"key", key});
        QThread::msleep(300);
    }
    x.screenshot(QDir::tempPath() + "/kalupter-e2e-palette-beenden.png");
    x.run("xdotool", {"key", "Return"});
    ASSERT_TRUE(program.waitForExit(15000)) << "Beenden did not quit the program";
    EXPECT_EQ(program.exitCode(), 0);

    Database db;
    ASSERT_TRUE(db.connect(databasePath()));
    auto rs = db.select("SELECT SUM(Dauer) FROM Zeit WHERE ProjektID = 1 AND AppBundleID = 'Alpha'");
    ASSERT_TRUE(rs && !rs->eof());
    EXPECT_GE(rs->int64(0), 2 * 60) << "the time in front of the xterm was not booked";
}

TEST_F(MenusReachableE2E, ShiftHeldWhileTheWindowMenuOpensShowsTheOptionItems)
{
    ProgramRun program(x, dir.path());
    ASSERT_NO_FATAL_FAILURE(startWithProject(program));
    const QString window = x.waitForWindow(kProjectTitle, 1000);
    x.run("xdotool", {"windowactivate", "--sync", window});
    // "Fenster", the third title of the menu bar at the top of the window.
    const QPoint fenster = geometry(window).topLeft() + QPoint(168, 9);
    // Alt with a click belongs to the window manager here; Shift is the Option key that reaches us.
    const auto heightOpened = [&](bool shift) {
        if (shift)
            x.run("xdotool", {"keydown", "shift"});
        click(fenster);
        QThread::msleep(600);
        const int height = openMenuHeight();
        if (shift)
            x.run("xdotool", {"keyup", "shift"});
        x.screenshot(QDir::tempPath() +
                     (shift ? "/kalupter-e2e-fenster-shift.png" : "/kalupter-e2e-fenster.png"));
        x.run("xdotool", {"key", "Escape"});
        QThread::msleep(300);
        return height;
    };
    const int plain = heightOpened(false);
    ASSERT_GT(plain, 0) << "the Fenster menu did not open";
    EXPECT_GT(heightOpened(true), plain) << "\"SQL\" and \"Ungültige Pfade vergessen\" did not show";
    EXPECT_EQ(heightOpened(false), plain) << "the items stayed after Shift was released";

    program.terminate();
    ASSERT_TRUE(program.waitForExit(15000));
    EXPECT_EQ(program.exitCode(), 0);
}

} // namespace
