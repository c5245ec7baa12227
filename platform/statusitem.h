#pragma once
// The menu-bar status item: an icon in the desktop's tray whose click opens a menu. One object holds at
// most one item; destroying the object removes its item. Where the desktop gives no item, CreateMenu says so
// and the program runs without one. Tests replace the factory.
#include <QImage>
#include <functional>
#include <memory>
#include <stdexcept>

class QMenu;

// A failure reported by the desktop while an item is made or changed; it carries the desktop's message.
class StatusItemError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

class StatusItem {
public:
    virtual ~StatusItem() = default;
    // Asks for an item of the given length (-2: square). False when the desktop gives none. On an object that
    // holds one already it raises the framework's UnsupportedOperationException ("Constructor called too
    // often. Object is already initialized.") and leaves the item as it is.
    virtual bool CreateMenu(double length) = 0;
    // Whether the item is highlighted while clicked.
    virtual void setHighlightMode(bool on) = 0;
    virtual void setImage(const QImage& image) = 0;
    // The menu that a click opens; nullptr detaches it. The caller keeps the menu alive while attached.
    virtual void setMenu(QMenu* menu) = 0;

    using Factory = std::function<std::unique_ptr<StatusItem>()>;
    // A new object that holds no item yet; nullptr where the program has no status item at all (its library
    // is missing), so that no tray can ever give one.
    static std::unique_ptr<StatusItem> create();
    // An empty factory restores the default.
    static void setFactory(Factory factory);
    // The default: the framework's tray bridge installs it when it starts; until then, and where it gives
    // nullptr, the desktop gives no item.
    static void setDefaultFactory(Factory factory);

    // Runs listener each time a tray appears on the desktop (a panel started after the program); the id
    // removes it again.
    static int whenTrayAppears(std::function<void()> listener);
    static void stopWatchingTray(int id);
};
