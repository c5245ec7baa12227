// The open-document handling on a real database: which reader or action each arriving item reaches, the
// question for a new project folder, the queue while the start window shows, applications, the commands.
#include "core/app.h"
#include "core/dbutil.h"
#include "core/folderreference.h"
#include "core/localizationmodule.h"
#include "core/onlyoneapp.h"
#include "core/pref.h"
#include "framework/database.h"
#include "framework/windowregistry.h"
#include "platform/fileattributes.h"
#include "preferences/startwindow.h"
#include "profiles/editwindow.h"
#include "profiles/profileditorwindow.h"
#include "profiles/programme.h"
#include "projectsets/setwindow.h"
#include "testdatabase.h"
#include "tests/support/tempdir.h"
#include "tests/support/testdoubles.h"
#include "tests/support/whenshown.h"
#include "unprivileged.h"
#include <QLabel>
#include <QPushButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <iostream>
#include <unistd.h>

namespace {

// Hands files, folders and links to App::Event_OpenDocument on a database holding one project and
// one set, and works out from the traces which way each item went. dispatch() wipes the traces of
// the previous item, sends the new one, and outcome() reads the current project id, the set window
// and the recorded questions and messages. Tests of the queue, the second instance and the
// commands call the app directly, because dispatch() would close their windows or clear the state
// they look at. Much of the state is static and outlives a fixture, so TearDown puts it back.
void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    // A failed ASSERT leaves just this helper: the calling test runs on with the failure recorded.
    // The destructor of f flushes and closes the file on return, so the data is on disk before the
    // item is dispatched.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    f.write(data);
}

