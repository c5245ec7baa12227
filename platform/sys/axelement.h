#pragma once
// One accessibility element of the X11 backend: the desktop as a whole, an application (a process), or a
// client window. Elements are plain values; what they name is read from the server when asked.
#include <QtGlobal>
#include <xcb/xcb.h>

struct AXElement {
    enum class Kind { SystemWide, Application, Window };
    Kind kind = Kind::SystemWide;
    // The process; 0 for an application whose window names no process.
    qint64 pid = 0;
    // A window element's window; for an application without a known process, the window that stands for it.
    xcb_window_t window = XCB_WINDOW_NONE;

    static AXElement systemWide() { return {}; }
    static AXElement application(qint64 pid, xcb_window_t window = XCB_WINDOW_NONE)
    {
        return {Kind::Application, pid, pid > 0 ? xcb_window_t(XCB_WINDOW_NONE) : window};
    }
    static AXElement windowOf(qint64 pid, xcb_window_t window) { return {Kind::Window, pid, window}; }
    bool operator==(const AXElement&) const = default;
};
