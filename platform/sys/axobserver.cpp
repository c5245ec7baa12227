/*
 * Watches one process's top-level windows on the X server and turns property, configure and
 * destroy events into named accessibility notifications. create() subscribes to the root window
 * and records a baseline of windows and focus; handleEvent() then compares fresh reads with that
 * baseline and calls notify() only for real differences. Registrations decide who hears of a
 * change, and the callback runs later, from the Qt event loop. create() has to succeed before a
 * notification can be added, and it drops registrations made earlier.
 */
#include "platform/sys/axobserver.h"
#include <QCoreApplication>
#include <QMetaObject>
#include <cerrno>
#include <csignal>

namespace {
const QString kFocusedWindowChanged = QStringLiteral("AXFocusedWindowChanged");
const QString kMainWindowChanged = QStringLiteral("AXMainWindowChanged");
const QString kActivated = QStringLiteral("AXApplicationActivated");
const QString kDeactivated = QStringLiteral("AXApplicationDeactivated");
const QString kCreated = QStringLiteral("AXWindowCreated");
const QString kDestroyed = QStringLiteral("AXUIElementDestroyed");
const QString kMoved = QStringLiteral("AXMoved");
const QString kResized = QStringLiteral("AXResized");
const QString kMiniaturized = QStringLiteral("AXWindowMiniaturized");
const QString kDeminiaturized = QStringLiteral("AXWindowDeminiaturized");
const QString kTitleChanged = QStringLiteral("AXTitleChanged");

// Property changes carry title and state; structure events carry moves, resizes and destruction.
// handleEvent() depends on both for a tracked window.
constexpr uint32_t windowMask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;

// The live observers by id: a queued delivery finds its observer here or is dropped.
QHash<quint64, AXObserver*>& liveObservers()
{
    // There is no lock, so observers have to be created, destroyed and served on one thread.
    static QHash<quint64, AXObserver*> observers;
    return observers;
}

// Ids start at 1 and are not reused, unlike addresses: a delivery queued for a destroyed observer
// cannot reach a new one that happens to occupy the same memory.
quint64 nextId()
{
    static quint64 id = 0;
    return ++id;
}
} // namespace

// addNotification() refuses a name that is not listed here, so a new notification needs an entry
// as well as a notify() call.
const QStringList& AXObserver::supportedNotifications()
{
    static const QStringList names = {kFocusedWindowChanged,
                                      kMainWindowChanged,
                                      kActivated,
                                      kDeactivated,
                                      kCreated,
                                      kDestroyed,
                                      kMoved,
                                      kResized,
                                      kMiniaturized,
                                      kDeminiaturized,
                                      kTitleChanged};
    return names;
}

AXObserver::AXObserver(X11Accessibility& backend, Callback callback)
    : backend_(backend), callback_(std::move(callback)), id_(nextId())
{
    liveObservers().insert(id_, this);
}

// stop() still uses the backend's connection, so the backend must outlive the observer. Once the
// id is removed, deliveries still in the queue find nothing and do nothing.
AXObserver::~AXObserver()
{
    stop();
    liveObservers().remove(id_);
}

// Returns the observer to its state before create(), which calls this first so that it can be used
// again for another process. The id and callback stay. With pid_ at 0, adding and removing
// notifications is refused.
void AXObserver::stop()
{
    X11Connection& connection = backend_.frontWindow().connection();
    connection.clearEventHandler(this);
    connection.unwatchAll(this);
    connection.requestLiveEvents(this, false);
    pid_ = 0;
    windows_.clear();
    others_.clear();
    registrations_.clear();
    focused_ = XCB_WINDOW_NONE;
    frontmost_ = false;
}

AXError AXObserver::create(qint64 pid)
{
    stop();
    // Signal 0 only tests for existence. Zero and negative ids are refused first because kill()
    // would take them as process groups. Only ESRCH means there is no such process; EPERM means it
    // exists under another user, so it is accepted.
    if (pid <= 0 || (::kill(pid_t(pid), 0) != 0 && errno == ESRCH))
        return AXError::IllegalArgument;
    if (!backend_.apiEnabled())
        return AXError::APIDisabled;
    X11Connection& connection = backend_.frontWindow().connection();
    // Must be set before clientListChanged(), which compares each window's process with it.
    pid_ = pid;
    // The watches go out before the first reads, so no change after them goes unnoticed.
    connection.watchWindow(this, connection.root(), XCB_EVENT_MASK_PROPERTY_CHANGE);
    connection.setEventHandler(this, [this](const xcb_generic_event_t* event) { handleEvent(event); });
    connection.requestLiveEvents(this, true);
    // Fills the window table without telling anyone: stop() has emptied the registrations, so
    // windows that already exist are not announced as created.
    clientListChanged();
    // This may be another application's window. The first own window to become active then differs
    // from it and is reported as a focus change.
    focused_ = readActiveWindow();
    frontmost_ = windows_.contains(focused_);
    return AXError::Success;
}

