#include "framework/statusitemqvx.h"
#include "framework/builtins_ns.h"
#include "framework/exceptions.h"
#include "framework/pluginhost.h"
#include "framework/systemlog.h"
#include "platform/sys/nsimage.h"
#include "platform/sys/nsmenu.h"
#include "platform/sys/syshandles.h"
#include <QMenu>

namespace {
const QString kCreateMenu = QStringLiteral("NSStatusItemQVX.CreateMenu(length as single) as boolean");
const QString kHighlightMode = QStringLiteral("NSStatusItemQVX.HighlightMode.Set");
const QString kImage = QStringLiteral("NSStatusItemQVX.image.Set");
const QString kMenu = QStringLiteral("NSStatusItemQVX.menu.Set");
} // namespace

std::unique_ptr<StatusItem> StatusItemQVX::make()
{
    ZorvaObject object = PluginHost::instance().newInstance(u"NSStatusItemQVX");
    if (!object) {
        static bool said = false;
        if (!said) {
            said = true;
            SystemLog::write(QStringLiteral("Status item: the plug-in class NSStatusItemQVX is missing; the "
                                            "program runs without a status item"),
                             SystemLog::Level::Error);
        }
        return nullptr;
    }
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
    const auto create = PluginHost::instance().Method<bool(ZorvaObject, float)>(kCreateMenu);
    if (!create)
        return false;
    return call([&] {
        try {
            return create(object_, static_cast<float>(length));
        } catch (const UnsupportedOperationException& e) {
            // This object holds an item already.
            SystemLog::write(QStringLiteral("Status item: %1").arg(e.message()), SystemLog::Level::Warning);
            return false;
        }
    });
}

void StatusItemQVX::setHighlightMode(bool on)
{
    const auto set = PluginHost::instance().Method<void(ZorvaObject, bool)>(kHighlightMode);
    if (set)
        call([&] { set(object_, on); });
}

void StatusItemQVX::setImage(const QImage& image)
{
    const auto set = PluginHost::instance().Method<void(ZorvaObject, ZorvaObject)>(kImage);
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
    const auto set = PluginHost::instance().Method<void(ZorvaObject, ZorvaObject)>(kMenu);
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