// Gives an empty array both for an empty file and for one that cannot be opened, so comparing with
// non-empty content also proves that the file exists.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Holds a temporary home, the recording doubles and the app. Members are destroyed in reverse
// order, so home and seams outlast app.
class DispatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Fatal failures inside openTestDatabase return from that function alone; the wrapper
        // makes them end SetUp too, before db() is dereferenced.
        ASSERT_NO_FATAL_FAILURE(openTestDatabase(app));
        QDir().mkpath(work());
        // One project (row 1) and one set (row 1) for the reference files below to name.
        ASSERT_TRUE(db().execute("INSERT INTO Projekt (Name, Abgeschlossen, ImProjektWechsler, ProfilID) "
                                 "VALUES ('Website', 0, 0, 1)"));
        ASSERT_TRUE(db().execute("INSERT INTO ProjektSet (Name) VALUES ('Kunde')"));
    }

    // Windows close first, while the app and the database still exist. The values after that are
    // statics, which would otherwise carry over into the next test.
    void TearDown() override
    {
        closeWindows();
        OnlyOneApp::SecondInstance = false;
        app.reset();
        DBUtil::myDatabase.reset();
        DBUtil::CurrentProjectID.clear();
        LocalizationModule::SetLanguage(QString());
    }

    static void closeWindows()
    {
        for (QWidget* w : WindowRegistry::windows())
            WindowRegistry::close(w);
        // A deletion asked for with deleteLater waits for a posted event. Sending those events
        // here carries it out at once, so no half-closed window is left for the next item.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    Database& db() { return *DBUtil::myDatabase; }
    QString work() const { return home.path() + "/work"; }
    // mkpath also makes missing parents and succeeds on an existing folder, so asking for the same
    // folder again does no harm. EXPECT is used because ASSERT cannot stand in a function that
    // returns a value.
    QString folder(const QString& relative)
    {
        const QString path = work() + "/" + relative;
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    }
    // First column of the first row as text. A failed query and an empty result both give "<no
    // row>", which cannot be confused with an empty column.
    QString value(const QString& sql)
    {
        auto rs = db().select(sql);
        return rs && !rs->eof() ? rs->text(0) : QString("<no row>");
    }

    // What one arriving item led to.
    enum class Outcome { Project, Set, Importer, Unknown, Application, Question, Nothing, Invalid };
    // The order of the tests decides: a current project outranks a set window, that outranks
    // questions, and messages count last. It relies on the traces having been cleared before the
    // item was sent, as dispatch() does.
    Outcome outcome(const QString& item)
    {
        const QStringList& messages = seams.dialogs->messages;
        const QString name = QFileInfo(item).fileName();
        // Any id counts here; tests that care which project was opened compare the id themselves.
        if (!DBUtil::CurrentProjectID.isEmpty())
            return Outcome::Project;
        if (Find<SetWindow>())
            return Outcome::Set;
        if (!seams.dialogs->questions.isEmpty()) {
            // The import is recognised by its question, which must carry the file's name; for
            // alt.klp the text has to be "Wollen Sie das Projekt alt.klp importieren?". Any other
            // first question ends as Question.
            if (seams.dialogs->questions.first().message == "Wollen Sie das Projekt " + name + " importieren?")
                return Outcome::Importer;
            return Outcome::Question;
        }
        // Comparing with a list of one entry demands that this was the sole message; a second one
        // would make the comparison fail.
        if (messages == QStringList{"Bitte erst ein Profil öffnen und dann Programme hinzufügen."})
            return Outcome::Application;
        if (messages == QStringList{"Unbekannter Dateityp: " + name})
            return Outcome::Unknown;
        // The reference-file reader's own text for a file it cannot use.
        if (messages == QStringList{"Diese Datei ist keine gültige Klp Datei: " + name})
            return Outcome::Invalid;
        // Any other text, or more than one message, also ends as Unknown. Nothing means that no
        // id, set window, question or message was found.
        return messages.isEmpty() ? Outcome::Nothing : Outcome::Unknown;
    }

    // Clears what outcome() reads, then sends the item. Answers queued in seams.dialogs->answers
    // are left alone, so a test can set them before the call. A project opened earlier is no
    // longer current when the item arrives.
    Outcome dispatch(const QString& item)
    {
        seams.dialogs->messages.clear();
        seams.dialogs->questions.clear();
        DBUtil::CurrentProjectID.clear();
        closeWindows();
        app->Event_OpenDocument(item);
        return outcome(item);
    }

    TestHome home;
    SeamGuard seams;
    std::unique_ptr<App> app;
};

// Turns an Outcome into a word so that a failed comparison prints "Importer" rather than 2. The
// value indexes the array directly, so the names must stay in the order of the enum and the
// argument within 0 to 7.
const char* outcomeName(int o)
{
    static const char* names[] = {"Project",     "Set",      "Importer", "Unknown",
                                  "Application", "Question", "Nothing",  "Invalid"};
    return names[o];
}

