// The "Profil" menu: one item per profile that is not deleted, the profile in force checked, rebuilt from the
// database each time the menus are prepared.
#include "core/app.h"
#include "core/dbutil.h"
#include "core/localizationmodule.h"
#include "core/menu.h"
#include "core/profilemenu.h"
#include "framework/windowregistry.h"
#include "projectwindow/docwindow.h"
#include "tests/support/heldfile.h"
#include "tests/support/tempdir.h"
#include "tests/support/testdoubles.h"
#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <gtest/gtest.h>

namespace {

// Checks the profile menu against a live database: a test inserts, flags or renames Profil rows
// through SQL, calls DBUtil::UpdateProfileMenu or lets a menu pass do it, and reads the items back
// through ProfilMenu(). The check mark depends on two more pieces of state,
// DBUtil::CurrentProjectID and the App's LastProfilID. Database and project id are statics that
// outlive a test, so the fixture resets them before and after each one. Profiles are told apart by
// ROWID, since names may repeat.
class ProfileMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LocalizationModule::SetLanguage("de");
        DBUtil::myDatabase.reset();
        DBUtil::CurrentProjectID.clear();
        app = std::make_unique<App>();
        app->CheckDB(); // Basisprofil is row 1
        ASSERT_NE(DBUtil::myDatabase, nullptr);
        // Without this, a remembered profile could put a " *" on a line that the listing tests
        // expect bare.
        app->LastProfilID.clear();
    }
    void TearDown() override
    {
        for (QWidget* w : WindowRegistry::windows())
            delete w;
        // Objects given to deleteLater() wait for an event loop, and none runs here. They are
        // flushed while the database and the App still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        DBUtil::CurrentProjectID.clear();
        DBUtil::myDatabase.reset();
        app.reset();
        LocalizationModule::SetLanguage(QString());
    }

    // The ROWID comes back as text because ProfileMenuItem::ProfilID is compared as text.
    QString addProfile(const QString& name, bool deleted = false)
    {
        DBUtil::myDatabase->execute("INSERT INTO Profil (Name, Deleted) VALUES (?, ?)",
                                    {name, deleted ? 1 : 0});
        return QString::number(DBUtil::myDatabase->lastRowId());
    }

    // A null QVariant stores NULL and a QString("") stores empty text, two different ways for a
    // project to have no profile.
    QString addProject(const QVariant& profilId)
    {
        DBUtil::myDatabase->execute("INSERT INTO Projekt (Name, Abgeschlossen, ProfilID) VALUES ('P', 0, ?)",
                                    {profilId});
        return QString::number(DBUtil::myDatabase->lastRowId());
    }

    // The menu as "name" lines, profile items as "Name #id" with "*" for the check mark.
    static QStringList menuLines()
    {
        QStringList lines;
        MenuItem* menu = ProfilMenu();
        for (int i = 0; i < menu->count(); ++i) {
            MenuItem* item = menu->item(i);
            if (auto* profile = dynamic_cast<ProfileMenuItem*>(item)) {
                // The three values go in with one arg() call, so a profile name that itself
                // contains "%2" is not expanded again. A checked profile 2 reads "Zebra #2 *".
                lines << QStringLiteral("%1 #%2%3")
                             .arg(profile->text(), profile->ProfilID, profile->isChecked() ? " *" : "");
                // Each test that reads the menu this way thereby also checks that no profile item
                // is disabled.
                EXPECT_TRUE(profile->isEnabled());
            } else {
                lines << item->name();
            }
        }
        return lines;
    }

    // Declared before app, so that these two exist when the App is built and are destroyed after
    // it.
    TestHome home;
    SeamGuard seams;
    std::unique_ptr<App> app;
};

