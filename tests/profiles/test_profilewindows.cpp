// The windows of profiles and program lists, driven on the offscreen platform with a real database file,
// fake running applications and the scripted dialogs.
#include "core/app.h"
#include "core/dbutil.h"
#include "core/localizationmodule.h"
#include "core/pref.h"
#include "framework/listbox.h"
#include "framework/menus.h"
#include "framework/windowregistry.h"
#include "platform/frontprocess.h"
#include "platform/runningapps.h"
#include "profiles/addprogrammdialog.h"
#include "profiles/editwindow.h"
#include "profiles/profileditorwindow.h"
#include "profiles/profilwahldialog.h"
#include "profiles/programlistfile.h"
#include "profiles/programme.h"
#include "projectwindow/docwindow.h"
#include "testdatabase.h"
#include "tests/support/heldfile.h"
#include "tests/support/openwindows.h"
#include "tests/support/specialfiles.h"
#include "tests/support/statementcounter.h"
#include "tests/support/tempdir.h"
#include "tests/support/testdoubles.h"
#include "tests/support/whenshown.h"
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstring>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

namespace {
// Answers from a list that the test may change at any time, since each call builds its result
// anew. Background programs are left out unless the caller asks for them.
class FakeRunningApps : public RunningAppsSource {
public:
    std::vector<RunningProcess> processes(bool withBackground) override
    {
        std::vector<RunningProcess> out;
        for (const RunningProcess& p : list)
            if (withBackground || !p.backgroundOnly)
                out.push_back(p);
        return out;
    }
    std::vector<RunningProcess> list;
};

// Reports whatever the test last put into info as the front program; the window title is always
// empty.
class FakeFront : public FrontProcessSource {
public:
    FrontProcessInfo frontProcess() override { return info; }
    QString frontWindowTitle() override { return {}; }
    FrontProcessInfo info;
};

// Gives each test an App with a database and replaces the process-wide sources by fakes. Windows
// are reached through Implicit and Find, so whatever a test opens or sets there has to be cleared
// in TearDown, or the next test would meet it.
class ProfileWindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure inside a called function ends only that function. The macro makes it end
        // SetUp too, before the database is used.
        ASSERT_NO_FATAL_FAILURE(openTestDatabase(app));
        auto apps = std::make_unique<FakeRunningApps>();
        // The plain pointer is taken before the move gives the fake away. It stays good until
        // TearDown installs nullptr; the same holds for front below.
        running = apps.get();
        RunningAppsSource::install(std::move(apps));
        auto front = std::make_unique<FakeFront>();
        this->front = front.get();
        FrontProcessSource::install(std::move(front));
        // The lists are compared as a whole, so no profile may be there that the test did not add.
        db().execute("DELETE FROM Profil");
        app->CreateMiniIcon();
        // The Option key changes what the picker lists and what the add button opens, so it is
        // fixed as not pressed unless a test says otherwise.
        Keyboard::setOptionKeyForTesting(false);
    }
    void TearDown() override
    {
        // Taken down from the users to what they use: first the windows, then the fake sources,
        // then the App, and the database last.
        deleteOpenWindows();
        // Objects released with deleteLater go only when this event is delivered, and no event
        // loop is running here to do it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Keyboard::setOptionKeyForTesting(std::nullopt);
        RunningAppsSource::install(nullptr);
        FrontProcessSource::install(nullptr);
        app.reset();
        DBUtil::myDatabase.reset();
        DBUtil::CurrentProjectID.clear();
        LocalizationModule::SetLanguage(QString());
    }

    Database& db() { return *DBUtil::myDatabase; }
    // Returns the row id as text, the form in which the windows take and show profile ids.
    QString addProfile(const QString& name)
    {
        db().execute("INSERT INTO Profil (Name, Deleted) VALUES (?, 0)", {name});
        return QString::number(db().lastRowId());
    }
    // The rate is in cents, so 2550 is 25,50. The application id is the name in lower case:
    // "Editor" gets "editor", which the tests of repeated and imported applications rely on to
    // find the same entry again.
    QString addProgram(const QString& profile, const QString& name, qint64 rate, bool ignore = false)
    {
        db().execute("INSERT INTO Programm (Ignore, AppBundleID, AppName, AppCreator, Stundenlohn, ProfilID) "
                     "VALUES (?, ?, ?, '', ?, ?)",
                     {ignore, name.toLower(), name, rate, profile.toLongLong()});
        return QString::number(db().lastRowId());
    }
    // Goes by the rows as shown. selectedRows() and source() count in source rows instead, and
    // sourceRowAt and shownRowOf convert between the two.
    QStringList column(ListBox* list, int column)
    {
        QStringList texts;
        for (int row = 0; row < list->rowCount(); ++row)
            texts.append(list->cellText(row, column));
        return texts;
    }
    // Reads the database and not a list, in the order of insertion, so a test can tell what was
    // stored from what is shown.
    QStringList programNames()
    {
        QStringList names;
        for (auto rs = db().select("SELECT AppName FROM Programm ORDER BY ROWID"); rs && !rs->eof();
             rs->moveNext())
            names.append(rs->text(0));
        return names;
    }
    // The id stands in column 3 of a program list and in column 2 of the profile editor's list. If
    // no row bears it, the selection stays as it was.
    static void selectId(ListBox* list, int idColumn, const QString& id)
    {
        for (int row = 0; row < list->rowCount(); ++row)
            if (list->cellText(row, idColumn) == id)
                list->setSelectedRows({list->sourceRowAt(row)});
    }
    // Types a new name over the profile's name in the editor's list, as the user does.
    static void renameInPlace(ProfilEditorWindow* editor, const QString& profileId, const QString& name)
    {
        selectId(editor->List(), 2, profileId);
        editor->rename();
        // The input field exists only while the row is being edited. If it is missing, the
        // assertion leaves just this helper, so callers wrap the call in ASSERT_NO_FATAL_FAILURE.
        auto* line = editor->List()->findChild<QLineEdit*>();
        ASSERT_NE(line, nullptr);
        line->selectAll();
        QTest::keyClicks(line, name);
        QTest::keyClick(line, Qt::Key_Return);
        QCoreApplication::processEvents(); // the list takes the text in a queued call
    }
    // Answers the next entry editors in turn: a rate text (empty: Cancel) for each.
    static void answerEditors(QStringList rates)
    {
        // Ends the chain: without this the last editor would arm a handler that has no answer to
        // take.
        if (rates.isEmpty())
            return;
        // The handler runs after this function has returned, so it owns a copy of the list, and it
        // is mutable because takeFirst shortens that copy. With {QString(), "3"} the first editor
        // is cancelled and the second gets 3.
        whenShown<editWindow>([rates](editWindow& editor) mutable {
            const QString rate = rates.takeFirst();
            // Armed before the click, because the click may lead straight to the next editor.
            answerEditors(rates);
            // Only a null string cancels. An empty but non-null "" is typed in and confirmed,
            // which stores a rate of 0.
            if (rate.isNull()) {
                editor.CancelButton()->click();
                return;
            }
            editor.eingabe()->setText(rate);
            editor.okButton()->click();
        });
    }

    // Declared before app, so that both are there before it and outlast it.
    TestHome home;
    SeamGuard seams;
    std::unique_ptr<App> app;
    // Not owned: the installed sources hold these two fakes, and TearDown ends them.
    FakeRunningApps* running = nullptr;
    FakeFront* front = nullptr;
};

