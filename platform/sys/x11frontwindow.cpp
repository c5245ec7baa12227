#include "platform/sys/x11frontwindow.h"
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <algorithm>
#include <unistd.h>
#include <xcb/res.h>

namespace {
// Property lengths are asked for in 32-bit units.
constexpr uint32_t classUnits = 256;
constexpr uint32_t hintUnits = 256;

X11FrontWindow::Namer& namerSlot()
{
    static X11FrontWindow::Namer namer;
    return namer;
}

bool isWaylandSession()
{
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}
} // namespace

void X11FrontWindow::setNamer(Namer namer)
{
    namerSlot() = std::move(namer);
}

std::shared_ptr<X11FrontWindow> X11FrontWindow::of(const std::shared_ptr<X11Connection>& connection)
{
    static QMap<const X11Connection*, std::weak_ptr<X11FrontWindow>> caches;
    std::shared_ptr<X11FrontWindow> cache = caches.value(connection.get()).lock();
    if (!cache) {
        cache = std::make_shared<X11FrontWindow>(connection);
        caches.insert(connection.get(), cache);
    }
    return cache;
}

X11FrontWindow::X11FrontWindow(std::shared_ptr<X11Connection> connection) : connection_(std::move(connection))
{
    connection_->setEventHandler(this, [this](const xcb_generic_event_t* event) { handleEvent(event); });
}

X11FrontWindow::~X11FrontWindow()
{
    connection_->clearEventHandler(this);
    connection_->unwatchAll(this);
}

void X11FrontWindow::noFrontWindow(const QString& kind, const QString& text)
{
    if (isWaylandSession()) {
        connection_->logOnce(
            QStringLiteral("wayland"),
            QStringLiteral("This Wayland session shows no X window in front: no application "
                           "is shown and no time is booked while a Wayland window is active"));
        return;
    }
    connection_->logOnce(kind, text);
}

xcb_connection_t* X11FrontWindow::prepare()
{
    xcb_connection_t* c = connection_->get();
    if (!c) {
        generation_ = 0;
        return nullptr;
    }
    if (generation_ != connection_->generation()) {
        // A new connection: nothing known about the desktop, nothing watched yet. The watch is asked for
        // before the first read, so no change after that read goes unnoticed.
        generation_ = connection_->generation();
        watched_ = XCB_WINDOW_NONE;
        stale_ = titleStale_ = supportedStale_ = true;
        haveFacts_ = false;
        connection_->watchWindow(this, connection_->root(), XCB_EVENT_MASK_PROPERTY_CHANGE);
    }
    connection_->dispatchEvents();
    return c;
}

void X11FrontWindow::handleEvent(const xcb_generic_event_t* event)
{
    switch (event->response_type & 0x7f) {
    case XCB_PROPERTY_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (e->window == connection_->root()) {
            if (e->atom == connection_->atom(X11Connection::NetActiveWindow))
                stale_ = titleStale_ = true;
            else if (e->atom == connection_->atom(X11Connection::NetSupported))
                supportedStale_ = true;
        } else if (e->window == watched_ && watched_ != XCB_WINDOW_NONE) {
            if (e->atom == connection_->atom(X11Connection::NetWmName) || e->atom == XCB_ATOM_WM_NAME)
                titleStale_ = true;
            else if (e->atom == XCB_ATOM_WM_CLASS || e->atom == connection_->atom(X11Connection::NetWmPid) ||
                     e->atom == connection_->atom(X11Connection::GtkApplicationId) ||
                     e->atom == connection_->atom(X11Connection::KdeNetWmDesktopFile))
                stale_ = true;
        }
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
        if (e->window == watched_ && watched_ != XCB_WINDOW_NONE) {
            watched_ = XCB_WINDOW_NONE;
            stale_ = titleStale_ = true;
        }
        break;
    }
    default:
        break; // errors of watches on windows that were already gone, and events of no interest
    }
}

