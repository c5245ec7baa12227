#pragma once
// One icon in the desktop's tray, as the status-bar stand-in drives it. A left click opens the attached menu
// at the icon, as do the context click and the tray host's own menu; without a menu, clicks go to the click
// callbacks as far as the click mask lets them. A disabled icon ignores every click.
#include <QImage>
#include <QRect>
#include <QString>
#include <functional>

class QMenu;

class StatusBarIcon {
public:
    // The bits of a mouse-event mask that choose which clicks reach the callbacks. The tray reports a click
    // as a whole, so either bit of a button lets its clicks through.
    enum ClickMask : unsigned {
        LeftMouseDown = 1u << 1,
        LeftMouseUp = 1u << 2,
        RightMouseDown = 1u << 3,
        RightMouseUp = 1u << 4,
        OtherMouseDown = 1u << 25,
        OtherMouseUp = 1u << 26,
    };
    static constexpr unsigned kDefaultClickMask = LeftMouseUp;

    // What the tray reports, and what comes of it.
    enum class Click { Left, Double, Context, Other };
    enum class Route {
        Ignore,
        OpenMenu,     // the icon opens its menu at itself
        TrayMenu,     // the tray (or Qt for it) opens the menu on its own
        Action,       // the click callback
        DoubleAction, // the double-click callback
    };
    static Route route(Click click, bool enabled, bool hasMenu, unsigned mask);

    virtual ~StatusBarIcon() = default;

    // A null image gives a plain stand-in picture, so the icon can still be found and clicked.
    virtual void setIcon(const QImage& image) = 0;
    // The menu clicks open; nullptr detaches it. The caller keeps the menu alive while it is attached.
    virtual void setMenu(QMenu* menu) = 0;
    virtual void setToolTip(const QString& text) = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual void setClickMask(unsigned mask) = 0;
    // Called for a click and a double click while no menu is attached; empty functions drop those clicks.
    virtual void setClickHandlers(std::function<void()> click, std::function<void()> doubleClick) = 0;
    // Opens the given menu at the icon (at the mouse where the tray does not tell where the icon is).
    virtual void popUpMenu(QMenu* menu) = 0;
    // The icon's place on the screen; empty where the tray does not tell it.
    virtual QRect geometry() const = 0;
};
