// The status-item library on the real plug-in host, its stand-ins over a recording status bar: the life of
// an item, the event hookups and their ten slots, the members passed through to the tray, and desktop
// errors raised as NSExceptionQVX.
#include "framework/builtins_ns.h"
#include "framework/exceptions.h"
#include "framework/pluginhost.h"
#include "platform/statusitem.h"
#include "platform/sys/nsattributedstring.h"
#include "platform/sys/nsexception.h"
#include "platform/sys/nsimage.h"
#include "platform/sys/nsmenu.h"
#include "platform/sys/nsstatusbar.h"
#include "platform/sys/nsview.h"
#include "platform/sys/objecttable.h"
#include "platform/sys/syshandles.h"
#include "recordingstatusbarbackend.h"
#include "testdoubles.h"
#include <QMenu>
#include <gtest/gtest.h>

namespace {

std::shared_ptr<RecordingStatusBarBackend> backend;
// The events raised, as "<event> <object id>".
std::vector<std::string> fired;

std::string firedText(const char* event, ZorvaObject object)
{
    return std::string(event) + " " + std::to_string(Sys::idOf(object));
}

QString pluginPath()
{
    const QString binary = QStringLiteral(KALUPTER_BINARY);
    return binary.left(binary.lastIndexOf(QStringLiteral("/bin/"))) +
           QStringLiteral("/lib/kalupter/plugins/QVX_NSStatusItem_Plugin.so");
}

template <typename Signature> PluginMethod<Signature> bind(const char* declaration)
{
    auto method = PluginHost::instance().Method<Signature>(QStringLiteral("NSStatusItemQVX.") +
                                                           QLatin1String(declaration));
    EXPECT_TRUE(method) << declaration;
    return method;
}

bool createMenu(ZorvaObject object, float length = -2)
{
    return bind<bool(ZorvaObject, float)>("CreateMenu(length as single) as boolean")(object, length);
}

void closeItem(ZorvaObject object)
{
    bind<void(ZorvaObject)>("Close")(object);
}

// Loads the library once and declares the program classes that implement the events.
class StatusItemEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        backend = std::make_shared<RecordingStatusBarBackend>();
        StatusBarBackend::install(backend);
        PluginHost& host = PluginHost::instance();
        ASSERT_TRUE(host.loadLibrary(pluginPath()));
        host.Subclass(QStringLiteral("ClickedItemQVX"), QStringLiteral("NSStatusItemQVX"))
            .event<void()>(QStringLiteral("Action()"),
                           [](ZorvaObject o) { fired.push_back(firedText("Action", o)); })
            .event<void()>(QStringLiteral("DoubleAction()"),
                           [](ZorvaObject o) { fired.push_back(firedText("DoubleAction", o)); });
        host.Subclass(QStringLiteral("ThrowingItemQVX"), QStringLiteral("NSStatusItemQVX"))
            .event<void()>(QStringLiteral("Action()"), [](ZorvaObject o) {
                fired.push_back(firedText("Throwing", o));
                throw NS::Exception(QStringLiteral("NSGenericException"), QStringLiteral("the click failed"));
            });
        host.Subclass(QStringLiteral("ClosingItemQVX"), QStringLiteral("NSStatusItemQVX"))
            .event<void()>(QStringLiteral("Action()"), [](ZorvaObject o) {
                fired.push_back(firedText("Closing", o));
                closeItem(o);
            });
        host.freeze();
        // The status bar lives for the whole run: made here, it is no object a test leaves behind.
        NS::StatusBar::systemStatusBar();
    }
    void TearDown() override { StatusBarBackend::install(nullptr); }
};
const auto* environment = ::testing::AddGlobalTestEnvironment(new StatusItemEnvironment);

// One plug-in object, released at the end of the scope.
class Item {
public:
    explicit Item(const char* className = "NSStatusItemQVX")
        : object_(PluginHost::instance().newInstance(QString::fromLatin1(className)))
    {
    }
    ~Item() { Sys::release(object_); }
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;
    ZorvaObject get() const { return object_; }

private:
    ZorvaObject object_;
};

class StatusItemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        backend->setTrayAvailable(true);
        backend->setVertical(false);
        fired.clear();
        NS::drainEventLoopPool();
        liveBefore_ = ObjectTable::instance().liveCount();
    }
    void TearDown() override
    {
        NS::drainEventLoopPool();
        EXPECT_TRUE(backend->icons().empty()) << "an item outlived its object";
        // Every object, string and stand-in made during the test is gone again.
        EXPECT_EQ(ObjectTable::instance().liveCount(), liveBefore_);
    }
    std::size_t liveBefore_ = 0;
    RecordingStatusBarIcon* icon(std::size_t index = 0)
    {
        return index < backend->icons().size() ? backend->icons()[index] : nullptr;
    }

    SeamGuard seams;
};

TEST_F(StatusItemTest, AnItemStandsInTheTrayUntilItsObjectCloses)
{
    Item item;
    const int before = backend->createdCount();
    ASSERT_TRUE(createMenu(item.get()));
    ASSERT_EQ(backend->icons().size(), 1u);

    // A second creation is refused with the framework's error, and gives false; the item stays.
    const PluginMember* member =
        PluginHost::instance().findMember(u"NSStatusItemQVX.CreateMenu(length as single) as boolean");
    ASSERT_NE(member, nullptr);
    const bool second = reinterpret_cast<bool (*)(ZorvaObject, float)>(member->function)(item.get(), -2);
    EXPECT_FALSE(second);
    try {
        PluginCall::rethrowPending();
        ADD_FAILURE() << "no exception raised";
    } catch (const UnsupportedOperationException& e) {
        EXPECT_EQ(e.message(), "Constructor called too often. Object is already initialized.");
    }
    EXPECT_EQ(backend->icons().size(), 1u);
    EXPECT_EQ(backend->createdCount(), before + 1);

    // Close takes it out; the object makes a new one afterwards.
    closeItem(item.get());
    EXPECT_TRUE(backend->icons().empty());
    ASSERT_TRUE(createMenu(item.get()));
    EXPECT_EQ(backend->icons().size(), 1u);
    EXPECT_EQ(backend->createdCount(), before + 2);
}

TEST_F(StatusItemTest, WithoutATrayThereIsNoItemAndEveryMemberIsNeutral)
{
    backend->setTrayAvailable(false);
    Item item;
    EXPECT_FALSE(createMenu(item.get()));
    EXPECT_FALSE(bind<bool(ZorvaObject)>("CreateMenu as boolean")(item.get()));
    EXPECT_TRUE(backend->icons().empty());
    // Setters change nothing, getters give their neutral values, and nothing is raised.
    bind<void(ZorvaObject, ZorvaString)>("Title.Set")(item.get(), nullptr);
    bind<void(ZorvaObject, bool)>("Enabled.Set")(item.get(), true);
    EXPECT_FALSE(bind<bool(ZorvaObject)>("Enabled.Get")(item.get()));
    for (const char* frame : {"Left.Get", "Top.Get", "Width.Get", "Height.Get", "Length.Get"})
        EXPECT_EQ(bind<float(ZorvaObject)>(frame)(item.get()), 0.0f) << frame;
    EXPECT_EQ(bind<ZorvaObject(ZorvaObject)>("menu.Get")(item.get()), nullptr);
    // Destroying an object that never had an item does nothing either.
}

TEST_F(StatusItemTest, PlacementByPriorityIsNotOfferedAndRaisesNothing)
{
    Item item;
    EXPECT_FALSE(
        bind<bool(ZorvaObject, float)>("CreateMenuRight(length as single) as boolean")(item.get(), -1));
    EXPECT_FALSE(
        bind<bool(ZorvaObject, float)>("CreateMenuMiddle(length as single) as boolean")(item.get(), -1));
    EXPECT_TRUE(backend->icons().empty());
}

