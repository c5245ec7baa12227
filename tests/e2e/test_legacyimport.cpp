// An old project file handed to a copied installation that holds a stand-in converter: the question after
// the start window, Return to import, and the project window showing the imported project.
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

// Drives the import from outside: test and program share only files and the X display, so progress
// is seen by polling windows and the database. The old file passes through a shell script
// installed as the converter, which leaves the XML whose records end up as rows in Zeit. The
// installation and the old file must be complete before the program starts, and the database is
// read once the project window has been awaited. waitFor gives false when its time runs out, and
// query returns text, so numbers are compared as strings.
bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so it is tried at least once even with a
    // timeout of 0, and a slow condition can overrun the limit.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(100);
    }
    return true;
}

// The first value the query gives, as text; empty without a row.
QString query(const QString& dbPath, const QString& sql)
{
    return ProgramDatabase::value(dbPath, sql).toString();
}

TEST(LegacyImportE2E, AnOldProjectFileBecomesTheCurrentProject)
{
    XSession x;
    QString reason;
    ASSERT_TRUE(x.start(&reason)) << reason.toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    // A copied installation: the program, its resources and the converter beside them.
    const QString prefix = dir.path() + "/install";
    ASSERT_TRUE(QDir().mkpath(prefix + "/bin"));
    ASSERT_TRUE(QDir().mkpath(prefix + "/share"));
    ASSERT_TRUE(QFile::copy(KALUPTER_BINARY, prefix + "/bin/kalupter"));
    // QFile::copy handles single files only, so the resource folder goes through cp, whose exit
    // code is the result here.
    ASSERT_EQ(QProcess::execute("cp", {"-r", KALUPTER_SHARE, prefix + "/share/kalupter"}), 0);
    const QString converter = prefix + "/share/kalupter/KalupterConverter";
    {
        // The inner block closes the file before the program runs it; Linux refuses to execute a
        // file that is still open for writing.
        QFile f(converter);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The script copies its first argument to its second without the first line, which strips
        // the "alt" line and leaves plain XML.
        f.write("#!/bin/sh\nsleep 2\ntail -n +2 \"$1\" > \"$2\"\n"); // slow enough to see the wait
    }
    QFile::setPermissions(converter,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const QString folder = dir.path() + "/Kunde A";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString old = folder + "/Kunde A.klp";
    {
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The length 5 is given because the literal holds a NUL, at which the text would otherwise
        // end. The byte \xe4 is "ä" in the encoding the XML declares.
        f.write(QByteArray("alt\0\n", 5) +
                "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Database><DatabaseData>"
                "<BaseObjectData Name=\"set\"><Record><f n=\"budget\">100</f></Record></BaseObjectData>"
                "<BaseObjectData Name=\"rec\">"
                "<Record><f n=\"appl\">TextEdit</f><f n=\"numticks\">3600</f><f n=\"date\">3.11.2006</f>"
                "<f n=\"time\">14:05:09</f><f n=\"lohn\">12.5</f><f n=\"document\">Brief \xe4</f></Record>"
                "<Record><f n=\"kommentar\">Telefonat</f><f n=\"spesen\">19.99</f><f n=\"date\">4.11.2006</f>"
                "<f n=\"time\">9:30:00</f></Record></BaseObjectData></DatabaseData></Database>\n");
    }
    const QString dbPath = dir.path() + "/data/kalupter/kalupter.db";

    ProgramRun program(x, dir.path());
    program.start({old}, prefix + "/bin/kalupter");
    ASSERT_FALSE(x.waitForWindow("^Startfenster$", 8000).isEmpty()) << "the start window did not show";
    // The question is expected only after the start window has gone, so its disappearance is
    // awaited first.
    ASSERT_TRUE(waitFor([&] { return !x.windowVisible("^Startfenster$"); }, 15000));
    const QString box = x.waitForDialog("^Kalupter$", 15000);
    ASSERT_FALSE(box.isEmpty()) << "the question did not show";
    EXPECT_TRUE(QFileInfo::exists(old)) << "nothing is renamed before the answer";
    QThread::msleep(400);
    EXPECT_TRUE(x.screenshot(QDir::tempPath() + "/kalupter-e2e-import-question.png"));

    x.run("xdotool", {"windowactivate", "--sync", box});
    x.run("xdotool", {"key", "--window", box, "Return"});
    // 1.2 seconds falls within the converter's sleep of 2, so the picture shows the program while
    // it waits.
    QThread::msleep(1200);
    EXPECT_TRUE(x.screenshot(QDir::tempPath() + "/kalupter-e2e-import-waiting.png"));

    // A lambda, so the log is read when the window check fails, not beforehand.
    const auto log = [&] {
        QFile f(dir.path() + "/data/kalupter.log");
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("(no log)");
    };
    EXPECT_FALSE(x.waitForWindow("^Kunde A", 15000).isEmpty()) << "the project window did not show it; log:\n"
                                                                << log();
    // Polled because the window may show before both records can be read from outside.
    EXPECT_TRUE(waitFor([&] { return query(dbPath, "SELECT count(*) FROM Zeit") == "2"; }, 5000));
    // Money is stored in hundredths: the budget of 100 becomes 10000, and below 12.5 becomes 1250
    // and 19.99 becomes 1999.
    EXPECT_EQ(query(dbPath, "SELECT Name || '|' || Budget FROM Projekt"), "Kunde A|10000");
    // In SQLite a NULL makes the whole joined text NULL and group_concat skips it, so the second
    // row also proves that its missing fields are stored as empty text or 0.
    EXPECT_EQ(query(dbPath,
                    "SELECT group_concat(AppName || '|' || Dauer || '|' || Lohn || '|' || Spesen || '|' || "
                    "Date, ';') FROM Zeit"),
              "TextEdit|3600|1250|0|2006-11-03 14:05:09;|0|0|1999|2006-11-04 09:30:00");
    EXPECT_TRUE(QFileInfo::exists(folder + "/Kunde A.klp.old"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/Kunde A.klp.xml"));
    QFile reference(old);
    ASSERT_TRUE(reference.open(QIODevice::ReadOnly));
    // The old path now holds a reference file: the project's name, then its row id.
    EXPECT_EQ(reference.readAll(), "Kunde A\n1\n");
    QThread::msleep(600);
    EXPECT_TRUE(x.screenshot(QDir::tempPath() + "/kalupter-e2e-import-done.png"));

    program.terminate();
    ASSERT_TRUE(program.waitForExit(15000));
    EXPECT_EQ(program.exitCode(), 0);
}

} // namespace
