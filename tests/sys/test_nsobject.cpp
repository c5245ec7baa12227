// The message-style stand-in objects: class tests by name chain, the fixed answers to selectors, methods
// added by another library, and the life of objects by retain, release and the autorelease pools.
#include "platform/sys/corefoundation.h"
#include "platform/sys/nsexception.h"
#include "platform/sys/nsimage.h"
#include "platform/sys/nsmenu.h"
#include "platform/sys/nsstatusbar.h"
#include "platform/sys/nsstatusitem.h"
#include "platform/sys/objecttable.h"
#include "platform/sys/syshandles.h"
#include "recordingstatusbarbackend.h"
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class NSObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Objects an earlier test left in the pool would be counted here and be gone by TearDown,
        // so the two counts would differ.
        NS::drainEventLoopPool();
        // Made once for the run, before counting.
        NS::StatusBar::systemStatusBar();
        live_ = ObjectTable::instance().liveCount();
    }
    void TearDown() override
    {
        // Autoreleased objects stay live until their pool drains, so this has to come before the
        // comparison.
        NS::drainEventLoopPool();
        EXPECT_EQ(ObjectTable::instance().liveCount(), live_) << "an object outlived the test";
    }
    // Includes the shared status bar, so a test is judged by the difference and not against zero.
    std::size_t live_ = 0;
};