TEST_F(DispatchTest, FilesReachTheReaderTheirTypeOrNameAsksFor)
{
    using O = Outcome;
    struct Case {
        const char* name;
        const char* type; // "" for none
        QByteArray content;
        O expected;
    };
    // The second line is the row number, here that of the project made in SetUp; the set's file
    // below has the same form.
    const QByteArray project = "Website\n1\n";
    const QByteArray set = "Kunde\n1\n";
    // The explicit length keeps the leading zero bytes, at which a plain C string would end: three
    // zeros, 0x07 and four letters make 8. With the 200 filler bytes the content is 208 bytes
    // long.
    const QByteArray legacy = QByteArray("\0\0\0\x07Vdsc", 8) + QByteArray(200, '\x01');
    const QList<Case> cases = {
        // The old types go to the import even with a valid reference file's content.
        {"alt.klp", "Vdsc", project, O::Importer},
        {"uralt.klp", "KalU", project, O::Importer},
        {"mit Typ.dat", "KalT", project, O::Project},
        {"set-typ.klp", "Kset", project, O::Project}, // the project test comes first
        {"ohne Typ.klp", "", project, O::Project},
        {"GROSS.KLP", "", project, O::Project},
        {"alt ohne Typ.klp", "", legacy, O::Importer},
        // A damaged reference file is text: its reader says what is wrong with it.
        {"kaputt.klp", "", "Website ohne Nummer\n", O::Invalid},
        {"leer.klp", "", "", O::Invalid},
        {"text-typ.klp", "TEXT", project, O::Project},
        {"set.kls", "Kset", set, O::Set},
        {"GROSS.KLS", "", set, O::Set},
        {"set-typ.dat", "Kset", set, O::Set},
        {"notiz.txt", "", "Hallo\n", O::Unknown},
        {"klein-kalt.dat", "kalt", project, O::Unknown}, // codes are compared exactly
        {"klp", "", project, O::Unknown},                // no extension at all
        {"name.klp.txt", "", project, O::Unknown},
    };
    const QString dir = folder("Dateien");
    for (const Case& c : cases) {
        const QString path = dir + "/" + c.name;
        writeFile(path, c.content);
        // An empty type string skips setCodes, leaving the file without codes. Where the codes
        // cannot be stored, just that case is passed over and the untyped ones still run.
        if (*c.type && !FileAttributes::setCodes(path, c.type, "KalT")) {
            std::cout << "[ SKIPPED  ] " << c.name << ": no extended attributes here\n";
            continue;
        }
        EXPECT_STREQ(outcomeName(int(dispatch(path))), outcomeName(int(c.expected))) << c.name;
    }
}

TEST_F(DispatchTest, AFolderOfAKnownProjectOpensItWithoutAQuestion)
{
    const QString dir = folder("Kunde/Fertig");
    // The project is marked finished, so the test also shows that a finished project is opened by
    // its folder.
    ASSERT_TRUE(db().execute("INSERT INTO Projekt (Name, Path, Abgeschlossen) VALUES ('Fertig', ?, 1)",
                             {FolderReference::make(dir)}));
    // Read before the next INSERT, which would change lastRowId.
    const QString id = QString::number(db().lastRowId());
    // Rows whose Path does not resolve are passed over.
    ASSERT_TRUE(db().execute("INSERT INTO Projekt (Name, Path) VALUES ('Kaputt', 'Unsinn')"));

    // Three spellings of one folder: plain, with a trailing slash, and with a ".." that leads back
    // to Kunde/Fertig. dispatch() clears the current id between them, so each has to set it anew.
    for (const QString& item : {dir, dir + "/", work() + "/Kunde/../Kunde/Fertig"}) {
        EXPECT_STREQ(outcomeName(int(dispatch(item))), "Project") << qPrintable(item);
        EXPECT_EQ(DBUtil::CurrentProjectID, id);
    }
    const QString link = work() + "/Verknüpfung";
    ASSERT_TRUE(QFile::link(dir, link));
    dispatch(link);
    EXPECT_EQ(DBUtil::CurrentProjectID, id);
    EXPECT_TRUE(seams.dialogs->messages.isEmpty());
    // Website from SetUp, Fertig and Kaputt make three, so none of the openings added a row.
    EXPECT_EQ(value("SELECT count(*) FROM Projekt"), "3");

    // A sibling whose name begins with the project folder's name is another folder.
    EXPECT_STREQ(outcomeName(int(dispatch(folder("Kunde/Fertig 2")))), "Question");
}

