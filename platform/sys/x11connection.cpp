#include "platform/sys/x11connection.h"
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <syslog.h>
#include <xcb/res.h>
#include <xcb/screensaver.h>

namespace {
constexpr std::chrono::seconds maxBackoff{60};

constexpr std::array<const char*, X11Connection::AtomCount> atomNames = {
    "_NET_ACTIVE_WINDOW",
    "_NET_WM_PID",
    "_NET_WM_NAME",
    "UTF8_STRING",
    "COMPOUND_TEXT",
    "_GTK_APPLICATION_ID",
    "_KDE_NET_WM_DESKTOP_FILE",
    "_NET_SUPPORTED",
    "_NET_CLIENT_LIST",
    "_NET_CLIENT_LIST_STACKING",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_NORMAL",
    "_NET_WM_WINDOW_TYPE_DIALOG",
    "_NET_WM_WINDOW_TYPE_UTILITY",
    "_NET_WM_WINDOW_TYPE_TOOLBAR",
    "_NET_WM_WINDOW_TYPE_MENU",
    "_NET_WM_WINDOW_TYPE_SPLASH",
    "_NET_WM_WINDOW_TYPE_NOTIFICATION",
    "_NET_WM_STATE",
    "_NET_WM_STATE_HIDDEN",
    "_NET_MOVERESIZE_WINDOW",
    "WM_CHANGE_STATE",
};

// The notifier may be retired inside its own signal: it goes once control is back in the event loop.
void retire(std::unique_ptr<QSocketNotifier>& notifier)
{
    if (!notifier)
        return;
    notifier->setEnabled(false);
    QObject::disconnect(notifier.get(), nullptr, nullptr, nullptr);
    notifier.release()->deleteLater();
}

std::function<void(const QString&)>& logWriter()
{
    static std::function<void(const QString&)> writer;
    return writer;
}
} // namespace

X11Connection::X11Connection(QByteArray displayName) : displayName_(std::move(displayName)) {}

X11Connection::~X11Connection()
{
    notifier_.reset();
    if (conn_)
        xcb_disconnect(conn_);
}

void X11Connection::setLogWriter(std::function<void(const QString&)> writer)
{
    logWriter() = std::move(writer);
}

void X11Connection::log(const QString& text)
{
    if (logWriter()) {
        logWriter()(text);
        return;
    }
    // The text is data, never a format string.
    syslog(LOG_NOTICE, "%s", text.toUtf8().constData());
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
    log(text);
}

void X11Connection::setEventHandler(const void* owner,
                                    std::function<void(const xcb_generic_event_t*)> handler)
{
    clearEventHandler(owner);
    handlers_.emplace_back(owner, std::move(handler));
}

void X11Connection::clearEventHandler(const void* owner)
{
    std::erase_if(handlers_, [owner](const auto& entry) { return entry.first == owner; });
}

void X11Connection::dispatchEvents()
{
    dispatchScheduled_ = false;
    if (!conn_ || dispatching_)
        return;
    // A handler may read from the server, which takes further events in; the loop hands those out too.
    dispatching_ = true;
    // Errors of requests whose replies nobody waits for come this way too; they are dropped like events
    // nobody handles.
    while (xcb_generic_event_t* event = xcb_poll_for_event(conn_)) {
        if ((event->response_type & 0x7f) == XCB_DESTROY_NOTIFY)
            masks_.remove(reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window);
        // A handler may register or clear handlers: it works on a copy.
        const auto handlers = handlers_;
        for (const auto& entry : handlers)
            entry.second(event);
        std::free(event);
    }
    dispatching_ = false;
}

void X11Connection::sendMask(xcb_window_t window)
{
    if (!conn_)
        return;
    uint32_t mask = XCB_EVENT_MASK_NO_EVENT;
    const auto it = masks_.constFind(window);
    if (it != masks_.constEnd())
        for (const uint32_t m : *it)
            mask |= m;
    xcb_change_window_attributes(conn_, window, XCB_CW_EVENT_MASK, &mask);
}

void X11Connection::watchWindow(const void* owner, xcb_window_t window, uint32_t mask)
{
    if (window == XCB_WINDOW_NONE)
        return;
    auto& owners = masks_[window];
    const uint32_t before = owners.value(owner, XCB_EVENT_MASK_NO_EVENT);
    if (mask == XCB_EVENT_MASK_NO_EVENT)
        owners.remove(owner);
    else
        owners.insert(owner, mask);
    if (before != mask)
        sendMask(window);
    if (owners.isEmpty())
        masks_.remove(window);
}

void X11Connection::unwatchAll(const void* owner)
{
    QList<xcb_window_t> windows;
    for (auto it = masks_.cbegin(); it != masks_.cend(); ++it)
        if (it->contains(owner))
            windows.append(it.key());
    for (const xcb_window_t window : windows)
        watchWindow(owner, window, XCB_EVENT_MASK_NO_EVENT);
}

void X11Connection::requestLiveEvents(const void* owner, bool live)
{
    if (live)
        liveOwners_.insert(owner);
    else
        liveOwners_.remove(owner);
    updateNotifier();
}

void X11Connection::updateNotifier()
{
    if (liveOwners_.isEmpty() || !conn_) {
        retire(notifier_);
        return;
    }
    if (notifier_)
        return;
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(conn_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] {
        // A broken connection keeps the socket readable: it is dropped and the reading stops.
        if (conn_ && xcb_connection_has_error(conn_)) {
            checkBroken();
            return;
        }
        dispatchEvents();
    });
}

void X11Connection::scheduleDispatch()
{
    if (!notifier_ || dispatchScheduled_)
        return;
    dispatchScheduled_ = true;
    QTimer::singleShot(0, notifier_.get(), [this] { dispatchEvents(); });
}

xcb_connection_t* X11Connection::get()
{
    if (conn_) {
        if (!xcb_connection_has_error(conn_)) {
            // Whatever the caller reads may take events in without the socket showing them.
            scheduleDispatch();
            return conn_;
        }
        drop();
        log(QStringLiteral("The connection to the X display broke; it is opened again later"));
    }
    if (std::chrono::steady_clock::now() < nextAttempt_)
        return nullptr;
    if (connect()) {
        updateNotifier();
        return conn_;
    }
    backoff_ = backoff_.count() == 0 ? std::chrono::seconds(1) : std::min(backoff_ * 2, maxBackoff);
    nextAttempt_ = std::chrono::steady_clock::now() + backoff_;
    return nullptr;
}

void X11Connection::checkBroken()
{
    if (conn_ && xcb_connection_has_error(conn_)) {
        drop();
        log(QStringLiteral("The connection to the X display broke; it is opened again later"));
        backoff_ = std::chrono::seconds(1);
        nextAttempt_ = std::chrono::steady_clock::now() + backoff_;
    }
}

void X11Connection::drop()
{
    retire(notifier_);
    masks_.clear();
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
        log(QStringLiteral("The connection to the X display %1 is open again")
                .arg(QString::fromLocal8Bit(shown)));
    ++generation_;
    return true;
}
