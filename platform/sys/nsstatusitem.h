#pragma once
// The other system's status item over one tray icon. What a tray can show (icon, menu, tool tip, enabled
// state) goes to the icon; what no tray has (length, highlight mode, titles, the alternate image, a view of
// its own) is stored and read back. A click or double click while no menu is attached sends the action to the
// target, as the click mask allows. Arguments of the wrong class raise NSInvalidArgumentException.
#include "platform/sys/nsobject.h"
#include "platform/sys/statusbaricon.h"
#include <QRect>
#include <QRectF>
#include <memory>

namespace NS {

class StatusItem : public Object {
public:
    // A new item (one reference) that owns the icon.
    static id create(std::unique_ptr<StatusBarIcon> icon, float length);
    ~StatusItem() override;

    float length() const { return length_; }
    void setLength(float length) { length_ = length; }
    id title() const { return title_; }
    void setTitle(id string);
    id attributedTitle() const { return attributedTitle_; }
    void setAttributedTitle(id string);
    id image() const { return image_; }
    void setImage(id image);
    id alternateImage() const { return alternateImage_; }
    void setAlternateImage(id image);
    id menu() const { return menu_; }
    void setMenu(id menu);
    id view() const { return view_; }
    void setView(id view);
    id toolTip() const { return toolTip_; }
    void setToolTip(id string);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool highlightMode() const { return highlightMode_; }
    void setHighlightMode(bool on) { highlightMode_ = on; }
    // The target is not retained, as on the other system.
    id target() const { return target_; }
    void setTarget(id target) { target_ = target; }
    const std::string& action() const { return action_; }
    void setAction(const std::string& selector) { action_ = selector; }
    const std::string& doubleAction() const { return doubleAction_; }
    void setDoubleAction(const std::string& selector) { doubleAction_ = selector; }
    void sendActionOn(unsigned mask);
    void popUpStatusItemMenu(id menu);
    // The tray paints its own background.
    void drawStatusBarBackground(const QRectF&, bool) {}
    // The icon's place on the screen; empty where the tray does not tell it or the item was removed.
    QRect frame() const;

    // The status bar takes the icon away; the item keeps its values.
    void removeIcon();
    bool hasIcon() const { return icon_ != nullptr; }

    static const Class& statusItemClass();

private:
    StatusItem(std::unique_ptr<StatusBarIcon> icon, float length);
    void send(const std::string& selector);
    void store(id& field, id value, const char* expectedClass, const char* selector);
    void applyMenu();

    std::unique_ptr<StatusBarIcon> icon_;
    // An icon taken away while its own click runs goes once the click is over.
    std::unique_ptr<StatusBarIcon> leaving_;
    int sending_ = 0;
    float length_ = 0;
    id title_ = 0;
    id attributedTitle_ = 0;
    id image_ = 0;
    id alternateImage_ = 0;
    id menu_ = 0;
    id toolTip_ = 0;
    id view_ = 0;
    bool enabled_ = true;
    bool highlightMode_ = false;
    id target_ = 0;
    std::string action_;
    std::string doubleAction_;
};

} // namespace NS