// Sends the same folder three times: declined, accepted, and then already known. The row count
// after each step shows whether a project was made.
TEST_F(DispatchTest, ANewFolderAsksAndOnlyYesCreatesAProject)
{
    const QString dir = folder("Neu");
    EXPECT_STREQ(outcomeName(int(dispatch(dir))), "Question"); // the double answers Cancel
    // Must stop the test on failure, since first() on an empty list is undefined.
    ASSERT_EQ(seams.dialogs->questions.size(), 1);
    // Refers into the recorded list, which the next dispatch() clears, so q must not be used after
    // that call.
    const Dialogs::Question& q = seams.dialogs->questions.first();
    EXPECT_EQ(q.icon, Dialogs::Icon::Question);
    EXPECT_EQ(q.title, "Neues Projekt?");
    EXPECT_EQ(q.message, "Soll für das Projekt im Ordner Neu die Arbeitszeit gemessen werden?");
    EXPECT_EQ(q.explanation, "");
    EXPECT_EQ(q.actionButton, "Ja");
    EXPECT_EQ(q.cancelButton, "Nein");
    EXPECT_EQ(value("SELECT count(*) FROM Projekt"), "1");
    EXPECT_FALSE(QFileInfo::exists(dir + "/Neu.klp"));

    seams.dialogs->answers = {Dialogs::Button::Action};
    dispatch(dir);
    // SetUp took row 1, so the new project gets row 2. The current id, the row and the second line
    // of the written Neu.klp must all agree on that number.
    EXPECT_EQ(DBUtil::CurrentProjectID, "2");
    EXPECT_EQ(value("SELECT Name FROM Projekt WHERE ROWID=2"), "Neu");
    EXPECT_EQ(readAll(dir + "/Neu.klp"), "Neu\n2\n");

    // Known now: no second question, no second row.
    EXPECT_STREQ(outcomeName(int(dispatch(dir))), "Project");
    EXPECT_EQ(value("SELECT count(*) FROM Projekt"), "2");
}

