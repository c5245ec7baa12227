// What a user's action does while another program holds the database (an exclusive transaction left open on
// a connection of its own): the project options, the switcher's removal, the project sets and the removal of
// missing paths each say that the database is held, write nothing and leave the windows as they were; once
// the file is free the same action does its work. The windows and lists that only read as they open (a
// file held against readers stops them too) say so as well and open nothing.
#include "core/filetypes.h"
#include "core/folderreference.h"
#include "core/referencefile.h"
#include "profiles/profileditorwindow.h"
#include "profiles/profilwahldialog.h"
#include "profiles/programme.h"
#include "projectfixture.h"
#include "projectsets/alleprojektefenster.h"
#include "projectsets/alleprojektsetsfenster.h"
#include "projectsets/projektwahldialog.h"
#include "projectsets/setwindow.h"
#include "projectwindow/addspesenwindow.h"
#include "projectwindow/entrylist.h"
#include "projectwindow/optionenwindow.h"
#include "tests/support/heldfile.h"
#include "tests/support/whenshown.h"
#include "tracking/projektewindow.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <functional>

namespace {

// Runs one action both with the database held and with it free. The flag `holding` says which run
// is wanted, while `held` does the holding, so the action itself is written once and calls
// holdNow() at the moment that matters.
class HeldActionsTest : public ProjectFixture {
protected:
    void SetUp() override
    {
        // The base class goes first, because the path of its database is needed below.
        ProjectFixture::SetUp();
        ASSERT_TRUE(folders.isValid());
        held = std::make_unique<HeldFile>(db().path());
    }
    void TearDown() override
    {
        // The hold ends before the base class takes down its own side of the database.
        held.reset();
        ProjectFixture::TearDown();
    }

    // Takes the file when the run asks for a held database; an action calls it where another program
    // would step in.
    void holdNow()
    {
        // Does nothing in the free run, so a case can call it unconditionally.
        if (holding)
            held->hold();
    }
    QString makeFolder(const QString& name)
    {
        const QString path = folders.path() + QLatin1Char('/') + name;
        // mkpath also makes missing parents, so "Kunden/Kanzlei" needs no separate call for
        // "Kunden". A failure is recorded, but the path is still returned.
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    }
    QString projectIn(const char* name, const QString& folder)
    {
        const QString id = insertProject(name);
        // Gives the inserted project a folder, lists it in the switcher and marks it as not
        // finished. The ID is kept as text by the tests and bound as a number here.
        db().execute(
            QStringLiteral(
                "UPDATE Projekt SET Path = ?, ImProjektWechsler = 1, Abgeschlossen = 0 WHERE ROWID = ?"),
            {FolderReference::make(folder), id.toLongLong()});
        return id;
    }
    QString newSet(const char* name)
    {
        db().execute(QStringLiteral("INSERT INTO ProjektSet (Name, Path) VALUES (?, '')"), {name});
        // The row ID has to be read straight after the insert, before another insert replaces it.
        return QString::number(db().lastRowId());
    }
    // Presses the project window's options button; `inDialog` runs once the dialog is up and must end it.
    void pressOptions(const std::function<void(OptionenWindow*)>& inDialog)
    {
        // The timer is set before the button is pressed, because the dialog's own event loop keeps
        // the press from returning until the dialog ends. The callback is copied into the timer,
        // and runs only if a visible dialog is found.
        QTimer::singleShot(0, [inDialog] {
            if (OptionenWindow* dialog = Find<OptionenWindow>(); dialog && dialog->isVisible())
                inDialog(dialog);
        });
        window->BudgetButton_Action();
        // A dialog that never came up leaves its timer to fire here, with nothing to do.
        QCoreApplication::processEvents();
    }

    QTemporaryDir folders;
    std::unique_ptr<HeldFile> held;
    // The wish for this run, not the state of the file: held->held() tells whether the file is
    // really taken, which is false until a case calls holdNow().
    bool holding = false;
};

} // namespace

