// The look-ups among the open windows: they find hidden windows too and never open one.
#include "core/util.h"
#include "framework/windowregistry.h"
#include "preferences/startwindow.h"
#include "projectwindow/docwindow.h"
#include "tests/support/openwindows.h"
#include "tests/support/testdoubles.h"
#include "tracking/docpalette.h"
#include "tracking/projektewindow.h"

#include <QPointer>

#include <gtest/gtest.h>

namespace {

// Checks that the Util look-ups answer from the windows already in WindowRegistry and add none of
// their own. A test opens windows through Implicit, or registers one by hand, asks Util, and
// compares the answer with the pointers it holds or with the registry's contents. The registry is
// shared between tests, so the fixture insists on an empty one at the start and deletes the open
// windows at the end.
class UtilWindows : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(WindowRegistry::windows().isEmpty()); }
    void TearDown() override { deleteOpenWindows(); }

    SeamGuard seams;
};

} // namespace

TEST_F(UtilWindows, NothingOpenFindsNothingAndOpensNothing)
{
    EXPECT_EQ(Util::FindDocWindow(), nullptr);
    EXPECT_FALSE(Util::DoesDocPaletteExist());
    EXPECT_FALSE(Util::IsProjekteWindowVisible());
    EXPECT_FALSE(Util::IsStartWindowvisible());
    // With no window to refresh, both update calls must come back without effect; the registry
    // check below would show one that built its window.
    Util::MayUpdateProjekteWindow();
    Util::MayUpdateDocWindowTitle();
    EXPECT_TRUE(WindowRegistry::windows().isEmpty());
}

TEST_F(UtilWindows, FindsOpenWindowsWhetherShownOrHidden)
{
    auto* palette = Implicit<DocPalette>();
    auto* doc = Implicit<DocWindow>();
    auto* switcher = Implicit<ProjekteWindow>();
    // Built with new instead of through Implicit, so the test has to register it itself before it
    // counts as open.
    auto* start = new StartWindow();
    WindowRegistry::add(start);
    ASSERT_FALSE(palette->isVisible());

    EXPECT_EQ(Util::FindDocWindow(), doc);
    EXPECT_TRUE(Util::DoesDocPaletteExist()) << "a hidden palette is open";
    // Unlike the palette question, these two ask about visibility: the windows are registered but
    // have not been shown yet.
    EXPECT_FALSE(Util::IsProjekteWindowVisible());
    EXPECT_FALSE(Util::IsStartWindowvisible());

    switcher->show();
    start->show();
    EXPECT_TRUE(Util::IsProjekteWindowVisible());
    EXPECT_TRUE(Util::IsStartWindowvisible());
    switcher->hide();
    start->hide();
    EXPECT_FALSE(Util::IsProjekteWindowVisible());
    EXPECT_FALSE(Util::IsStartWindowvisible());

    // Hiding took nothing out: palette, doc, switcher and start make four.
    EXPECT_EQ(WindowRegistry::windows().size(), 4);

    // A window that is gone is not found any more.
    delete palette;
    EXPECT_FALSE(Util::DoesDocPaletteExist());
    delete doc;
    EXPECT_EQ(Util::FindDocWindow(), nullptr);
}

TEST_F(UtilWindows, MayUpdateProjekteWindowNeverOpensTheSwitcher)
{
    Util::MayUpdateProjekteWindow();
    EXPECT_EQ(Find<ProjekteWindow>(), nullptr);

    auto* switcher = Implicit<ProjekteWindow>();
    Util::MayUpdateProjekteWindow();
    EXPECT_EQ(Find<ProjekteWindow>(), switcher);
    EXPECT_FALSE(switcher->isVisible());
    EXPECT_EQ(WindowRegistry::windows().size(), 1);
}

TEST_F(UtilWindows, MayUpdateDocWindowTitleRefreshesAnOpenProjectWindow)
{
    auto* doc = Implicit<DocWindow>();
    // A marker title: whatever else stands there after the update shows that the title was set
    // anew.
    doc->setWindowTitle(QStringLiteral("stale"));
    Util::MayUpdateDocWindowTitle();
    EXPECT_NE(doc->windowTitle(), QStringLiteral("stale"));
    EXPECT_EQ(WindowRegistry::windows().size(), 1);
}