TEST_F(DispatchTest, YesInAWriteProtectedFolderSaysSo)
{
    const QString dir = folder("Geschützt");
    // Root may write into any folder.
    UnprivilegedFiles unprivileged({home.path()});
    ASSERT_TRUE(unprivileged.failure().isEmpty()) << unprivileged.failure().toStdString();
    // Read and execute let the folder be listed and entered, but nothing can be created in it.
    ASSERT_TRUE(QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    seams.dialogs->answers = {Dialogs::Button::Action};
    dispatch(dir);
    // Write permission comes back before the checks, so the folder is not left protected for the
    // clean-up whatever they find.
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(seams.dialogs->messages, QStringList{"Der Ordner Geschützt ist schreibgeschützt."});
    // Although the answer was yes, just the project from SetUp remains: the failed attempt leaves
    // no row.
    EXPECT_EQ(value("SELECT count(*) FROM Projekt"), "1");
}

TEST_F(DispatchTest, ItemsArrivingWhileTheStartWindowShowsWaitInArrivalOrder)
{
    const QString projectFile = folder("A") + "/A.klp";
    // Row 1 is called Website in the database, yet the file says A. Project 1 is still expected
    // below, so a differing name does not stop the opening.
    writeFile(projectFile, "A\n1\n");
    const QString setFile = folder("B") + "/B.kls";
    writeFile(setFile, "B\n1\n");

    // Event_OpenDocument is called directly from here on, because dispatch() would close this
    // window first.
    Implicit<StartWindow>()->show();
    app->Event_OpenDocument(projectFile);
    app->Event_OpenDocument(setFile);
    EXPECT_EQ(app->OpenDocumentList, QStringList({projectFile, setFile}));
    EXPECT_TRUE(DBUtil::CurrentProjectID.isEmpty());
    EXPECT_EQ(Find<SetWindow>(), nullptr);

    // What the end of start-up does with them.
    WindowRegistry::close(Find<StartWindow>());
    QStringList queued;
    // Swapping empties the app's list before the replay, so the loop runs over a copy of its own
    // even if an item were queued again.
    queued.swap(app->OpenDocumentList);
    for (const QString& path : queued)
        app->Event_OpenDocument(path);
    EXPECT_EQ(DBUtil::CurrentProjectID, "1");
    ASSERT_NE(Find<SetWindow>(), nullptr);
    EXPECT_EQ(Find<SetWindow>()->shownSet(), "1");
    EXPECT_TRUE(app->OpenDocumentList.isEmpty());
    EXPECT_TRUE(seams.dialogs->messages.isEmpty()) << qPrintable(seams.dialogs->messages.join("\n"));
}

TEST_F(DispatchTest, ASecondInstanceOnlyHandsItemsOn)
{
    const QString dir = folder("Neu");
    Implicit<StartWindow>()->show();
    // The start window is visible too, which would normally put the item in the queue. The empty
    // list below shows that the second-instance flag takes precedence.
    OnlyOneApp::SecondInstance = true;
    app->Event_OpenDocument(dir);
    EXPECT_TRUE(app->OpenDocumentList.isEmpty());
    EXPECT_TRUE(seams.dialogs->questions.isEmpty());
    EXPECT_TRUE(seams.dialogs->messages.isEmpty());
    // The log line naming the folder is the trace that the item was received at all.
    EXPECT_TRUE(seams.log->contains(dir)) << qPrintable(seams.log->lines.join("\n"));
}

TEST_F(DispatchTest, ApplicationsAndBundlesGoToTheCurrentProfile)
{
    const QString dir = folder("Programme");
    folder("Programme/Editor.app");
    folder("Programme/GROSS.APP");
    // Paket has no .app ending and is recognised by PkgInfo inside Contents; here that entry is
    // itself a folder. Halb has Contents without PkgInfo and so is treated as an ordinary folder.
    folder("Programme/Paket/Contents/PkgInfo");
    folder("Programme/Halb/Contents");
    writeFile(dir + "/editor.desktop", "[Desktop Entry]\n");
    writeFile(dir + "/werkzeug", "#!/bin/sh\n");
    QFile::setPermissions(dir + "/werkzeug",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Our own documents are never programs, even where every file is marked executable.
    writeFile(dir + "/Website.klp", "Website\n1\n");
    QFile::setPermissions(dir + "/Website.klp",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    writeFile(dir + "/typ", "x");
    // This file has neither a telling name nor an executable bit, so the type code alone can mark
    // it as an application. Where codes cannot be stored, its check is left out below.
    const bool codes = FileAttributes::setCodes(dir + "/typ", "appl", "????");

    const QList<std::pair<QString, const char*>> cases = {
        {dir + "/Editor.app", "Application"},     {dir + "/GROSS.APP", "Application"},
        {dir + "/Paket", "Application"},          {dir + "/Halb", "Question"},
        {dir + "/editor.desktop", "Application"}, {dir + "/werkzeug", "Application"},
        {dir + "/Website.klp", "Project"},
    };
    for (const auto& [item, expected] : cases)
        EXPECT_STREQ(outcomeName(int(dispatch(item))), expected) << qPrintable(item);
    if (codes) {
        EXPECT_STREQ(outcomeName(int(dispatch(dir + "/typ"))), "Application");
    }
    // A .desktop file counts as an application above without being a bundle, and an .app name that
    // does not exist is no bundle either.
    EXPECT_FALSE(app->isbundle(dir + "/editor.desktop"));
    EXPECT_FALSE(app->isbundle(dir + "/fehlt.app"));

    // Without a current project the profile list opens with the message; with one the application joins
    // the project's profile.
    dispatch(dir + "/Editor.app");
    EXPECT_NE(Find<ProfilEditorWindow>(), nullptr);
    closeWindows();
    // The next item is sent without dispatch(), which would clear the project about to be opened,
    // so the old message has to be removed by hand.
    seams.dialogs->messages.clear();
    app->OpenProjekt("1");
    // The new entry opens in the entry editor at once; cancelling it keeps the entry at rate 0.
    bool edited = false;
    // Registered before the item is sent, so that it is in place when the editor appears. If no
    // editor opens, edited stays false and the check below fails.
    whenShown<editWindow>([&edited](editWindow& editor) {
        edited = true;
        EXPECT_EQ(editor.appname()->text(), "Editor.app");
        editor.CancelButton()->click();
    });
    app->Event_OpenDocument(dir + "/Editor.app");
    EXPECT_TRUE(edited);
    EXPECT_TRUE(seams.dialogs->messages.isEmpty()) << qPrintable(seams.dialogs->messages.join("\n"));
    // Reads the whole table. A single row therefore also shows that the applications sent earlier,
    // without a current project, added nothing.
    const auto added = db().select("SELECT AppName, ProfilID, Stundenlohn, Ignore FROM Programm");
    ASSERT_TRUE(added && !added->eof());
    EXPECT_EQ(added->text(0), "Editor.app");
    EXPECT_EQ(added->text(1), "1");
    EXPECT_EQ(added->int64(2), 0);
    EXPECT_FALSE(added->boolean(3));
    EXPECT_FALSE(added->moveNext());
    ASSERT_NE(Find<Programme>(), nullptr);
    EXPECT_EQ(Find<Programme>()->ProfilID, "1");
}

TEST_F(DispatchTest, TheCommandsHandTheirChoiceToTheSameRules)
{
    const QString dir = folder("Gewählt");
    const QString bundle = folder("Editor.app");
    const QString file = dir + "/Gewählt.klp";
    writeFile(file, "Gewählt\n1\n");

    // Replies for three calls of the folder chooser, with the empty path standing for a cancelled
    // one. Messages and questions add up across the calls because nothing clears them in between.
    seams.dialogs->paths = {dir, bundle, ""};
    app->NewProject();
    EXPECT_EQ(seams.dialogs->questions.size(), 1);
    app->NewProject();
    EXPECT_EQ(seams.dialogs->messages,
              QStringList{"Bitte erst ein Profil öffnen und dann Programme hinzufügen."});
    app->NewProject(); // cancelled
    EXPECT_EQ(seams.dialogs->questions.size(), 1);
    EXPECT_EQ(seams.dialogs->chooserTitles, QStringList(3, "Bitte Projektordner auswählen:"));

    seams.dialogs->paths = {file, ""};
    app->DoFileOpen();
    EXPECT_EQ(DBUtil::CurrentProjectID, "1");
    ASSERT_EQ(seams.dialogs->chooserFilters.size(), 1);
    // Every kind together first (the one the dialog starts with), then each kind under a readable name.
    const QList<std::pair<QString, QStringList>> expected = {
        {"Kalupter-Dokumente", {".klp", ".kls"}},
        {"Kalupter-Projekte", {".klp"}},
        {"Kalupter-Projektsets", {".kls"}},
    };
    const QList<Dialogs::FileFilter>& filters = seams.dialogs->chooserFilters.first();
    // Must hold before the loop, which uses one index for both lists.
    ASSERT_EQ(filters.size(), expected.size());
    for (int i = 0; i < filters.size(); ++i) {
        EXPECT_EQ(filters[i].name, expected[i].first);
        EXPECT_EQ(filters[i].extensions, expected[i].second) << expected[i].first.toStdString();
    }
    // Cleared so that a project opened by the cancelled call would show.
    DBUtil::CurrentProjectID.clear();
    app->DoFileOpen(); // cancelled
    EXPECT_TRUE(DBUtil::CurrentProjectID.isEmpty());
}

TEST_F(DispatchTest, PageSetupUsesThePreferencesPage)
{
    app->pagesetup(); // no preferences yet: nothing to show
    EXPECT_EQ(seams.dialogs->pageSetups, 0);
    app->pref = std::make_unique<pref>();
    // Taken before the dialog, to prove that cancelling leaves the page settings as they were.
    const QString before = app->pref->page.setupString();
    app->pagesetup();
    EXPECT_EQ(seams.dialogs->pageSetups, 1);
    EXPECT_EQ(app->pref->page.setupString(), before); // cancelled
}

} // namespace