TEST_F(StatusItemTest, TheTrayShowsWhatTheItemIsGiven)
{
    Item item;
    ASSERT_TRUE(createMenu(item.get()));
    RecordingStatusBarIcon* tray = icon();
    ASSERT_NE(tray, nullptr);

    // The picture, with the mask as its alpha.
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QImage mask(16, 16, QImage::Format_Grayscale8);
    mask.fill(Qt::black);
    mask.setPixel(0, 0, qRgb(255, 255, 255));
    const NS::id image = NS::Image::create(picture, mask);
    ZorvaObject imageWrapper = NSBridge::wrap("NSImageQVX", image);
    NS::release(image);
    bind<void(ZorvaObject, ZorvaObject)>("image.Set")(item.get(), imageWrapper);
    EXPECT_EQ(tray->image().pixel(5, 5), qRgba(255, 0, 0, 255));
    EXPECT_EQ(qAlpha(tray->image().pixel(0, 0)), 0);
    // Read back, the wrapper the program holds comes back through the instances dictionary.
    ZorvaObject readBack = bind<ZorvaObject(ZorvaObject)>("image.Get")(item.get());
    EXPECT_EQ(readBack, imageWrapper);
    Sys::release(readBack);
    Sys::release(imageWrapper);

    // Tool tip, enabled state and click mask go to the icon.
    ZorvaString tip = PluginHost::newString(QStringLiteral("Zeit & Geld \u2013 \U0001F600"));
    bind<void(ZorvaObject, ZorvaString)>("ToolTip.Set")(item.get(), tip);
    Sys::release(tip);
    EXPECT_EQ(tray->toolTip(), QStringLiteral("Zeit & Geld \u2013 \U0001F600"));
    ZorvaString tipBack = bind<ZorvaString(ZorvaObject)>("ToolTip.Get")(item.get());
    EXPECT_EQ(PluginHost::text(tipBack), tray->toolTip());
    Sys::release(tipBack);
    bind<void(ZorvaObject, bool)>("Enabled.Set")(item.get(), false);
    EXPECT_FALSE(tray->enabled());
    EXPECT_FALSE(bind<bool(ZorvaObject)>("Enabled.Get")(item.get()));
    bind<void(ZorvaObject, std::int32_t)>("SendActionOn(mode as integer)")(item.get(), 1 << 3);
    EXPECT_EQ(tray->clickMask(), 1u << 3);

    // The frame is the icon's place; a tray that tells none gives 0.
    tray->setGeometry(QRect(700, 2, 22, 20));
    EXPECT_EQ(bind<float(ZorvaObject)>("Left.Get")(item.get()), 700.0f);
    EXPECT_EQ(bind<float(ZorvaObject)>("Width.Get")(item.get()), 22.0f);
    EXPECT_EQ(bind<float(ZorvaObject)>("Height.Get")(item.get()), 20.0f);
    tray->setGeometry(QRect());
    EXPECT_EQ(bind<float(ZorvaObject)>("Left.Get")(item.get()), 0.0f);
}

TEST_F(StatusItemTest, ValuesATrayCannotShowAreStoredAndReadBack)
{
    Item item;
    ZorvaString early = PluginHost::newString(QStringLiteral("early"));
    bind<void(ZorvaObject, ZorvaString)>("Title.Set")(item.get(), early);
    bind<void(ZorvaObject, bool)>("HighlightMode.Set")(item.get(), true);
    ASSERT_TRUE(createMenu(item.get(), -1));
    // Set before the item existed: ignored.
    ZorvaString title = bind<ZorvaString(ZorvaObject)>("Title.Get")(item.get());
    EXPECT_EQ(title, nullptr);
    EXPECT_FALSE(bind<bool(ZorvaObject)>("HighlightMode.Get")(item.get()));
    EXPECT_EQ(bind<float(ZorvaObject)>("Length.Get")(item.get()), -1.0f);

    bind<void(ZorvaObject, ZorvaString)>("Title.Set")(item.get(), early);
    title = bind<ZorvaString(ZorvaObject)>("Title.Get")(item.get());
    EXPECT_EQ(PluginHost::text(title), QStringLiteral("early"));
    Sys::release(title);
    Sys::release(early);
    bind<void(ZorvaObject, float)>("Length.Set")(item.get(), 30);
    EXPECT_EQ(bind<float(ZorvaObject)>("Length.Get")(item.get()), 30.0f);
    bind<void(ZorvaObject, bool)>("HighlightMode.Set")(item.get(), true);
    EXPECT_TRUE(bind<bool(ZorvaObject)>("HighlightMode.Get")(item.get()));

    // Trays have no window or button: nil.
    EXPECT_EQ(bind<ZorvaObject(ZorvaObject)>("window.Get")(item.get()), nullptr);
    EXPECT_EQ(bind<ZorvaObject(ZorvaObject)>("Button.Get")(item.get()), nullptr);
    bind<void(ZorvaObject, double, double, double, double, bool)>(
        "DrawStatusBarBackground(x as double, y as double, width as double, height as double, highlight as "
        "boolean)")(item.get(), 0, 0, 22, 22, true);
}

