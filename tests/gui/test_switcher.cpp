// The project switcher on the offscreen platform: which projects it lists and marks, the selection across
// refreshes, opening a project and removing one from the list, and what opening or making a project does
// while another program holds the database.
#include "projectwindow/canvasbutton.h"
#include "projectwindow/docwindow.h"
#include "tests/tracking/trackingfixture.h"
#include "tracking/docpalette.h"
#include "tracking/projektewindow.h"
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

namespace {

class SwitcherTest : public TrackingFixture {
protected:
    void SetUp() override
    {
        TrackingFixture::SetUp();
        // Bound to the fixture's project (1): one unlisted, one more listed.
        hidden = addProject("Archiv", 1);
        exec("UPDATE Projekt SET ImProjektWechsler = 0 WHERE ROWID = ?", {hidden.toLongLong()});
        second = addProject("Kanzlei Berger", 1);
        auto icon = std::make_shared<QImage>(16, 16, QImage::Format_ARGB32);
        icon->fill(Qt::red);
        app.MiniIcon = icon;
    }
    QStringList names(ProjekteWindow* w) const
    {
        QStringList result;
        for (int i = 0; i < w->Liste()->topLevelItemCount(); ++i)
            result << w->Liste()->topLevelItem(i)->text(1);
        return result;
    }
    QList<bool> marked(ProjekteWindow* w) const
    {
        QList<bool> result;
        for (int i = 0; i < w->Liste()->topLevelItemCount(); ++i)
            result << !w->Liste()->topLevelItem(i)->icon(0).isNull();
        return result;
    }
    void select(ProjekteWindow* w, int row) { w->Liste()->setCurrentItem(w->Liste()->topLevelItem(row)); }
    QString hidden;
    QString second;
};

TEST_F(SwitcherTest, ListsTheFlaggedProjectsInTheirOrderAndMarksTheCurrentOne)
{
    auto* w = Implicit<ProjekteWindow>();
    EXPECT_EQ(w->windowTitle(), "Projektwechsler");
    EXPECT_EQ(w->size(), QSize(200, 300));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(w->pos(), QPoint(screen.right() + 1 - 200 - 20, 50));
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::Tool));

    EXPECT_EQ(names(w), (QStringList{"Umbau Rathaus", "Kanzlei Berger"}));
    EXPECT_EQ(marked(w), (QList<bool>{true, false}));

    // The current project unlisted: nothing is marked. No listed project: an empty list.
    DBUtil::CurrentProjectID = hidden;
    w->updateListe();
    EXPECT_EQ(marked(w), (QList<bool>{false, false}));
    exec("UPDATE Projekt SET ImProjektWechsler = 0");
    w->updateListe();
    EXPECT_EQ(w->Liste()->topLevelItemCount(), 0);
}

TEST_F(SwitcherTest, TheSelectionSurvivesARefreshWhileItsProjectIsListed)
{
    auto* w = Implicit<ProjekteWindow>();
    select(w, 1);
    exec("INSERT INTO Projekt (Name, ImProjektWechsler) VALUES ('Neubau', 1)");
    w->updateListe();
    EXPECT_EQ(names(w).size(), 3);
    EXPECT_EQ(w->selectedID(), second);

    exec("UPDATE Projekt SET ImProjektWechsler = 0 WHERE ROWID = ?", {second.toLongLong()});
    w->updateListe();
    EXPECT_TRUE(w->selectedID().isEmpty());
    EXPECT_TRUE(w->Liste()->selectedItems().isEmpty());
}

TEST_F(SwitcherTest, RemovalKeysDropTheSelectedProjectFromTheListOnly)
{
    auto* w = Implicit<ProjekteWindow>();
    w->show();
    QTest::keyClick(w->Liste(), Qt::Key_Backspace); // nothing selected
    EXPECT_EQ(names(w).size(), 2);

    select(w, 0); // the current project
    QTest::keyClick(w->Liste(), Qt::Key_A);
    EXPECT_EQ(names(w).size(), 2);
    QTest::keyClick(w->Liste(), Qt::Key_Backspace);
    EXPECT_EQ(names(w), QStringList{"Kanzlei Berger"});
    EXPECT_EQ(DBUtil::CurrentProjectID, project);
    auto rs = db().select("SELECT ImProjektWechsler FROM Projekt WHERE ROWID = ?", {project.toLongLong()});
    ASSERT_TRUE(rs && !rs->eof());
    EXPECT_EQ(rs->int64(0), 0);

    select(w, 0);
    QTest::keyClick(w->Liste(), Qt::Key_Delete);
    EXPECT_TRUE(names(w).isEmpty());
    EXPECT_FALSE(w->Liste_KeyDown("\b"));
}

