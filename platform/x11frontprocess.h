#pragma once
// The front application on X11: _NET_ACTIVE_WINDOW of the root window, the window's process (XRes client id,
// else _NET_WM_PID), WM_CLASS and the desktop-file hints, and /proc for the executable. The source listens
// for changes of the root's active window and of the front window's properties and reads again only after
// one (or after a minute as a safety net), so a sample of an unchanged desktop costs one read without
// waiting and no round trip to the server. Event masks belong to a connection: one source per connection.
#include "platform/frontprocess.h"
#include "platform/x11connection.h"
#include <QByteArray>

class X11FrontProcessSource : public FrontProcessSource {
public:
    // Longest title passed on, in characters.
    static constexpr qsizetype titleLimit = 1000;
    // Samples after which everything is read again even without an event.
    static constexpr int fullReadInterval = 60;

    explicit X11FrontProcessSource(std::shared_ptr<X11Connection> connection = X11Connection::shared());
    ~X11FrontProcessSource() override;

    FrontProcessInfo frontProcess() override;
    QString frontWindowTitle() override;
    bool windowTitlesReadable() override;

    // A title property's bytes as text: UTF-8 (repaired) or Latin-1, control characters as blanks, capped.
    // truncated says that the bytes were cut off, so a character split at the end is dropped.
    static QString cleanTitle(QByteArray bytes, bool utf8, bool truncated);

private:
    struct WindowFacts {
        xcb_window_t window = XCB_WINDOW_NONE;
        qint64 pid = 0;
        QByteArray wmClass; // instance NUL class NUL
        QByteArray gtkApplicationId;
        QByteArray kdeDesktopFile;
        bool operator==(const WindowFacts&) const = default;
    };

    // The live connection with the root window watched and the events so far taken in; nullptr when none.
    xcb_connection_t* prepare();
    void handleEvent(const xcb_generic_event_t* event);
    // Reads the front window and what names its application.
    void refresh(xcb_connection_t* c);
    // Moves the watch for property changes and destruction to the window (XCB_WINDOW_NONE: none).
    void watch(xcb_connection_t* c, xcb_window_t window);
    // The active window, or XCB_WINDOW_NONE (the reason is logged once); *failed when the server gave no
    // answer.
    xcb_window_t activeWindow(xcb_connection_t* c, bool* failed);
    void noFrontWindow(const QString& kind, const QString& text);

    std::shared_ptr<X11Connection> connection_;
    quint64 generation_ = 0; // of the connection whose root is watched
    xcb_window_t watched_ = XCB_WINDOW_NONE;
    bool stale_ = true;
    bool titleStale_ = true;
    int samplesSinceRead_ = 0;
    bool haveFacts_ = false;
    WindowFacts lastFacts_;
    FrontProcessInfo factsInfo_; // what lastFacts_ name
    FrontProcessInfo lastInfo_;  // the current sample
    QString lastTitle_;
};
