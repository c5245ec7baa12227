#include "platform/logindsessionmonitor.h"
#include "platform/systemlog.h"
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <atomic>
#include <unistd.h>

namespace {
const QString service = QStringLiteral("org.freedesktop.login1");
const QString managerPath = QStringLiteral("/org/freedesktop/login1");
const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

QDBusMessage activeRequest(const QString& path)
{
    QDBusMessage get =
        QDBusMessage::createMethodCall(service, path, propertiesInterface, QStringLiteral("Get"));
    get << sessionInterface << QStringLiteral("Active");
    return get;
}

// The Boolean inside a Properties.Get answer; no value when the answer is something else.
std::optional<bool> activeFrom(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    const QVariant value = reply.arguments().constFirst().value<QDBusVariant>().variant();
    if (value.typeId() != QMetaType::Bool)
        return std::nullopt;
    return value.toBool();
}
} // namespace

LogindSessionMonitor::LogindSessionMonitor(QObject* parent, const QString& busAddress)
    : SessionMonitor(parent), busAddress_(busAddress), bus_(QStringLiteral("kalupter-unconnected"))
{
}

LogindSessionMonitor::~LogindSessionMonitor()
{
    if (!connectionName_.isEmpty()) {
        bus_ = QDBusConnection(QStringLiteral("kalupter-unconnected"));
        QDBusConnection::disconnectFromBus(connectionName_);
    }
}

bool LogindSessionMonitor::start()
{
    if (started_)
        return true;
    if (busAddress_.isEmpty()) {
        bus_ = QDBusConnection::systemBus();
    } else {
        static std::atomic<int> counter{0};
        connectionName_ = QStringLiteral("kalupter-logind-%1").arg(++counter);
        bus_ = QDBusConnection::connectToBus(busAddress_, connectionName_);
    }
    if (!bus_.isConnected()) {
        SystemLog::write(QStringLiteral("No system D-Bus (%1); switches of the user session are not noticed")
                             .arg(bus_.lastError().message()));
        return false;
    }
    sessionPath_ = findSession();
    if (sessionPath_.isEmpty()) {
        SystemLog::write(
            QStringLiteral("logind knows no session of this program; switches of the user session "
                           "are not noticed"));
        return false;
    }
    if (!bus_.connect(service, sessionPath_, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                      SLOT(propertiesChanged(QString, QVariantMap, QStringList)))) {
        SystemLog::write(
            QStringLiteral("The session %1 of logind cannot be watched (%2); switches of the user "
                           "session are not noticed")
                .arg(sessionPath_, bus_.lastError().message()));
        sessionPath_.clear();
        return false;
    }
    if (const std::optional<bool> active =
            activeFrom(bus_.call(activeRequest(sessionPath_), QDBus::Block, callTimeoutMs)))
        active_ = *active;
    started_ = true;
    return true;
}

QString LogindSessionMonitor::findSession()
{
    QDBusMessage byPid = QDBusMessage::createMethodCall(service, managerPath, managerInterface,
                                                        QStringLiteral("GetSessionByPID"));
    byPid << static_cast<uint>(::getpid());
    QDBusMessage reply = bus_.call(byPid, QDBus::Block, callTimeoutMs);
    // A program started outside the login session (a service, a terminal multiplexer) still belongs to the
    // session named in its environment.
    const QString sessionId = qEnvironmentVariable("XDG_SESSION_ID");
    if (reply.type() != QDBusMessage::ReplyMessage && !sessionId.isEmpty()) {
        QDBusMessage byId = QDBusMessage::createMethodCall(service, managerPath, managerInterface,
                                                           QStringLiteral("GetSession"));
        byId << sessionId;
        reply = bus_.call(byId, QDBus::Block, callTimeoutMs);
    }
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().constFirst().value<QDBusObjectPath>().path();
}

void LogindSessionMonitor::propertiesChanged(const QString& interface, const QVariantMap& changed,
                                             const QStringList& invalidated)
{
    if (interface != sessionInterface)
        return;
    const auto it = changed.constFind(QStringLiteral("Active"));
    if (it != changed.constEnd()) {
        if (it->typeId() == QMetaType::Bool)
            apply(it->toBool());
        return;
    }
    if (invalidated.contains(QStringLiteral("Active")))
        fetchActive();
}

void LogindSessionMonitor::fetchActive()
{
    // Asked without blocking: the answer arrives through the event loop like the signal did.
    auto* watcher =
        new QDBusPendingCallWatcher(bus_.asyncCall(activeRequest(sessionPath_), callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        if (const std::optional<bool> active = activeFrom(call->reply()))
            apply(*active);
        else
            SystemLog::write(QStringLiteral("logind did not tell whether the session is active: %1")
                                 .arg(call->error().message()));
    });
}

void LogindSessionMonitor::apply(bool active)
{
    if (active == active_)
        return;
    active_ = active;
    if (active)
        emit sessionActivated();
    else
        emit sessionDeactivated();
}
