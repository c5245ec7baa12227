// The project switcher on the offscreen platform: which projects it lists and marks, the selection across
// refreshes, opening a project and removing one from the list.
#include "projectwindow/docwindow.h"
#include "tests/tracking/trackingfixture.h"
#include "tracking/projektewindow.h"
#include <QGuiApplication>
#include <QScreen>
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