TEST_F(ProfileWindowsTest, TheListShowsRatesAndKeepsTheSelectedEntryAcrossRefills)
{
    const QString profile = addProfile("Agentur");
    const QString editor = addProgram(profile, "Editor", 2550);
    const QString game = addProgram(profile, "Spiel", 700, true);
    addProgram(profile, "Frei", 0);
    Programme* window = Implicit<Programme>();
    window->EditProfile(profile, "Agentur", false);
    EXPECT_EQ(window->windowTitle(), "Programmliste - Agentur");
    EXPECT_EQ(column(window->Liste(), 1), QStringList({"Editor", "Spiel", "Frei"}));
    // An ignored program shows "-" in place of its stored 700, whereas a rate of 0 is shown as an
    // amount.
    EXPECT_EQ(column(window->Liste(), 2),
              QStringList({DBUtil::FormatGeldBetrag(2550, true), "-", DBUtil::FormatGeldBetrag(0, true)}));
    EXPECT_FALSE(window->editbutton()->isEnabled());

    selectId(window->Liste(), 3, game);
    EXPECT_TRUE(window->delbutton()->isEnabled());
    // Removes the row above the selected one, so Spiel moves from row 1 to row 0. A selection kept
    // by row number would now be on Frei; only one kept by id stays on Spiel.
    db().execute("DELETE FROM Programm WHERE ROWID=" + editor);
    window->update();
    EXPECT_EQ(column(window->Liste(), 1), QStringList({"Spiel", "Frei"}));
    ASSERT_EQ(window->Liste()->selectedRows().size(), 1u);
    // selectedRows() gives source rows, so the id is read from the source and not through the
    // shown rows.
    EXPECT_EQ(window->Liste()->source()->cellText(window->Liste()->selectedRows().front(), 3), game);
    EXPECT_TRUE(window->editbutton()->isEnabled());

    // This time the selected entry itself goes. The selection must not slide on to Frei, where the
    // delete button would then remove the wrong program.
    db().execute("DELETE FROM Programm WHERE ROWID=" + game);
    window->update();
    EXPECT_TRUE(window->Liste()->selectedRows().empty());
    EXPECT_FALSE(window->editbutton()->isEnabled());
    EXPECT_FALSE(window->delbutton()->isEnabled());
}

TEST_F(ProfileWindowsTest, TheEntryEditorRefusesATextThatIsNoRateAndShowsValuesLiterally)
{
    const QString profile = addProfile("Agentur");
    const QString entry = addProgram(profile, "<b>x</b>", 2550);
    Programme* window = Implicit<Programme>();
    window->EditProfile(profile, "Agentur", false);
    selectId(window->Liste(), 3, entry);

    QString shownName;
    Qt::TextFormat format = Qt::AutoText;
    // edit() comes back only when the editor is done, so the answers are armed beforehand and what
    // the editor showed is kept in locals for the checks afterwards.
    whenShown<editWindow>([&](editWindow& editor) {
        shownName = editor.appname()->text();
        format = editor.appname()->textFormat();
        EXPECT_EQ(editor.eingabe()->text(), "25,50");
        editor.eingabe()->setText("zwölf");
        // A refused text does not end the edit: still within the same edit() call the editor wants
        // another answer, which is armed here.
        editor.okButton()->click();
        answerEditors({"12,345"});
    });
    window->edit();
    EXPECT_EQ(shownName, "<b>x</b>");
    // With AutoText the label would take the name for markup and show a bold x without its tags.
    EXPECT_EQ(format, Qt::PlainText);
    ASSERT_EQ(seams.dialogs->messages.size(), 1);
    EXPECT_TRUE(seams.dialogs->messages.front().contains("zwölf"));
    auto rate = [&] {
        return db().select("SELECT Stundenlohn FROM Programm WHERE ROWID=" + entry)->int64(0);
    };
    // 12,345 is 1234.5 cents, and the half goes up.
    EXPECT_EQ(rate(), 1235); // rounded to the nearest cent

    // Each text needs its own care: 0.29 * 100 is slightly below 29 in floating point and would be
    // cut to 28; a lone dot is a decimal point, but before a comma it separates thousands; empty
    // means 0; negative rates are accepted.
    const struct {
        QString typed;
        qint64 cents;
    } cases[] = {{"0,29", 29}, {"7.5", 750}, {"1.500,00", 150000}, {"", 0}, {"-3", -300}};
    for (const auto& c : cases) {
        answerEditors({c.typed});
        window->edit();
        EXPECT_EQ(rate(), c.cents) << qPrintable(c.typed);
    }
    answerEditors({QString()}); // Cancel writes nothing
    window->edit();
    EXPECT_EQ(rate(), -300);
    // Still the one message about the refused text: the valid rates and the Cancel brought none.
    EXPECT_EQ(seams.dialogs->messages.size(), 1);
}

