#pragma once
// What the desktop reports about the application in front. On X11: one persistent xcb connection reads
// _NET_ACTIVE_WINDOW, its process (XRes client id, else _NET_WM_PID), WM_CLASS, the window title and /proc.
// Without a front window (no display, a Wayland session, no active window) the sample is not valid.
#include <QString>
#include <memory>

struct FrontProcessInfo {
    bool valid = false;
    QString name;       // the application's name as the desktop shows it
    QString macType;    // "APPL" for an application
    QString macCreator; // "????" when it has none; this program reports "KalT"
    QString bundleId;   // desktop-file id, else WM_CLASS class, else executable name; never empty when valid
    qint64 pid = 0;     // 0 when unknown
};

class FrontProcessSource {
public:
    virtual ~FrontProcessSource() = default;
    // One sample; cheap enough to run every second (no subprocess, no reconnect).
    virtual FrontProcessInfo frontProcess() = 0;
    // The front window's title (_NET_WM_NAME, else WM_NAME): UTF-8 repaired, capped in length; empty when
    // none.
    virtual QString frontWindowTitle() = 0;
    // Whether window titles can be read at all: a display is open and its window manager names the active
    // window (_NET_SUPPORTED lists _NET_ACTIVE_WINDOW). Sources that cannot tell say no.
    virtual bool windowTitlesReadable() { return false; }

    static FrontProcessSource& instance();
    // nullptr restores the X11 source.
    static void install(std::unique_ptr<FrontProcessSource> source);
};
