// The SQL console and the preferences window driven by the keyboard on a private X display: the console is
// reached through the "Fenster" menu opened with Alt held, runs "SELECT * FROM Zeit" on a generated database
// and shows its count; a VAT rate typed into the preferences and confirmed is in the preference file after
// the program has quit.
#include "core/pref.h"
#include "framework/binarystream.h"
#include "framework/database.h"
#include "xsession.h"
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>

namespace {

class ConsolePrefsE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString reason;
        ASSERT_TRUE(x.start(&reason)) << reason.toStdString();
        ASSERT_TRUE(dir.isValid());
        const QString folder = dir.path() + "/data/kalupter";
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcess gendb;
        gendb.start(QFileInfo(QStringLiteral(KALUPTER_BINARY)).dir().filePath("kalupter-gendb"),
                    {databaseFile(), "--rows", "20000", "--projects", "4", "--big", "3000"});
        ASSERT_TRUE(gendb.waitForFinished(120000)) << gendb.errorString().toStdString();
        ASSERT_EQ(gendb.exitCode(), 0) << gendb.readAllStandardError().toStdString();
        QFile::setPermissions(databaseFile(), QFile::ReadOwner | QFile::WriteOwner);
        Database db;
        ASSERT_TRUE(db.connect(databaseFile()));
        auto rs = db.select("SELECT count(*) FROM Zeit");
        ASSERT_TRUE(rs && !rs->eof());
        zeitRows = rs->int64(0);
    }

    QString databaseFile() const { return dir.path() + "/data/kalupter/kalupter.db"; }
    QString prefFile() const { return dir.path() + "/config/" + pref::fileName(); }

    void key(const QString& window, const QStringList& keys)
    {
        for (const QString& k : keys) {
            x.run("xdotool", {"key", "--clearmodifiers", "--window", window, k});
            QThread::msleep(150);
        }
    }
    void shot(const QString& name)
    {
        if (const QByteArray folder = qgetenv("KALUPTER_E2E_SHOTS"); !folder.isEmpty())
            x.screenshot(QString::fromLocal8Bit(folder) + "/" + name);
    }
    // Opens the menu bar by keyboard with Alt and Right steps, then opens the menu at that place with Alt
    // held, so the items shown only with Option come up.
    void openMenuWithAlt(const QString& window, int rightSteps)
    {
        x.run("xdotool", {"windowactivate", "--sync", window});
        x.run("xdotool", {"key", "alt"}); // a lone Alt puts the menu bar into keyboard mode
        QThread::msleep(300);
        for (int i = 0; i < rightSteps; ++i) {
            x.run("xdotool", {"key", "Right"});
            QThread::msleep(150);
        }
        x.run("xdotool", {"keydown", "alt"});
        QThread::msleep(200);
        x.run("xdotool", {"key", "Down"});
        QThread::msleep(500);
        x.run("xdotool", {"keyup", "alt"});
        QThread::msleep(200);
    }

    XSession x;
    QTemporaryDir dir;
    qint64 zeitRows = 0;
};

TEST_F(ConsolePrefsE2E, ConsoleCountsTheGeneratedRowsAndATypedVatReachesThePreferenceFile)
{
    ProgramRun program(x, dir.path());
    program.start();
    // The project window is the widest of the program's windows named "Kalupter" (the palette is the other).
    QString window;
    ASSERT_TRUE(pollUntil(
        [&] {
            for (const QString& w :
                 x.run("xdotool", {"search", "--onlyvisible", "--name", "^Kalupter$"}).split('\n')) {
                const QString geometry = x.run("xdotool", {"getwindowgeometry", "--shell", w});
                if (geometry.contains("WIDTH=") &&
                    geometry.section("WIDTH=", 1).section('\n', 0, 0).toInt() > 500)
                    window = w;
            }
            return !window.isEmpty();
        },
        30000))
        << "no project window";

    // Fenster is the third menu; its last two items show only with Alt held, SQL is the second to last.
    QString console;
    for (int attempt = 0; attempt < 3 && console.isEmpty(); ++attempt) {
        if (attempt > 0)
            key(window, {"Escape", "Escape"});
        openMenuWithAlt(window, 2);
        shot("fenster-menu.png");
        key(window, {"Up", "Up", "Return"});
        console = x.waitForWindow("^SQL$", 10000);
    }
    ASSERT_FALSE(console.isEmpty()) << "the console did not open";
    // As with the lone Alt, the first keys typed on a busy machine can reach the console before it has taken
    // the focus that openbox already gave it: the statement is typed again, as a user would, when no count
    // came.
    const QString title = QString("^%1 records$").arg(zeitRows);
    QString counted;
    for (int attempt = 0; attempt < 3 && counted.isEmpty(); ++attempt) {
        x.run("xdotool", {"windowactivate", "--sync", console});
        QThread::msleep(300);
        if (attempt > 0)
            key(console, {"ctrl+a", "BackSpace"});
        x.run("xdotool", {"type", "--delay", "20", "SELECT * FROM Zeit"});
        key(console, {"Return"});
        counted = x.waitForWindow(title, 15000);
    }
    EXPECT_FALSE(counted.isEmpty()) << "no window titled " << title.toStdString();
    shot("console.png");
    key(console, {"ctrl+w"});
    x.run("xdotool", {"windowclose", console});

    // Bearbeiten is the second menu, the preferences its last item. In the window: OK has the focus, two
    // Tabs reach the tab bar, three Rights the tab "Ausdruck", one Tab the VAT field.
    // On a busy machine the window can be named active before the program has taken the focus, and the
    // lone Alt goes unseen: as a user would, the menu is tried again then.
    // The same holds for the keys typed into the preferences: when the window did not close with its OK, it is
    // closed with Escape (which keeps nothing) and the entry is made again.
    bool entered = false;
    for (int entry = 0; entry < 3 && !entered; ++entry) {
        QString prefs;
        for (int attempt = 0; attempt < 3 && prefs.isEmpty(); ++attempt) {
            if (attempt > 0)
                key(window, {"Escape", "Escape"});
            x.run("xdotool", {"windowactivate", "--sync", window});
            QThread::msleep(300);
            x.run("xdotool", {"key", "alt"});
            QThread::msleep(300);
            key(window, {"Right", "Down", "Up", "Return"});
            prefs = x.waitForWindow("^Voreinstellungen$", 10000);
        }
        ASSERT_FALSE(prefs.isEmpty()) << "the preferences did not open";
        x.run("xdotool", {"windowactivate", "--sync", prefs});
        QThread::msleep(300);
        key(prefs, {"Tab", "Tab", "Right", "Right", "Right", "Tab", "ctrl+a"});
        x.run("xdotool", {"type", "--delay", "20", "7,5"});
        QThread::msleep(300);
        shot("preferences.png");
        key(prefs, {"Return"});
        entered = pollUntil([&] { return !x.windowVisible("^Voreinstellungen$"); }, 10000);
        if (!entered) {
            x.run("xdotool", {"windowactivate", "--sync", prefs});
            key(prefs, {"Escape"});
            pollUntil([&] { return !x.windowVisible("^Voreinstellungen$"); }, 5000);
        }
    }
    ASSERT_TRUE(entered) << "the preferences did not close with their OK";

    program.terminate();
    ASSERT_TRUE(program.waitForExit(30000));
    QFile file(prefFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    BinaryReader in(file.readAll());
    pref stored;
    ASSERT_TRUE(stored.readRecord(in));
    EXPECT_EQ(stored.mwst, 7.5);
}

} // namespace
