#pragma once
// The front window of the X11 desktop and its application: _NET_ACTIVE_WINDOW of the root window, the
// window's process (XRes client id, else _NET_WM_PID), WM_CLASS and the desktop-file hints, /proc for the
// executable, and the title. One cache per connection, shared by the sampler and the accessibility backend,
// so the title and the application always belong to the same window. The cache listens for changes of the
// root's active window and of the front window's properties and reads again only after one (or, for
// samples, after a minute as a safety net), so an unchanged desktop costs one read without waiting and no
// round trip to the server.
#include "platform/sys/x11connection.h"
#include "platform/sys/x11properties.h"
#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

// What names a window's application.
struct X11WindowFacts {
    xcb_window_t window = XCB_WINDOW_NONE;
    qint64 pid = 0;
    QByteArray wmClass; // instance NUL class NUL
    QByteArray gtkApplicationId;
    QByteArray kdeDesktopFile;
    bool operator==(const X11WindowFacts&) const = default;
};

// A window's application as the desktop names it.
struct X11Application {
    bool valid = false; // false: no front window, or it names no application
    QString name;
    QString bundleId; // never empty when valid
    qint64 pid = 0;   // 0 when unknown
    xcb_window_t window = XCB_WINDOW_NONE;
};

class X11FrontWindow {
public:
    static constexpr qsizetype titleLimit = X11Properties::titleLimit;
    // Samples after which everything is read again even without an event.
    static constexpr int fullReadInterval = 60;

    // The rule that names an application from its window; the program installs its own. Without one the
    // WM_CLASS class names it, else the executable's name.
    struct Naming {
        QString name;
        QString bundleId;
    };
    using Namer = std::function<Naming(const QString& wmClassInstance, const QString& wmClass,
                                       const QString& gtkApplicationId, const QString& kdeDesktopFile,
                                       const QString& exePath)>;
    static void setNamer(Namer namer);

    // The one cache of that connection (made on first use, kept while someone holds it).
    static std::shared_ptr<X11FrontWindow> of(const std::shared_ptr<X11Connection>& connection);

    explicit X11FrontWindow(std::shared_ptr<X11Connection> connection);
    ~X11FrontWindow();
    X11FrontWindow(const X11FrontWindow&) = delete;
    X11FrontWindow& operator=(const X11FrontWindow&) = delete;

    // One sample of the sampler: counts toward the safety-net full read.
    X11Application sample();
    // The front window's application as last read, brought up to date by the events so far.
    X11Application current();
    // The front window's title: empty when there is no front window.
    QString title();
    // Whether window titles can be read at all: a display is open and its window manager names the active
    // window (_NET_SUPPORTED lists _NET_ACTIVE_WINDOW). fresh asks the server; otherwise the answer is
    // kept until _NET_SUPPORTED changes.
    bool titlesReadable(bool fresh);
    // The same without taking events in first (after the first answer): for the checks that come with every
    // question of the accessibility layer, whose own reads take the events in.
    bool titlesReadableAsLastSeen();
    // The title of that window when it is the front window (false otherwise), with one look at the events.
    bool frontTitle(xcb_window_t window, QString* title);

    X11Connection& connection() { return *connection_; }
    const std::shared_ptr<X11Connection>& sharedConnection() const { return connection_; }

    // What names the window's application; false when the window (or the connection) gave no answer.
    static bool readFacts(X11Connection& connection, xcb_window_t window, X11WindowFacts* facts);
    // The application those facts name (invalid when they name none).
    static X11Application identify(const X11WindowFacts& facts);

private:
    // The live connection with the root window watched and the events so far taken in; nullptr when none.
    xcb_connection_t* prepare();
    void handleEvent(const xcb_generic_event_t* event);
    void refresh(xcb_connection_t* c);
    void watch(xcb_window_t window);
    xcb_window_t activeWindow(xcb_connection_t* c, bool* failed);
    void noFrontWindow(const QString& kind, const QString& text);
    bool readSupported(xcb_connection_t* c);
    QString cachedTitle();

    std::shared_ptr<X11Connection> connection_;
    quint64 generation_ = 0; // of the connection whose root is watched
    xcb_window_t watched_ = XCB_WINDOW_NONE;
    bool stale_ = true;
    bool titleStale_ = true;
    bool supportedStale_ = true;
    bool supported_ = false;
    int samplesSinceRead_ = 0;
    bool haveFacts_ = false;
    X11WindowFacts lastFacts_;
    X11Application factsApp_; // what lastFacts_ name
    X11Application lastApp_;  // the current sample
    QString lastTitle_;
};