TEST_F(ProfileWindowsTest, DroppedFilesAreTakenInTheirOrder)
{
    const QString profile = addProfile("Agentur");
    Programme* window = Implicit<Programme>();
    window->EditProfile(profile, "Agentur", false);
    const QString dir = home.path();
    QFile list(dir + "/liste.txt");
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    // The tab-separated fields used here are the name, the rate in third place and the application
    // id in fourth. 25.5 becomes 2550 cents; Browser's empty rate makes an entry that shows "-".
    list.write("Editor\t\t25.5\teditor\nBrowser\t\t\tbrowser\n");
    list.close();
    QFile desktop(dir + "/rechner.desktop");
    ASSERT_TRUE(desktop.open(QIODevice::WriteOnly));
    desktop.write("[Desktop Entry]\nType=Application\nName=Rechner\nExec=rechner\n");
    desktop.close();
    QFile tool(dir + "/werkzeug");
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    tool.write("#!/bin/sh\n");
    tool.close();
    // This file has no telling ending; the execute bit is what marks it as a program.
    tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // Three files but two editors: the desktop file and the tool each ask for a rate, the list
    // brings its own. Rechner's editor is cancelled, which keeps the entry at 0, and the tool gets
    // 3.
    answerEditors({QString(), "3"});
    // The list stands between the two programs, so handling files by kind would give another order
    // than the one expected below.
    window->dropFiles({dir + "/rechner.desktop", dir + "/liste.txt", dir + "/werkzeug"});
    EXPECT_EQ(programNames(), QStringList({"Rechner", "Editor", "Browser", "werkzeug"}));
    EXPECT_EQ(column(window->Liste(), 2),
              QStringList({DBUtil::FormatGeldBetrag(0, true), DBUtil::FormatGeldBetrag(2550, true), "-",
                           DBUtil::FormatGeldBetrag(300, true)}));
    EXPECT_EQ(seams.dialogs->messages,
              QStringList({"Aus der Programmliste liste.txt übernommen: neu 2, ersetzt 0."}));
}

TEST_F(ProfileWindowsTest, ThePickerSelectsTheLastApplicationAndAddsOnlyWhenConfirmed)
{
    const QString profile = addProfile("Agentur");
    // The last field marks a background program, here only dienst.
    running->list = {{"XLogo", "", "XLogo", "/usr/bin/xlogo", 100, false},
                     {"Terminal", "", "xterm", "/usr/bin/xterm", 101, false},
                     {"dienst", "", "dienst", "/usr/bin/dienst", 102, true}};
    Programme* window = Implicit<Programme>();
    window->EditProfile(profile, "Agentur", false);

    // The first showing knows no application yet; the close box adds nothing and ends the picker.
    whenShown<addprogrammdialog>([&](addprogrammdialog& picker) {
        // The Option key is up, so dienst is missing.
        EXPECT_EQ(column(picker.Liste(), 0), QStringList({"XLogo", "Terminal"}));
        EXPECT_TRUE(picker.Liste()->selectedRows().empty());
        // Without a selected row there is nothing to add.
        EXPECT_FALSE(picker.AddButton()->isEnabled());
        picker.close();
    });
    window->AddProgramm();
    EXPECT_TRUE(programNames().isEmpty());
    // Closing leaves the picker to a deferred delete. It is delivered by hand, since Find would
    // otherwise still come upon the window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Find<addprogrammdialog>(), nullptr);

    // The timer notes the front application; with the Option key the background ones are listed too.
    Implicit<addprogrammdialog>()->hide();
    // The timer's action is called directly, so the test need not wait. The second program in
    // front bears this process's own id and must not replace Terminal as the last one: whoever
    // opens the picker has this program in front at that moment.
    front->info = {true, "Terminal", "APPL", "????", "xterm", 101};
    Find<addprogrammdialog>()->Timer1_Action();
    front->info = {true, "Kalupter", "APPL", "KalT", "kalupter", qint64(::getpid())};
    Find<addprogrammdialog>()->Timer1_Action();
    EXPECT_EQ(Find<addprogrammdialog>()->last, "Terminal");
    Keyboard::setOptionKeyForTesting(true);
    whenShown<addprogrammdialog>([&](addprogrammdialog& picker) {
        EXPECT_EQ(column(picker.Liste(), 0), QStringList({"XLogo", "Terminal", "dienst"}));
        // Enabled without a click in the list, because the picker has already selected the noted
        // Terminal.
        EXPECT_TRUE(picker.AddButton()->isEnabled());
        // The click opens the rate editor, so its answer has to be ready first.
        answerEditors({"40"});
        picker.AddButton()->click();
    });
    window->AddProgramm();
    EXPECT_EQ(programNames(), QStringList({"Terminal"}));
    ASSERT_NE(Find<addprogrammdialog>(), nullptr); // kept, hidden, with its timer running
    EXPECT_FALSE(Find<addprogrammdialog>()->isVisible());
    // The timer must go on while the picker is hidden, or the next showing would select an
    // outdated application.
    EXPECT_TRUE(Find<addprogrammdialog>()->Timer1()->isActive());

    // The hidden picker says ok from that addition: its close box must not add once more.
    whenShown<addprogrammdialog>([](addprogrammdialog& picker) { picker.close(); });
    window->AddProgramm();
    EXPECT_EQ(programNames(), QStringList({"Terminal"}));

    // "Hinzufügen" is the default button: Return in the list adds the row chosen there.
    Keyboard::setOptionKeyForTesting(false);
    whenShown<addprogrammdialog>([&](addprogrammdialog& picker) {
        // The picker selects the last front application again when it becomes active, which on a loaded
        // machine may come after it shows: the row is chosen once it is active, as a user chooses it.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&picker, 5000));
        // Row 0 is XLogo and not the preselected Terminal, so the stored name tells which of the
        // two rows Return took.
        picker.Liste()->selectRow(0);
        answerEditors({"12"});
        QTest::keyClick(picker.Liste(), Qt::Key_Return);
    });
    window->AddProgramm();
    EXPECT_EQ(programNames(), QStringList({"Terminal", "XLogo"}));
}

