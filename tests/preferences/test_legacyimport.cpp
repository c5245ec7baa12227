// The import of old project files on a real database, with a stand-in converter script in a private
// resource folder: the files left behind, the rows written and the messages shown for each way it can go.
#include "core/app.h"
#include "core/dbutil.h"
#include "core/localizationmodule.h"
#include "core/util.h"
#include "framework/database.h"
#include "framework/resources.h"
#include "framework/windowregistry.h"
#include "preferences/legacyimport.h"
#include "testdatabase.h"
#include "tests/support/heldfile.h"
#include "tests/support/tempdir.h"
#include "tests/support/testdoubles.h"
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <signal.h>

namespace {

// The first line of the old file says what the stand-in does with it; the rest is the XML it gives back.
const char* kConverter = R"(#!/bin/sh
here=$(dirname "$0")
mode=$(head -n 1 "$1" | tr -d '\000')
body() { tail -n +2 "$1"; }
case "$mode" in
copy) body "$1" > "$2" ;;
empty) ;;
garbage) echo "Fehler im alten Format" > "$2" ;;
cut) body "$1" | head -c 400 > "$2" ;;
exit3) echo "Konverter: kaputt"; exit 3 ;;
hang) sleep 1000 & echo $! > "$here/child.pid.new"; mv "$here/child.pid.new" "$here/child.pid"; sleep 1000 ;;
slow) sleep 1; body "$1" > "$2" ;;
argv) { pwd; printf '%s\n' "$#" "$1" "$2"; if read line; then echo stdin-open; else echo stdin-closed; fi; } > "$here/argv.txt"
      body "$1" > "$2" ;;
esac
)";

// Joins the element as raw bytes without escaping, so a value must not contain markup characters.
// The first piece has to be a QByteArray because two plain C strings cannot be added with +.
QByteArray field(const char* n, const char* value)
{
    return QByteArray("<f n=\"") + n + "\">" + value + "</f>";
}

// Four entries: dated with a time, dated without one, a time without a date, and a day that never was.
QByteArray legacy(const char* mode)
{
    // The declaration says ISO-8859-1, so \xfc and \xe4 are each one byte, for ü and ä; as UTF-8
    // they would be invalid. The profile Büro has a row from SetUp, while Fehlt has none, so both
    // outcomes of the lookup by name are covered.
    const QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Database><DatabaseData>"
        "<BaseObjectData Name=\"set\"><Record>" +
        field("budget", "12.5") + field("budgetstatus", "6") + field("windowleft", "10") +
        field("windowtop", "20") + field("windowwidth", "700") + field("windowheight", "500") +
        field("profile", "B\xfcro") + "</Record></BaseObjectData><BaseObjectData Name=\"rec\"><Record>" +
        field("appl", "TextEdit") + field("creator", "ttxt") + field("date", "3.11.2006") +
        field("time", "14:05:09") + field("numticks", "600") + field("lohn", "0.29") +
        field("spesen", "19.99") + field("profile", "B\xfcro") + field("document", "Brief \xe4") +
        "</Record><Record>" + field("kommentar", "Telefonat") + field("date", "31.12.2005") +
        field("profile", "Fehlt") + "</Record><Record>" + field("appl", "X") + field("time", "8:00:00") +
        field("Deleted", "1") + field("pause", "1") + "</Record><Record>" + field("appl", "Y") +
        field("date", "29.2.2007") + field("time", "25:00:00") +
        "</Record></BaseObjectData></DatabaseData></Database>\n";
    // The NUL is added as a QByteArray of length one because a NUL inside a literal would end the
    // C string early. The script strips it with tr when it reads the mode, and hands back the text
    // from line two on, so the XML comes out unchanged.
    return QByteArray(mode) + QByteArray(1, '\0') + "\n" + xml;
}

// Asks the proc file system about a process that need not be a child of the test. A process that
// is gone has no stat file and counts as ended, and so does number 0.
bool alive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The state letter follows the command name, which stands in parentheses and may itself
    // contain spaces or parentheses. Hence the search for the last one: in "812 (sleep) Z 1" the
    // two characters after the found position are skipped and Z is read.
    return !line.mid(line.lastIndexOf(')') + 2, 1).startsWith('Z'); // a zombie has ended
}

class LegacyImportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal assertion inside a helper only leaves that helper; the macro makes SetUp stop as
        // well, so that the next lines do not use a database that was not opened.
        ASSERT_NO_FATAL_FAILURE(openTestDatabase(app));
        // The name has to match the profile in legacy(), which is how the import finds the ID to
        // store. The ID is read back instead of assumed, since the schema may bring profiles of
        // its own.
        ASSERT_TRUE(db().execute("INSERT INTO Profil (Deleted, Name) VALUES (0, 'Büro')"));
        profileId = QString::number(db().lastRowId());
        ASSERT_TRUE(share.isValid());
        // After setShareDir() resources are looked up in the private folder, so the real locale
        // folder is linked into it. The tests compare translated texts.
        ASSERT_TRUE(QFile::link(QStringLiteral(KALUPTER_SHARE) + "/locale", share.path() + "/locale"));
        Resources::setShareDir(share.path());
        installConverter(kConverter);
        dir = home.path() + "/Kunde A";
        ASSERT_TRUE(QDir().mkpath(dir));
    }

    void TearDown() override
    {
        // Windows go first, while the application object and the database they may use still
        // exist. Deletions requested with deleteLater() would otherwise wait for an event loop
        // that no longer runs, so they are carried out here by hand.
        for (QWidget* w : WindowRegistry::windows())
            WindowRegistry::close(w);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The writable check, the resource folder, the database and the current project ID are
        // shared by the whole process. Each is put back here, or a setting from one test would
        // reach the next.
        Util::SetFolderWritableCheck({});
        Resources::setShareDir(QStringLiteral(KALUPTER_SHARE));
        app.reset();
        DBUtil::myDatabase.reset();
        DBUtil::CurrentProjectID.clear();
    }

    // Replaces the converter with the given script. The old file is removed first, so nothing of
    // its content or permissions carries over to the next case.
    void installConverter(const QByteArray& script, bool executable = true)
    {
        const QString path = share.path() + "/KalupterConverter";
        QFile::remove(path);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(script);
        f.close();
        // setPermissions() sets the complete set, so leaving out ExeOwner makes the file
        // non-executable whatever it was before. Reading stays allowed because the shell has to
        // read the script it runs.
        QFile::Permissions p = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        if (executable)
            p |= QFileDevice::ExeOwner;
        f.setPermissions(p);
    }

    // Writes or overwrites a file in the project folder and returns its full path. The data is
    // flushed when f is destroyed at the return. EXPECT is used because ASSERT needs a function
    // without a return value.
    QString writeOld(const QString& name, const QByteArray& content)
    {
        const QString path = dir + "/" + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }

    // Imports with the limit for the converter given in milliseconds. The default of 20 seconds
    // leaves room for a slow machine; the case that hangs passes a short one.
    bool run(const QString& file, int timeoutMs = 20000)
    {
        LegacyImport::Options options;
        options.timeoutMs = timeoutMs;
        // Called with the folder and the new project's ID. It writes the reference file under the
        // old name and opens the project, which is what the tests later see as "Kunde A.klp" and
        // as CurrentProjectID.
        options.opened = [this](const QString& folder, const QString& id) {
            app->WriteKlpFile(folder, id);
            app->OpenProjekt(id);
        };
        return LegacyImport::run(file, options);
    }

    Database& db() { return *DBUtil::myDatabase; }
    // Gives the first column of the first row as text. A failed query or an empty result becomes
    // "<no row>", so neither can be mistaken for an empty cell.
    QString value(const QString& sql)
    {
        auto rs = db().select(sql);
        return rs && !rs->eof() ? rs->text(0) : QString("<no row>");
    }
    // Lists the project folder sorted by name, so that the result can be compared with a fixed
    // list. QDir::System adds links whose target does not exist, which QDir::Files alone leaves
    // out. Names starting with a dot are not listed.
    QStringList files() const
    {
        return QDir(dir).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    TestHome home;
    // Holds the doubles for dialogs and log: they record messages, questions and log lines, and
    // answer in place of a user.
    SeamGuard seams;
    std::unique_ptr<App> app;
    QTemporaryDir share;
    QString dir;
    // Kept as text because query results are compared as text.
    QString profileId;
};

