/*
 * Starts a dbus-daemon as a child process, reads its address from standard output and registers a
 * notification object on that bus from a worker thread. Notices arrive on the worker while the
 * test reads the bodies from its own thread, hence the mutex. The destructor takes things down in
 * reverse: service and connection, thread, daemon.
 */
#include "notificationserver.h"
#include <QDBusConnection>
#include <QMutexLocker>

namespace {
const QString kConnection = QStringLiteral("test-notifications");
}

QStringList NotificationService::bodies() const
{
    QMutexLocker lock(&mutex_);
    return bodies_;
}

QStringList NotificationService::GetCapabilities()
{
    return {QStringLiteral("body")};
}

uint NotificationService::Notify(const QString&, uint, const QString&, const QString&, const QString& body,
                                 const QStringList&, const QVariantMap&, int)
{
    QMutexLocker lock(&mutex_);
    bodies_.append(body);
    // The first id is 1, as 0 is no valid notification id. A notice that replaces another also
    // gets a new id and its own entry.
    return ++next_;
}

// Qt sends the return value as the first output argument and the reference parameters after it, in
// their order here.
QString NotificationService::GetServerInformation(QString& vendor, QString& version, QString& specVersion)
{
    vendor = QStringLiteral("test");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("test-notifications");
}

bool NotificationServer::start(QString* reason)
{
    // With --nofork the daemon stays this process's child, so the destructor's kill reaches it.
    daemon_.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
    if (!daemon_.waitForStarted(5000)) {
        *reason = QStringLiteral("dbus-daemon did not start");
        return false;
    }
    // Output can arrive in pieces; this waits for a whole line and gives up after five silent
    // seconds or when the daemon ends.
    while (!daemon_.canReadLine() && daemon_.waitForReadyRead(5000)) {
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    if (address_.isEmpty()) {
        *reason = QStringLiteral("dbus-daemon gave no address");
        return false;
    }
    // Calls invoked on context_ run in the thread it lives in, so the service is created there and
    // its slots are served there.
    context_.moveToThread(&thread_);
    thread_.start();
    bool ok = false;
    QMetaObject::invokeMethod(
        &context_,
        [this, &ok] {
            QDBusConnection bus = QDBusConnection::connectToBus(address_, kConnection);
            service_ = new NotificationService;
            ok = bus.isConnected() &&
                 bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), service_,
                                    QDBusConnection::ExportAllSlots) &&
                 bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
        },
        Qt::BlockingQueuedConnection);
    if (!ok)
        *reason = QStringLiteral("the notification service could not register");
    return ok;
}

NotificationServer::~NotificationServer()
{
    if (thread_.isRunning()) {
        // This must come before quit: the call needs the worker's event loop, and without it the
        // blocking wait would not end.
        QMetaObject::invokeMethod(
            &context_,
            [this] {
                delete service_;
                service_ = nullptr;
                QDBusConnection::disconnectFromBus(kConnection);
            },
            Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    daemon_.kill();
    daemon_.waitForFinished(3000);
}
