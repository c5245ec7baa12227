// Implicit window instances and the front-to-back registry.
#include "framework/windowregistry.h"
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Checks that Implicit builds a window at most once while it is open, that Find just looks, and
// that the registry keeps its windows ordered front to back. WindowA and WindowB are bare widgets
// that differ in type, which is what the templates look them up by. Whatever a test leaves
// registered is deleted in TearDown, so the next one starts empty.
class WindowA : public QWidget {
    Q_OBJECT
};
class WindowB : public QWidget {
    Q_OBJECT
};

class WindowRegistryTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (QWidget* w : WindowRegistry::windows())
            delete w;
    }
};

TEST_F(WindowRegistryTest, ImplicitCreatesOnceAndFindNeverCreates)
{
    EXPECT_EQ(Find<WindowA>(), nullptr);
    EXPECT_TRUE(WindowRegistry::windows().isEmpty());
    WindowA* a = Implicit<WindowA>();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Implicit<WindowA>(), a);
    EXPECT_EQ(Find<WindowA>(), a);
    EXPECT_EQ(Find<WindowB>(), nullptr);
    EXPECT_TRUE(a->testAttribute(Qt::WA_DeleteOnClose));
}

TEST_F(WindowRegistryTest, NewestAndActivatedWindowsAreInFront)
{
    WindowA* a = Implicit<WindowA>();
    WindowB* b = Implicit<WindowB>();
    // b was built last and so stands first; bringToFront then moves the older a ahead of it.
    EXPECT_EQ(WindowRegistry::windows(), (QList<QWidget*>{b, a}));
    WindowRegistry::bringToFront(a);
    EXPECT_EQ(WindowRegistry::frontmost(), a);
    // Sent by hand, the event plays the window system activating b, so no real focus change is
    // needed.
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(b, &activate);
    EXPECT_EQ(WindowRegistry::frontmost(), b);
}

TEST_F(WindowRegistryTest, ClosedWindowLeavesAtOnceAndTheNextImplicitBuildsANewOne)
{
    WindowA* a = Implicit<WindowA>();
    a->show();
    // The registry drops the window inside close(), but the object is destroyed later from the
    // event loop; the guard turns null at that moment.
    QPointer<WindowA> guard(a);
    EXPECT_TRUE(WindowRegistry::close(a));
    EXPECT_EQ(Find<WindowA>(), nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 2000);
    WindowA* again = Implicit<WindowA>();
    // The new window could land at the freed address, so comparing it with a would prove nothing.
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(WindowRegistry::windows().size(), 1);
}

TEST_F(WindowRegistryTest, HiddenWindowsStayOpenUntilDestroyed)
{
    WindowA* a = Implicit<WindowA>();
    a->hide();
    EXPECT_EQ(Find<WindowA>(), a);
    delete a;
    EXPECT_EQ(Find<WindowA>(), nullptr);
}

} // namespace

#include "test_windowregistry.moc"
