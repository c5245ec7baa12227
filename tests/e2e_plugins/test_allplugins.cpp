// One run of the program with all its plug-in libraries: window titles read through the accessibility
// library, the project menu of the status item in trayer's tray, the break overlay's text drawn by the text
// library, and a fault signal caught by the signal library that brings up the report window.
#include "framework/database.h"
#include "pluginprograme2e.h"
#include <QDir>
#include <QThread>
#include <csignal>

namespace {
using namespace Qt::StringLiterals;

QString artifactPath(const QString& name)
{
    return QDir::tempPath() + u"/kalupter-e2e-allplugins-"_s + name;
}

class AllPluginsE2E : public PluginProgramE2E {
protected:
    // Anton, opened from its reference file, and Berta beside it.
    QString writeProjects()
    {
        const QString klp = writeProjectDatabase(u"Anton"_s);
        Database db;
        EXPECT_TRUE(db.connect(databasePath()));
        EXPECT_TRUE(
            db.execute("INSERT INTO Projekt (Name, Path, Kunde, Budget, BudgetVerbraucht, Abgeschlossen, "
                       "ImProjektWechsler, ProfilID) VALUES ('Berta', '', '', 0, 0, 0, 0, 1)"));
        return klp;
    }
    // Keeps the pointer moving for the time, so that no break begins.
    void busyFor(int ms)
    {
        for (int step = 0; step * 500 < ms; ++step) {
            nudgePointer(step);
            QThread::msleep(500);
        }
    }
    void activate(const QString& window) { x.run(u"xdotool"_s, {u"windowactivate"_s, u"--sync"_s, window}); }
    void clickAt(const QPoint& point)
    {
        x.run(u"xdotool"_s,
              {u"mousemove"_s, QString::number(point.x()), QString::number(point.y()), u"click"_s, u"1"_s});
    }
};

TEST_F(AllPluginsE2E, TitlesTrayMenuOverlayTextAndFaultReportInOneRun)
{
    const QString klp = writeProjects();
    ASSERT_FALSE(klp.isEmpty());
    ASSERT_TRUE(writePreferences(dir.path(), [](pref& p) {
        p.RecordTitle = true;
        p.savertime = 4;
    }));
    const QString alpha = x.startXterm(u"Alpha"_s, u"alpha-fenster"_s);
    const QString beta = x.startXterm(u"Beta"_s, u"beta-fenster"_s);
    ASSERT_FALSE(alpha.isEmpty());
    ASSERT_FALSE(beta.isEmpty());
    startTrayer(trayer, x);
    startProgram({klp});
    ASSERT_FALSE(x.waitForWindow(u"^Anton \\(Basisprofil\\)$"_s, 30000).isEmpty())
        << "the program did not start";

    // Two windows take turns in front; each stretch is booked with its window's title.
    for (int turn = 0; turn < 2; ++turn) {
        activate(alpha);
        busyFor(2000);
        activate(beta);
        busyFor(2000);
    }
    activate(alpha);
    busyFor(1500);
    const QStringList anton = documents(u"Anton"_s);
    EXPECT_TRUE(anton.contains(u"alpha-fenster"_s)) << anton.join(u'|').toStdString();
    EXPECT_TRUE(anton.contains(u"beta-fenster"_s)) << anton.join(u'|').toStdString();

    // The tray menu lists both projects; its lower entry makes Berta the current project. The project window
    // hides while an xterm is in front; the program comes forward through its project switcher first, as a
    // user would, so that Berta's window shows once it opens.
    const QString switcher = x.waitForWindow(u"^Projektwechsler$"_s, 15000);
    ASSERT_FALSE(switcher.isEmpty()) << "no project switcher";
    activate(switcher);
    ASSERT_FALSE(x.waitForWindow(u"^Anton \\(Basisprofil\\)$"_s, 15000).isEmpty())
        << "the project window did not come back with the program";
    const QRect icon = dockedIcon(x, pid());
    ASSERT_TRUE(icon.isValid()) << "the icon never docked";
    const QRect menu = openTrayMenu(x, pid(), icon);
    ASSERT_TRUE(menu.isValid()) << "no menu opened";
    QThread::msleep(300);
    EXPECT_TRUE(x.screenshot(artifactPath("traymenu.png")));
    clickAt({menu.center().x(), menu.y() + menu.height() * 3 / 4});
    EXPECT_FALSE(x.waitForWindow(u"^Berta \\(Basisprofil\\)$"_s, 15000).isEmpty()) << "Berta did not open";
    // From now on the front window's time goes to Berta.
    activate(beta);
    busyFor(2000);
    activate(alpha);
    busyFor(1500);
    EXPECT_TRUE(pollUntil([&] { return documents(u"Berta"_s).contains(u"beta-fenster"_s); }, 5000))
        << documents(u"Berta"_s).join(u'|').toStdString();

    // No input: the break's overlay shows "Pause" in its colour, drawn by the text library.
    ASSERT_FALSE(x.waitForWindow(u"^Pause$"_s, 15000).isEmpty()) << "no break overlay";
    QThread::msleep(500);
    const QString overlayShot = artifactPath("overlay.png");
    ASSERT_TRUE(x.screenshot(overlayShot));
    EXPECT_GT(countPixels(QImage(overlayShot), qRgb(224, 0, 122)), 30) << "no text on the overlay";
    busyFor(1500);

    // A fault: the report window in the same process, which ends with exit code 1.
    ::kill(static_cast<pid_t>(pid()), SIGSEGV);
    const QString report = x.waitForWindow(u"^BugReporter$"_s, 15000);
    ASSERT_FALSE(report.isEmpty()) << "the report window did not show";
    EXPECT_EQ(x.run(u"xdotool"_s, {u"getwindowpid"_s, report}), QString::number(pid()));
    QThread::msleep(500);
    EXPECT_TRUE(x.screenshot(artifactPath("report.png")));
    x.run(u"xdotool"_s, {u"windowactivate"_s, u"--sync"_s, report});
    x.run(u"xdotool"_s, {u"key"_s, u"--window"_s, report, u"Escape"_s});
    ASSERT_TRUE(program->waitForExit(10000));
    EXPECT_EQ(program->exitCode(), 1);

    // All five libraries loaded, none reported missing.
    const QStringList lines = logLines();
    EXPECT_EQ(lines.filter(QRegularExpression(u"Plug-in QVX_\\w+_Plugin loaded"_s)).size(), 5)
        << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines.filter(u"missing"_s), QStringList());
    EXPECT_EQ(lines.filter(u"not bound"_s), QStringList());
}

} // namespace
