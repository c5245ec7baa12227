#pragma once
// The other system's status bar: the desktop's tray as the installed status-bar backend sees it. It makes
// items while a tray is there (nil otherwise), keeps each until it is removed, and tells the bar's thickness
// and direction. It has no private placement message, so placement by priority is not offered.
#include "platform/sys/nsobject.h"
#include <functional>
#include <vector>

namespace NS {

class StatusBar : public Object {
public:
    // The one status bar of the process; it is never released.
    static StatusBar& systemStatusBar();

    // A new item, autoreleased and kept by the bar until removed; nil while the desktop has no tray.
    id statusItemWithLength(float length);
    // Takes the item out of the tray and gives up the bar's reference; an item the bar does not hold is
    // left alone.
    void removeStatusItem(id item);
    float thickness() const;
    bool isVertical() const;

    // Runs listener each time a tray appears on the desktop.
    int addTrayListener(std::function<void()> listener);
    void removeTrayListener(int listener);

    static const Class& statusBarClass();

private:
    StatusBar();
    std::vector<id> items_;
};

} // namespace NS