TEST_F(LegacyImportTest, AConvertedProjectBecomesTheCurrentProjectWithItsEntries)
{
    const QString old = writeOld("Kunde A.klp", legacy("copy"));
    ASSERT_TRUE(run(old));
    EXPECT_TRUE(seams.dialogs->messages.isEmpty()) << qPrintable(seams.dialogs->messages.join("\n"));
    // The old name now belongs to the small reference file and the original lives on as .old. The
    // converter's XML output must be gone.
    EXPECT_EQ(files(), QStringList({"Kunde A.klp", "Kunde A.klp.old"}));
    QFile reference(old);
    ASSERT_TRUE(reference.open(QIODevice::ReadOnly));
    EXPECT_EQ(reference.readAll(), "Kunde A\n1\n");
    EXPECT_EQ(DBUtil::CurrentProjectID, "1");

    // In SQL, || gives NULL as soon as one part is NULL, so this one comparison also proves that
    // none of the columns is NULL. The budget of 12.5 is stored in hundredths as 1250.
    EXPECT_EQ(
        value("SELECT Name || '|' || Kunde || '|' || Budget || '|' || BudgetVerbraucht || '|' || "
              "Abgeschlossen || '|' || ImProjektWechsler || '|' || WindowLeft || '|' || WindowTop || '|' || "
              "WindowWidth || '|' || WindowHeight || '|' || ProfilID FROM Projekt"),
        "Kunde A||1250|1|1|1|10|20|700|500|" + profileId);
    EXPECT_FALSE(value("SELECT Path FROM Projekt").isEmpty());
    // Ordering by ROWID gives the entries in the order they were inserted, which has to be the
    // order of the records in the old file.
    auto rs = db().select(
        "SELECT AppName, AppCreator, AppBundleID, Stundenlohn, Ignore, Deleted, ProjektID, "
        "Date, Time, SortDate, Document, UserName, Comment, Pause, ProfilID, Profil, Dauer, Lohn, "
        "Spesen FROM Zeit ORDER BY ROWID");
    ASSERT_TRUE(rs);
    QStringList rows;
    for (; !rs->eof(); rs->moveNext()) {
        QStringList cells;
        // NULL is spelled out so that it differs from an empty text; the import uses both, for
        // instance NULL for an absent time and an empty text for an absent document.
        for (int c = 0; c < rs->columnCount(); ++c)
            cells << (rs->isNull(c) ? QString("NULL") : rs->text(c));
        rows << cells.join('|');
    }
    const QString p = profileId;
    // With a date and a time, both columns hold the full stamp; a date alone gets midnight and a
    // NULL time. The unknown profile Fehlt keeps its name but has no ID. 2007 was no leap year and
    // there is no hour 25, so the last entry keeps neither value yet is still imported. As
    // doubles, 0.29 * 100 and 19.99 * 100 lie just below 29 and 1999, so cutting off the fraction
    // would give 28 and 1998.
    EXPECT_EQ(rows, QStringList({
                        // cents are rounded: 0.29 stays 29, 19.99 stays 1999
                        "TextEdit|ttxt||0|0|0|1|2006-11-03 14:05:09|2006-11-03 14:05:09|20060014|Brief ä||"
                        "|0|" +
                            p + "|Büro|600|29|1999",
                        "|||0|0|0|1|2005-12-31 00:00:00|NULL|20050043|||Telefonat|0|NULL|Fehlt|0|0|0",
                        "X|||0|0|1|1|NULL|08:00:00|0||||1|NULL||0|0|0",
                        "Y|||0|0|0|1|NULL|NULL|0||||0|NULL||0|0|0",
                    }))
        << qPrintable(rows.join("\n"));
}