TEST_F(ProfileWindowsTest, TheSameApplicationAsksBeforeASecondEntry)
{
    const QString profile = addProfile("Agentur");
    const QString existing = addProgram(profile, "Editor", 100);
    Programme* window = Implicit<Programme>();
    window->EditProfile(profile, "Agentur", false);
    // Action accepts the offer to update. The rate 9 then goes into the existing row.
    seams.dialogs->answers = {Dialogs::Button::Action};
    answerEditors({"9"});
    window->additem("", "Anders", "EDITOR"); // the id in another spelling is the same application
    ASSERT_EQ(seams.dialogs->questions.size(), 1);
    EXPECT_EQ(seams.dialogs->questions.front().message,
              "Sie haben schon einen Eintrag für Anders. Möchten Sie diesen Eintrag aktualisieren?");
    // The id alone decides the match. The question uses the new name Anders, but the updated entry
    // keeps the name Editor and its row.
    EXPECT_EQ(programNames(), QStringList({"Editor"}));
    EXPECT_EQ(db().select("SELECT Stundenlohn FROM Programm WHERE ROWID=" + existing)->int64(0), 900);

    // Cancel declines only the update, not the addition: a second entry with the same id is made,
    // and cancelling its editor does not take it back.
    seams.dialogs->answers = {Dialogs::Button::Cancel};
    answerEditors({QString()});
    window->additem("", "Anders", "editor");
    EXPECT_EQ(programNames(), QStringList({"Editor", "Anders"}));
    // The new entry, its editor cancelled, shows no rate until the list is refilled.
    EXPECT_EQ(column(window->Liste(), 1), QStringList({"Editor", "Anders"}));
    EXPECT_EQ(column(window->Liste(), 2), QStringList({DBUtil::FormatGeldBetrag(900, true), ""}));
    // The new entry is left selected, and its row already carries the application id in column 5.
    ASSERT_EQ(window->Liste()->selectedRows(), std::vector<int>{1});
    EXPECT_EQ(window->Liste()->cellText(1, 5), "editor");
}

TEST_F(ProfileWindowsTest, RenamingInTheListRefusesATakenNameAndRunsNoSqlWithoutAProfile)
{
    const QString profile = addProfile("Agentur");
    addProfile("Kunde");
    Programme* window = Implicit<Programme>();
    window->EditProfile(profile, "Agentur", false);
    window->iName()->setText("Kunde");
    // SetProfileName takes the text of the name field. Kunde belongs to another live profile, so
    // it returns false and the message quotes the name.
    EXPECT_FALSE(window->SetProfileName());
    ASSERT_EQ(seams.dialogs->messages.size(), 1);
    EXPECT_TRUE(seams.dialogs->messages.front().contains("\"Kunde\""));
    // In a window title Qt takes "[*]" for the place of its modified mark and would not show it.
    // The database must get the name as typed, with the doubling in the title only.
    window->iName()->setText("Büro [*]");
    EXPECT_TRUE(window->SetProfileName());
    EXPECT_EQ(DBUtil::GetProfileName(profile), "Büro [*]");
    EXPECT_EQ(window->windowTitle(), "Programmliste - Büro [*][*]"); // Qt shows "[*][*]" as "[*]"

    // The id is no number, so the call has to give up before it reaches the database; the counter
    // is made only now to leave out the statements that filled the list.
    window->ProfilID = "1 OR 1=1";
    StatementCounter counter(db());
    EXPECT_FALSE(window->SetProfileName());
    EXPECT_EQ(counter.count, 0);
}

TEST_F(ProfileWindowsTest, NewProfilesGetNumberedNamesAndOpenTheirList)
{
    ProfilEditorWindow* editor = Implicit<ProfilEditorWindow>();
    QStringList opened;
    for (int i = 0; i < 3; ++i) {
        // Neu comes back when the modal list is closed, and each handler serves one showing, so
        // every pass arms its own.
        whenShown<Programme>([&opened](Programme& list) {
            opened.append(list.iName()->text());
            // A new profile's list offers OK; the button for renaming belongs to the list of an
            // existing profile.
            EXPECT_TRUE(list.okbutton()->isVisible());
            EXPECT_FALSE(list.RenameButton()->isVisible());
            EXPECT_TRUE(list.isModal());
            // Closing without OK keeps the profile. That is why the next pass finds "Neues Profil"
            // in use and gets the number 1, and the third gets 2.
            list.close();
        });
        editor->Neu();
    }
    EXPECT_EQ(opened, QStringList({"Neues Profil", "Neues Profil 1", "Neues Profil 2"}));
    editor->Update();
    EXPECT_EQ(column(editor->List(), 1), opened);
}

