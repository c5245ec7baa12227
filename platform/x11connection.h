#pragma once
// The program's own connection to the X server for sampling the desktop (Qt's connection stays Qt's). It is
// opened on first use and kept for the whole run; it is opened again only after it broke, and then not more
// often than a growing back-off allows, so a missing display costs nothing per sample.
#include <QByteArray>
#include <QSet>
#include <QString>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <xcb/xcb.h>

class X11Connection {
public:
    enum Atom {
        NetActiveWindow,
        NetWmPid,
        NetWmName,
        Utf8String,
        GtkApplicationId,
        KdeNetWmDesktopFile,
        NetSupported,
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
    xcb_atom_t atom(Atom which) const { return atoms_[which]; }
    bool hasResourceExtension() const { return hasRes_; }
    bool hasScreenSaverExtension() const { return hasScreenSaver_; }
    // Grows with every successful (re)connect: window ids and caches of an older connection are void.
    quint64 generation() const { return generation_; }

    // Events arrive only for what a user of the connection asked for. Event masks belong to the connection,
    // so one user (the front-process source) watches windows and gets every event; owner names it, and
    // clearing with another owner leaves the handler alone.
    void setEventHandler(const void* owner, std::function<void(const xcb_generic_event_t*)> handler);
    void clearEventHandler(const void* owner);
    // Hands every event that has arrived so far to the handler (one read without waiting).
    void dispatchEvents();

    // Writes a line to the system log the first time a problem of that kind is seen on this connection.
    void logOnce(const QString& kind, const QString& text);

    // The connection of the whole run, shared by the front-process and idle-time sources.
    static std::shared_ptr<X11Connection> shared();

private:
    bool connect();
    void drop();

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
    const void* eventOwner_ = nullptr;
    std::function<void(const xcb_generic_event_t*)> eventHandler_;
};