TEST_F(NSObjectTest, ClassTestsFollowTheNameChain)
{
    QMenu menu;
    const NS::id image = NS::Image::create(QImage(4, 4, QImage::Format_ARGB32));
    const NS::id nsMenu = NS::Menu::create(&menu);
    const NS::id string = NS::newString(QStringLiteral("Text"));
    // A live object too, but not one of the NS classes: the table expects even NSObject to be
    // denied for its id.
    const ZorvaObject foreign = Sys::newObject(nullptr, 0, nullptr);
    // Released at once, so this id was valid and now names nothing, unlike the made-up one in the
    // table.
    const NS::id stale = NS::Menu::create(&menu);
    NS::release(stale);

    struct Case {
        const char* what;
        NS::id object;
        const char* className;
        bool expected;
    };
    const Case cases[] = {
        {"image is an image", image, "NSImage", true},
        {"image is an object", image, "NSObject", true},
        {"image is no menu", image, "NSMenu", false},
        {"menu is a menu", nsMenu, "NSMenu", true},
        {"the bar is a bar", NS::StatusBar::systemStatusBar().self(), "NSStatusBar", true},
        {"a CFString is an NSString", string, "NSString", true},
        {"a CFString is an object", string, "NSObject", true},
        {"a CFString is no image", string, "NSImage", false},
        {"nil is nothing", 0, "NSObject", false},
        {"a released id is nothing", stale, "NSObject", false},
        {"a plug-in object is no stand-in", Sys::idOf(foreign), "NSObject", false},
        {"a made-up id is nothing", 0x7FFFF123u, "NSObject", false},
        {"an unknown class has no members", image, "NSNoSuchClass", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NS::isKindOfClass(c.object, c.className), c.expected) << c.what;
    EXPECT_EQ(NS::description(0), QStringLiteral("(null)"));
    EXPECT_EQ(NS::description(string), QStringLiteral("Text"));
    EXPECT_TRUE(NS::description(image).startsWith(QStringLiteral("<NSImage: 0x")));

    // The object from Sys goes back through Sys; the string counts as an NS object here. The stale
    // id is left out, as its only reference is gone.
    Sys::release(foreign);
    for (NS::id object : {image, nsMenu, string})
        NS::release(object);
}

TEST_F(NSObjectTest, ItemsAnswerWhatATrayHasAndMethodsAddedLater)
{
    // Not installed: the item gets an icon from it directly. The backend stays until after the
    // item is released at the end of the test.
    RecordingStatusBarBackend backend;
    const NS::id item = NS::StatusItem::create(backend.createIcon(), -2);
    struct Case {
        NS::id object;
        const char* selector;
        bool answered;
    };
    // The answer depends on the object and not on the name alone: the bar has
    // statusItemWithLength:, the item has setMenu: but no button, and id 0 does not even answer
    // retain.
    const Case cases[] = {
        {item, "setMenu:", true},
        {item, "popUpStatusItemMenu:", true},
        {item, "setDoubleAction:", true},
        {item, "respondsToSelector:", true},
        {item, "view", true},
        {item, "setView:", true},
        {item, "button", false},
        {item, "window", false},
        {NS::StatusBar::systemStatusBar().self(), "statusItemWithLength:", true},
        {NS::StatusBar::systemStatusBar().self(), "_statusItemWithLength:withPriority:", false},
        {0, "retain", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NS::respondsToSelector(c.object, c.selector), c.answered) << c.selector;

    // A method another library adds is answered and sent, also to objects made before.
    static NS::id received = 0;
    NS::Class* itemClass = NS::Class::named("NSStatusItem");
    ASSERT_NE(itemClass, nullptr);
    // The selector is unknown so far, and perform reports that by returning false.
    EXPECT_FALSE(NS::perform(item, "TestPing"));
    // The handler captures nothing and can name the variable it writes only because that is
    // static. It returns self, so receiver and result can both be compared with the item.
    itemClass->addMethod("TestPing", [](NS::id self) -> NS::id {
        received = self;
        return self;
    });
    // The item existed before the method was added, so the answer has to come from its class at
    // the time of the call.
    EXPECT_TRUE(NS::respondsToSelector(item, "TestPing"));
    NS::id result = 0;
    EXPECT_TRUE(NS::perform(item, "TestPing", &result));
    EXPECT_EQ(received, item);
    EXPECT_EQ(result, item);
    // A null function takes the method out again. The class was not made by this test, so the
    // method would otherwise stay on it afterwards.
    itemClass->addMethod("TestPing", nullptr);
    EXPECT_FALSE(NS::respondsToSelector(item, "TestPing"));
    NS::release(item);
}

TEST_F(NSObjectTest, RetainReleaseAndStringsShareOneCount)
{
    const NS::id image = NS::Image::create(QImage(1, 1, QImage::Format_ARGB32));
    EXPECT_EQ(NS::retainCount(image), 1);
    // Retain hands back the id it was given, so it can wrap the call that yields an object.
    EXPECT_EQ(NS::retain(image), image);
    EXPECT_EQ(NS::retainCount(image), 2);
    NS::release(image);
    EXPECT_TRUE(NS::isKindOfClass(image, "NSImage"));
    NS::release(image);
    EXPECT_FALSE(NS::isKindOfClass(image, "NSImage")) << "the last release ends the object";
    NS::release(image); // a second release of a dead id does nothing

    // An NSString is the CFString: both counts are one.
    const NS::id string = NS::newString(QStringLiteral("x"));
    // Each change is made on one side and read on the other: newString gives 1, this retain makes
    // 2 as CF reads it, and CFRelease leaves 1 as NS reads it.
    NS::retain(string);
    EXPECT_EQ(CFGetRetainCount(string), 2);
    CFRelease(string);
    EXPECT_EQ(NS::retainCount(string), 1);
    NS::release(string);
}

TEST_F(NSObjectTest, AnExplicitPoolReleasesAtItsEndAndOnlyItsOwn)
{
    // No explicit pool is open yet, so this object belongs to the event loop's pool.
    const NS::id outer = NS::autorelease(NS::Image::create(QImage(1, 1, QImage::Format_ARGB32)));
    NS::id inner = 0;
    {
        // Takes what is autoreleased until the block ends. The id is declared outside the block so
        // that it can still be asked afterwards.
        NS::AutoreleasePool pool;
        inner = NS::autorelease(NS::Image::create(QImage(1, 1, QImage::Format_ARGB32)));
        EXPECT_TRUE(NS::isKindOfClass(inner, "NSImage"));
    }
    EXPECT_FALSE(NS::isKindOfClass(inner, "NSImage"));
    EXPECT_TRUE(NS::isKindOfClass(outer, "NSImage")) << "an object of the enclosing pool stays";
    // No event loop runs in this test, so its pool is drained by hand.
    NS::drainEventLoopPool();
    EXPECT_FALSE(NS::isKindOfClass(outer, "NSImage"));
}

TEST_F(NSObjectTest, TheEventLoopDrainsItsPoolButANestedLoopLeavesTheOuterObjects)
{
    NS::id outer = 0;
    NS::id nested = 0;
    bool outerAliveAfterNested = false;
    bool nestedGoneAfterNested = false;
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] {
        outer = NS::autorelease(NS::Image::create(QImage(1, 1, QImage::Format_ARGB32)));
        // A modal dialog's loop: it waits for events several times.
        QEventLoop modal;
        // Runs inside the modal loop, so the object is autoreleased there. The 50 ms before the
        // quit let that loop go back to waiting, which drains what was made in it.
        QTimer::singleShot(0, &modal, [&] {
            nested = NS::autorelease(NS::Image::create(QImage(1, 1, QImage::Format_ARGB32)));
        });
        QTimer::singleShot(50, &modal, &QEventLoop::quit);
        modal.exec();
        // Both answers are taken here, before the outer loop waits again; after that the outer
        // object would be gone too.
        outerAliveAfterNested = NS::isKindOfClass(outer, "NSImage");
        nestedGoneAfterNested = !NS::isKindOfClass(nested, "NSImage");
        // Keeps the outer loop running for another 20 ms, so that it waits once more after this
        // callback and drains the outer object.
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
    });
    loop.exec();
    EXPECT_TRUE(outerAliveAfterNested);
    EXPECT_TRUE(nestedGoneAfterNested);
    EXPECT_FALSE(NS::isKindOfClass(outer, "NSImage")) << "drained once its own loop waited";
}

