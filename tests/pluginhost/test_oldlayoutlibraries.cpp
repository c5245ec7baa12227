// The real text, status-item and accessibility libraries under a host old enough that they register the
// shortened records: their members bind from those records and work, and their events reach the program's
// handlers through the ids the host wrote into the records' copies. Runs on a private display, where the
// accessibility observer watches an xterm, with a recording status bar.
#include "framework/pluginhost.h"
#include "platform/sys/atsfont.h"
#include "platform/sys/nsstatusbar.h"
#include "platform/sys/syshandles.h"
#include "qtprinters.h"
#include "recordingstatusbarbackend.h"
#include "xsession.h"
#include <QCoreApplication>
#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;

// This version selects record layout 9, the value the first test expects of each library and
// class.
constexpr double kOldVersion = 2011.4;
const char* const kLibraries[] = {"QVX_ATS_Plugin", "QVX_NSStatusItem_Plugin", "QVX_Accessibility_Plugin"};

// What the program's handlers saw, as "<event> <class of the object>".
std::vector<QString>& arrivals()
{
    static std::vector<QString> list;
    return list;
}

// A null object or one without a class gives "nil", so a wrong sender shows up as a readable
// mismatch in the list instead of a crash.
QString classOf(ZorvaObject object)
{
    const auto* cls = object ? static_cast<const PluginClass*>(Sys::classOf(object)) : nullptr;
    return cls ? cls->name : u"nil"_s;
}

void arrived(const char* event, ZorvaObject object)
{
    arrivals().push_back(QLatin1String(event) + u' ' + classOf(object));
}

// Lets the queued and the X events arrive while waiting for done().
bool arriveUntil(const std::function<bool()>& done, int timeoutMs)
{
    // Each poll first runs the waiting Qt events and then asks done(), so an event delivered in
    // this round is seen at once.
    return pollUntil(
        [&] {
            QCoreApplication::processEvents();
            return done();
        },
        timeoutMs);
}

