// Where the lists of all projects and sets and the set window open, on a private X display with openbox: each
// clear of the palette in the lower right corner and of the others, so none covers another's buttons or sums.
#include "framework/database.h"
#include "xsession.h"

#include <QDir>
#include <QMap>
#include <QRect>
#include <QThread>
#include <gtest/gtest.h>

namespace {

class WindowPlacesE2E : public ProgramE2E {
protected:
    void SetUp() override
    {
        ProgramE2E::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        klp = writeProjectDatabase("Testprojekt");
        ASSERT_FALSE(klp.isEmpty());
        Database db;
        ASSERT_TRUE(db.connect(databasePath()));
        ASSERT_TRUE(db.execute("INSERT INTO ProjektSet (Name, Path) VALUES ('Kundenset', '')"));
        ASSERT_TRUE(db.execute("INSERT INTO ProjektSetProjekte (ProjektSet, ProjektID) VALUES (1, 1)"));
    }
    // The window's frame on the screen: its client area (xwininfo) and the borders openbox drew around it.
    QRect frame(const QString& id) const
    {
        QMap<QString, int> v;
        for (const QString& line : x.run("xwininfo", {"-id", id}).split('\n')) {
            const QStringList pair = line.split(':');
            if (pair.size() == 2)
                v[pair[0].trimmed()] = pair[1].trimmed().toInt();
        }
        const QRect client(v["Absolute upper-left X"], v["Absolute upper-left Y"], v["Width"], v["Height"]);
        const QStringList extents =
            x.run("xprop", {"-id", id, "_NET_FRAME_EXTENTS"}).section(" = ", 1).split(", ");
        if (extents.size() != 4)
            return client;
        return client.adjusted(-extents[0].toInt(), -extents[2].toInt(), extents[1].toInt(),
                               extents[3].toInt());
    }
    QString palette() const
    {
        const QString ids = x.run("xdotool", {"search", "--onlyvisible", "--name", "^Kalupter$"});
        for (const QString& id : ids.split('\n', Qt::SkipEmptyParts))
            if (x.run("xprop", {"-id", id, "_NET_WM_WINDOW_TYPE"}).contains("_NET_WM_WINDOW_TYPE_UTILITY"))
                return id;
        return {};
    }
    // Chooses the item that many places above the end of the project window's "Fenster" menu.
    void chooseFromFenster(const QString& window, int fromEnd)
    {
        x.run("xdotool", {"windowactivate", "--sync", window});
        // "Fenster", the third title of the menu bar at the top of the window.
        x.run("xdotool", {"mousemove", "--window", window, "168", "9"});
        x.run("xdotool", {"click", "1"});
        QThread::msleep(600);
        for (int i = 0; i < fromEnd; ++i) {
            x.run("xdotool", {"key", "Up"});
            QThread::msleep(200);
        }
        x.run("xdotool", {"key", "Return"});
    }
    static std::string describe(const QRect& r)
    {
        return QStringLiteral("%1,%2 %3x%4")
            .arg(r.x())
            .arg(r.y())
            .arg(r.width())
            .arg(r.height())
            .toStdString();
    }
    void expectApart(const QRect& a, const QRect& b, const char* what)
    {
        EXPECT_FALSE(a.intersects(b)) << what << ": " << describe(a) << " and " << describe(b);
    }

    QString klp;
};

TEST_F(WindowPlacesE2E, TheListsAndTheSetWindowOpenClearOfThePaletteAndOfEachOther)
{
    ProgramRun program(x, dir.path());
    program.start({klp});
    const QString window = x.waitForWindow("^Testprojekt \\(Basisprofil\\)$", 20000);
    ASSERT_FALSE(window.isEmpty()) << "the project did not open";
    // The start window hands the project over after a few seconds.
    QThread::msleep(5000);
    QString paletteId;
    ASSERT_TRUE(pollUntil([&] { return !(paletteId = palette()).isEmpty(); }, 10000)) << "no palette";
    const QRect paletteFrame = frame(paletteId);
    const QRect screen(0, 0, 1280, 800);

    chooseFromFenster(window, 1);
    const QString sets = x.waitForWindow("^Alle Projektsets$", 10000);
    ASSERT_FALSE(sets.isEmpty()) << "\"Alle Projektsets\" did not open";
    chooseFromFenster(window, 2);
    const QString projects = x.waitForWindow("^Alle Projekte$", 10000);
    ASSERT_FALSE(projects.isEmpty()) << "\"Alle Projekte\" did not open";
    QThread::msleep(500);
    x.screenshot(QDir::tempPath() + "/kalupter-e2e-lists-placed.png");
    const QRect setsFrame = frame(sets);
    const QRect projectsFrame = frame(projects);
    expectApart(setsFrame, paletteFrame, "Alle Projektsets and the palette");
    expectApart(projectsFrame, paletteFrame, "Alle Projekte and the palette");
    expectApart(setsFrame, projectsFrame, "the two lists");
    EXPECT_TRUE(screen.contains(setsFrame)) << describe(setsFrame);
    EXPECT_TRUE(screen.contains(projectsFrame)) << describe(projectsFrame);

    // The set opens from its list (which closes), beside the list of projects that stays.
    x.run("xdotool", {"windowactivate", "--sync", sets});
    x.run("xdotool",
          {"mousemove", "--window", sets, "60", "42", "click", "--repeat", "2", "--delay", "80", "1"});
    const QString set = x.waitForWindow("^Kundenset$", 10000);
    ASSERT_FALSE(set.isEmpty()) << "the set window did not open";
    QThread::msleep(500);
    x.screenshot(QDir::tempPath() + "/kalupter-e2e-setwindow-placed.png");
    const QRect setFrame = frame(set);
    expectApart(setFrame, paletteFrame, "the set window and the palette");
    expectApart(setFrame, projectsFrame, "the set window and Alle Projekte");
    EXPECT_TRUE(screen.contains(setFrame)) << describe(setFrame);

    program.terminate();
    ASSERT_TRUE(program.waitForExit(20000));
    EXPECT_EQ(program.exitCode(), 0);
}

} // namespace