// Runs the failures one after another on the same folder and database. Every case must end with
// one message, the old file byte for byte under its own name, and no rows, which also makes it a
// clean start for the next case.
TEST_F(LegacyImportTest, EveryFailureLeavesTheOldFileAndTheDatabaseAsTheyWere)
{
    struct Case {
        const char* name;
        QByteArray mode;
        std::function<void()> prepare; // optional
        const char* message;
        int timeoutMs = 20000;
    };
    const char* convert = "Der Konverter konnte die Daten nicht konvertieren.";
    // The first five cases share one message, whatever went wrong in the converter. "cut" stops
    // after 400 bytes, in the middle of the XML, so the text is not well-formed. In "cannot start"
    // the script exists and is executable, but the interpreter named in its first line does not
    // exist.
    const QList<Case> cases = {
        {"empty output", "empty", nullptr, convert},
        {"garbage", "garbage", nullptr, convert},
        {"cut off", "cut", nullptr, convert},
        {"exit code 3", "exit3", nullptr, convert},
        {"hangs with a child", "hang", nullptr, convert, 1500},
        {"no converter", "copy", [this] { QFile::remove(share.path() + "/KalupterConverter"); },
         "Der Konverter konnte nicht gefunden werden."},
        {"converter not executable", "copy", [this] { installConverter(kConverter, false); },
         "Der Konverter konnte nicht gefunden werden."},
        {"converter cannot start", "copy", [this] { installConverter("#!/nicht/da\n"); },
         "Der Konverter konnte nicht gefunden werden."},
        {"unwritable folder", "copy",
         [] { Util::SetFolderWritableCheck([](const QString&) { return false; }); },
         "Der Ordner Kunde A ist schreibgeschützt."},
        {"the third entry fails", "copy",
         [this] {
             // The trigger lets two entries in and refuses the third. ABORT takes back only the
             // statement that failed, so the zero counts below show that the import itself rolled
             // back the project and the first two entries.
             ASSERT_TRUE(
                 db().execute("CREATE TRIGGER dritte BEFORE INSERT ON Zeit WHEN (SELECT count(*) FROM "
                              "Zeit) >= 2 BEGIN SELECT RAISE(ABORT, 'dritte Zeile'); END"));
         },
         "Das Projekt Kunde A.klp konnte nicht importiert werden."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Everything an earlier case may have changed is reset before prepare() runs; in the other
        // order the reset would wipe out what the case has just set up. A child.pid left over from
        // the hanging case would make later cases check a process that is not theirs.
        seams.dialogs->messages.clear();
        installConverter(kConverter);
        QFile::remove(share.path() + "/child.pid");
        Util::SetFolderWritableCheck({});
        db().execute("DROP TRIGGER IF EXISTS dritte");
        const QByteArray content = legacy(c.mode);
        const QString old = writeOld("Kunde A.klp", content);
        if (c.prepare)
            c.prepare();
        QStringList whileTold;
        // The double calls this while the message is open, so the folder is seen as the user would
        // find it at that moment. It is cleared after the run because it refers to a variable of
        // this loop pass.
        seams.dialogs->whileOpen = [&] { whileTold = files(); };
        EXPECT_FALSE(run(old, c.timeoutMs));
        seams.dialogs->whileOpen = nullptr;
        EXPECT_EQ(seams.dialogs->messages, QStringList{c.message});
        EXPECT_EQ(whileTold, QStringList{"Kunde A.klp"}) << "the old name is back before the message";
        EXPECT_EQ(files(), QStringList{"Kunde A.klp"});
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), content);
        EXPECT_EQ(value("SELECT count(*) FROM Projekt"), "0");
        EXPECT_EQ(value("SELECT count(*) FROM Zeit"), "0");
        EXPECT_TRUE(DBUtil::CurrentProjectID.isEmpty());
        QFile pid(share.path() + "/child.pid");
        // Only the "hang" mode writes this file, so the check is skipped for the other cases. The
        // script writes under another name and then renames, so a file found here has its complete
        // content.
        if (pid.open(QIODevice::ReadOnly)) {
            const qint64 child = pid.readAll().trimmed().toLongLong();
            // Text that is no number would turn into 0, which alive() reports as ended, and the
            // check below would pass without testing anything.
            ASSERT_GT(child, 0);
            // The group was killed; the kernel may still be taking the child down.
            QDeadlineTimer gone(2000);
            while (alive(child) && !gone.hasExpired())
                QThread::msleep(10);
            EXPECT_FALSE(alive(child)) << "the converter's child outlived it";
        }
    }
    // The text comes from the "exit3" case, which prints it on standard output before it fails.
    EXPECT_TRUE(seams.log->contains("Konverter: kaputt")) << "the converter's output reaches the log";
}