void X11FrontWindow::watch(xcb_window_t window)
{
    if (window == watched_)
        return;
    if (watched_ != XCB_WINDOW_NONE)
        connection_->watchWindow(this, watched_, XCB_EVENT_MASK_NO_EVENT);
    connection_->watchWindow(this, window, XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    watched_ = window;
    titleStale_ = true;
}

xcb_window_t X11FrontWindow::activeWindow(xcb_connection_t* c, bool* failed)
{
    *failed = false;
    const auto reply = X11Properties::reply(
        c, X11Properties::ask(c, connection_->root(), connection_->atom(X11Connection::NetActiveWindow),
                              XCB_ATOM_WINDOW, 1));
    if (!reply) {
        connection_->checkBroken();
        *failed = true;
        return XCB_WINDOW_NONE;
    }
    const QList<uint32_t> words = X11Properties::words(reply.get(), XCB_ATOM_WINDOW);
    if (words.isEmpty()) {
        noFrontWindow(
            QStringLiteral("no-active-property"),
            QStringLiteral("The window manager does not name the active window (_NET_ACTIVE_WINDOW); "
                           "the front application is unknown"));
        return XCB_WINDOW_NONE;
    }
    const xcb_window_t window = words.first();
    if (window == XCB_WINDOW_NONE)
        noFrontWindow(QStringLiteral("no-active-window"),
                      QStringLiteral("No window is active; there is no front application"));
    return window;
}

bool X11FrontWindow::readFacts(X11Connection& connection, xcb_window_t window, X11WindowFacts* facts)
{
    xcb_connection_t* c = connection.get();
    if (!c)
        return false;
    // One round trip for everything about the window.
    const bool useRes = connection.hasResourceExtension();
    xcb_res_query_client_ids_cookie_t resCookie{};
    if (useRes) {
        const xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        resCookie = xcb_res_query_client_ids(c, 1, &spec);
    }
    const auto classCookie = X11Properties::ask(c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, classUnits);
    const auto gtkCookie = X11Properties::ask(c, window, connection.atom(X11Connection::GtkApplicationId),
                                              XCB_GET_PROPERTY_TYPE_ANY, hintUnits);
    const auto kdeCookie = X11Properties::ask(c, window, connection.atom(X11Connection::KdeNetWmDesktopFile),
                                              XCB_GET_PROPERTY_TYPE_ANY, hintUnits);
    *facts = {};
    facts->window = window;
    bool resAnswered = false;
    if (useRes) {
        xcb_generic_error_t* error = nullptr;
        X11Properties::Reply<xcb_res_query_client_ids_reply_t> ids(
            xcb_res_query_client_ids_reply(c, resCookie, &error));
        std::free(error);
        resAnswered = ids != nullptr;
        if (ids) {
            for (auto it = xcb_res_query_client_ids_ids_iterator(ids.get()); it.rem > 0;
                 xcb_res_client_id_value_next(&it)) {
                if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
                    xcb_res_client_id_value_value_length(it.data) >= 1)
                    facts->pid = *xcb_res_client_id_value_value(it.data);
            }
        }
    }
    const auto classReply = X11Properties::reply(c, classCookie);
    const auto gtkReply = X11Properties::reply(c, gtkCookie);
    const auto kdeReply = X11Properties::reply(c, kdeCookie);
    if (!classReply || !gtkReply || !kdeReply) {
        connection.checkBroken();
        return false;
    }
    facts->wmClass = X11Properties::bytes(classReply.get());
    facts->gtkApplicationId = X11Properties::bytes(gtkReply.get());
    facts->kdeDesktopFile = X11Properties::bytes(kdeReply.get());

    if (facts->pid == 0) {
        // Without XRes the window's own word. When XRes knows no process the client may run on another
        // machine, whose process ids mean nothing here (one could even be ours): the word counts only
        // from a window of this machine.
        const auto pidCookie =
            X11Properties::ask(c, window, connection.atom(X11Connection::NetWmPid), XCB_ATOM_CARDINAL, 1);
        const auto machineCookie =
            X11Properties::ask(c, window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 64);
        const auto pidReply = X11Properties::reply(c, pidCookie);
        const auto machineReply = X11Properties::reply(c, machineCookie);
        const bool local =
            !resAnswered || X11Properties::bytes(machineReply.get()) == X11Properties::localHostName();
        const QList<uint32_t> pid = X11Properties::words(pidReply.get(), XCB_ATOM_CARDINAL);
        if (local && !pid.isEmpty())
            facts->pid = pid.first();
    }
    return true;
}

X11Application X11FrontWindow::identify(const X11WindowFacts& facts)
{
    const QList<QByteArray> classParts = facts.wmClass.split('\0');
    const QString instance =
        classParts.size() > 0 ? X11Properties::stringProperty(classParts.at(0)) : QString();
    const QString wmClass =
        classParts.size() > 1 ? X11Properties::stringProperty(classParts.at(1)) : QString();
    const QString exe = X11Properties::executableOf(facts.pid);
    Naming naming;
    if (namerSlot()) {
        naming = namerSlot()(instance, wmClass, QString::fromUtf8(facts.gtkApplicationId),
                             QString::fromUtf8(facts.kdeDesktopFile), exe);
    } else {
        naming.bundleId = !wmClass.isEmpty() ? wmClass : QFileInfo(exe).fileName();
        naming.name = naming.bundleId;
    }
    X11Application app;
    app.window = facts.window;
    app.pid = facts.pid;
    if (!naming.bundleId.isEmpty()) {
        app.valid = true;
        app.name = naming.name;
        app.bundleId = naming.bundleId;
    }
    return app;
}