// The view and the attributed title are kept by the item and read back as the objects they were given; a
// value that is no view, or nil, leaves the view in place, and nil takes the attributed title away.
TEST_F(StatusItemTest, TheViewAndTheAttributedTitleAreKeptAndReadBack)
{
    const auto set = [](const char* property, ZorvaObject target, ZorvaObject value) {
        bind<void(ZorvaObject, ZorvaObject)>(property)(target, value);
    };
    const auto held = [](const char* property, ZorvaObject target) {
        ZorvaObject wrapper = bind<ZorvaObject(ZorvaObject)>(property)(target);
        const NS::id object = wrapper ? NSBridge::wrapped(wrapper) : 0;
        Sys::release(wrapper);
        return object;
    };
    const NS::id view = NS::View::create(QRect(0, 0, 22, 22));
    ZorvaObject viewWrapper = NSBridge::wrap("NSViewQVX", view);
    const NS::id title = NS::AttributedString::create(QStringLiteral("Zeit \u2013 Gr\u00FC\u00DFe"));
    ZorvaObject titleWrapper = NSBridge::wrap("NSAttributedStringQVX", title);

    Item item;
    // Before the item exists: ignored.
    set("view.Set", item.get(), viewWrapper);
    set("attributedTitle.Set", item.get(), titleWrapper);
    ASSERT_TRUE(createMenu(item.get()));
    EXPECT_EQ(held("view.Get", item.get()), NS::id(0));
    EXPECT_EQ(held("attributedTitle.Get", item.get()), NS::id(0));

    set("view.Set", item.get(), viewWrapper);
    set("attributedTitle.Set", item.get(), titleWrapper);
    EXPECT_EQ(held("view.Get", item.get()), view);
    EXPECT_EQ(held("attributedTitle.Get", item.get()), title);
    ZorvaObject titleBack = bind<ZorvaObject(ZorvaObject)>("attributedTitle.Get")(item.get());
    auto* text = NS::Object::as<NS::AttributedString>(NSBridge::wrapped(titleBack));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->string(), QStringLiteral("Zeit \u2013 Gr\u00FC\u00DFe"));
    Sys::release(titleBack);

    // Nil, or an object that is no view (a status item, a wrapper of an attributed string): the view stays.
    Item notAView;
    for (ZorvaObject value : {ZorvaObject(nullptr), notAView.get(), titleWrapper})
        set("view.Set", item.get(), value);
    EXPECT_EQ(held("view.Get", item.get()), view);
    set("attributedTitle.Set", item.get(), nullptr);
    EXPECT_EQ(held("attributedTitle.Get", item.get()), NS::id(0));

    Sys::release(viewWrapper);
    Sys::release(titleWrapper);
    NS::release(view);
    NS::release(title);
}