// Another program holds the database (an exclusive transaction left open on a connection of its own) when
// the converted entries are to be written: nothing is imported, the old file has its name back before the
// user hears that the database is held, and once the file is free the same import goes through.
TEST_F(LegacyImportTest, AnImportWhileAnotherProgramHoldsTheDatabaseWritesNothingAndSaysSo)
{
    const QByteArray content = legacy("copy");
    const QString old = writeOld("Kunde A.klp", content);
    // The bytes are read before the lock is taken and compared again while it is still held, so
    // even a write that was undone later would show up as a difference in the file.
    HeldFile held(db().path());
    const QString before = held.content();
    ASSERT_TRUE(held.hold());
    QStringList whileTold;
    seams.dialogs->whileOpen = [&] { whileTold = files(); };
    EXPECT_FALSE(run(old));
    seams.dialogs->whileOpen = nullptr;
    EXPECT_EQ(seams.dialogs->messages, QStringList{HeldFile::kHeldText});
    EXPECT_EQ(whileTold, QStringList{"Kunde A.klp"}) << "the old name is back before the message";
    EXPECT_EQ(held.content(), before);
    held.release();
    EXPECT_TRUE(seams.log->contains("Another program holds the database; not done: importing " + old));
    EXPECT_EQ(files(), QStringList{"Kunde A.klp"});
    QFile f(old);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), content);
    f.close();
    EXPECT_TRUE(DBUtil::CurrentProjectID.isEmpty());

    // The same call on the same file now succeeds, so the refused attempt left nothing behind that
    // blocks a second one. The message count stays at 1 because the successful run shows none.
    ASSERT_TRUE(run(old));
    EXPECT_EQ(value("SELECT count(*) FROM Zeit"), "4");
    EXPECT_EQ(DBUtil::CurrentProjectID, "1");
    EXPECT_EQ(seams.dialogs->messages.size(), 1);
}

TEST_F(LegacyImportTest, TakenNamesAreSkippedAndOddNamesReachTheConverterUnchanged)
{
    struct Case {
        QString name;
        QStringList existing; // files made beforehand
        QString danglingLink; // a link to nowhere, made beforehand
        QString oldName;      // what the old file becomes
        QString xmlName;      // the converter's output
    };
    // A leading dash could be taken for an option, and the $(...) part would create a file if a
    // shell ever evaluated the name. The space and the line break would split it wherever a
    // command line is put together as text.
    const QString odd = "-$(touch gehackt) a\nb.klp";
    // The two names are numbered independently. In the first case .old and .1.old are taken, so
    // the copy becomes .2.old, while the link occupies only P.klp.xml and the output moves to
    // .1.xml. The second case needs .3.old but again only .1.xml.
    const QList<Case> cases = {
        {"P.klp", {"P.klp.old", "P.klp.1.old"}, "P.klp.xml", "P.klp.2.old", "P.klp.1.xml"},
        {"P.klp", {"P.klp.old", "P.klp.1.old", "P.klp.2.old", "P.klp.xml"}, "", "P.klp.3.old", "P.klp.1.xml"},
        {odd, {}, "", odd + ".old", odd + ".xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.name));
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        for (const QString& e : c.existing)
            writeOld(e, "vorher");
        if (!c.danglingLink.isEmpty()) {
            // The link points to nothing, so an existence check that follows links calls the name
            // free. Opening it for writing would then create the target, which is checked for
            // further down.
            ASSERT_TRUE(QFile::link(dir + "/nirgends", dir + "/" + c.danglingLink));
        }
        const QString old = writeOld(c.name, legacy("argv"));
        ASSERT_TRUE(run(old)) << qPrintable(seams.dialogs->messages.join("\n"));
        QFile argv(share.path() + "/argv.txt");
        ASSERT_TRUE(argv.open(QIODevice::ReadOnly));
        const QString recorded = QString::fromUtf8(argv.readAll());
        // Compared as one text because the odd name contains a line break itself. The converter
        // has to run in the project folder, get exactly two arguments, both full paths, and find
        // nothing to read on standard input.
        EXPECT_EQ(recorded,
                  dir + "\n2\n" + dir + "/" + c.oldName + "\n" + dir + "/" + c.xmlName + "\nstdin-closed\n");
        EXPECT_TRUE(QFileInfo::exists(dir + "/" + c.oldName));
        EXPECT_FALSE(QFileInfo::exists(dir + "/" + c.xmlName));
        EXPECT_FALSE(QFileInfo::exists(dir + "/nirgends")) << "nothing is written through a link";
        for (const QString& e : c.existing) {
            QFile f(dir + "/" + e);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), "vorher");
        }
        // A touch run through a shell would leave its file in the working directory, so both
        // folders it could have run in are checked.
        EXPECT_FALSE(QFileInfo::exists(dir + "/gehackt"));
        EXPECT_FALSE(QFileInfo::exists(share.path() + "/gehackt"));
    }
}

