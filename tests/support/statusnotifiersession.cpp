/*
 * Runs a private D-Bus daemon and a tray watcher as child processes and talks to them over a named
 * QtDBus connection. startBus has to succeed first: it reads the address that the connection and
 * the watcher's environment need. startWatcher then waits for the watcher's name, takes a host
 * name and registers it. items and itemProperty go through call, which blocks for up to five
 * seconds. The start methods report a failure as false with a text in reason, which must not be
 * null.
 */
#include "statusnotifiersession.h"
#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QThread>
#include <atomic>

namespace {
const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");

// Sends a polite request to end, waits up to three seconds, then kills. The last wait collects the
// killed process and returns at once if it has already ended, so the whole takes five seconds at
// worst.
void stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000))
        process.kill();
    process.waitForFinished(2000);
}
} // namespace

StatusNotifierSession::StatusNotifierSession()
{
    // QtDBus finds connections by name across the whole process, so each session needs a name of
    // its own: tray-test-0, tray-test-1 and so on.
    static std::atomic<int> next{0};
    connectionName_ = QStringLiteral("tray-test-%1").arg(next++);
}

StatusNotifierSession::~StatusNotifierSession()
{
    // The address is stored just before the connection is tried, so an empty one means there is no
    // connection to drop.
    if (!address_.isEmpty())
        QDBusConnection::disconnectFromBus(connectionName_);
    // The watcher stops before the daemon, so it still has its bus while it ends.
    stop(watcher_);
    stop(daemon_);
}

QDBusConnection StatusNotifierSession::bus() const
{
    return QDBusConnection(connectionName_);
}

bool StatusNotifierSession::startBus(QString* reason)
{
    // With --nofork the daemon stays the child that stop can end; --print-address=1 writes the
    // address to standard output, where it is read below.
    daemon_.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
    if (!daemon_.waitForStarted(5000)) {
        *reason = QStringLiteral("dbus-daemon did not start");
        return false;
    }
    // Output can arrive in pieces, so wait for a whole line. The five seconds hold for each wait,
    // not for the sum; when a wait fails, readLine takes what there is, perhaps nothing.
    while (!daemon_.canReadLine() && daemon_.waitForReadyRead(5000)) {
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    if (address_.isEmpty()) {
        *reason = QStringLiteral("dbus-daemon gave no address");
        return false;
    }
    if (!QDBusConnection::connectToBus(address_, connectionName_).isConnected()) {
        *reason = QStringLiteral("no connection to the private bus");
        return false;
    }
    return true;
}

bool StatusNotifierSession::startWatcher(QString* reason)
{
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", address_);
    watcher_.setProcessEnvironment(env);
    watcher_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    watcher_.setStandardOutputFile(QProcess::nullDevice());
    watcher_.start(QStringLiteral("status-notifier-watcher"), {});
    if (!watcher_.waitForStarted(5000)) {
        *reason = QStringLiteral(
            "status-notifier-watcher did not start (package haskell-status-notifier-item-utils)");
        return false;
    }
    QDBusConnection connection = bus();
    // One deadline serves both loops: if the name takes four seconds to appear, about six are left
    // for the registration.
    QDeadlineTimer deadline(10000);
    while (!connection.interface()->isServiceRegistered(kWatcher) && !deadline.hasExpired())
        QThread::msleep(50);
    // Asked once more, because the name may have appeared just as the deadline ran out.
    if (!connection.interface()->isServiceRegistered(kWatcher)) {
        *reason = QStringLiteral("status-notifier-watcher took no name on the bus");
        return false;
    }
    // The host: a name of the form the protocol asks for, registered with the watcher.
    if (hostName_.isEmpty()) {
        // Taken only once: after stopWatcher and a second startWatcher this connection still owns
        // the name, but the new watcher has to be told of it again below. Process 4711 gets
        // org.kde.StatusNotifierHost-4711-1.
        hostName_ = QStringLiteral("org.kde.StatusNotifierHost-%1-1").arg(QCoreApplication::applicationPid());
        if (!connection.registerService(hostName_)) {
            *reason = QStringLiteral("the host name could not be taken");
            return false;
        }
    }
    // The watcher takes its name before it exports its object: on a busy machine the first calls can find
    // no object yet, so ask again until the deadline.
    QDBusMessage reply;
    // The call is made at least once, even when the first loop used up the deadline.
    do {
        reply = call(kWatcher, kWatcherPath, kWatcher, QStringLiteral("RegisterStatusNotifierHost"), {hostName_});
        if (reply.type() != QDBusMessage::ErrorMessage)
            break;
        QThread::msleep(50);
    } while (!deadline.hasExpired());
    if (reply.type() == QDBusMessage::ErrorMessage) {
        *reason = QStringLiteral("RegisterStatusNotifierHost failed: ") + reply.errorMessage();
        return false;
    }
    return true;
}

void StatusNotifierSession::stopWatcher()
{
    stop(watcher_);
}

QDBusMessage StatusNotifierSession::call(const QString& service, const QString& path,
                                         const QString& interface, const QString& method,
                                         const QVariantList& arguments) const
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return bus().call(message, QDBus::Block, 5000);
}

// A failed call gives an empty list, which looks the same as a tray without items.
QList<StatusNotifierSession::Item> StatusNotifierSession::items() const
{
    const QDBusMessage reply =
        call(kWatcher, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
             {kWatcher, QStringLiteral("RegisteredStatusNotifierItems")});
    QList<Item> result;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return result;
    // Properties.Get wraps its value in a D-Bus variant, so it is unpacked twice: first the
    // QDBusVariant, then the QVariant inside.
    const QStringList entries = reply.arguments().first().value<QDBusVariant>().variant().toStringList();
    // An entry is a bus name, optionally followed by the object path.
    for (const QString& entry : entries) {
        // ":1.42/a/b" becomes service ":1.42" with path "/a/b"; a bare ":1.42" gets the default
        // path.
        const int slash = entry.indexOf(QLatin1Char('/'));
        if (slash < 0)
            result.append({entry, QStringLiteral("/StatusNotifierItem")});
        else
            result.append({entry.left(slash), entry.mid(slash)});
    }
    return result;
}

QVariant StatusNotifierSession::itemProperty(const Item& item, const QString& name) const
{
    const QDBusMessage reply =
        call(item.service, item.path, QStringLiteral("org.freedesktop.DBus.Properties"),
             QStringLiteral("Get"), {QStringLiteral("org.kde.StatusNotifierItem"), name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusVariant>().variant();
}