// Texts cross in every encoding a framework string may carry, at every length, and come back as UTF-8.
TEST_F(StatusItemTest, TextsCrossInEveryEncodingAndLength)
{
    Item item;
    ASSERT_TRUE(createMenu(item.get()));
    const QString mixed = QStringLiteral("Projekt & Co \u05E9\u05DC\u05D5\u05DD \U0001F600 ");
    struct Case {
        const char* name;
        QByteArray bytes;
        std::uint32_t encoding;
        QString expected;
    };
    const QString utf16Text = QStringLiteral("Gr\u00F6\u00DFe \U0001F600");
    const QList<Case> cases = {
        {"empty", {}, kZorvaEncodingUTF8, QString()},
        {"ascii", "abc", kZorvaEncodingASCII, "abc"},
        {"utf8 99 units", QString(99, QChar(0x00E9)).toUtf8(), kZorvaEncodingUTF8,
         QString(99, QChar(0x00E9))},
        {"utf8 100 units", QString(100, QChar(0x20AC)).toUtf8(), kZorvaEncodingUTF8,
         QString(100, QChar(0x20AC))},
        {"utf8 500 characters", mixed.repeated(20).left(500).toUtf8(), kZorvaEncodingUTF8,
         mixed.repeated(20).left(500)},
        {"unknown bytes as MacRoman", QByteArray("caf\x8E"), kZorvaEncodingUnknown,
         QStringLiteral("caf\u00E9")},
        {"latin-1", QByteArray("caf\xE9"), kZorvaEncodingLatin1, QStringLiteral("caf\u00E9")},
        {"utf-16", QByteArray(reinterpret_cast<const char*>(utf16Text.utf16()), utf16Text.size() * 2),
         kZorvaEncodingUTF16, utf16Text},
    };
    for (const Case& c : cases) {
        ZorvaString text = Sys::newString(c.bytes.constData(), std::size_t(c.bytes.size()), c.encoding);
        bind<void(ZorvaObject, ZorvaString)>("Title.Set")(item.get(), text);
        bind<void(ZorvaObject, ZorvaString)>("ToolTip.Set")(item.get(), text);
        Sys::release(text);
        ZorvaString title = bind<ZorvaString(ZorvaObject)>("Title.Get")(item.get());
        EXPECT_EQ(PluginHost::text(title), c.expected) << c.name;
        if (title) {
            EXPECT_EQ(Sys::stringEncoding(title), kZorvaEncodingUTF8) << c.name;
        }
        Sys::release(title);
        EXPECT_EQ(icon()->toolTip(), c.expected) << c.name;
    }
    // No string: no tool tip, and the empty title.
    bind<void(ZorvaObject, ZorvaString)>("ToolTip.Set")(item.get(), nullptr);
    bind<void(ZorvaObject, ZorvaString)>("Title.Set")(item.get(), nullptr);
    EXPECT_EQ(icon()->toolTip(), QString());
    EXPECT_EQ(bind<ZorvaString(ZorvaObject)>("Title.Get")(item.get()), nullptr);
    NS::drainEventLoopPool();
}

TEST_F(StatusItemTest, TheMenuOpensAtALeftClickAndPopsUpOnRequest)
{
    Item item;
    ASSERT_TRUE(createMenu(item.get()));
    RecordingStatusBarIcon* tray = icon();
    QMenu menu;
    menu.addAction(QStringLiteral("Alpha"));
    const NS::id nsMenu = NS::Menu::create(&menu);
    ZorvaObject wrapper = NSBridge::wrap("NSMenuQVX", nsMenu);
    NS::release(nsMenu);
    bind<void(ZorvaObject, ZorvaObject)>("menu.Set")(item.get(), wrapper);
    EXPECT_EQ(tray->menu(), &menu);
    ZorvaObject back = bind<ZorvaObject(ZorvaObject)>("menu.Get")(item.get());
    EXPECT_EQ(back, wrapper);
    Sys::release(back);

    EXPECT_EQ(tray->simulate(StatusBarIcon::Click::Left), StatusBarIcon::Route::OpenMenu);
    bind<void(ZorvaObject, ZorvaObject)>("popUpStatusItemMenu(menu as NSMenuQVX)")(item.get(), wrapper);
    EXPECT_EQ(tray->poppedUp(), (std::vector<QMenu*>{&menu, &menu}));
    // Disabled: the click does nothing.
    bind<void(ZorvaObject, bool)>("Enabled.Set")(item.get(), false);
    EXPECT_EQ(tray->simulate(StatusBarIcon::Click::Left), StatusBarIcon::Route::Ignore);

    // Detached, and the menu gone while the wrapper lives: nothing dangles.
    bind<void(ZorvaObject, ZorvaObject)>("menu.Set")(item.get(), nullptr);
    EXPECT_EQ(tray->menu(), nullptr);
    Sys::release(wrapper);
}