TEST_F(LegacyImportTest, ANameTooLongForItsOldCopyIsNotTouched)
{
    // The name is 254 bytes long and fits the usual limit of 255 for a file name. With .old added
    // it would be 258, so the rename fails before the converter has run.
    const QString name = QString(250, 'n') + ".klp";
    const QByteArray content = legacy("copy");
    const QString old = writeOld(name, content);
    // Shows that the file system accepted the long name, so that the failure below comes from the
    // rename and not from the setup.
    ASSERT_TRUE(QFileInfo::exists(old));
    EXPECT_FALSE(run(old));
    EXPECT_EQ(seams.dialogs->messages, QStringList{"Die Datei " + name + " konnte nicht umbenannt werden."});
    EXPECT_EQ(files(), QStringList{name});
    EXPECT_EQ(value("SELECT count(*) FROM Projekt"), "0");
}

TEST_F(LegacyImportTest, TheQuestionComesFirstAndASlowConverterIsWaitedFor)
{
    const QString old = writeOld("Kunde A.klp", legacy("slow"));
    // After a Cancel the question is all that may happen: the file keeps its name and no project
    // is written.
    app->AskImporter(old); // the double answers Cancel
    ASSERT_EQ(seams.dialogs->questions.size(), 1);
    const Dialogs::Question& q = seams.dialogs->questions.first();
    EXPECT_EQ(q.icon, Dialogs::Icon::Question);
    EXPECT_EQ(q.message, "Wollen Sie das Projekt Kunde A.klp importieren?");
    EXPECT_TRUE(q.explanation.contains(".old")) << qPrintable(q.explanation);
    EXPECT_EQ(q.actionButton, "Importieren");
    EXPECT_FALSE(q.cancelButton.isEmpty());
    EXPECT_EQ(files(), QStringList{"Kunde A.klp"});
    EXPECT_EQ(value("SELECT count(*) FROM Projekt"), "0");

    // Consent: the import runs behind the progress dialog; an item arriving meanwhile waits for its end.
    seams.dialogs->answers = {Dialogs::Button::Action};
    const QString other = home.path() + "/Neu";
    QDir().mkpath(other);
    // The slow converter sleeps for a second, so 200 ms falls in the middle of the import. The
    // timer can fire only if the import keeps processing events while it waits, and that is also
    // how a second document could arrive.
    QTimer::singleShot(200, [&] {
        EXPECT_TRUE(app->Importing);
        app->Event_OpenDocument(other);
        EXPECT_EQ(app->ImportQueue, QStringList{other});
    });
    // Returns only when the import is over and the queue has been worked off, so the results can
    // be checked directly afterwards.
    app->AskImporter(old);
    EXPECT_FALSE(app->Importing);
    EXPECT_TRUE(app->ImportQueue.isEmpty());
    EXPECT_EQ(DBUtil::CurrentProjectID, "1");
    EXPECT_EQ(value("SELECT count(*) FROM Zeit"), "4");
    EXPECT_EQ(files(), QStringList({"Kunde A.klp", "Kunde A.klp.old"}));
    // One question was cancelled, one agreed to, and the third belongs to the queued folder.
    ASSERT_EQ(seams.dialogs->questions.size(), 3); // the queued folder asked after the import
    EXPECT_EQ(seams.dialogs->questions.last().message,
              "Soll für das Projekt im Ordner Neu die Arbeitszeit gemessen werden?");
}

