// A project folder handed to the program on the command line: after the start window the program asks
// whether to track the folder, and "Ja" (the default button) creates the project. Also the registration of
// the program with the user's desktop.
#include "programdatabase.h"
#include "xsession.h"
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>

namespace {

// A file that can't be opened reads as empty, so it shows up as a failed comparison in the caller
// and not as an error here.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Pictures go to the system's temp folder and not to the fixture's QTemporaryDir, which is deleted
// with the test. The names are fixed, so each run uses the same paths again.
QString artifactPath(const QString& name)
{
    return QDir::tempPath() + "/kalupter-e2e-" + name;
}

// The condition is tested before the deadline, so it runs at least once, and one that already
// holds returns without sleeping. The deadline is only looked at between tries: a slow condition
// can overrun timeoutMs.
bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(100);
    }
    return true;
}

// "Name|ImProjektWechsler" of each project row.
QStringList projectRows(const QString& dbPath)
{
    QStringList rows;
    for (const QVariantList& row :
         ProgramDatabase::rows(dbPath, "SELECT Name, ImProjektWechsler FROM Projekt ORDER BY ROWID"))
        rows << row[0].toString() + "|" + row[1].toString();
    return rows;
}

class NewProjectE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString reason;
        // A fatal failure in SetUp makes gtest skip the test body, so the body can rely on a
        // running display and a valid folder.
        ASSERT_TRUE(x.start(&reason)) << reason.toStdString();
        ASSERT_TRUE(dir.isValid());
    }

    XSession x;
    QTemporaryDir dir;
};

TEST_F(NewProjectE2E, AFolderOnTheCommandLineAsksAfterTheStartWindowAndYesCreatesTheProject)
{
    // The space is deliberate test data: the path has to arrive as one argument, and the folder's
    // name has to come back unchanged as project name, file name and window title.
    const QString project = dir.path() + "/Arbeit/Projekt Alpha";
    ASSERT_TRUE(QDir().mkpath(project));
    const QString klp = project + "/Projekt Alpha.klp";
    const QString dbPath = dir.path() + "/data/kalupter/kalupter.db";

    ProgramRun program(x, dir.path());
    program.start({project});
    ASSERT_FALSE(x.waitForWindow("^Startfenster$", 8000).isEmpty()) << "the start window did not show";
    const QString box = x.waitForWindow("^Neues Projekt\\?$", 15000);
    ASSERT_FALSE(box.isEmpty()) << "the question did not show";
    // Looked at once, without polling: the start window has to be gone by the time the question is
    // visible.
    EXPECT_FALSE(x.windowVisible("^Startfenster$")) << "the question must come after the start window";
    EXPECT_FALSE(QFileInfo::exists(klp)) << "nothing is written before the answer";
    QThread::msleep(400);
    EXPECT_TRUE(x.screenshot(artifactPath("newproject-question.png")));

    // The question needs the focus before Return is sent, since the key is meant for its default
    // button.
    x.run("xdotool", {"windowactivate", "--sync", box});
    x.run("xdotool", {"key", "--window", box, "Return"});

    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(klp); }, 10000)) << "no reference file";
    EXPECT_EQ(readAll(klp), "Projekt Alpha\n1\n");
    // Polled separately from the file, since the row may become visible later. Comparing the whole
    // list also fails on a second project row.
    EXPECT_TRUE(waitFor([&] { return projectRows(dbPath) == QStringList{"Projekt Alpha|1"}; }, 5000))
        << qPrintable(projectRows(dbPath).join(", "));
    // The project window names the new project and its profile.
    EXPECT_FALSE(x.waitForWindow("^Projekt Alpha \\(Basisprofil\\)$", 10000).isEmpty());
    EXPECT_FALSE(x.windowVisible("^Neues Projekt\\?$"));
    QThread::msleep(400);
    EXPECT_TRUE(x.screenshot(artifactPath("newproject-created.png")));

    program.terminate();
    ASSERT_TRUE(program.waitForExit(15000));
    EXPECT_EQ(program.exitCode(), 0);
    // Read again after the exit, so a row changed, doubled or dropped during shutdown is noticed.
    EXPECT_EQ(projectRows(dbPath), QStringList{"Projekt Alpha|1"});
}

// The desktop registration needs no display: it only writes files below XDG_DATA_HOME.
TEST(DesktopRegistration, InstallsTheLauncherTypesAndIconOnceAndQuietly)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString data = home.path() + "/data";
    // Runs the script in a fresh process with both home variables pointing into the temporary
    // folder, which keeps the user's own registration out of it. Each call overwrites *err, so a
    // check on it concerns the latest run only. The checks inside are EXPECTs because ASSERT can't
    // be used in a lambda that returns a value.
    auto run = [&](const QStringList& arguments, QByteArray* err) {
        QProcess p;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", data);
        env.insert("HOME", home.path());
        p.setProcessEnvironment(env);
        p.start("bash",
                QStringList{QStringLiteral(KALUPTER_SOURCE_DIR) + "/scripts/install-desktop.sh"} + arguments);
        EXPECT_TRUE(p.waitForFinished(60000));
        *err = p.readAllStandardError();
        EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
        return p.exitCode();
    };

    QByteArray err;
    EXPECT_EQ(run({KALUPTER_BINARY}, &err), 0);
    const QString entryPath = data + "/applications/kalupter.desktop";
    const QStringList entry = QString::fromUtf8(readAll(entryPath)).split('\n');
    // The list's contains() compares whole lines, so anything extra on the line fails. arg()
    // replaces only %1; %F stays as the literal field code.
    EXPECT_TRUE(entry.contains(QString("Exec=%1 %F").arg(KALUPTER_BINARY))) << qPrintable(entry.join("\n"));
    EXPECT_TRUE(entry.contains("MimeType=application/x-kalupter-project;application/x-kalupter-set;"));
    EXPECT_TRUE(entry.contains("Icon=kalupter"));
    EXPECT_TRUE(QFileInfo::exists(data + "/icons/hicolor/scalable/apps/kalupter.svg"));
    const QByteArray mime = readAll(data + "/mime/packages/kalupter-mime.xml");
    EXPECT_TRUE(mime.contains("application/x-kalupter-project") && mime.contains("*.klp"));
    EXPECT_TRUE(mime.contains("application/x-kalupter-set") && mime.contains("*.kls"));
    // globs2 is generated by update-mime-database, so it is checked only where it exists. Its
    // lines start with a weight, hence the search for the part after it.
    if (QFileInfo::exists(data + "/mime/globs2")) {
        const QByteArray globs = readAll(data + "/mime/globs2");
        EXPECT_TRUE(globs.contains("application/x-kalupter-project:*.klp"));
        EXPECT_TRUE(globs.contains("application/x-kalupter-set:*.kls"));
    }

    // Again: nothing to do, nothing said, nothing rewritten.
    const QDateTime written = QFileInfo(entryPath).lastModified();
    // Moves the clock on, so that a rewritten file would get a different modification time.
    QThread::msleep(20);
    EXPECT_EQ(run({KALUPTER_BINARY}, &err), 0);
    EXPECT_TRUE(err.isEmpty()) << err.toStdString();
    EXPECT_EQ(QFileInfo(entryPath).lastModified(), written);

    // A wrong call warns and still succeeds.
    EXPECT_EQ(run({home.path() + "/nichts"}, &err), 0);
    EXPECT_FALSE(err.isEmpty());
    EXPECT_EQ(run({}, &err), 0);
}

} // namespace
