#pragma once
// The program's own connection to the X server for sampling the desktop (Qt's connection stays Qt's). It is
// opened on first use and kept for the whole run; it is opened again only after it broke, and then not more
// often than a growing back-off allows, so a missing display costs nothing per sample.
//
// Everything that reads the desktop shares this one connection: the front-window cache, the idle time, the
// running applications and the accessibility backend. It is used on the GUI thread only.
#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>
#include <xcb/xcb.h>

class QSocketNotifier;

class X11Connection {
public:
    enum Atom {
        NetActiveWindow,
        NetWmPid,
        NetWmName,
        Utf8String,
        CompoundText,
        GtkApplicationId,
        KdeNetWmDesktopFile,
        NetSupported,
        NetClientList,
        NetClientListStacking,
        NetWmWindowType,
        NetWmWindowTypeNormal,
        NetWmWindowTypeDialog,
        NetWmWindowTypeUtility,
        NetWmWindowTypeToolbar,
        NetWmWindowTypeMenu,
        NetWmWindowTypeSplash,
        NetWmWindowTypeNotification,
        NetWmState,
        NetWmStateHidden,
        NetMoveResizeWindow,
        WmChangeState,
        AtomCount
    };

    // An empty display name means $DISPLAY.
    explicit X11Connection(QByteArray displayName = {});
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    // The live connection, or nullptr when there is none (yet).
    xcb_connection_t* get();
    // Tells the connection that a request failed; when the failure means the connection broke, it is
    // dropped and reopened later.
    void checkBroken();

    xcb_window_t root() const { return root_; }
    // The display as named at construction; empty for $DISPLAY.
    const QByteArray& displayName() const { return displayName_; }
    xcb_atom_t atom(Atom which) const { return atoms_[which]; }
    bool hasResourceExtension() const { return hasRes_; }
    bool hasScreenSaverExtension() const { return hasScreenSaver_; }
    // Grows with every successful (re)connect: window ids and caches of an older connection are void.
    quint64 generation() const { return generation_; }

    // Every user of the connection that wants events registers a handler under its own address; each
    // handler sees every event, and clearing names the owner so no user removes another's handler.
    void setEventHandler(const void* owner, std::function<void(const xcb_generic_event_t*)> handler);
    void clearEventHandler(const void* owner);
    // Hands every event that has arrived so far to the handlers (one read without waiting).
    void dispatchEvents();

    // Event masks belong to a window, not to a user of the connection: the mask sent to the server is the
    // union of what every owner asked for, so one user stopping its watch leaves the others' in place.
    // XCB_EVENT_MASK_NO_EVENT as mask takes the owner's watch away.
    void watchWindow(const void* owner, xcb_window_t window, uint32_t mask);
    void unwatchAll(const void* owner);

    // Events are handed out as soon as they arrive while at least one user asks for it (from the event loop
    // of the calling thread, which must be the GUI thread); otherwise only when a user reads.
    void requestLiveEvents(const void* owner, bool live);
    // After requests that waited for replies, events may sit in the client library without the socket
    // showing anything: they are handed out from the event loop shortly.
    void scheduleDispatch();

    // Writes a line to the system log the first time a problem of that kind is seen on this connection.
    void logOnce(const QString& kind, const QString& text);
    // Where log lines go: the program puts its system log here; until then they go to syslog(3).
    static void setLogWriter(std::function<void(const QString&)> writer);
    static void log(const QString& text);

    // The connection of the whole run, shared by every desktop source.
    static std::shared_ptr<X11Connection> shared();

private:
    bool connect();
    void drop();
    void updateNotifier();
    void sendMask(xcb_window_t window);

    QByteArray displayName_;
    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    std::array<xcb_atom_t, AtomCount> atoms_{};
    bool hasRes_ = false;
    bool hasScreenSaver_ = false;
    quint64 generation_ = 0;
    std::chrono::steady_clock::time_point nextAttempt_{};
    std::chrono::seconds backoff_{0};
    QSet<QString> logged_;
    std::vector<std::pair<const void*, std::function<void(const xcb_generic_event_t*)>>> handlers_;
    QHash<xcb_window_t, QHash<const void*, uint32_t>> masks_;
    QSet<const void*> liveOwners_;
    std::unique_ptr<QSocketNotifier> notifier_;
    bool dispatching_ = false;
    bool dispatchScheduled_ = false;
};