TEST_F(StatusItemTest, AnArgumentOfTheWrongKindIsADesktopErrorThatIsLoggedAndRaised)
{
    Item item;
    ASSERT_TRUE(createMenu(item.get()));
    QMenu menu;
    const NS::id nsMenu = NS::Menu::create(&menu);
    ZorvaObject menuWrapper = NSBridge::wrap("NSMenuQVX", nsMenu);
    NS::release(nsMenu);
    // A menu handed over as the picture.
    try {
        bind<void(ZorvaObject, ZorvaObject)>("image.Set")(item.get(), menuWrapper);
        ADD_FAILURE() << "no exception raised";
    } catch (const NSExceptionQVX& e) {
        EXPECT_TRUE(
            e.message().startsWith(QStringLiteral("NSInvalidArgumentException: -[NSStatusItem setImage:]")))
            << e.message().toStdString();
    }
    EXPECT_TRUE(
        seams.log->contains(QStringLiteral("A NSInvalidArgumentException: -[NSStatusItem setImage:]")))
        << seams.log->lines.join('\n').toStdString();
    EXPECT_TRUE(seams.log->contains(QStringLiteral(", Info: (null)")));
    EXPECT_EQ(bind<ZorvaObject(ZorvaObject)>("image.Get")(item.get()), nullptr);
    Sys::release(menuWrapper);
}

TEST_F(StatusItemTest, ClassesWithoutEventsUseNoSlot)
{
    // Ten plain objects with items, then one that implements the events: it still gets a slot.
    std::vector<std::unique_ptr<Item>> plain;
    for (int i = 0; i < 10; ++i) {
        plain.push_back(std::make_unique<Item>());
        ASSERT_TRUE(createMenu(plain.back()->get()));
    }
    // A plain item's click goes nowhere.
    icon(0)->simulate(StatusBarIcon::Click::Left);
    EXPECT_TRUE(fired.empty());
    Item clicked("ClickedItemQVX");
    ASSERT_TRUE(createMenu(clicked.get()));
    icon(10)->simulate(StatusBarIcon::Click::Left);
    icon(10)->simulate(StatusBarIcon::Click::Double);
    EXPECT_EQ(fired, (std::vector<std::string>{firedText("Action", clicked.get()),
                                               firedText("DoubleAction", clicked.get())}));
}

TEST_F(StatusItemTest, TenSlotsThenNoneAndAFreedSlotIsTakenAgain)
{
    std::vector<std::unique_ptr<Item>> ten;
    for (int i = 0; i < 10; ++i) {
        ten.push_back(std::make_unique<Item>("ClickedItemQVX"));
        ASSERT_TRUE(createMenu(ten.back()->get()));
    }
    Item eleventh("ClickedItemQVX");
    ASSERT_TRUE(createMenu(eleventh.get())) << "the eleventh gets its item";
    RecordingStatusBarIcon* eleventhIcon = icon(10);
    eleventhIcon->simulate(StatusBarIcon::Click::Left);
    EXPECT_TRUE(fired.empty()) << "but no events";

    // A menu still opens on it; the slot owners get theirs.
    icon(3)->simulate(StatusBarIcon::Click::Left);
    EXPECT_EQ(fired, std::vector<std::string>{firedText("Action", ten[3]->get())});

    // One of the ten is destroyed: a later item gets its slot.
    ten[3].reset();
    Item later("ClickedItemQVX");
    ASSERT_TRUE(createMenu(later.get()));
    backend->icons().back()->simulate(StatusBarIcon::Click::Left);
    EXPECT_EQ(fired.back(), firedText("Action", later.get()));
    // Closing (not destroying) frees a slot too.
    closeItem(ten[0]->get());
    Item another("ClickedItemQVX");
    ASSERT_TRUE(createMenu(another.get()));
    backend->icons().back()->simulate(StatusBarIcon::Click::Left);
    EXPECT_EQ(fired.back(), firedText("Action", another.get()));
}

TEST_F(StatusItemTest, ADesktopErrorInAnActionIsLoggedAndTheOtherItemsGoOn)
{
    Item throwing("ThrowingItemQVX");
    Item clicked("ClickedItemQVX");
    ASSERT_TRUE(createMenu(throwing.get()));
    ASSERT_TRUE(createMenu(clicked.get()));
    icon(0)->simulate(StatusBarIcon::Click::Left);
    icon(1)->simulate(StatusBarIcon::Click::Left);
    icon(0)->simulate(StatusBarIcon::Click::Left);
    EXPECT_EQ(fired, (std::vector<std::string>{firedText("Throwing", throwing.get()),
                                               firedText("Action", clicked.get()),
                                               firedText("Throwing", throwing.get())}));
    EXPECT_EQ(seams.log->lines.filter(QStringLiteral("NSGenericException: the click failed")).size(), 2);
}