TEST_F(HeldActionsTest, EachActionSaysTheDatabaseIsHeldWritesNothingAndWorksOnceItIsFree)
{
    openWindow(false);
    const QString second = projectIn("Kanzlei", makeFolder("Kunden/Kanzlei"));
    const QString set = newSet("Kunden");
    // Puts the fixture's project into the set. The row ID of this membership, not the project's
    // ID, is what the removal case passes on.
    db().execute(QStringLiteral("INSERT INTO ProjektSetProjekte (ProjektSet, ProjektID) VALUES (?, ?)"),
                 {set.toLongLong(), project.toLongLong()});
    const QString membership = QString::number(db().lastRowId());
    const QString third = projectIn("Berger", makeFolder("Kunden/Berger"));
    projectIn("Rathaus", makeFolder("Kunden/Rathaus"));
    // The reference file lies in a folder apart from the project's own, and it carries the
    // project's ID.
    const QString klp = ReferenceFile::write(makeFolder("Berger-Ablage"), QStringLiteral(".klp"), third,
                                             FileTypes::ApplicationKalupter()->name);
    const QString setFolder = makeFolder("Neue Kunden");
    // This project lies below the folder that two cases use: one adds the folder's projects to the
    // existing set, the other makes a new set for the folder.
    projectIn("Schule", makeFolder("Neue Kunden/Schule"));
    const QString kls = ReferenceFile::write(makeFolder("Set-Ablage"), QStringLiteral(".kls"), set,
                                             FileTypes::KalupterSet()->name);
    const QString gone = projectIn("Alt", makeFolder("weg"));
    // The folder had to exist while the project was given its path. Removing it now leaves a
    // project whose path leads nowhere, for the last case to clear.
    ASSERT_TRUE(QDir(folders.path() + QStringLiteral("/weg")).removeRecursively());
    auto* switcher = Implicit<ProjekteWindow>();
    auto* setWindow = Implicit<SetWindow>();
    // The window must show the set before the cases run, since several of them add to it or remove
    // from it through this window.
    setWindow->OpenProjektSet(set);

    const std::vector<HeldAction> cases = {
        {"opening the options",
         [&] {
             // Taken before the press, so the dialog must not come up at all. In the held run the
             // callback then finds no dialog, and the 99 is typed only in the free run.
             holdNow();
             pressOptions([](OptionenWindow* d) {
                 d->geld()->setText(QStringLiteral("99"));
                 d->OkButton()->click();
             });
         },
         "opening the options of project " + project},
        {"the options' OK",
         [&] {
             pressOptions([&](OptionenWindow* d) {
                 d->geld()->setText(QStringLiteral("88"));
                 // Here the dialog opens and is filled in while the file is free. The hold comes
                 // just before OK, so it is the writing that is stopped, and the log names the
                 // change rather than the opening.
                 holdNow();
                 d->OkButton()->click();
             });
         },
         "changing the options of project " + project},
        {"removing a project from the switcher",
         [&] {
             // The list is read and the row chosen before the hold, so that the removal is the
             // step that meets the held file.
             switcher->updateListe();
             for (int i = 0; i < switcher->Liste()->topLevelItemCount(); ++i)
                 if (switcher->Liste()->topLevelItem(i)->text(1) == QStringLiteral("Kanzlei"))
                     switcher->Liste()->setCurrentItem(switcher->Liste()->topLevelItem(i));
             holdNow();
             switcher->Liste_KeyDown(QStringLiteral("\b"));
             // Held, the project stays listed.
             const auto items = switcher->Liste()->findItems(QStringLiteral("Kanzlei"), Qt::MatchExactly, 1);
             // The expected count follows the state of the file: one entry while it is held, none
             // once the removal has gone through.
             EXPECT_EQ(items.size(), held->held() ? 1 : 0);
         },
         "removing project " + second + " from the switcher"},
        {"choosing a project for a set",
         [&] {
             // The chooser is awaited only in the free run, as the held run must not show it. The
             // callback is set up before the button is pressed, so that it is there when the
             // chooser appears.
             if (!holding)
                 whenShown<ProjektWahlDialog>([](ProjektWahlDialog& chooser) {
                     for (int row = 0; row < chooser.List()->rowCount(); ++row)
                         if (chooser.List()->cellText(row, 0) == QStringLiteral("Rathaus"))
                             chooser.List()->setSelectedRows({chooser.List()->sourceRowAt(row)});
                     chooser.DefaultButton()->click();
                 });
             holdNow();
             setWindow->PushButton1_Action();
         },
         "choosing a project for the set " + set},
        {"adding a project to a set",
         [&] {
             holdNow();
             // The return value has to report the outcome too: true when the project was added,
             // false when the file was held.
             EXPECT_EQ(app->AddProjectToProjectSet(second, set), !held->held());
         },
         "adding project " + second + " to the set " + set},
        {"adding a project file to a set",
         [&] {
             holdNow();
             setWindow->AddKlpFile(klp);
         },
         "looking up the project of " + klp},
        {"removing a project from a set",
         [&] {
             holdNow();
             EXPECT_EQ(setWindow->RemoveProjekt(membership), !held->held());
         },
         "removing the membership " + membership + " from a set"},
        {"adding a folder's projects to a set",
         [&] {
             holdNow();
             app->AddProjectsToProjectSet(setFolder, set);
         },
         "reading the projects for the set " + set},
        {"making a set for a folder",
         [&] {
             holdNow();
             app->CreateProjektSet(setFolder);
             // No reference file without the set's row.
             EXPECT_EQ(QFileInfo::exists(setFolder + QStringLiteral("/Neue Kunden.kls")), !held->held());
         },
         "making a set for " + setFolder},
        {"opening a set file",
         [&] {
             holdNow();
             app->OpenKlsFile(kls);
         },
         "opening " + kls},
        {"removing the paths of missing folders",
         [&] {
             holdNow();
             // The return value is true in both runs, so it can't tell them apart; the check of
             // the project's path after the cases shows that the work was done.
             EXPECT_TRUE(app->_FensterDeleteInvalidPaths_Action());
         },
         "removing the paths of missing folders"},
    };
    // A fatal failure inside the helper ends the test here, before the database is checked for
    // results the cases may not have produced.
    ASSERT_NO_FATAL_FAILURE(checkHeldActions(*held, holding, seams, cases));
    // The 88 typed in the second case is stored as 8800, a hundred times the typed number. Neither
    // the 99 of the first case nor an earlier budget may remain.
    EXPECT_EQ(scalar("SELECT Budget FROM Projekt WHERE ROWID = " + project), 8800);
    // The project itself stays; only its path is emptied.
    EXPECT_EQ(scalar("SELECT count(*) FROM Projekt WHERE Path = '' AND ROWID = " + gone), 1);
}