AXError AXObserver::addNotification(const AXElement& element, const QString& notification)
{
    if (pid_ <= 0 || element.kind == AXElement::Kind::SystemWide)
        return AXError::IllegalArgument;
    if (!supportedNotifications().contains(notification))
        return AXError::NotificationUnsupported;
    if (element.kind == AXElement::Kind::Window && !windows_.contains(element.window))
        return AXError::InvalidUIElement;
    for (const Registration& r : std::as_const(registrations_))
        if (r.element == element && r.notification == notification)
            return AXError::NotificationAlreadyRegistered;
    registrations_.append({element, notification});
    return AXError::Success;
}

// Does not require the window to be tracked still, so a registration can be removed after its
// window is gone.
AXError AXObserver::removeNotification(const AXElement& element, const QString& notification)
{
    if (pid_ <= 0 || element.kind == AXElement::Kind::SystemWide)
        return AXError::IllegalArgument;
    for (qsizetype i = 0; i < registrations_.size(); ++i) {
        if (registrations_.at(i).element == element && registrations_.at(i).notification == notification) {
            registrations_.removeAt(i);
            return AXError::Success;
        }
    }
    return AXError::NotificationNotRegistered;
}

void AXObserver::readState(xcb_window_t window, WindowState* state)
{
    backend_.windowGeometry(window, &state->rect);
    bool gone = false;
    state->title = backend_.windowTitle(window, &gone);
    backend_.windowHidden(window, &state->hidden);
}

// Watching before reading means a change made in between still brings an event, which is then
// compared with the state stored here.
void AXObserver::track(xcb_window_t window)
{
    backend_.frontWindow().connection().watchWindow(this, window, windowMask);
    WindowState state;
    readState(window, &state);
    windows_.insert(window, state);
}

xcb_window_t AXObserver::readActiveWindow()
{
    X11Connection& connection = backend_.frontWindow().connection();
    xcb_connection_t* c = connection.get();
    if (!c)
        return XCB_WINDOW_NONE;
    const auto reply = X11Properties::reply(
        c, X11Properties::ask(c, connection.root(), connection.atom(X11Connection::NetActiveWindow),
                              XCB_ATOM_WINDOW, 1));
    const QList<uint32_t> words = X11Properties::words(reply.get(), XCB_ATOM_WINDOW);
    return words.isEmpty() ? xcb_window_t(XCB_WINDOW_NONE) : words.first();
}

void AXObserver::clientListChanged()
{
    X11Connection& connection = backend_.frontWindow().connection();
    xcb_connection_t* c = connection.get();
    if (!c)
        return;
    const auto reply = X11Properties::reply(
        c, X11Properties::ask(c, connection.root(), connection.atom(X11Connection::NetClientList),
                              XCB_ATOM_WINDOW, 4096));
    // A failed read must not pass for an empty list, or every tracked window would be reported
    // destroyed.
    if (!reply)
        return;
    const QList<uint32_t> listed = X11Properties::words(reply.get(), XCB_ATOM_WINDOW);
    const QSet<xcb_window_t> current(listed.begin(), listed.end());
    for (const xcb_window_t window : listed) {
        if (windows_.contains(window) || others_.contains(window))
            continue;
        qint64 pid = 0;
        if (!backend_.windowPid(window, &pid))
            continue; // gone before it was read
        if (pid != pid_) {
            // Remembering foreign windows saves asking for their process again at each change of
            // the list.
            others_.insert(window);
            continue;
        }
        track(window);
        notify(kCreated, window, false);
    }
    // Forgets foreign windows that have left the list, so an id the server later reuses is looked
    // up afresh.
    others_.intersect(current);
    // A copy of the keys, because windowGone() removes entries from the table during the loop.
    const QList<xcb_window_t> known = windows_.keys();
    for (const xcb_window_t window : known)
        if (!current.contains(window))
            windowGone(window);
}

void AXObserver::windowGone(xcb_window_t window)
{
    // A closing window can be noticed twice, by its destroy event and by the shorter client list.
    // Whichever comes second finds no entry and stays silent.
    if (!windows_.remove(window))
        return;
    backend_.frontWindow().connection().watchWindow(this, window, XCB_EVENT_MASK_NO_EVENT);
    notify(kDestroyed, window, false);
}