// The host, the display and the status bar are set up once and shared by the tests; the objects
// and the xterm belong to a single test. A setup that stops early leaves ready false, and SetUp
// then fails the tests with the stored reason.
class OldLayoutLibraries : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        session = new XSession;
        if (!session->start(&failure))
            return;
        // Before the accessibility library opens its connection.
        qputenv("DISPLAY", session->display().toLocal8Bit());
        backend = std::make_shared<RecordingStatusBarBackend>();
        StatusBarBackend::install(backend);

        PluginHost& host = PluginHost::instance();
        // The order matters: the version has to be set before a library loads, because the layout
        // is chosen at loading, and the subclasses can be declared only once their superclasses
        // are registered.
        host.resetForTesting();
        host.setReportedVersionForTesting(kOldVersion);
        for (const char* library : kLibraries) {
            if (!host.loadLibrary(PluginHost::pluginFolder() + u'/' + QLatin1String(library) + u".so"_s)) {
                failure = QLatin1String(library) + u" did not load"_s;
                return;
            }
        }
        // The chain stops at the first subclass that is refused; ok() is false when an event does
        // not match the plug-in's declaration.
        const bool declared =
            host.Subclass(u"OldItemQVX"_s, u"NSStatusItemQVX"_s)
                .event<void()>(u"Action()"_s, [](ZorvaObject o) { arrived("Action", o); })
                .event<void()>(u"DoubleAction()"_s, [](ZorvaObject o) { arrived("DoubleAction", o); })
                .ok() &&
            host.Subclass(u"OldObserverQVX"_s, u"AXObserverQVX"_s)
                .event<void(ZorvaObject, ZorvaObject)>(
                    u"Action(element as AXUIElementQVX, notification as CFStringQVX)"_s,
                    [](ZorvaObject o, ZorvaObject element, ZorvaObject) {
                        // One event makes two entries, the observer first and then the element, so
                        // the test can check the class of both. The notification is not recorded.
                        arrived("Action", o);
                        arrived("element", element);
                    })
                .ok() &&
            host.Subclass(u"OldFontWatchQVX"_s, u"ATSFontNotificationQVX"_s)
                .event<void()>(u"Changed()"_s, [](ZorvaObject o) { arrived("Changed", o); })
                .ok();
        if (!declared) {
            failure = u"a program subclass was refused"_s;
            return;
        }
        // Freezing ends the declarations: a later Subclass call is refused, so this comes after
        // the last of them.
        host.freeze();
        NS::StatusBar::systemStatusBar();
        ready = true;
    }
    static void TearDownTestSuite()
    {
        // A reported version of 0 puts the host back to its usual layout, so later suites in this
        // process do not get the old one.
        PluginHost::instance().setReportedVersionForTesting(0);
        StatusBarBackend::install(nullptr);
        delete session;
        session = nullptr;
    }
    void SetUp() override
    {
        // A failed assertion in SetUp keeps the test body from running, so no test works on a
        // half-built host.
        ASSERT_TRUE(ready) << failure.toStdString();
        arrivals().clear();
    }
    void TearDown() override
    {
        // The objects are released while the xterm is still running, so an observer is given back
        // before the process it watches ends.
        for (ZorvaObject object : objects)
            Sys::release(object);
        if (xterm) {
            xterm->kill();
            xterm->waitForFinished(3000);
        }
    }

    static PluginHost& host() { return PluginHost::instance(); }
    // The binding is checked against Signature as well as the text. A failure is reported but the
    // empty method is still returned, and calling it throws UnsupportedOperationException.
    template <typename Signature> static PluginMethod<Signature> bind(const QString& text)
    {
        auto method = host().Method<Signature>(text);
        EXPECT_TRUE(method) << text.toStdString();
        return method;
    }
    // An object released at the end of the test.
    ZorvaObject make(const QString& className)
    {
        ZorvaObject object = host().newInstance(className);
        EXPECT_NE(object, nullptr) << className.toStdString();
        objects.push_back(object);
        return object;
    }
    // Takes over the reference that a plug-in call returned, so the caller must not release the
    // object too.
    ZorvaObject keep(ZorvaObject object)
    {
        objects.push_back(object);
        return object;
    }
    // Consumes its argument: the text is copied out first, then the reference is given back, so
    // the handle is not to be used afterwards.
    QString text(ZorvaString string)
    {
        const QString value = PluginHost::text(string);
        Sys::release(string);
        return value;
    }

    static inline XSession* session = nullptr;
    static inline std::shared_ptr<RecordingStatusBarBackend> backend;
    static inline QString failure;
    static inline bool ready = false;
    // One entry stands for one reference; an object listed twice would be released twice.
    std::vector<ZorvaObject> objects;
    std::unique_ptr<QProcess> xterm;
};

