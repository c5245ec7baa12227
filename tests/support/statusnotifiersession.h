#pragma once
// A private session bus with a StatusNotifierItem tray on it: dbus-daemon, status-notifier-watcher and a
// host of the test's own (Qt shows no item through a watcher without a registered host). The test reads the
// items through its own connection.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariant>

class StatusNotifierSession {
public:
    StatusNotifierSession();
    ~StatusNotifierSession();
    StatusNotifierSession(const StatusNotifierSession&) = delete;
    StatusNotifierSession& operator=(const StatusNotifierSession&) = delete;

    // The bus alone; false, with a reason, when it cannot be started.
    bool startBus(QString* reason);
    // The watcher, and the host registered with it.
    bool startWatcher(QString* reason);
    bool start(QString* reason) { return startBus(reason) && startWatcher(reason); }
    void stopWatcher();

    // For DBUS_SESSION_BUS_ADDRESS of the program under test.
    QString address() const { return address_; }
    QDBusConnection bus() const;

    // The items registered with the watcher, each as its bus name and object path.
    struct Item {
        QString service;
        QString path;
    };
    QList<Item> items() const;
    // A property of an item's org.kde.StatusNotifierItem interface; invalid when it cannot be read.
    QVariant itemProperty(const Item& item, const QString& name) const;
    // A call on the given object; the reply (an error message when the call failed).
    QDBusMessage call(const QString& service, const QString& path, const QString& interface,
                      const QString& method, const QVariantList& arguments = {}) const;

private:
    QProcess daemon_;
    QProcess watcher_;
    QString address_;
    QString connectionName_;
    QString hostName_;
};