TEST_F(ProfileWindowsTest, ARenameInPlaceReachesTheOpenListOfThatProfile)
{
    const QString agentur = addProfile("Agentur");
    addProfile("Kunde");
    ProfilEditorWindow* editor = Implicit<ProfilEditorWindow>();
    editor->show();
    Programme* list = Implicit<Programme>();
    list->EditProfile(agentur, "Agentur", false);
    // Enabled by hand, so that finding it disabled at the end proves that the rename reached this
    // window.
    list->RenameButton()->setEnabled(true);
    // Unlike SetProfileName in the program list, the editor carries out a rename to a name in use
    // and only warns afterwards.
    ASSERT_NO_FATAL_FAILURE(renameInPlace(editor, agentur, "Kunde"));
    EXPECT_EQ(DBUtil::GetProfileName(agentur), "Kunde");
    EXPECT_EQ(seams.dialogs->messages,
              QStringList({"Achtung, es gibt jetzt zwei Profile mit dem gleichen Namen!"}));
    EXPECT_EQ(list->iName()->text(), "Kunde");
    EXPECT_EQ(list->windowTitle(), "Programmliste - Kunde");
    EXPECT_FALSE(list->RenameButton()->isEnabled());
}

TEST_F(ProfileWindowsTest, DeletingAProfileFreesItsProjectsAndTheChooserForgetsIt)
{
    const QString agentur = addProfile("Agentur");
    const QString kunde = addProfile("Kunde");
    db().execute("INSERT INTO Projekt (Name, ProfilID) VALUES ('Website', ?)", {agentur.toLongLong()});
    // The profile about to be deleted belongs to the current project, so the deletion has to show
    // in what counts as the current profile.
    DBUtil::CurrentProjectID = QString::number(db().lastRowId());
    app->LastProfilID = kunde;

    auto* chooser = Implicit<ProfilWahlDialog>();
    // ShowModal waits for a choice, so the click on the default button is arranged before the
    // call.
    whenShown<ProfilWahlDialog>([](ProfilWahlDialog& d) { d.DefaultButton()->click(); });
    chooser->ShowModal();
    EXPECT_EQ(column(chooser->List(), 0), QStringList({"Agentur", "Kunde"}));

    ProfilEditorWindow* editor = Implicit<ProfilEditorWindow>();
    selectId(editor->List(), 2, agentur);
    // The picture marks the profile of the current project, here Agentur.
    ASSERT_TRUE(editor->List()->source()->rowPicture(editor->List()->selectedRows().front()));
    EXPECT_TRUE(editor->AktivierenButton()->isEnabled());
    // First the refusal: with Cancel both profiles have to remain. Only the second question is
    // answered with the deletion.
    seams.dialogs->answers = {Dialogs::Button::Cancel};
    editor->AskDelete();
    EXPECT_EQ(column(editor->List(), 1), QStringList({"Agentur", "Kunde"}));
    seams.dialogs->answers = {Dialogs::Button::Action};
    editor->AskDelete();
    EXPECT_EQ(seams.dialogs->questions.back().message, "Wollen Sie das Profil Agentur wirklich löschen?");
    EXPECT_EQ(column(editor->List(), 1), QStringList({"Kunde"}));
    // Kunde moves up into the deleted row's place but must not inherit its selection, or another
    // click on delete would be aimed at it.
    EXPECT_TRUE(editor->List()->selectedRows().empty());
    EXPECT_FALSE(editor->DelButton()->isEnabled());
    // The project is still current; it just has no profile any more.
    EXPECT_EQ(DBUtil::CurrentProfilID(), "");
    EXPECT_EQ(app->LastProfilID, "");

    // The same chooser is shown a second time, so it has to read the profiles again and drop what
    // it had selected before.
    whenShown<ProfilWahlDialog>([](ProfilWahlDialog& d) {
        EXPECT_TRUE(d.List()->selectedRows().empty());
        d.CancelButton()->click();
    });
    chooser->ShowModal();
    EXPECT_EQ(column(chooser->List(), 0), QStringList({"Kunde"}));
    // Cancel has to leave ok false although this chooser's earlier showing was confirmed.
    EXPECT_FALSE(chooser->ok);
}

TEST_F(ProfileWindowsTest, AnImportSaysWhatItAddedAndReplacedAndReadsOnlyRegularFiles)
{
    const QString profile = addProfile("Agentur");
    addProgram(profile, "Editor", 100);
    Programme* window = Implicit<Programme>();
    window->EditProfile(profile, "Agentur", false);
    const QString dir = home.path();
    QFile list(dir + "/liste.txt");
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    // EDITOR matches the stored id "editor" regardless of case, so that entry is replaced and goes
    // from 100 to 2550 cents in its old place. Browser is new, which gives the "neu 1, ersetzt 1"
    // of the message.
    list.write("Editor\t\t25.5\tEDITOR\nBrowser\t\t3\tbrowser\n");
    list.close();
    window->load(list.fileName());
    EXPECT_EQ(programNames(), QStringList({"Editor", "Browser"}));
    EXPECT_EQ(column(window->Liste(), 2),
              QStringList({DBUtil::FormatGeldBetrag(2550, true), DBUtil::FormatGeldBetrag(300, true)}));
    EXPECT_EQ(seams.dialogs->messages,
              QStringList({"Aus der Programmliste liste.txt übernommen: neu 1, ersetzt 1."}));

    // What is no regular file is never opened (a FIFO would block for good, a device never end); a file
    // too large for a list is not read.
    QFile large(dir + "/gross.txt");
    ASSERT_TRUE(large.open(QIODevice::WriteOnly));
    // One byte more than the limit. resize sets the length without the test having to write that
    // much data.
    ASSERT_TRUE(large.resize(ProgramListFile::kMaxFileBytes + 1));
    large.close();
    struct Case {
        QString path;
        QString message;
    };
    std::vector<Case> cases = {{large.fileName(),
                                "Die Datei gross.txt ist zu groß für eine Programmliste und "
                                "wird nicht gelesen."}};
    for (const SpecialFile& special : specialFiles()) {
        // The number is the count of cases so far, starting at 1. A kind that cannot be made here
        // adds no case and leaves its number to the next one; mkpath does not mind that the
        // scratch folder is already there.
        const QString path = dir + "/special-" + QString::number(cases.size()) + ".txt";
        QDir(dir).mkpath("scratch-" + QString::number(cases.size()));
        if (special.make(path, dir + "/scratch-" + QString::number(cases.size())))
            cases.push_back(
                {path, "Die Datei " + QFileInfo(path).fileName() + " konnte nicht geöffnet werden."});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // Emptied for each case, so that the comparison sees only the message of this load.
        seams.dialogs->messages.clear();
        window->load(c.path);
        EXPECT_EQ(seams.dialogs->messages, QStringList({c.message}));
        // The two entries of the first import are all there is: a refused file changes nothing.
        EXPECT_EQ(programNames().size(), 2);
    }
}

