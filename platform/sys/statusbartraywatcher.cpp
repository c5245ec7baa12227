/*
 * Merges news from D-Bus and from X11 into one signal, trayAppeared. The constructor sets up both
 * sides, and either can give up without stopping the other. The X side interns its atoms once and
 * then wakes through a socket notifier, whose reader picks the MANAGER messages out of the event
 * queue. The queries cache nothing: they ask the bus or the X server on the spot and block for the
 * reply.
 */
#include "platform/sys/statusbartraywatcher.h"
#include <QByteArray>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <cstdlib>
#include <cstring>

namespace {
const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

// The 0 (only_if_exists) makes the server create an atom that no client has named yet, so the ids
// are valid before any tray has run. Waits for the reply; a failure gives XCB_ATOM_NONE.
xcb_atom_t internAtom(xcb_connection_t* conn, const QByteArray& name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        conn, xcb_intern_atom(conn, 0, uint16_t(name.size()), name.constData()), nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}
} // namespace

StatusBarTrayWatcher::StatusBarTrayWatcher(QObject* parent) : QObject(parent)
{
    watchSessionBus();
    watchX11();
}

StatusBarTrayWatcher::~StatusBarTrayWatcher()
{
    // The notifier watches the descriptor that xcb_disconnect closes, so it has to go first.
    notifier_.reset();
    if (conn_)
        xcb_disconnect(conn_);
}

void StatusBarTrayWatcher::watchSessionBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return;
    connect(bus.interface(), &QDBusConnectionInterface::serviceOwnerChanged, this,
            &StatusBarTrayWatcher::onWatcherOwnerChanged);
    // Qt shows no item through a watcher that has no host yet, so the host's arrival counts as the tray's.
    bus.connect(kWatcherService, QStringLiteral("/StatusNotifierWatcher"), kWatcherService,
                QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(onHostRegistered()));
}

void StatusBarTrayWatcher::onWatcherOwnerChanged(const QString& name, const QString&, const QString& newOwner)
{
    // The bus reports owner changes of other names too. An empty new owner means the watcher left,
    // which is no arrival.
    if (name == kWatcherService && !newOwner.isEmpty())
        emit trayAppeared();
}

void StatusBarTrayWatcher::onHostRegistered()
{
    emit trayAppeared();
}

void StatusBarTrayWatcher::watchX11()
{
    // Our own connection: Qt's does not select the root window's structure events we need, and changing its
    // event masks would disturb Qt.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    int screen = 0;
    conn_ = xcb_connect(nullptr, &screen);
    // xcb_connect returns an object even when it fails, and that one must be disconnected too.
    // Null in conn_ is what the other methods take as "no display".
    if (xcb_connection_has_error(conn_)) {
        xcb_disconnect(conn_);
        conn_ = nullptr;
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
    // The roots form a list without random access: for DISPLAY ":0.1" screen is 1 and the loop
    // steps once. rem reaches 0 if the list is shorter than that.
    for (int i = 0; i < screen && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(conn_);
        conn_ = nullptr;
        return;
    }
    root_ = it.data->root;
    selection_ = internAtom(conn_, "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen));
    manager_ = internAtom(conn_, "MANAGER");
    orientation_ = internAtom(conn_, "_NET_SYSTEM_TRAY_ORIENTATION");
    // A new selection owner sends MANAGER to the root window with the structure-notify mask.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(conn_, root_, XCB_CW_EVENT_MASK, &mask);
    // xcb only buffers the request above; without the flush the server might not learn of the
    // event mask while the program sits idle.
    xcb_flush(conn_);
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(conn_), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &StatusBarTrayWatcher::readX11Events);
}

void StatusBarTrayWatcher::readX11Events()
{
    if (!conn_)
        return;
    bool appeared = false;
    // One wake-up of the notifier can stand for several events, so the queue is drained. Several
    // MANAGER messages in one pass still give one signal.
    while (xcb_generic_event_t* event = xcb_poll_for_event(conn_)) {
        // The top bit marks events made with SendEvent, as MANAGER messages are; the mask removes
        // it before the type is compared.
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
            // data32[1] names the selection that got an owner. Managers of other selections, such
            // as another screen's tray, are passed over.
            if (message->type == manager_ && message->format == 32 && message->data.data32[1] == selection_)
                appeared = true;
        }
        std::free(event);
    }
    if (xcb_connection_has_error(conn_)) {
        // The display went away; nothing more can be noticed there.
        notifier_.reset();
        xcb_disconnect(conn_);
        conn_ = nullptr;
    }
    // Emitted after the drain and the cleanup, so a slot that calls back into this object finds
    // conn_ either working or null.
    if (appeared)
        emit trayAppeared();
}

xcb_window_t StatusBarTrayWatcher::xembedTrayOwner()
{
    if (!conn_ || selection_ == XCB_ATOM_NONE)
        return XCB_WINDOW_NONE;
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(conn_, xcb_get_selection_owner(conn_, selection_), nullptr);
    if (!reply)
        return XCB_WINDOW_NONE;
    const xcb_window_t owner = reply->owner;
    std::free(reply);
    return owner;
}

bool StatusBarTrayWatcher::statusNotifierHostRegistered() const
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kWatcherService))
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(
        kWatcherService, QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get.setArguments({kWatcherService, QStringLiteral("IsStatusNotifierHostRegistered")});
    // Waits two seconds at most; a timeout comes back as an error message and counts as no host.
    const QDBusMessage reply = bus.call(get, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    // Properties.Get wraps the value in a D-Bus variant, hence the two steps to the bool.
    return reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

bool StatusBarTrayWatcher::xembedTrayIsVertical()
{
    const xcb_window_t owner = xembedTrayOwner();
    if (owner == XCB_WINDOW_NONE || orientation_ == XCB_ATOM_NONE)
        return false;
    // Reads one 32-bit unit from offset 0. The owner may vanish after it was looked up; the reply
    // is then null and the answer false.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        conn_, xcb_get_property(conn_, 0, owner, orientation_, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    if (!reply)
        return false;
    bool vertical = false;
    // A property that is not set comes back with format 0, and one of another type without a
    // value; both leave vertical false.
    if (reply->format == 32 && xcb_get_property_value_length(reply) >= 4) {
        uint32_t value = 0;
        std::memcpy(&value, xcb_get_property_value(reply), sizeof value);
        vertical = value == 1; // _NET_SYSTEM_TRAY_ORIENTATION_VERT
    }
    std::free(reply);
    return vertical;
}