void X11FrontWindow::refresh(xcb_connection_t* c)
{
    samplesSinceRead_ = 0;
    lastApp_ = {};
    bool failed = false;
    const xcb_window_t window = activeWindow(c, &failed);
    if (failed)
        return; // stays stale: the next sample asks again
    // The watch goes out before the reads below.
    watch(window);
    if (window == XCB_WINDOW_NONE) {
        // Until the window manager names a window again there is nothing to read.
        stale_ = false;
        return;
    }
    X11WindowFacts facts;
    if (!readFacts(*connection_, window, &facts)) {
        // The window went away between the window manager's word and these questions (or the connection
        // broke); the next sample asks again.
        connection_->logOnce(
            QStringLiteral("window-gone"),
            QStringLiteral("The active window closed while it was read; that sample is skipped"));
        connection_->watchWindow(this, window, XCB_EVENT_MASK_NO_EVENT);
        watched_ = XCB_WINDOW_NONE;
        haveFacts_ = false;
        return;
    }
    stale_ = false;
    if (haveFacts_ && facts == lastFacts_) {
        lastApp_ = factsApp_;
        return;
    }
    X11Application app = identify(facts);
    if (!app.valid)
        connection_->logOnce(
            QStringLiteral("anonymous-window"),
            QStringLiteral("The active window names no application (no WM_CLASS, no process)"));
    lastFacts_ = facts;
    haveFacts_ = true;
    factsApp_ = app;
    lastApp_ = app;
}

X11Application X11FrontWindow::sample()
{
    xcb_connection_t* c = prepare();
    if (!c) {
        if (isWaylandSession())
            noFrontWindow(QStringLiteral("wayland"), {});
        return {};
    }
    if (++samplesSinceRead_ >= fullReadInterval)
        stale_ = titleStale_ = true;
    if (stale_)
        refresh(c);
    return lastApp_;
}

X11Application X11FrontWindow::current()
{
    xcb_connection_t* c = prepare();
    if (!c)
        return {};
    if (stale_)
        refresh(c);
    return lastApp_;
}

QString X11FrontWindow::title()
{
    xcb_connection_t* c = prepare();
    if (!c)
        return {};
    if (stale_)
        refresh(c);
    return cachedTitle();
}

bool X11FrontWindow::frontTitle(xcb_window_t window, QString* title)
{
    xcb_connection_t* c = prepare();
    if (!c)
        return false;
    if (stale_)
        refresh(c);
    if (stale_ || window == XCB_WINDOW_NONE || watched_ != window)
        return false;
    *title = cachedTitle();
    // The window may have closed while its title was read; then it is no longer the front window.
    return watched_ == window;
}

QString X11FrontWindow::cachedTitle()
{
    if (stale_ || watched_ == XCB_WINDOW_NONE)
        return {};
    if (!titleStale_)
        return lastTitle_;
    bool gone = false;
    const QString title = X11Properties::title(*connection_, watched_, &gone);
    if (gone)
        return {};
    lastTitle_ = title;
    titleStale_ = false;
    return lastTitle_;
}

bool X11FrontWindow::readSupported(xcb_connection_t* c)
{
    // Window managers list a few dozen hints; 1024 atoms is far more than any of them names.
    const auto reply = X11Properties::reply(
        c, X11Properties::ask(c, connection_->root(), connection_->atom(X11Connection::NetSupported),
                              XCB_ATOM_ATOM, 1024));
    if (!reply) {
        connection_->checkBroken();
        return false;
    }
    supportedStale_ = false;
    return X11Properties::words(reply.get(), XCB_ATOM_ATOM)
        .contains(connection_->atom(X11Connection::NetActiveWindow));
}

bool X11FrontWindow::titlesReadableAsLastSeen()
{
    if (generation_ != 0 && generation_ == connection_->generation() && !supportedStale_)
        return supported_;
    return titlesReadable(false);
}

bool X11FrontWindow::titlesReadable(bool fresh)
{
    xcb_connection_t* c = prepare();
    if (!c)
        return false;
    if (fresh || supportedStale_)
        supported_ = readSupported(c);
    return supported_;
}