TEST_F(ProfileWindowsTest, AnImportTheDatabaseUndidSaysThatNothingWasTaken)
{
    const QString profile = addProfile("Agentur");
    Programme* window = Implicit<Programme>();
    window->EditProfile(profile, "Agentur", false);
    QFile list(home.path() + "/liste.txt");
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("Editor\t\t25.5\teditor\nBrowser\t\t3\tbrowser\n");
    list.close();
    // As a full disk does, the database ends the whole transaction at the second entry.
    db().execute("CREATE TRIGGER full BEFORE INSERT ON Programm WHEN NEW.AppName = 'Browser' "
                 "BEGIN SELECT RAISE(ROLLBACK, 'database or disk is full'); END");
    window->load(list.fileName());
    // RAISE(ROLLBACK) ends the whole transaction, where ABORT would undo only the one statement.
    // Editor had already gone in and is lost with it, so the message may not count it as taken.
    EXPECT_TRUE(programNames().isEmpty());
    EXPECT_EQ(seams.dialogs->messages,
              QStringList({"Die Programmliste liste.txt wurde nicht übernommen: die Datenbank hat den Import "
                           "zurückgenommen (database or disk is full)."}));
}

TEST_F(ProfileWindowsTest, ShiftAddListsApplicationFilesAndProgramsOnly)
{
    const QString profile = addProfile("Agentur");
    Programme* window = Implicit<Programme>();
    window->EditProfile(profile, "Agentur", false);
    // With the Option key down the add button asks for a file. No path is prepared, so the
    // scripted chooser answers as if cancelled, but it keeps the filters it was given.
    Keyboard::setOptionKeyForTesting(true);
    window->addbutton()->click(); // cancelled: nothing is added
    EXPECT_TRUE(programNames().isEmpty());
    ASSERT_EQ(seams.dialogs->chooserFilters.size(), 1);
    const QList<Dialogs::FileFilter> filters = seams.dialogs->chooserFilters.front();
    ASSERT_EQ(filters.size(), 1);
    EXPECT_EQ(filters.front().name, "Programme");

    const QString dir = home.path();
    auto make = [&dir](const QString& name, bool executable) {
        QFile file(dir + "/" + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        if (executable)
            file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        // Made after the permissions are set, since a QFileInfo may keep what it has once read.
        return QFileInfo(file.fileName());
    };
    // The files all hold the same "x", so only the ending, the execute bit or being a folder can
    // make the difference.
    const struct {
        QFileInfo file;
        bool listed;
    } cases[] = {
        {make("rechner.desktop", false), true},
        {make("werkzeug", true), true},
        {make("notizen.txt", false), false},
        {make("daten", false), false},
        {QFileInfo(dir), true}, // folders are opened to look inside
    };
    for (const auto& c : cases)
        EXPECT_EQ(filters.front().accepts(c.file), c.listed) << c.file.fileName().toStdString();
}

TEST_F(ProfileWindowsTest, ReturnPressesOkInNewProfileModeOnly)
{
    const QString profile = addProfile("Neues Profil");
    Programme* window = Implicit<Programme>();
    // The last argument opens the list in the mode for a new profile, the one with OK.
    window->EditProfile(profile, "Neues Profil", true);
    window->iName()->setText("Kunde");
    // OK may delete the window or only hide it. The guarded pointer turns null in the first case,
    // so the check below never touches a deleted window.
    QPointer<Programme> guard(window);
    // The key goes to the list and not to the button, so this shows that the list passes Return on
    // to the default button.
    window->Liste()->setFocus();
    QTest::keyClick(window->Liste(), Qt::Key_Return);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(DBUtil::GetProfileName(profile), "Kunde");
    EXPECT_TRUE(guard.isNull() || !guard->isVisible()) << "OK closes the window";

    // In normal mode there is no OK: Return in the list renames nothing and closes nothing.
    Programme* normal = Implicit<Programme>();
    // With false as the last argument the name field holds a text nobody has confirmed, and Return
    // must not store it.
    normal->EditProfile(profile, "Kunde", false);
    normal->iName()->setText("Anders");
    QTest::keyClick(normal->Liste(), Qt::Key_Return);
    EXPECT_EQ(DBUtil::GetProfileName(profile), "Kunde");
    EXPECT_TRUE(normal->isVisible());
}

TEST_F(ProfileWindowsTest, TheListsHaveTheirRowHeightsWhateverTheFont)
{
    const QString profile = addProfile("Agentur");
    addProgram(profile, "Editor", 100);
    // The picker needs a program to list, because a list without rows has no height to check.
    running->list = {{"XLogo", "", "XLogo", "/usr/bin/xlogo", 100, false}};
    Programme* programme = Implicit<Programme>();
    programme->EditProfile(profile, "Agentur", false);
    ProfilEditorWindow* editor = Implicit<ProfilEditorWindow>();
    addprogrammdialog* picker = Implicit<addprogrammdialog>();
    // The picker is never shown here, so it is filled by hand.
    picker->update();
    const struct {
        ListBox* list;
        int height;
    } cases[] = {{programme->Liste(), 20}, {editor->List(), 16}, {picker->Liste(), 20}};
    for (const auto& c : cases) {
        ASSERT_GT(c.list->rowCount(), 0);
        EXPECT_EQ(c.list->rowHeight(0), c.height);
        QFont larger = c.list->font();
        // Letters six points larger would ask for taller rows, but the heights have to stay at 20,
        // 16 and 20 pixels.
        larger.setPointSize(larger.pointSize() + 6);
        c.list->setFont(larger);
        EXPECT_EQ(c.list->verticalHeader()->defaultSectionSize(), c.height);
    }
}

TEST_F(ProfileWindowsTest, DeletingAnEntryClosingTheListAndAFailedExport)
{
    const QString profile = addProfile("Agentur");
    addProgram(profile, "Editor", 100);
    const QString game = addProgram(profile, "Spiel", 200);
    // The setting starts as true, so that the false after closing can only come from the window.
    app->pref = std::make_unique<pref>();
    app->pref->programmliste = true;
    Programme* window = Implicit<Programme>();
    window->EditProfile(profile, "Agentur", false);

    selectId(window->Liste(), 3, game);
    window->delbutton()->click();
    EXPECT_EQ(programNames(), QStringList({"Editor"}));
    EXPECT_EQ(column(window->Liste(), 1), QStringList({"Editor"}));
    // The deleted row took the selection with it, and without one there is nothing to delete.
    EXPECT_FALSE(window->delbutton()->isEnabled());

    // A file that cannot be made is named in the message; nothing else is written.
    seams.dialogs->paths = {home.path() + "/fehlt/liste.txt"};
    // The prepared path lies in a folder that does not exist, so the file cannot be created. The
    // export may not create the folder either.
    window->PushButton2()->click();
    EXPECT_EQ(seams.dialogs->messages, QStringList({"Failed to create text file liste.txt"}));
    EXPECT_FALSE(QFileInfo::exists(home.path() + "/fehlt"));

    window->close();
    EXPECT_FALSE(app->pref->programmliste);
}

TEST_F(ProfileWindowsTest, ActivatingSwitchesTheCurrentProjectsProfileAndNeedsAProject)
{
    const QString agentur = addProfile("Agentur");
    const QString kunde = addProfile("Kunde");
    app->pref = std::make_unique<pref>();
    db().execute("INSERT INTO Projekt (Name, ProfilID) VALUES ('Website', ?)", {agentur.toLongLong()});
    const QString project = QString::number(db().lastRowId());

    ProfilEditorWindow* editor = Implicit<ProfilEditorWindow>();
    selectId(editor->List(), 2, kunde);
    // Duplicating needs only a selected profile; activating also needs a current project to give
    // it to.
    EXPECT_TRUE(editor->DupButton()->isEnabled());
    EXPECT_FALSE(editor->AktivierenButton()->isEnabled()) << "no project is current";

    DBUtil::CurrentProjectID = project;
    DocWindow* doc = Implicit<DocWindow>();
    doc->DisableUpdateOnActivate = true;
    // The project id was set directly, which tells the editor nothing. Update looks at it again
    // and keeps Kunde selected, so the click below acts on that profile.
    editor->Update();
    ASSERT_TRUE(editor->AktivierenButton()->isEnabled());
    editor->AktivierenButton()->click();
    EXPECT_EQ(DBUtil::CurrentProfilID(), kunde);
    EXPECT_EQ(app->LastProfilID, kunde);
    const auto& source = *editor->List()->source();
    // The picture has to have moved: Kunde's row has it and no other row does, Agentur's included.
    for (int row = 0; row < source.rowCount(); ++row)
        EXPECT_EQ(bool(source.rowPicture(row)), source.cellText(row, 2) == kunde) << row;
}

TEST_F(ProfileWindowsTest, AFailedNameCountLeavesTheOpenListAsItWas)
{
    const QString agentur = addProfile("Agentur");
    ProfilEditorWindow* editor = Implicit<ProfilEditorWindow>();
    editor->show();
    Programme* list = Implicit<Programme>();
    list->EditProfile(agentur, "Agentur", false);
    // Enabled beforehand, so that a change by the rename would be seen.
    list->RenameButton()->setEnabled(true);
    // The count of profiles of that name reads Deleted; the rename itself does not.
    sqlite3_set_authorizer(
        db().handle(),
        [](void*, int action, const char* table, const char* column, const char*, const char*) {
            // Table and column are tested first because SQLite may pass null for them, which
            // strcmp does not accept.
            return action == SQLITE_READ && table && column && std::strcmp(table, "Profil") == 0 &&
                           std::strcmp(column, "Deleted") == 0
                       ? SQLITE_DENY
                       : SQLITE_OK;
        },
        nullptr);
    ASSERT_NO_FATAL_FAILURE(renameInPlace(editor, agentur, "Kunde"));
    // Taken off before the checks, which read through the same connection.
    sqlite3_set_authorizer(db().handle(), nullptr, nullptr);
    EXPECT_EQ(DBUtil::GetProfileName(agentur), "Kunde");
    EXPECT_TRUE(seams.dialogs->messages.isEmpty());
    // The new name is stored, but without a count the editor cannot tell whether to warn. It says
    // nothing and does not pass the name on, so this window keeps its old name, title and button.
    EXPECT_EQ(list->iName()->text(), "Agentur");
    EXPECT_EQ(list->windowTitle(), "Programmliste - Agentur");
    EXPECT_TRUE(list->RenameButton()->isEnabled());
}
} // namespace