TEST_F(OldLayoutLibraries, MembersOfEveryKindBindFromTheShortenedRecordsAndWork)
{
    ASSERT_EQ(host().libraries().size(), std::size(kLibraries));
    for (const PluginHost::Library& library : host().libraries())
        EXPECT_EQ(library.layout, 9) << library.name.toStdString();
    for (const char* cls : {"ATSUTextLayoutQVX", "ATSUStyleQVX", "ATSFontNotificationQVX", "NSStatusItemQVX",
                            "AXObserverQVX", "AXUIElementQVX", "AXValueQVX"}) {
        const PluginClass* found = host().findClass(QLatin1String(cls));
        ASSERT_NE(found, nullptr) << cls;
        EXPECT_EQ(found->layout, 9) << cls;
    }

    // Text: a method pair with a parameter (its setter takes the line first), a plain pair, and the font
    // globals, which an old host gets as global methods rather than as a module.
    ZorvaObject layout = make(u"ATSUTextLayoutQVX"_s);
    bind<void(ZorvaObject)>(u"ATSUTextLayoutQVX.Create"_s)(layout);
    auto lineWidth = bind<double(ZorvaObject, std::int32_t)>(
        u"ATSUTextLayoutQVX.LineWidth(offset as integer) as double"_s);
    auto setLineWidth = bind<void(ZorvaObject, std::int32_t, double)>(
        u"ATSUTextLayoutQVX.LineWidth(offset as integer) as double.Set"_s);
    // The offset 0 goes before the value 150.5: the getter's parameters come first, then the
    // value.
    setLineWidth(layout, 0, 150.5);
    EXPECT_DOUBLE_EQ(lineWidth(layout, 0), 150.5);
    ZorvaObject style = make(u"ATSUStyleQVX"_s);
    bind<void(ZorvaObject)>(u"ATSUStyleQVX.Create"_s)(style);
    bind<void(ZorvaObject, double)>(u"ATSUStyleQVX.Size as double.Set"_s)(style, 18);
    EXPECT_DOUBLE_EQ(bind<double(ZorvaObject)>(u"ATSUStyleQVX.Size as double"_s)(style), 18.0);
    EXPECT_TRUE(bind<std::int32_t(std::int32_t)>(u"ATSFontNotifyQVX(Action as integer) as integer"_s));
    EXPECT_EQ(host().findClass(u"ATSFontGlobalsQVX"), nullptr);

    // Status item: a property pair from the shortened property records, an instance and a shared method.
    EXPECT_TRUE(bind<bool()>(u"NSStatusItemQVX.Available as boolean"_s)());
    ZorvaObject item = make(u"NSStatusItemQVX"_s);
    ASSERT_TRUE(bind<bool(ZorvaObject, float)>(u"NSStatusItemQVX.CreateMenu(length as single) as boolean"_s)(
        item, -2));
    ASSERT_EQ(backend->icons().size(), 1u);
    ZorvaString tip = PluginHost::newString(u"Pause läuft"_s);
    bind<void(ZorvaObject, ZorvaString)>(u"NSStatusItemQVX.ToolTip.Set"_s)(item, tip);
    // The test gives up its reference before it reads the tip back, so the checks that follow pass
    // only if the item holds the text itself.
    Sys::release(tip);
    EXPECT_EQ(backend->icons()[0]->toolTip(), u"Pause läuft"_s);
    EXPECT_EQ(text(bind<ZorvaString(ZorvaObject)>(u"NSStatusItemQVX.ToolTip.Get"_s)(item)), u"Pause läuft"_s);
    bind<void(ZorvaObject)>(u"NSStatusItemQVX.Close"_s)(item);
    EXPECT_TRUE(backend->icons().empty());

    // Accessibility: a module method, a module constant and the host's string class.
    ZorvaObject title = keep(bind<ZorvaObject()>(u"AccessibilityQVX.kAXTitleAttribute as CFStringQVX"_s)());
    // The string that the getter returns is released by text(), while title itself is released at
    // the end of the test.
    EXPECT_EQ(text(bind<ZorvaString(ZorvaObject)>(u"CFStringQVX.str.Get"_s)(title)), u"AXTitle"_s);
    EXPECT_EQ(host().constant(u"AccessibilityQVX", u"kAXErrorNoValue"), u"-25212"_s);
}

