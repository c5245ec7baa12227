// A project set on a private X display over a generated database: the set's file as argument opens its
// window; Ctrl+P and Return print it to a PDF with every member once, numbered pages and one cost total;
// Shift+click on "Hinzufügen..." opens the folder chooser; a double click on a row makes its project current.
#include "core/pref.h"
#include "framework/database.h"
#include "xsession.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>

namespace {

constexpr int kContentHeight = 390; // the set window's content area as created, below the menu bar

QString findPdf(const QString& root)
{
    QDirIterator it(root, {"*.pdf"}, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

class ProjectSetsE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("pdftotext").isEmpty())
            GTEST_SKIP() << "pdftotext is missing";
        QString reason;
        ASSERT_TRUE(x.start(&reason)) << reason.toStdString();
        ASSERT_TRUE(dir.isValid());
        ASSERT_NO_FATAL_FAILURE(createDatabase());
    }

    QString databaseFile() const { return dir.path() + "/data/kalupter/kalupter.db"; }

    // A generated database whose set 1 holds the first 30 projects: two pages of print.
    void createDatabase()
    {
        const QString folder = dir.path() + "/data/kalupter";
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcess gen;
        gen.start(QStringLiteral(KALUPTER_BINARY "-gendb"),
                  {databaseFile(), "--rows", "20000", "--projects", "40", "--big", "2000"});
        ASSERT_TRUE(gen.waitForFinished(120000));
        ASSERT_EQ(gen.exitCode(), 0) << gen.readAllStandardError().toStdString();
        QFile::setPermissions(databaseFile(), QFile::ReadOwner | QFile::WriteOwner);
        Database db;
        ASSERT_TRUE(db.connect(databaseFile()));
        ASSERT_TRUE(db.execute("DELETE FROM ProjektSetProjekte WHERE ProjektSet = 1"));
        ASSERT_TRUE(db.execute("INSERT INTO ProjektSetProjekte (ProjektSet, ProjektID) "
                               "SELECT 1, ROWID FROM Projekt WHERE ROWID <= 30"));
        // Names that can be found in the PDF text, each once.
        ASSERT_TRUE(db.execute("UPDATE Projekt SET Name = 'Mitglied' || printf('%02d', ROWID)"));
        ASSERT_TRUE(db.execute("UPDATE ProjektSet SET Name = 'Kundenset' WHERE ROWID = 1"));
        for (int id = 1; id <= 30; ++id)
            members << QString("Mitglied%1").arg(id, 2, 10, QChar('0'));

        const QString setFolder = dir.path() + "/Kundenset";
        QDir().mkpath(setFolder);
        QFile kls(setFolder + "/Kundenset.kls");
        ASSERT_TRUE(kls.open(QIODevice::WriteOnly));
        kls.write("Kundenset\n1\n");
        klsFile = kls.fileName();
        QDir().mkpath(dir.path() + "/home");
    }

    int contentTop(const QString& window) const
    {
        const QString geometry = x.run("xdotool", {"getwindowgeometry", "--shell", window});
        return geometry.section("HEIGHT=", 1).section('\n', 0, 0).toInt() - kContentHeight;
    }
    QString activeName() const { return x.run("xdotool", {"getactivewindow", "getwindowname"}); }

    XSession x;
    QTemporaryDir dir;
    QString klsFile;
    QStringList members;
};

TEST_F(ProjectSetsE2E, OpenPrintChooseAFolderAndOpenAMember)
{
    ProgramRun program(x, dir.path());
    program.start({klsFile});
    const QString window = x.waitForWindow("^Kundenset$", 30000);
    ASSERT_FALSE(window.isEmpty()) << "the set window did not show";
    // The start window hands over after a few seconds; then the set window is brought forward again.
    QThread::msleep(5000);
    x.run("xdotool", {"windowactivate", "--sync", window});
    const int top = contentTop(window);
    ASSERT_GT(top, 0);
    x.screenshot(QDir::tempPath() + "/kalupter-e2e-setwindow.png");

    // Print: the dialog's own default is a PDF file when the machine has no printer.
    x.run("xdotool", {"key", "--window", window, "ctrl+p"});
    ASSERT_TRUE(pollUntil([&] { return activeName() != "Kundenset" && !activeName().isEmpty(); }, 15000))
        << "no print dialog";
    QThread::msleep(500);
    x.run("xdotool", {"key", "Return"});
    QString pdf;
    ASSERT_TRUE(pollUntil([&] { return !(pdf = findPdf(dir.path() + "/home")).isEmpty(); }, 20000))
        << "no PDF was written";
    QThread::msleep(1000);
    QProcess text;
    text.start("pdftotext", {"-layout", pdf, "-"});
    ASSERT_TRUE(text.waitForFinished(20000));
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    for (const QString& m : members)
        EXPECT_EQ(printed.count(m), 1) << m.toStdString();
    EXPECT_EQ(printed.count("Summe der Kosten:"), 1);
    EXPECT_EQ(printed.count("Kundenset"), 2); // the title of each page
    EXPECT_TRUE(printed.contains("Seite 1"));
    EXPECT_TRUE(printed.contains("Seite 2"));
    EXPECT_FALSE(printed.contains("Seite 3"));
    QFile::copy(pdf, QDir::tempPath() + "/kalupter-e2e-set.pdf");

    // Shift+click: the folder chooser instead of the project chooser.
    x.run("xdotool", {"windowactivate", "--sync", window});
    x.run("xdotool", {"mousemove", "--window", window, "75", QString::number(top + 361)});
    x.run("xdotool", {"keydown", "shift", "click", "1", "keyup", "shift"});
    QString chooser;
    ASSERT_TRUE(pollUntil(
        [&] {
            chooser = activeName();
            return !chooser.isEmpty() && chooser != "Kundenset";
        },
        15000));
    EXPECT_NE(chooser, "Projekt hinzufügen");
    x.screenshot(QDir::tempPath() + "/kalupter-e2e-folderchooser.png");
    x.run("xdotool", {"key", "Escape"});
    ASSERT_TRUE(pollUntil([&] { return activeName() == "Kundenset"; }, 10000));

    // A double click on the first row makes that project current in the project window.
    x.run("xdotool", {"mousemove", "--window", window, "60", QString::number(top + 30), "click", "--repeat",
                      "2", "--delay", "80", "1"});
    EXPECT_FALSE(x.waitForWindow("^Mitglied01 \\(", 15000).isEmpty()) << "the project did not become current";

    program.terminate();
    ASSERT_TRUE(program.waitForExit(20000));
    EXPECT_EQ(program.exitCode(), 0);
}

} // namespace