// Another program holds the database (an exclusive transaction left open on a connection of its own): each
// change made in the profile editor or a program list says so, writes nothing and leaves the lists as they
// were; once the file is free the same action does its work.
TEST_F(ProfileWindowsTest, EachChangeWhileAnotherProgramHoldsTheDatabaseSaysSoAndWritesNothing)
{
    const QString agentur = addProfile("Agentur");
    const QString kunde = addProfile("Kunde");
    const QString editorEntry = addProgram(agentur, "Editor", 100);
    const QString game = addProgram(agentur, "Spiel", 200);
    QFile listFile(home.path() + "/liste.txt");
    ASSERT_TRUE(listFile.open(QIODevice::WriteOnly));
    listFile.write("Browser\t\t3\tbrowser\n");
    listFile.close();
    ProfilEditorWindow* editor = Implicit<ProfilEditorWindow>();
    editor->show();
    editor->Update();
    HeldFile held(db().path());
    // checkHeldActions gets this flag by reference and sets it for its passes; the actions read it
    // to know whether the file is about to be held.
    bool holding = false;
    // Each action calls this as late as it can. Opening a list reads the database and would fail
    // too early if the lock were already there. In the free pass it does nothing.
    const auto holdNow = [&] {
        if (holding)
            held.hold();
    };
    // A window the action opens only when it goes on.
    const auto closeProgramList = [&] {
        // Armed only in the free pass: a held action opens no list, and the unused handler would
        // close the list that a later case opens.
        if (!holding)
            whenShown<Programme>([](Programme& list) { list.close(); });
    };
    // Fills the list again for each pass, so no case depends on what the one before left on the
    // screen.
    const auto programList = [&] {
        Programme* list = Implicit<Programme>();
        list->EditProfile(agentur, "Agentur", false);
        return list;
    };

    // Each case has a name, the action and the words that tell which work failed, with the ids or
    // the path in them. The cases share one database and build on each other: Kunde is renamed
    // before it is deleted, and the two entries are used before one is removed.
    const std::vector<HeldAction> cases = {
        {"making a profile",
         [&] {
             closeProgramList();
             holdNow();
             editor->Neu();
         },
         "making a profile"},
        {"duplicating a profile",
         [&] {
             selectId(editor->List(), 2, agentur);
             closeProgramList();
             holdNow();
             editor->Duplicate();
         },
         "duplicating profile " + agentur},
        {"renaming a profile in place",
         [&] {
             // The lock may come first here, because selecting the row and typing work on the list
             // that is already filled.
             holdNow();
             ASSERT_NO_FATAL_FAILURE(renameInPlace(editor, kunde, "Kunde 2"));
             // Looked up again by id, as the rename may have refilled the list.
             selectId(editor->List(), 2, kunde);
             // Held, the row shows the name the profile still bears.
             const int row = editor->List()->shownRowOf(editor->List()->selectedRows().front());
             EXPECT_EQ(editor->List()->cellText(row, 1), held.held() ? "Kunde" : "Kunde 2");
         },
         "renaming profile " + kunde},
        {"deleting a profile",
         [&] {
             selectId(editor->List(), 2, kunde);
             holdNow();
             editor->DoDelete();
         },
         "deleting profile " + kunde},
        {"adding a program",
         [&] {
             Programme* list = programList();
             // Held, the addition already fails at looking for an existing entry, so no editor
             // appears. In the free pass it does, and cancelling it still leaves the program
             // added.
             if (!holding)
                 answerEditors({QString()});
             holdNow();
             list->additem("????", "Browser", "org.example.browser");
         },
         "looking up Browser in profile " + agentur},
        {"opening a program's rate",
         [&] {
             Programme* list = programList();
             selectId(list->Liste(), 3, editorEntry);
             // Held, the rate cannot be read and the editor stays away; an answer armed for it
             // would be used up by the next case.
             if (!holding)
                 answerEditors({"5"});
             holdNow();
             list->edit();
         },
         "reading the rate of entry " + editorEntry},
        {"changing a program's rate",
         [&] {
             Programme* list = programList();
             selectId(list->Liste(), 3, editorEntry);
             // Unlike the case before, the lock is taken only once the editor is open. The rate
             // has been read by then, so it is the writing that fails, and the handler is needed
             // in both passes.
             whenShown<editWindow>([&](editWindow& rate) {
                 rate.eingabe()->setText("7");
                 holdNow();
                 rate.okButton()->click();
             });
             list->edit();
         },
         "changing the rate of entry " + editorEntry},
        {"removing a program",
         [&] {
             Programme* list = programList();
             selectId(list->Liste(), 3, game);
             holdNow();
             list->delbutton()->click();
             // The row goes from the list only if the database let the entry go.
             EXPECT_EQ(column(list->Liste(), 3).contains(game), held.held());
         },
         "removing entry " + game + " from profile " + agentur},
        {"renaming the profile from its list",
         [&] {
             Programme* list = programList();
             list->iName()->setText("Agentur Nord");
             holdNow();
             // The return value has to tell the failure too, not just the message.
             EXPECT_EQ(list->SetProfileName(), !held.held());
         },
         "renaming profile " + agentur},
        {"loading a program list",
         [&] {
             Programme* list = programList();
             holdNow();
             list->load(listFile.fileName());
         },
         "loading the program list " + listFile.fileName()},
    };
    ASSERT_NO_FATAL_FAILURE(checkHeldActions(held, holding, seams, cases));
    // 700 is the 7 of the later case; it replaced the 5 that the free pass of the case before had
    // stored.
    EXPECT_EQ(db().select("SELECT Stundenlohn FROM Programm WHERE ROWID=" + editorEntry)->int64(0), 700);
}