TEST_F(HeldActionsTest, EachWindowThatReadsAsItOpensSaysTheDatabaseIsHeldAndOpensNothing)
{
    openWindow(false);
    const qint64 entry = addEntry("Editor", "10:00:00", 600);
    // The expense is written straight into the table, with an amount of 1250 and no duration, so
    // the window knows nothing of it yet.
    db().execute(QStringLiteral("INSERT INTO Zeit (ProjektID, AppName, Spesen, Dauer, Lohn, Date, Time, "
                                "Deleted, Ignore, Pause, SortDate) VALUES (?, 'Hotel', 1250, 0, 0, "
                                "'2024-03-05 11:00:00', '2024-03-05 11:00:00', 0, 0, 0, 20240008)"),
                 {project.toLongLong()});
    const qint64 expense = db().lastRowId();
    // Brings the entry and the expense into the window's list, where selectEntry looks for them.
    refresh();
    db().execute(QStringLiteral("INSERT INTO Profil (Name, Deleted) VALUES ('Agentur', 0)"));
    const QString profile = QString::number(db().lastRowId());
    db().execute(QStringLiteral("UPDATE Projekt SET ProfilID = ? WHERE ROWID = ?"),
                 {profile.toLongLong(), project.toLongLong()});
    const QString set = newSet("Kunden");
    app->pref->WelchesProfil = 2; // a project that opens asks for its profile

    const auto shown = [](QWidget* w) { return w != nullptr && w->isVisible(); };
    // Searches the source rows directly, so the index needs no translation before it is selected.
    // An ID that isn't in the list leaves the selection as it was.
    const auto selectEntry = [&](qint64 id) {
        const auto source = window->Liste()->source();
        for (int row = 0; row < source->rowCount(); ++row)
            if (source->cellText(row, EntryColumn::ID) == QString::number(id))
                window->Liste()->setSelectedRows({row});
    };
    // Each case starts with none of the windows the cases open.
    const auto closeAll = [] {
        // The windows are gathered first and closed afterwards, so the registry isn't changed
        // while it is being walked. The guarded pointers turn null if closing one window deletes
        // another.
        QList<QPointer<QWidget>> open;
        for (QWidget* w : WindowRegistry::windows())
            if (qobject_cast<AlleListeFenster*>(w) || qobject_cast<SetWindow*>(w) ||
                qobject_cast<ProjekteWindow*>(w) || qobject_cast<ProfilEditorWindow*>(w) ||
                qobject_cast<Programme*>(w) || qobject_cast<ProfilWahlDialog*>(w))
                open << w;
        for (const QPointer<QWidget>& w : open)
            if (w)
                WindowRegistry::close(w);
        // Carries out pending deletions at once, so that a window closed here can't be found again
        // by the next case.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    // A modal window is already closed when the action returns, so its appearance has to be
    // remembered here. Cases that use this flag reset it at the start of each run.
    bool modalShown = false;
    // A modal window is closed from its own run; only a free file is expected to show it.
    const auto closeWhenShown = [&]<class W>(W*) {
        // The pointer parameter only names the window's type; callers pass a null pointer and it
        // is never used. This has to be called before the action, which doesn't return while the
        // modal window is open.
        if (!holding)
            whenShown<W>([&](W& w) {
                modalShown = true;
                w.close();
            });
    };

    // A case runs `act` twice, held and then free, and `opened` is asked after each run whether
    // the window came up.
    const struct {
        const char* name;
        std::function<void()> act;
        std::function<bool()> opened;
        QString logged; // what the system log says was not done
    } cases[] = {
        {"the list of all projects",
         [&] {
             holdNow();
             app->_FensterAlleProjekte_Action();
         },
         [&] { return shown(Find<AlleProjekteFenster>()); }, "listing all projects"},
        {"the list of all sets",
         [&] {
             holdNow();
             app->_FensterAlleProjektsets_Action();
         },
         [&] { return shown(Find<AlleProjektSetsFenster>()); }, "listing all sets"},
        {"opening a set from the list of all sets",
         [&] {
             app->_FensterAlleProjektsets_Action();
             auto* list = Find<AlleProjektSetsFenster>();
             // A failed assertion leaves only this lambda. In the held run holdNow() is then never
             // reached, and the loop's check that the file is held ends the test.
             ASSERT_NE(list, nullptr);
             // The third column holds the set's ID, which picks the row without relying on the
             // name. The list is opened and the row selected while the file is still free, so only
             // the opening of the set meets the hold.
             for (int row = 0; row < list->List()->rowCount(); ++row)
                 if (list->List()->cellText(row, 2) == set)
                     list->List()->setSelectedRows({list->List()->sourceRowAt(row)});
             holdNow();
             list->DefaultButton()->click();
             // Held, the list stays for another try.
             EXPECT_EQ(shown(Find<AlleProjektSetsFenster>()), held->held());
         },
         [&] { return shown(Find<SetWindow>()) && Find<SetWindow>()->shownSet() == set; },
         "opening the set " + set},
        {"the project switcher",
         [&] {
             holdNow();
             app->_ToolsLastprojects_Action();
         },
         [&] { return shown(Find<ProjekteWindow>()); }, "opening the project switcher"},
        {"the profiles",
         [&] {
             holdNow();
             app->_ProfilProfile_Action();
         },
         [&] { return shown(Find<ProfilEditorWindow>()); }, "opening the profiles"},
        {"the program list of the current profile",
         [&] {
             holdNow();
             DBUtil::EditCurrentProfile();
         },
         [&] { return shown(Find<Programme>()); }, "opening the program list of the current profile"},
        {"a profile's program list from the profiles",
         [&] {
             // The list of profiles opens with the file free. The hold comes after the row is
             // selected, so the log must name this profile's program list and not the profiles
             // themselves.
             app->_ProfilProfile_Action();
             auto* editor = Find<ProfilEditorWindow>();
             ASSERT_NE(editor, nullptr);
             for (int row = 0; row < editor->List()->rowCount(); ++row)
                 if (editor->List()->cellText(row, 1) == QStringLiteral("Agentur"))
                     editor->List()->setSelectedRows({editor->List()->sourceRowAt(row)});
             modalShown = false;
             closeWhenShown(static_cast<Programme*>(nullptr));
             holdNow();
             editor->Edit(false);
         },
         [&] { return modalShown; }, "opening the program list of profile " + profile},
        {"the profile chooser of a project that opens",
         [&] {
             modalShown = false;
             closeWhenShown(static_cast<ProfilWahlDialog*>(nullptr));
             holdNow();
             window->CheckForMissingProfiles();
         },
         [&] { return modalShown; }, "choosing a profile for project " + project},
        {"an expense opened for a change",
         [&] {
             // Selecting the row comes before the hold, so the reading of the expense on the
             // double click is what gets stopped.
             selectEntry(expense);
             modalShown = false;
             closeWhenShown(static_cast<AddSpesenWindow*>(nullptr));
             holdNow();
             window->Liste_DoubleClick(window->Liste());
         },
         [&] { return modalShown; }, "reading the expense " + QString::number(expense)},
        {"an entry's details",
         [&] {
             selectEntry(entry);
             holdNow();
             window->ShowDetails();
         },
         [&] {
             // The details appear as a message instead of a window, so this case looks for exactly
             // one message that names the program. It works because the messages are cleared
             // before each run.
             return seams.dialogs->messages.size() == 1 &&
                    seams.dialogs->messages.front().contains(QStringLiteral("\nProgramm: Editor\n"));
         },
         "reading the details of entry " + QString::number(entry)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        closeAll();
        seams.dialogs->messages.clear();
        // The held run comes first, so the free run also shows that the refused attempt left
        // nothing behind that blocks the next one.
        holding = true;
        c.act();
        // Without this check, a case that never called holdNow() would be judged as a held run
        // although the file was free.
        ASSERT_TRUE(held->held()) << "the case never took the file";
        EXPECT_FALSE(c.opened()) << "opened while another program held the file";
        held->release();
        // Comparing the whole list means that the user is told exactly once, with no second
        // message beside it.
        EXPECT_EQ(seams.dialogs->messages, QStringList{HeldFile::kHeldText});
        EXPECT_TRUE(seams.log->contains("Another program holds the database; not done: " + c.logged))
            << c.logged.toStdString();

        closeAll();
        seams.dialogs->messages.clear();
        holding = false;
        c.act();
        // Other messages are allowed here, since the entry's details are themselves a message;
        // only the text about the held database must be absent.
        EXPECT_FALSE(seams.dialogs->messages.contains(HeldFile::kHeldText));
        EXPECT_TRUE(c.opened()) << "nothing opened once the file was free: "
                                << seams.dialogs->messages.join(QLatin1Char('|')).toStdString();
    }
    // Closes what the last case left open before the fixture is taken down.
    closeAll();
}