TEST_F(ProfileMenuTest, ListsProfilesThatAreNotDeletedInCreationOrderBehindTheFixedItems)
{
    const QString zebra = addProfile("Zebra");
    addProfile("Alt", true);
    // With Deleted NULL, SQL's "not Deleted" is NULL rather than true, so this row is left out
    // just like a deleted one.
    DBUtil::myDatabase->execute("INSERT INTO Profil (Name, Deleted) VALUES ('Ohne Flag', NULL)");
    const QString agentur = addProfile("Agentur");

    DBUtil::UpdateProfileMenu();
    EXPECT_EQ(menuLines(), QStringList({"ProfilProfile", "UntitledMenu1", "Basisprofil #1", "Zebra #" + zebra,
                                        "Agentur #" + agentur}));
    // The names are shown as stored, never localized or read as a separator.
    addProfile("-");
    addProfile("A & B");
    DBUtil::UpdateProfileMenu();
    MenuItem* menu = ProfilMenu();
    // The two rows just added have the highest ids, so they are the last two items, "-" before "A
    // & B".
    EXPECT_EQ(menu->item(menu->count() - 2)->text(), "-");
    EXPECT_FALSE(menu->item(menu->count() - 2)->action()->isSeparator());
    EXPECT_EQ(menu->item(menu->count() - 1)->text(), "A & B");
}

TEST_F(ProfileMenuTest, CheckMarkFollowsTheCurrentProjectElseTheLastProfile)
{
    const QString zebra = addProfile("Zebra");
    const QString gone = addProfile("Alt", true);
    const QString agentur = addProfile("Agentur");

    struct Case {
        const char* what;
        // The optional separates having no project from having one whose ProfilID is NULL; the
        // latter still falls back to the last profile.
        std::optional<QVariant> projectProfile; // nullopt: no current project
        QString lastProfile;
        QString checked; // empty: no item checked
    };
    const Case cases[] = {
        {"no project: the profile made current last", std::nullopt, zebra, zebra},
        {"no project and no last profile", std::nullopt, QString(), QString()},
        {"the project's profile wins", QVariant(agentur.toLongLong()), zebra, agentur},
        {"project without a profile", QVariant(), zebra, zebra},
        {"project with an empty profile", QVariant(QString("")), zebra, zebra},
        {"last profile deleted", std::nullopt, gone, QString()},
    };
    for (const Case& c : cases) {
        // Each case with a project inserts a new row. Rows of earlier cases stay but no longer
        // matter, as only the current id is looked up.
        DBUtil::CurrentProjectID = c.projectProfile ? addProject(*c.projectProfile) : QString();
        app->LastProfilID = c.lastProfile;
        DBUtil::UpdateProfileMenu();
        // All checked ids are gathered, so a second check mark fails the case as well as a wrong
        // one.
        QStringList checked;
        MenuItem* menu = ProfilMenu();
        for (int i = 0; i < menu->count(); ++i) {
            if (auto* profile = dynamic_cast<ProfileMenuItem*>(menu->item(i));
                profile && profile->isChecked())
                checked << profile->ProfilID;
        }
        EXPECT_EQ(checked, c.checked.isEmpty() ? QStringList() : QStringList{c.checked}) << c.what;
    }
}

TEST_F(ProfileMenuTest, RebuildingNeverDuplicatesAndFollowsTheDatabase)
{
    const QString kunde1 = addProfile("Kunde");
    const QString kunde2 = addProfile("Kunde");
    // Three profiles behind two fixed items must stay 5 lines; if each rebuild appended, 25 of
    // them would give 2 + 25 * 3 = 77.
    for (int i = 0; i < 25; ++i)
        DBUtil::UpdateProfileMenu();
    const QStringList expected = {"ProfilProfile", "UntitledMenu1", "Basisprofil #1", "Kunde #" + kunde1,
                                  "Kunde #" + kunde2};
    EXPECT_EQ(menuLines(), expected);

    DBUtil::myDatabase->execute("UPDATE Profil SET Deleted = 1 WHERE ROWID = ?", {kunde1});
    const QString neu = addProfile("Neu");
    // The pass that runs before a menu opens rebuilds the items.
    Menu::instance()->enableMenuItems();
    EXPECT_EQ(menuLines(), QStringList({"ProfilProfile", "UntitledMenu1", "Basisprofil #1",
                                        "Kunde #" + kunde2, "Neu #" + neu}));

    // Without a database the menu stays as it is; a failing query leaves only the fixed items.
    auto db = std::move(DBUtil::myDatabase);
    DBUtil::UpdateProfileMenu();
    // menuLines() reads only the menu items, so it works while the database pointer is null.
    EXPECT_EQ(menuLines().size(), 5);
    DBUtil::myDatabase = std::move(db);
    DBUtil::myDatabase->execute("ALTER TABLE Profil RENAME TO ProfilWeg");
    DBUtil::UpdateProfileMenu();
    EXPECT_EQ(menuLines(), QStringList({"ProfilProfile", "UntitledMenu1"}));
    EXPECT_TRUE(seams.log->contains("select ROWID,Name from Profil WHERE not Deleted"));
}