// Each library reads the id of its event from the copy of the event record and asks the host with it; a
// wrong id would reach no handler or another event's.
TEST_F(OldLayoutLibraries, EventsReachTheProgramsHandlersThroughTheIdsOfTheCopies)
{
    // Each case makes an object of the plug-in's class and one of a program subclass and raises
    // the event for both. The expected list names the subclass alone, so an event that reaches a
    // handler through the wrong object adds an entry and fails.
    const struct {
        const char* event;
        std::function<void()> raise;
        std::vector<QString> expected;
    } cases[] = {
        {"status item click",
         [this] {
             auto createMenu =
                 bind<bool(ZorvaObject, float)>(u"NSStatusItemQVX.CreateMenu(length as single) as boolean"_s);
             ZorvaObject plain = make(u"NSStatusItemQVX"_s);
             ZorvaObject mine = make(u"OldItemQVX"_s);
             // The plain item is created first and so owns icon 0; the clicks below depend on that
             // order.
             ASSERT_TRUE(createMenu(plain, -2) && createMenu(mine, -2));
             ASSERT_EQ(backend->icons().size(), 2u);
             backend->icons()[0]->simulate(StatusBarIcon::Click::Left); // implements nothing
             // The two clicks give two entries in this order, and the comparison covers the order,
             // so mixed-up ids of Action and DoubleAction would show.
             backend->icons()[1]->simulate(StatusBarIcon::Click::Left);
             backend->icons()[1]->simulate(StatusBarIcon::Click::Double);
             for (ZorvaObject item : {plain, mine})
                 bind<void(ZorvaObject)>(u"NSStatusItemQVX.Close"_s)(item);
         },
         {u"Action OldItemQVX"_s, u"DoubleAction OldItemQVX"_s}},
        {"font change",
         [this] {
             auto create =
                 bind<void(ZorvaObject, std::int32_t)>(u"ATSFontNotificationQVX.Create(flags as integer)"_s);
             ZorvaObject plain = make(u"ATSFontNotificationQVX"_s);
             ZorvaObject mine = make(u"OldFontWatchQVX"_s);
             create(plain, 0);
             create(mine, 0);
             EXPECT_EQ(bind<std::int32_t(std::int32_t)>(u"ATSFontNotifyQVX(Action as integer) as integer"_s)(
                           kATSFontNotifyActionFontsChanged),
                       0);
             // The change may arrive through the event queue, so the wait goes on until the first
             // entry is there or 3 seconds have passed; the watchers stay open meanwhile.
             arriveUntil([] { return !arrivals().empty(); }, 3000);
             for (ZorvaObject watcher : {plain, mine})
                 bind<void(ZorvaObject)>(u"ATSFontNotificationQVX.Close"_s)(watcher);
         },
         {u"Changed OldFontWatchQVX"_s}},
        {"window moved under an observer",
         [this] {
             // The process is kept in the fixture, so TearDown ends it even when an assertion
             // below leaves the lambda early.
             xterm = std::make_unique<QProcess>();
             xterm->start(u"xterm"_s, {u"-title"_s, u"old-layout-window"_s, u"-e"_s, u"sleep"_s, u"600"_s});
             ASSERT_TRUE(xterm->waitForStarted(5000));
             const QString id = session->waitForWindow(u"^old-layout-window$"_s, 15000);
             ASSERT_FALSE(id.isEmpty());
             const auto pid = static_cast<std::int32_t>(xterm->processId());
             auto observerCreate = bind<std::int32_t(ZorvaObject, std::int32_t)>(
                 u"AXObserverQVX.Create(pid as integer) as integer"_s);
             auto addNotification = bind<std::int32_t(ZorvaObject, ZorvaObject, ZorvaObject)>(
                 u"AXObserverQVX.AddNotification(element as AXUIElementQVX, notification as CFStringQVX) as "
                 "integer"_s);
             ZorvaObject application = keep(bind<ZorvaObject(std::int32_t)>(
                 u"AccessibilityQVX.ApplicationAXUIElement(pid as integer) as AXUIElementQVX"_s)(pid));
             ZorvaObject moved =
                 keep(bind<ZorvaObject()>(u"AccessibilityQVX.kAXMovedNotification as CFStringQVX"_s)());
             ZorvaObject plain = make(u"AXObserverQVX"_s);
             ZorvaObject mine = make(u"OldObserverQVX"_s);
             // Both observers watch the same element for the same notification, so their class is
             // the only difference between them.
             for (ZorvaObject observer : {plain, mine}) {
                 ASSERT_EQ(observerCreate(observer, pid), 0);
                 ASSERT_EQ(addNotification(observer, application, moved), 0);
             }
             session->run(u"xdotool"_s, {u"windowmove"_s, u"--sync"_s, id, u"120"_s, u"90"_s});
             arriveUntil([] { return !arrivals().empty(); }, 5000);
             arriveUntil([] { return false; }, 300); // a second arrival would come now
         },
         {u"Action OldObserverQVX"_s, u"element AXUIElementQVX"_s}},
    };
    for (const auto& c : cases) {
        // The whole list is compared, so entries from the case before have to go first.
        arrivals().clear();
        c.raise();
        EXPECT_EQ(arrivals(), c.expected) << c.event;
    }
}

} // namespace