TEST_F(LegacyImportTest, AnImportInterruptedByAKillIsUndoneAtTheNextStart)
{
    const QByteArray content = legacy("hang");
    const QString old = writeOld("Kunde A.klp", content);
    const QString state = home.path() + "/import-state";
    LegacyImport::Options options;
    options.stateFile = state;
    QStringList whileRunning, afterRecovery;
    qint64 converter = 0, child = 0;
    bool converterLeft = true, childLeft = true;
    // Takes the place of the wait for the converter, so it runs when the files are renamed and the
    // process has started. Its results go into variables outside and are checked after run() has
    // returned.
    options.wait = [&](QProcess& process, int) {
        converter = process.processId();
        QDeadlineTimer started(5000);
        QFile pid(share.path() + "/child.pid");
        // The file appears only once the script has started its child, so opening it is the signal
        // to go on. If the five seconds pass, child stays 0 and the assertion below reports it.
        while (!pid.open(QIODevice::ReadOnly) && !started.hasExpired())
            QThread::msleep(10);
        child = pid.readAll().trimmed().toLongLong();
        // Taken before recover() changes the folder. The "hang" mode never writes to its second
        // argument, so the .xml file seen here was made by the import itself.
        whileRunning = files();
        // What the next start finds when this program was killed here: the state file, the renamed old
        // file, the converter's output and the converter still running.
        LegacyImport::recover(state);
        afterRecovery = files();
        QDeadlineTimer gone(2000);
        // Killing takes effect with a delay, hence the wait. A killed converter can stay a zombie
        // until QProcess collects it, and alive() already counts that as ended.
        while ((alive(converter) || alive(child)) && !gone.hasExpired())
            QThread::msleep(10);
        converterLeft = alive(converter);
        childLeft = alive(child);
        // run() now goes through its own clean-up although recover() has already put everything
        // back. It must cope with that and leave the restored file as it is.
        return LegacyImport::Wait::Cancelled;
    };
    EXPECT_FALSE(LegacyImport::run(old, options));
    EXPECT_EQ(whileRunning, QStringList({"Kunde A.klp.old", "Kunde A.klp.xml"}));
    EXPECT_EQ(afterRecovery, QStringList{"Kunde A.klp"});
    ASSERT_GT(child, 0);
    EXPECT_FALSE(converterLeft) << "the converter still runs";
    EXPECT_FALSE(childLeft) << "the converter's child still runs";
    EXPECT_FALSE(QFileInfo::exists(state));
    QFile f(old);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), content);
    EXPECT_TRUE(seams.log->contains("did not finish"));
}