TEST_F(ProfileMenuTest, ChoosingSwitchesTheCurrentProjectThroughTheProjectWindowOnly)
{
    addProfile("Kunde");
    const QString second = addProfile("Kunde");
    DBUtil::CurrentProjectID = addProject(QVariant(1));
    app->LastProfilID = "1";

    // An ASSERT in here leaves the lambda, not the test. The item is looked up after popup(),
    // since opening rebuilds the items and an earlier pointer could be stale.
    const auto chooseSecond = [&] {
        // As the user does it: the menu opens (the pass rebuilds the items), then an item is chosen.
        QMenu* menu = ProfilMenu()->menu();
        menu->popup(QPoint(0, 0));
        ProfileMenuItem* target = nullptr;
        for (int i = 0; i < ProfilMenu()->count(); ++i) {
            // Both profiles are called "Kunde", so only the id can pick the right one.
            if (auto* p = dynamic_cast<ProfileMenuItem*>(ProfilMenu()->item(i)); p && p->ProfilID == second)
                target = p;
        }
        ASSERT_NE(target, nullptr);
        target->action()->trigger();
        menu->hide();
        QCoreApplication::processEvents();
    };
    // Reads the stored row again on each call, so it shows what reached the database and not what
    // the menu displays.
    const auto projectProfile = [] {
        return DBUtil::myDatabase
            ->select("SELECT ProfilID FROM Projekt WHERE ROWID = ?", {DBUtil::CurrentProjectID})
            ->text(0);
    };

    // No project window: nothing changes.
    chooseSecond();
    EXPECT_EQ(projectProfile(), "1");
    EXPECT_EQ(app->LastProfilID, "1");

    Implicit<DocWindow>();
    chooseSecond();
    EXPECT_EQ(projectProfile(), second);
    EXPECT_EQ(app->LastProfilID, second);
    // The mark moves with the next rebuild.
    DBUtil::UpdateProfileMenu();
    EXPECT_EQ(menuLines().last(), "Kunde #" + second + " *");
}

TEST_F(ProfileMenuTest, WhileAnotherProgramHoldsTheDatabaseTheMenuKeepsItsProfilesAndSaysNothing)
{
    const QString agentur = addProfile("Agentur");
    DBUtil::UpdateProfileMenu();
    const QStringList before = menuLines();
    ASSERT_EQ(before.last(), "Agentur #" + agentur);

    // Inserted before the file is held, so the database is already ahead of the menu when the
    // blocked rebuild runs.
    addProfile("Kunde"); // listed only once the file is free again
    HeldFile held(DBUtil::myDatabase->path());
    ASSERT_TRUE(held.hold());
    DBUtil::UpdateProfileMenu();
    // A held database differs from a failing query: the old items stay instead of being cut down
    // to the fixed ones.
    EXPECT_EQ(menuLines(), before);
    EXPECT_TRUE(seams.dialogs->messages.isEmpty());

    held.release();
    DBUtil::UpdateProfileMenu();
    EXPECT_EQ(menuLines().size(), before.size() + 1);
}

} // namespace
