// The lists of all projects and of all sets over a real database: what they list, italics, the buttons and
// keys, and that opening goes by the hidden row id.
#include "core/app.h"
#include "core/dbutil.h"
#include "core/folderreference.h"
#include "core/pref.h"
#include "framework/database.h"
#include "framework/listbox.h"
#include "framework/windowregistry.h"
#include "projectsets/alleprojektefenster.h"
#include "projectsets/alleprojektsetsfenster.h"
#include "projectsets/setwindow.h"
#include "tests/support/openwindows.h"
#include "tests/support/tempdir.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testdoubles.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>
#include <tuple>

namespace {

// Seeds a database before each test with three projects and two sets whose ids follow the order of
// insertion, so a test can tell from the id 1, 2 or 3 which row was opened. The tests open a list
// window through the app's actions, look it up with Find, read its cells and leave it by key,
// button or double click. An action on an open window shows that same window again, while after
// closing the next action reads the database anew, so a pointer from before the closing must not
// be used again.
class ProjectListsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal assertion inside a helper leaves only the helper; this wrapper ends SetUp as
        // well, before app is used.
        ASSERT_NO_FATAL_FAILURE(openTestDatabase(app));
        app->pref = std::make_unique<pref>();
        folder = home.path() + "/Ordner";
        // The folder must really exist: canonicalPath gives an empty string for a missing one, and
        // the expected rows are built from it.
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString ref = FolderReference::make(folder);
        // Two rows of one name: only the hidden id tells them apart.
        for (const auto& [name, path, finished] :
             {std::tuple{"Gleich", ref, 0}, std::tuple{"Gleich", QString(), 1},
              std::tuple{"Kaputt", QString("!!"), 0}})
            ASSERT_TRUE(db().execute("INSERT INTO Projekt (Name, Path, Abgeschlossen) VALUES (?, ?, ?)",
                                     {QString(name), path, finished}));
        ASSERT_TRUE(db().execute("INSERT INTO ProjektSet (Name, Path) VALUES ('Satz', ?)", {ref}));
        ASSERT_TRUE(db().execute("INSERT INTO ProjektSet (Name, Path) VALUES ('Satz', '')"));
    }
    void TearDown() override
    {
        // Windows go first, while the app and the database they may use still exist; then objects
        // waiting in deleteLater are destroyed, and only then the app and the database.
        deleteOpenWindows();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        app.reset();
        DBUtil::myDatabase.reset();
        // A static value outlives the fixture and would carry the opened project into the next
        // test.
        DBUtil::CurrentProjectID.clear();
    }
    Database& db() { return *DBUtil::myDatabase; }
    // Reads three columns although two are visible; the third holds the row id, so "Gleich||2" is
    // the name, an empty path and id 2.
    QStringList rows(const ListBox* list)
    {
        QStringList out;
        for (int row = 0; row < list->rowCount(); ++row)
            out << list->cellText(row, 0) + "|" + list->cellText(row, 1) + "|" + list->cellText(row, 2);
        return out;
    }

    TestHome home;
    SeamGuard seams;
    std::unique_ptr<App> app;
    QString folder;
};

TEST_F(ProjectListsTest, TheProjectListOpensTheRowByItsId)
{
    app->_FensterAlleProjekte_Action();
    auto* w = Find<AlleProjekteFenster>();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), "Alle Projekte");
    EXPECT_EQ(w->CancelButton()->text(), "Schließen");
    EXPECT_EQ(w->DefaultButton()->text(), "Öffnen");
    EXPECT_EQ(w->List()->visibleColumnCount(), 2);
    // The list shows the canonical path, which can differ from the temporary path where that leads
    // through a symbolic link.
    const QString canonical = QDir(folder).canonicalPath();
    EXPECT_EQ(rows(w->List()), QStringList({"Gleich|" + canonical + "|1", "Gleich||2", "Kaputt||3"}));
    EXPECT_FALSE(w->List()->source()->cellStyle(0, 0).italic);
    // Row 1 is the finished project, and the style applies to its name cell alone, not to its
    // path.
    EXPECT_TRUE(w->List()->source()->cellStyle(1, 0).italic);
    EXPECT_FALSE(w->List()->source()->cellStyle(1, 1).italic);
    EXPECT_TRUE(w->List()->selectedRows().empty());
    // A freshly opened list has its default button enabled without a selection; it is clearing a
    // selection that disables it, as checked further down.
    EXPECT_TRUE(w->DefaultButton()->isEnabled());
    EXPECT_LE(w->maximumHeight(), 500);
    EXPECT_GE(w->maximumWidth(), 600);

    // Chosen again while open: the same window, its old content.
    ASSERT_TRUE(db().execute("INSERT INTO Projekt (Name) VALUES ('Neu')"));
    app->_FensterAlleProjekte_Action();
    EXPECT_EQ(Find<AlleProjekteFenster>(), w);
    EXPECT_EQ(w->List()->rowCount(), 3);

    w->List()->setSelectedRows({1});
    EXPECT_TRUE(w->DefaultButton()->isEnabled());
    w->List()->setSelectedRows({});
    EXPECT_FALSE(w->DefaultButton()->isEnabled());
    w->List()->setSelectedRows({1});
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    QTest::keyClick(w, Qt::Key_Return);
    // Row 1 has id 2. Row 0 bears the same name with id 1, so a lookup by name could not give this
    // result reliably.
    EXPECT_EQ(DBUtil::CurrentProjectID, "2");
    EXPECT_EQ(Find<AlleProjekteFenster>(), nullptr);

    // Closed, it lists what was made meanwhile.
    app->_FensterAlleProjekte_Action();
    // The three seeded projects and "Neu", which the window left open had not picked up.
    EXPECT_EQ(Find<AlleProjekteFenster>()->List()->rowCount(), 4);
}

TEST_F(ProjectListsTest, TheSetListOpensTheSetWindowAndEscapeOpensNothing)
{
    app->_FensterAlleProjektsets_Action();
    auto* w = Find<AlleProjektSetsFenster>();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), "Alle Projektsets");
    EXPECT_EQ(w->CancelButton()->text(), "Schliessen");
    EXPECT_EQ(rows(w->List()), QStringList({"Satz|" + QDir(folder).canonicalPath() + "|1", "Satz||2"}));
    EXPECT_FALSE(w->List()->source()->cellStyle(0, 0).italic);

    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_EQ(Find<AlleProjektSetsFenster>(), nullptr);
    EXPECT_EQ(Find<SetWindow>(), nullptr);

    // "Öffnen" with nothing selected opens nothing and closes.
    app->_FensterAlleProjektsets_Action();
    // Nothing is selected in the new window, yet the button accepts the click.
    Find<AlleProjektSetsFenster>()->DefaultButton()->click();
    EXPECT_EQ(Find<AlleProjektSetsFenster>(), nullptr);
    EXPECT_EQ(Find<SetWindow>(), nullptr);

    app->_FensterAlleProjektsets_Action();
    // The earlier window is closed, so the pointer must be fetched again.
    w = Find<AlleProjektSetsFenster>();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    ListBox* list = w->List();
    // The click is aimed at the viewport, in whose coordinates visualRect answers. Row 1 is the
    // second "Satz", hence set "2" below.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {},
                       list->visualRect(list->model()->index(1, 0)).center());
    ASSERT_NE(Find<SetWindow>(), nullptr);
    EXPECT_EQ(Find<SetWindow>()->shownSet(), "2");
    EXPECT_TRUE(Find<SetWindow>()->isVisible());
    EXPECT_EQ(Find<AlleProjektSetsFenster>(), nullptr);
}

} // namespace