TEST_F(LegacyImportTest, RecoveryLeavesOtherProcessesAndForeignFilesAlone)
{
    const QString state = home.path() + "/import-state";
    auto writeState = [&](const QByteArray& bytes) {
        QFile f(state);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    // Its number in the state file, with another start time: a process that took over a used number.
    QProcess stranger;
    // Sleeps long enough to outlive the recovery; it is ended by hand afterwards.
    stranger.start("sleep", {"30"});
    ASSERT_TRUE(stranger.waitForStarted());
    const QString renamed = writeOld("P.klp.old", "alt");
    const QString xml = writeOld("P.klp.xml", "<Database/>");
    // The state has a heading, the original path, the renamed path, the output path, and then the
    // process number with its start time. The paths are percent-encoded so that a line break in a
    // name cannot split a line. The start time of 1 does not belong to the running process.
    writeState("kalupter-import 1\n" + QString(dir + "/P.klp").toUtf8().toPercentEncoding() + "\n" +
               renamed.toUtf8().toPercentEncoding() + "\n" + xml.toUtf8().toPercentEncoding() + "\n" +
               QByteArray::number(stranger.processId()) + " 1\n");
    LegacyImport::recover(state);
    EXPECT_TRUE(alive(stranger.processId()));
    // The files are restored even though the process was left alone: P.klp.old has its old name
    // back and the XML is deleted.
    EXPECT_EQ(files(), QStringList{"P.klp"});
    EXPECT_FALSE(QFileInfo::exists(state));
    stranger.kill();
    stranger.waitForFinished();

    // Something that is no state of ours is removed and nothing else is touched.
    writeState("kalupter-import 1\n");
    // Only the heading is there, as if writing had stopped early, so there are no paths to act on.
    // The next state has an unknown heading and must be dropped without following the path in it.
    LegacyImport::recover(state);
    writeState("irgendwas\n" + renamed.toUtf8() + "\n");
    writeOld("Q.klp.old", "alt");
    LegacyImport::recover(state);
    EXPECT_EQ(files(), QStringList({"P.klp", "Q.klp.old"}));
    EXPECT_FALSE(QFileInfo::exists(state));
}

TEST_F(LegacyImportTest, CancelInTheProgressDialogSaysTheImportWasCancelled)
{
    const QByteArray content = legacy("hang");
    const QString old = writeOld("Kunde A.klp", content);
    seams.dialogs->answers = {Dialogs::Button::Action};
    // Cancel pressed in the dialog while the converter still runs.
    bool pressed = false;
    // AskImporter() does not return before the import ends, so the press has to come from a timer
    // that fires while the progress dialog handles events.
    QTimer press;
    QObject::connect(&press, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* progress = qobject_cast<QProgressDialog*>(w);
            if (progress && progress->isVisible() && !pressed) {
                QFile pid(share.path() + "/child.pid");
                // Waiting for this file makes the press hit a converter that is really running
                // with its child, not one that is just being started.
                if (!pid.exists())
                    return; // the converter has not started its work yet
                // Set before the click, since the click may process events and let the timer come
                // back here, and the button is to be pressed once.
                pressed = true;
                for (QPushButton* b : progress->findChildren<QPushButton*>())
                    b->click();
            }
        }
    });
    press.start(20);
    app->AskImporter(old);
    press.stop();
    EXPECT_TRUE(pressed);
    // A cancelled converter also ends without a result, but the user must be told about the
    // cancellation and not about a failed conversion.
    EXPECT_EQ(seams.dialogs->messages, QStringList{"Der Import von Kunde A.klp wurde abgebrochen."});
    EXPECT_EQ(files(), QStringList{"Kunde A.klp"});
    QFile f(old);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), content);
    EXPECT_EQ(value("SELECT count(*) FROM Projekt"), "0");
}

TEST_F(LegacyImportTest, CancellingTheReadingLeavesEverythingAsItWasAndSaysSo)
{
    const QByteArray content = legacy("copy");
    const QString old = writeOld("Kunde A.klp", content);
    LegacyImport::Options options;
    bool onWorker = false;
    // Takes the place of the wait for the thread that reads the XML, after the converter has
    // finished.
    options.waitParse = [&](QThread& worker, LegacyImport::ParseProgress& progress) {
        // Either state proves that a thread was started; with so little XML it may already be done
        // by now.
        onWorker = worker.isRunning() || worker.isFinished();
        // The flag is meant for the reading thread, the return value for run(); a real cancel sets
        // both.
        progress.cancel = true;
        return LegacyImport::Wait::Cancelled;
    };
    EXPECT_FALSE(LegacyImport::run(old, options));
    EXPECT_TRUE(onWorker);
    EXPECT_EQ(seams.dialogs->messages, QStringList{"Der Import von Kunde A.klp wurde abgebrochen."});
    EXPECT_EQ(files(), QStringList{"Kunde A.klp"});
    EXPECT_EQ(value("SELECT count(*) FROM Projekt"), "0");
}

} // namespace
