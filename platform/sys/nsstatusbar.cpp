/*
 * Hands out status items over icons made by the current backend and keeps one reference to each in
 * items_ until removeStatusItem drops it. Removal takes the icon out of the tray first and gives
 * up the reference last. Thickness, direction and tray listeners go straight to the backend, which
 * is looked up again on each call.
 */
#include "platform/sys/nsstatusbar.h"
#include "platform/sys/nsexception.h"
#include "platform/sys/nsstatusitem.h"
#include "platform/sys/statusbarbackend.h"
#include <algorithm>

namespace NS {

const Class& StatusBar::statusBarClass()
{
    static const Class cls("NSStatusBar", &Object::nsObjectClass(),
                           {"statusItemWithLength:", "removeStatusItem:", "thickness", "isVertical"},
                           {"systemStatusBar"});
    return cls;
}

StatusBar::StatusBar() : Object(statusBarClass()) {}

StatusBar& StatusBar::systemStatusBar()
{
    static StatusBar* bar = new StatusBar;
    return *bar;
}

id StatusBar::statusItemWithLength(float length)
{
    std::unique_ptr<StatusBarIcon> icon = StatusBarBackend::current().createIcon();
    if (!icon)
        return 0;
    const id item = StatusItem::create(std::move(icon), length);
    // The list takes over the one reference create made. The retain below adds a second for the
    // pool to drop, so the count goes 1, 2 and back to 1 when the pool drains.
    items_.push_back(item);
    // The caller gets it without a reference of its own; the bar's is the one made here.
    return autorelease(retain(item));
}

void StatusBar::removeStatusItem(id item)
{
    if (item && !isKindOfClass(item, "NSStatusItem"))
        throw Exception(kInvalidArgumentException,
                        QStringLiteral("-[NSStatusBar removeStatusItem:]: %1 is not an NSStatusItem")
                            .arg(description(item)));
    const auto it = std::find(items_.begin(), items_.end(), item);
    if (it == items_.end())
        return;
    // The entry goes before the release, so removing the same item again finds nothing and cannot
    // drop a second reference.
    items_.erase(it);
    // A caller may still hold the item, so the icon has to leave here and cannot wait for the
    // item's destructor.
    if (auto* statusItem = Object::as<StatusItem>(item))
        statusItem->removeIcon();
    release(item);
}

float StatusBar::thickness() const
{
    return static_cast<float>(StatusBarBackend::current().menuThickness());
}

bool StatusBar::isVertical() const
{
    return StatusBarBackend::current().menuIsVertical();
}

int StatusBar::addTrayListener(std::function<void()> listener)
{
    return StatusBarBackend::current().addTrayListener(std::move(listener));
}

void StatusBar::removeTrayListener(int listener)
{
    StatusBarBackend::current().removeTrayListener(listener);
}

} // namespace NS