TEST_F(NSObjectTest, TheBarMakesItemsWhileATrayIsThereAndRemovesThem)
{
    // The test keeps its own pointer to switch the tray and count the icons after the backend is
    // handed over.
    auto backend = std::make_shared<RecordingStatusBarBackend>();
    StatusBarBackend::install(backend);
    NS::StatusBar& bar = NS::StatusBar::systemStatusBar();
    backend->setTrayAvailable(false);
    // Without a tray the result is nil and no exception, so a caller has to expect 0.
    EXPECT_EQ(bar.statusItemWithLength(-2), 0u);
    backend->setTrayAvailable(true);
    // The extra reference keeps the object alive once the bar has let go of it, so its icon and
    // its life can be checked apart.
    const NS::id item = NS::retain(bar.statusItemWithLength(-2));
    ASSERT_TRUE(NS::isKindOfClass(item, "NSStatusItem"));
    EXPECT_EQ(backend->icons().size(), 1u);
    // Removing something else is refused; removing the item takes its icon now, the object lives on.
    try {
        // A live NS object that is no item raises an exception, while removing the same item twice
        // passes quietly.
        bar.removeStatusItem(NS::StatusBar::systemStatusBar().self());
        ADD_FAILURE() << "no exception";
    } catch (const NS::Exception& e) {
        EXPECT_EQ(e.name(), NS::kInvalidArgumentException);
    }
    bar.removeStatusItem(item);
    EXPECT_TRUE(backend->icons().empty());
    EXPECT_TRUE(NS::isKindOfClass(item, "NSStatusItem"));
    bar.removeStatusItem(item); // a second time: not the bar's any more
    // The test's own reference goes first, then whatever the pool holds; only after both is the
    // object expected to be gone.
    NS::release(item);
    NS::drainEventLoopPool();
    EXPECT_FALSE(NS::isKindOfClass(item, "NSStatusItem"));
    // The installed backend is shared by the whole process and would otherwise still be there for
    // later tests.
    StatusBarBackend::install(nullptr);
}

} // namespace
