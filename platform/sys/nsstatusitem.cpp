/*
 * Ties a set of stored values to one tray icon: object setters check and retain the value, then
 * pass on what the icon can show. Clicks come back through the handlers set in the constructor,
 * and send forwards them to the target. After removeIcon, icon_ is null, so setters only change
 * stored values and frame is empty. sending_ and leaving_ keep an icon from being destroyed inside
 * its own click handler.
 */
#include "platform/sys/nsstatusitem.h"
#include "platform/sys/nsexception.h"
#include "platform/sys/nsimage.h"
#include "platform/sys/nsmenu.h"

namespace NS {

const Class& StatusItem::statusItemClass()
{
    // No window or button: a tray icon has neither.
    static const Class cls("NSStatusItem", &Object::nsObjectClass(),
                           {"length",
                            "setLength:",
                            "title",
                            "setTitle:",
                            "attributedTitle",
                            "setAttributedTitle:",
                            "image",
                            "setImage:",
                            "alternateImage",
                            "setAlternateImage:",
                            "menu",
                            "setMenu:",
                            "view",
                            "setView:",
                            "toolTip",
                            "setToolTip:",
                            "isEnabled",
                            "setEnabled:",
                            "highlightMode",
                            "setHighlightMode:",
                            "target",
                            "setTarget:",
                            "action",
                            "setAction:",
                            "doubleAction",
                            "setDoubleAction:",
                            "sendActionOn:",
                            "popUpStatusItemMenu:",
                            "drawStatusBarBackgroundInRect:withHighlight:",
                            "statusBar"});
    return cls;
}

StatusItem::StatusItem(std::unique_ptr<StatusBarIcon> icon, float length)
    : Object(statusItemClass()), icon_(std::move(icon)), length_(length)
{
    if (!icon_)
        return;
    icon_->setIcon(QImage());
    // The handlers read action_ and doubleAction_ at click time, so a later setAction needs no new
    // registration. They capture this, so the icon must not outlive the item.
    icon_->setClickHandlers([this] { send(action_); }, [this] { send(doubleAction_); });
}

StatusItem::~StatusItem()
{
    // The icons go before the fields: an attached icon was given a raw menu pointer that has to
    // stay valid until it is gone. target_ is not released because it was never retained.
    icon_.reset();
    leaving_.reset();
    for (id* field : {&title_, &attributedTitle_, &image_, &alternateImage_, &menu_, &toolTip_, &view_})
        release(*field);
}

id StatusItem::create(std::unique_ptr<StatusBarIcon> icon, float length)
{
    return (new StatusItem(std::move(icon), length))->self();
}

void StatusItem::send(const std::string& selector)
{
    if (selector.empty() || !target_)
        return;
    // The target may close the item while it runs: the item stays alive, and its icon until the click is
    // over.
    const id keep = retain(self());
    ++sending_;
    try {
        perform(target_, selector);
    } catch (...) {
        --sending_;
        leaving_.reset();
        release(keep);
        throw;
    }
    --sending_;
    // An action may run an event loop that delivers another click. The inner send then takes
    // sending_ from 2 to 1 and leaves the parked icon to the outer one.
    if (!sending_)
        leaving_.reset();
    // This comes last because it may drop the final reference and destroy the item; no member may
    // be touched after it.
    release(keep);
}

// The class check precedes every change, so a throw leaves the field as it was. Nil passes the
// check and clears the field.
void StatusItem::store(id& field, id value, const char* expectedClass, const char* selector)
{
    if (value && !isKindOfClass(value, expectedClass))
        throw Exception(kInvalidArgumentException,
                        QStringLiteral("-[NSStatusItem %1]: %2 is not an %3")
                            .arg(QLatin1String(selector), description(value), QLatin1String(expectedClass)));
    // Retaining first matters when the field already holds this value: the count goes 1, 2, 1,
    // while the other order would reach 0 and end the object.
    retain(value);
    release(field);
    field = value;
}

void StatusItem::setTitle(id string)
{
    store(title_, string, "NSString", "setTitle:");
}

void StatusItem::setAttributedTitle(id string)
{
    store(attributedTitle_, string, "NSAttributedString", "setAttributedTitle:");
}

void StatusItem::setImage(id image)
{
    store(image_, image, "NSImage", "setImage:");
    if (icon_) {
        const Image* picture = Object::as<Image>(image_);
        icon_->setIcon(picture ? picture->image() : QImage());
    }
}

void StatusItem::setAlternateImage(id image)
{
    store(alternateImage_, image, "NSImage", "setAlternateImage:");
}

void StatusItem::setMenu(id menu)
{
    store(menu_, menu, "NSMenu", "setMenu:");
    applyMenu();
}

void StatusItem::setView(id view)
{
    store(view_, view, "NSView", "setView:");
}

void StatusItem::applyMenu()
{
    if (!icon_)
        return;
    const Menu* menu = Object::as<Menu>(menu_);
    // A nil menu_ gives nullptr, which detaches the icon's menu and lets clicks reach the handlers
    // again.
    icon_->setMenu(menu ? menu->menu() : nullptr);
}

void StatusItem::setToolTip(id string)
{
    store(toolTip_, string, "NSString", "setToolTip:");
    if (icon_)
        icon_->setToolTip(stringText(toolTip_));
}

void StatusItem::setEnabled(bool enabled)
{
    enabled_ = enabled;
    if (icon_)
        icon_->setEnabled(enabled);
}

void StatusItem::sendActionOn(unsigned mask)
{
    // Only the icon keeps the mask; the item has no copy to read back.
    if (icon_)
        icon_->setClickMask(mask);
}

void StatusItem::popUpStatusItemMenu(id menu)
{
    if (menu && !isKindOfClass(menu, "NSMenu"))
        throw Exception(kInvalidArgumentException,
                        QStringLiteral("-[NSStatusItem popUpStatusItemMenu:]: %1 is not an NSMenu")
                            .arg(description(menu)));
    const Menu* m = Object::as<Menu>(menu);
    // The menu is opened once and not stored, so menu_ and the way clicks are handled stay as they
    // were.
    if (icon_ && m && m->menu())
        icon_->popUpMenu(m->menu());
}

QRect StatusItem::frame() const
{
    return icon_ ? icon_->geometry() : QRect();
}

void StatusItem::removeIcon()
{
    // Inside a click the icon's handler is still on the stack, so the icon is disabled, loses its
    // menu and is parked in leaving_ until send has finished. Either way icon_ ends up null.
    if (sending_ && icon_) {
        icon_->setEnabled(false);
        icon_->setMenu(nullptr);
        leaving_ = std::move(icon_);
        return;
    }
    icon_.reset();
}

} // namespace NS
