#pragma once
// A private session bus (dbus-daemon) with a desktop notification service of the test's own, which answers
// from its own thread and records the body of every notice the program posts.
#include <QMutex>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

class NotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList bodies() const;

public slots:
    QStringList GetCapabilities();
    uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout);
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);

private:
    mutable QMutex mutex_;
    QStringList bodies_;
    uint next_ = 0;
};

class NotificationServer {
public:
    ~NotificationServer();
    // False, with a reason, when no private bus could be started or the service not registered.
    bool start(QString* reason);
    // For DBUS_SESSION_BUS_ADDRESS of the program under test.
    QString address() const { return address_; }
    QStringList bodies() const { return service_ ? service_->bodies() : QStringList(); }

private:
    QProcess daemon_;
    QString address_;
    QThread thread_;
    QObject context_;
    NotificationService* service_ = nullptr;
};
