#include "platform/x11connection.h"
#include "platform/systemlog.h"
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <xcb/res.h>
#include <xcb/screensaver.h>

namespace {
constexpr std::chrono::seconds maxBackoff{60};

constexpr std::array<const char*, X11Connection::AtomCount> atomNames = {
    "_NET_ACTIVE_WINDOW", "_NET_WM_PID",         "_NET_WM_NAME",
    "UTF8_STRING",        "_GTK_APPLICATION_ID", "_KDE_NET_WM_DESKTOP_FILE",
    "_NET_SUPPORTED",
};
} // namespace

X11Connection::X11Connection(QByteArray displayName) : displayName_(std::move(displayName)) {}

X11Connection::~X11Connection()
{
    if (conn_)
        xcb_disconnect(conn_);
}

std::shared_ptr<X11Connection> X11Connection::shared()
{
    static const std::shared_ptr<X11Connection> connection = std::make_shared<X11Connection>();
    return connection;
}

void X11Connection::logOnce(const QString& kind, const QString& text)
{
    if (logged_.contains(kind))
        return;
    logged_.insert(kind);
    SystemLog::write(text);
}

void X11Connection::setEventHandler(const void* owner,
                                    std::function<void(const xcb_generic_event_t*)> handler)
{
    eventOwner_ = owner;
    eventHandler_ = std::move(handler);
}

void X11Connection::clearEventHandler(const void* owner)
{
    if (owner != eventOwner_)
        return;
    eventOwner_ = nullptr;
    eventHandler_ = {};
}

void X11Connection::dispatchEvents()
{
    if (!conn_)
        return;
    // Errors of requests whose replies nobody waits for come this way too; they are dropped like events
    // nobody handles.
    while (xcb_generic_event_t* event = xcb_poll_for_event(conn_)) {
        if (eventHandler_)
            eventHandler_(event);
        std::free(event);
    }
}

xcb_connection_t* X11Connection::get()
{
    if (conn_) {
        if (!xcb_connection_has_error(conn_))
            return conn_;
        drop();
        SystemLog::write(QStringLiteral("The connection to the X display broke; it is opened again later"));
    }
    if (std::chrono::steady_clock::now() < nextAttempt_)
        return nullptr;
    if (connect())
        return conn_;
    backoff_ = backoff_.count() == 0 ? std::chrono::seconds(1) : std::min(backoff_ * 2, maxBackoff);
    nextAttempt_ = std::chrono::steady_clock::now() + backoff_;
    return nullptr;
}

void X11Connection::checkBroken()
{
    if (conn_ && xcb_connection_has_error(conn_)) {
        drop();
        SystemLog::write(QStringLiteral("The connection to the X display broke; it is opened again later"));
        backoff_ = std::chrono::seconds(1);
        nextAttempt_ = std::chrono::steady_clock::now() + backoff_;
    }
}

void X11Connection::drop()
{
    if (conn_)
        xcb_disconnect(conn_);
    conn_ = nullptr;
    root_ = XCB_WINDOW_NONE;
    atoms_.fill(XCB_ATOM_NONE);
    hasRes_ = false;
    hasScreenSaver_ = false;
}

bool X11Connection::connect()
{
    const char* name = displayName_.isEmpty() ? nullptr : displayName_.constData();
    const QByteArray shown = name ? displayName_ : qgetenv("DISPLAY");
    if (shown.isEmpty()) {
        logOnce(QStringLiteral("no-display"),
                QStringLiteral("No X display is set (DISPLAY is empty); the front application is unknown"));
        return false;
    }
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(name, &screenNumber);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        logOnce(QStringLiteral("no-display"),
                QStringLiteral("The X display %1 cannot be opened; the front application is unknown")
                    .arg(QString::fromLocal8Bit(shown)));
        return false;
    }

    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem <= 0 || !screens.data) {
        xcb_disconnect(c);
        logOnce(QStringLiteral("no-screen"), QStringLiteral("The X display %1 has no screen %2")
                                                 .arg(QString::fromLocal8Bit(shown))
                                                 .arg(screenNumber));
        return false;
    }
    const xcb_window_t root = screens.data->root;

    // Everything the samples need is asked for at once: one round trip instead of one per atom.
    xcb_prefetch_extension_data(c, &xcb_res_id);
    xcb_prefetch_extension_data(c, &xcb_screensaver_id);
    std::array<xcb_intern_atom_cookie_t, AtomCount> cookies{};
    for (size_t i = 0; i < atomNames.size(); ++i)
        cookies[i] = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(atomNames[i])), atomNames[i]);
    std::array<xcb_atom_t, AtomCount> atoms{};
    bool complete = true;
    for (size_t i = 0; i < atomNames.size(); ++i) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookies[i], nullptr);
        if (reply)
            atoms[i] = reply->atom;
        else
            complete = false;
        std::free(reply);
    }
    if (!complete) {
        xcb_disconnect(c);
        logOnce(QStringLiteral("no-atoms"), QStringLiteral("The X display %1 does not answer; the front "
                                                           "application is unknown")
                                                .arg(QString::fromLocal8Bit(shown)));
        return false;
    }

    bool hasRes = false;
    const xcb_query_extension_reply_t* res = xcb_get_extension_data(c, &xcb_res_id);
    if (res && res->present) {
        // Client ids (and with them the process id) came with version 1.2 of the extension.
        xcb_res_query_version_reply_t* version =
            xcb_res_query_version_reply(c, xcb_res_query_version(c, 1, 2), nullptr);
        if (version)
            hasRes = version->server_major > 1 || (version->server_major == 1 && version->server_minor >= 2);
        std::free(version);
    }
    const xcb_query_extension_reply_t* saver = xcb_get_extension_data(c, &xcb_screensaver_id);

    conn_ = c;
    root_ = root;
    atoms_ = atoms;
    hasRes_ = hasRes;
    hasScreenSaver_ = saver && saver->present;
    backoff_ = std::chrono::seconds(0);
    nextAttempt_ = {};
    if (generation_ > 0)
        SystemLog::write(QStringLiteral("The connection to the X display %1 is open again")
                             .arg(QString::fromLocal8Bit(shown)));
    ++generation_;
    return true;
}