// Example with own windows A and B, A focused: switching to another application gives only the
// deactivation, and returning to A only the activation, since focused_ keeps A meanwhile.
// Returning to B instead gives the activation, then the focused and main window changes.
void AXObserver::activeWindowChanged()
{
    const xcb_window_t active = readActiveWindow();
    const bool front = windows_.contains(active);
    if (front && !frontmost_)
        notify(kActivated, XCB_WINDOW_NONE, true);
    else if (!front && frontmost_)
        notify(kDeactivated, XCB_WINDOW_NONE, true);
    if (front && active != focused_) {
        notify(kFocusedWindowChanged, active, true);
        notify(kMainWindowChanged, active, true);
    }
    frontmost_ = front;
    if (front)
        focused_ = active;
}

void AXObserver::handleEvent(const xcb_generic_event_t* event)
{
    X11Connection& connection = backend_.frontWindow().connection();
    // The top bit marks events sent by another client, such as a window manager's synthetic
    // configure events; masking it off handles both kinds alike.
    switch (event->response_type & 0x7f) {
    case XCB_PROPERTY_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (e->window == connection.root()) {
            if (e->atom == connection.atom(X11Connection::NetClientList))
                clientListChanged();
            else if (e->atom == connection.atom(X11Connection::NetActiveWindow))
                activeWindowChanged();
            return;
        }
        const auto it = windows_.find(e->window);
        if (it == windows_.end())
            return;
        if (e->atom == connection.atom(X11Connection::NetWmName) || e->atom == XCB_ATOM_WM_NAME) {
            bool gone = false;
            const QString title = backend_.windowTitle(e->window, &gone);
            // Programs set both title properties one after the other: one change, one notification.
            if (!gone && title != it->title) {
                it->title = title;
                notify(kTitleChanged, e->window, false);
            }
        } else if (e->atom == connection.atom(X11Connection::NetWmState)) {
            bool hidden = false;
            // The state property holds other states too, such as maximized, so only a change of
            // the hidden state is reported.
            if (backend_.windowHidden(e->window, &hidden) && hidden != it->hidden) {
                it->hidden = hidden;
                notify(hidden ? kMiniaturized : kDeminiaturized, e->window, false);
            }
        }
        return;
    }
    case XCB_CONFIGURE_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        const auto it = windows_.find(e->window);
        QRect rect;
        // Geometry is read anew because the position in a configure event can be relative to a
        // window manager's frame instead of the root.
        if (it == windows_.end() || !backend_.windowGeometry(e->window, &rect))
            return;
        // The window manager sends the client several configure events for one change: only what changed
        // counts.
        const bool moved = rect.topLeft() != it->rect.topLeft();
        const bool resized = rect.size() != it->rect.size();
        it->rect = rect;
        if (moved)
            notify(kMoved, e->window, false);
        if (resized)
            notify(kResized, e->window, false);
        return;
    }
    case XCB_DESTROY_NOTIFY:
        windowGone(reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window);
        return;
    default:
        return;
    }
}

// Queues one delivery for each matching registration. With applicationEvent set, only application
// registrations match, even if a window is named: a focus change to window 7 passes 7 as the
// element but skips a registration on window 7. A title change of window 7 reaches both kinds,
// though not a registration on window 8.
void AXObserver::notify(const QString& notification, xcb_window_t window, bool applicationEvent)
{
    const AXElement element = applicationEvent && window == XCB_WINDOW_NONE
                                  ? AXElement::application(pid_)
                                  : AXElement::windowOf(pid_, window);
    if (!QCoreApplication::instance())
        return; // no event loop to deliver from
    for (const Registration& r : std::as_const(registrations_)) {
        if (r.notification != notification)
            continue;
        const bool matches =
            r.element.kind == AXElement::Kind::Application ||
            (!applicationEvent && r.element.kind == AXElement::Kind::Window && r.element.window == window);
        if (!matches)
            continue;
        // Delivered from the event loop of the GUI thread, never inside a call that read the server.
        const quint64 id = id_;
        const AXElement registered = r.element;
        // The lambda holds copies and the id, not this, since the observer may be gone by the time
        // it runs. Queuing also lets a callback add or remove registrations without disturbing
        // this loop.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [id, element, notification, registered] {
                AXObserver* observer = liveObservers().value(id);
                if (observer && observer->callback_)
                    observer->callback_(element, notification, registered);
            },
            Qt::QueuedConnection);
    }
}