TEST_F(StatusItemTest, AnActionThatClosesItsOwnItemEndsCleanly)
{
    Item closing("ClosingItemQVX");
    ASSERT_TRUE(createMenu(closing.get()));
    icon()->simulate(StatusBarIcon::Click::Left);
    EXPECT_EQ(fired, std::vector<std::string>{firedText("Closing", closing.get())});
    EXPECT_TRUE(backend->icons().empty());
    // The object is usable afterwards.
    ASSERT_TRUE(createMenu(closing.get()));
    EXPECT_EQ(backend->icons().size(), 1u);
}

TEST_F(StatusItemTest, TheBarTellsItsThicknessAndDirection)
{
    EXPECT_EQ(bind<double()>("MenuThickness as double")(), 22.0);
    EXPECT_FALSE(bind<bool()>("MenuIsVertical as boolean")());
    backend->setVertical(true);
    EXPECT_TRUE(bind<bool()>("MenuIsVertical as boolean")());
    EXPECT_TRUE(bind<bool()>("Available as boolean")());
}

TEST_F(StatusItemTest, AHandleOverwrittenWithAnythingElseIsNoItem)
{
    Item item;
    ASSERT_TRUE(createMenu(item.get()));
    Item other;
    // The program may write Handle; a made-up or foreign id must not be taken for an item.
    for (std::int32_t value : {12345, std::int32_t(Sys::idOf(other.get())), -1}) {
        Item target;
        ASSERT_TRUE(PluginHost::instance().setProperty(target.get(), "Handle", value));
        EXPECT_EQ(bind<float(ZorvaObject)>("Length.Get")(target.get()), 0.0f);
        bind<void(ZorvaObject, bool)>("Enabled.Set")(target.get(), false);
        ASSERT_TRUE(PluginHost::instance().setProperty(target.get(), "Handle", std::int32_t(0)));
    }
    EXPECT_TRUE(icon()->enabled());
}

} // namespace

// The program's status item over the library: the default factory, the picture and the menu handed over.
namespace {

class ProgramStatusItemTest : public StatusItemTest {};

TEST_F(ProgramStatusItemTest, TheDefaultStatusItemDrivesTheLibrary)
{
    StatusItem::setFactory({});
    std::unique_ptr<StatusItem> item = StatusItem::create();
    ASSERT_TRUE(item->CreateMenu(-2));
    ASSERT_EQ(backend->icons().size(), 1u);
    RecordingStatusBarIcon* tray = icon();
    item->setHighlightMode(true);
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(qRgb(0, 0, 255));
    item->setImage(picture);
    EXPECT_EQ(tray->image().size(), QSize(16, 16));
    EXPECT_EQ(tray->image().pixel(8, 8), qRgb(0, 0, 255));

    // The same menu attached after every refresh is one wrapper; detaching leaves none attached.
    QMenu menu;
    item->setMenu(&menu);
    item->setMenu(&menu);
    EXPECT_EQ(tray->menu(), &menu);
    EXPECT_EQ(NSBridge::instanceCount(), 2u) << "the item and one menu wrapper";
    QMenu other;
    item->setMenu(&other);
    EXPECT_EQ(tray->menu(), &other);
    item->setMenu(nullptr);
    EXPECT_EQ(tray->menu(), nullptr);

    // A second creation on the same object reaches the caller as the framework's error; the item stays.
    try {
        item->CreateMenu(-2);
        ADD_FAILURE() << "no exception raised";
    } catch (const UnsupportedOperationException& e) {
        EXPECT_EQ(e.message(), "Constructor called too often. Object is already initialized.");
    }
    EXPECT_EQ(backend->icons().size(), 1u);
    EXPECT_EQ(tray, icon());
    item.reset();
    EXPECT_EQ(NSBridge::instanceCount(), 0u);
}

TEST_F(ProgramStatusItemTest, WithoutATrayTheDefaultStatusItemGivesNone)
{
    backend->setTrayAvailable(false);
    std::unique_ptr<StatusItem> item = StatusItem::create();
    EXPECT_FALSE(item->CreateMenu(-2));
    item->setMenu(nullptr);
    EXPECT_TRUE(backend->icons().empty());
}

} // namespace
