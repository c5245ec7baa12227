/*
 * Decides what a click on a tray icon does from its kind and the icon's state alone. The checks
 * run in order: a disabled icon ignores everything, an attached menu comes before the callbacks,
 * and the mask counts only without a menu.
 */
#include "platform/sys/statusbaricon.h"

StatusBarIcon::Route StatusBarIcon::route(Click click, bool enabled, bool hasMenu, unsigned mask)
{
    if (!enabled)
        return Route::Ignore;
    if (hasMenu) {
        switch (click) {
        case Click::Left:
            return Route::OpenMenu;
        case Click::Context:
            return Route::TrayMenu;
        default:
            // The first click of a double click has opened the menu already.
            return Route::Ignore;
        }
    }
    unsigned bits = 0;
    switch (click) {
    case Click::Left:
    case Click::Double:
        bits = LeftMouseDown | LeftMouseUp;
        break;
    case Click::Context:
        bits = RightMouseDown | RightMouseUp;
        break;
    case Click::Other:
        bits = OtherMouseDown | OtherMouseUp;
        break;
    }
    // One shared bit is enough. With the default mask 4, a left click (bits 2 | 4 = 6) passes,
    // while a context click (8 | 16 = 24) is ignored.
    if (!(mask & bits))
        return Route::Ignore;
    return click == Click::Double ? Route::DoubleAction : Route::Action;
}