TEST_F(SwitcherTest, DoubleClickAndEnterMakeTheProjectCurrentAndMoveTheMarker)
{
    auto* w = Implicit<ProjekteWindow>();
    w->show();
    w->Liste_DoubleClick(); // nothing selected: nothing happens
    EXPECT_EQ(DBUtil::CurrentProjectID, project);

    select(w, 1);
    w->Liste_DoubleClick();
    EXPECT_EQ(DBUtil::CurrentProjectID, second);
    EXPECT_EQ(marked(w), (QList<bool>{false, true}));

    select(w, 0);
    QTest::keyClick(w->Liste(), Qt::Key_Return);
    EXPECT_EQ(DBUtil::CurrentProjectID, project);
    EXPECT_EQ(marked(w), (QList<bool>{true, false}));
}

const QString kHeld =
    QStringLiteral("Die Datenbank ist gerade von einem anderen Programm belegt. Bitte versuchen "
                   "Sie es noch einmal, sobald sie wieder frei ist.");

// Another program holds the database (a BEGIN EXCLUSIVE left open, on a connection of its own): opening a
// project from the switcher says so and leaves everything as it was, the project, the titles, the marker and
// the switcher's rows; once the lock is gone the same action opens the project.
TEST_F(SwitcherTest, OpeningAProjectWhileAnotherProgramHoldsTheDatabaseSaysSoAndChangesNothing)
{
    app.OpenProjekt(project);
    auto* window = Find<DocWindow>();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->windowTitle(), "Umbau Rathaus (Basisprofil)");
    auto* w = Implicit<ProjekteWindow>();
    w->show();
    select(w, 1);
    seams.dialogs->messages.clear();

    Database other;
    ASSERT_TRUE(other.connect(db().path()));
    ASSERT_TRUE(other.execute("BEGIN EXCLUSIVE")) << other.errorMessage().toStdString();
    w->Liste_DoubleClick();
    EXPECT_EQ(seams.dialogs->messages, QStringList{kHeld});
    EXPECT_EQ(DBUtil::CurrentProjectID, project);
    EXPECT_EQ(window->windowTitle(), "Umbau Rathaus (Basisprofil)");
    EXPECT_EQ(Find<DocPalette>()->prjname(), window->windowTitle());
    EXPECT_TRUE(window->DruckButton()->isEnabled());
    EXPECT_EQ(names(w), (QStringList{"Umbau Rathaus", "Kanzlei Berger"}));
    EXPECT_EQ(marked(w), (QList<bool>{true, false}));
    EXPECT_TRUE(
        seams.log->contains("Another program holds the database; not done: opening project " + second));
    ASSERT_TRUE(other.execute("COMMIT"));

    w->Liste_DoubleClick();
    EXPECT_EQ(DBUtil::CurrentProjectID, second);
    EXPECT_EQ(window->windowTitle(), "Kanzlei Berger (Basisprofil)");
    EXPECT_EQ(marked(w), (QList<bool>{false, true}));
    EXPECT_EQ(seams.dialogs->messages, QStringList{kHeld});
}

// Making a project for a folder writes a row and a reference file: while another program holds the database
// neither is made, and the project open stays open.
TEST_F(SwitcherTest, MakingAProjectWhileAnotherProgramHoldsTheDatabaseMakesNothing)
{
    app.OpenProjekt(project);
    QTemporaryDir folders;
    const QString folder = folders.path() + "/Neubau Schule";
    ASSERT_TRUE(QDir().mkpath(folder));
    seams.dialogs->messages.clear();

    Database other;
    ASSERT_TRUE(other.connect(db().path()));
    ASSERT_TRUE(other.execute("BEGIN EXCLUSIVE")) << other.errorMessage().toStdString();
    // Asked for the folder as a new project's, and made by hand after the question.
    app.AskCreateProjekt(folder);
    app.CreateProjekt(folder);
    EXPECT_EQ(seams.dialogs->messages, (QStringList{kHeld, kHeld}));
    EXPECT_TRUE(seams.dialogs->questions.isEmpty());
    EXPECT_EQ(DBUtil::CurrentProjectID, project);
    EXPECT_EQ(Find<DocWindow>()->windowTitle(), "Umbau Rathaus (Basisprofil)");
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
    ASSERT_TRUE(other.execute("COMMIT"));
    auto rs = db().select("SELECT COUNT(*) FROM Projekt WHERE Name = 'Neubau Schule'");
    ASSERT_TRUE(rs && !rs->eof());
    EXPECT_EQ(rs->int64(0), 0);

    app.CreateProjekt(folder);
    EXPECT_EQ(Find<DocWindow>()->windowTitle(), "Neubau Schule (Basisprofil)");
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"Neubau Schule.klp"});
    EXPECT_EQ(seams.dialogs->messages.size(), 2);
}

TEST_F(SwitcherTest, TheListFillsTheWindowWhenItIsResized)
{
    auto* w = Implicit<ProjekteWindow>();
    w->show();
    w->resize(320, 500);
    QCoreApplication::processEvents();
    EXPECT_GE(w->Liste()->width(), 320);
    EXPECT_GE(w->Liste()->height(), 500);
}

} // namespace
