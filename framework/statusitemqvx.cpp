#include "framework/statusitemqvx.h"
#include "framework/builtins_ns.h"
#include "framework/exceptions.h"
#include "framework/pluginhost.h"
#include "framework/systemlog.h"
#include "platform/sys/nsimage.h"
#include "platform/sys/nsmenu.h"
#include "platform/sys/syshandles.h"
#include <QMenu>
#include <optional>

namespace {
// The library's class and the members the program drives, bound once at start-up.
struct Members {
    const PluginClass* itemClass = nullptr;
    PluginMethod<bool(ZorvaObject, float)> createMenu;
    PluginMethod<void(ZorvaObject, bool)> highlightMode;
    PluginMethod<void(ZorvaObject, ZorvaObject)> image;
    PluginMethod<void(ZorvaObject, ZorvaObject)> menu;
};

Members bindMembers()
{
    PluginHost& host = PluginHost::instance();
    Members m;
    m.itemClass = host.findClass(QStringView(u"NSStatusItemQVX"));
    if (!m.itemClass) {
        SystemLog::write(QStringLiteral("Status item: the plug-in class NSStatusItemQVX is missing; the "
                                        "program runs without a status item"),
                         SystemLog::Level::Error);
        return m;
    }
    m.createMenu = host.Method<bool(ZorvaObject, float)>(
        QStringLiteral("NSStatusItemQVX.CreateMenu(length as single) as boolean"));
    m.highlightMode =
        host.Method<void(ZorvaObject, bool)>(QStringLiteral("NSStatusItemQVX.HighlightMode.Set"));
    m.image = host.Method<void(ZorvaObject, ZorvaObject)>(QStringLiteral("NSStatusItemQVX.image.Set"));
    m.menu = host.Method<void(ZorvaObject, ZorvaObject)>(QStringLiteral("NSStatusItemQVX.menu.Set"));
    return m;
}

// Bound by StatusItemQVX::bind; a process that never ran it (a test) binds when it makes its first item.
std::optional<Members>& boundMembers()
{
    static std::optional<Members> members;
    return members;
}

const Members& members()
{
    std::optional<Members>& bound = boundMembers();
    if (!bound)
        bound = bindMembers();
    return *bound;
}
} // namespace

void StatusItemQVX::bind()
{
    boundMembers() = bindMembers();
}

std::unique_ptr<StatusItem> StatusItemQVX::make()
{
    const Members& m = members();
    ZorvaObject object = m.itemClass ? PluginHost::instance().newInstance(m.itemClass) : nullptr;
    if (!object)
        return nullptr;
    return std::unique_ptr<StatusItem>(new StatusItemQVX(object));
}

void StatusItemQVX::installAsDefault()
{
    StatusItem::setDefaultFactory(&StatusItemQVX::make);
}

StatusItemQVX::StatusItemQVX(ZorvaObject object) : object_(object) {}

StatusItemQVX::~StatusItemQVX()
{
    // The object's destructor takes the item out of the tray.
    Sys::release(object_);
    Sys::release(menuWrapper_);
}

// Runs body, making the plug-in's desktop error into the seam's error.
template <typename F> auto StatusItemQVX::call(F&& body)
{
    try {
        return body();
    } catch (const NSExceptionQVX& e) {
        throw StatusItemError(e.message().toStdString());
    }
}

bool StatusItemQVX::CreateMenu(double length)
{
    const auto& create = members().createMenu;
    if (!create)
        return false;
    // A second creation on this object raises the framework's UnsupportedOperationException, which is the
    // caller's to handle like any other error of the program.
    return call([&] { return create(object_, static_cast<float>(length)); });
}

void StatusItemQVX::setHighlightMode(bool on)
{
    const auto& set = members().highlightMode;
    if (set)
        call([&] { set(object_, on); });
}

void StatusItemQVX::setImage(const QImage& image)
{
    const auto& set = members().image;
    if (!set)
        return;
    const NS::id picture = NS::Image::create(image);
    ZorvaObject wrapper = NSBridge::wrap("NSImageQVX", picture);
    NS::release(picture);
    struct Release {
        ZorvaObject object;
        ~Release() { Sys::release(object); }
    } releaseWrapper{wrapper};
    call([&] { set(object_, wrapper); });
}

void StatusItemQVX::setMenu(QMenu* menu)
{
    const auto& set = members().menu;
    if (!set)
        return;
    // One wrapper per menu: the program attaches the same menu after every refresh.
    if (menu != wrappedMenu_ || (menu && !menuWrapper_)) {
        Sys::release(menuWrapper_);
        menuWrapper_ = nullptr;
        wrappedMenu_ = menu;
        if (menu) {
            const NS::id nsMenu = NS::Menu::create(menu);
            menuWrapper_ = NSBridge::wrap("NSMenuQVX", nsMenu);
            NS::release(nsMenu);
        }
    }
    call([&] { set(object_, menu ? menuWrapper_ : nullptr); });
}
