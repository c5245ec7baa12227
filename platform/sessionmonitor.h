#pragma once
// Switches of the user session: logind's Session.Active property over the system D-Bus. Without a bus, or
// without a session of ours, there are no events (one system-log line says so).
#include <QObject>

class SessionMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Starts watching; false when no session can be watched.
    virtual bool start() = 0;

    // The real monitor; tests replace it through setFactory.
    static SessionMonitor* create(QObject* parent);
    static void setFactory(SessionMonitor* (*factory)(QObject* parent)); // nullptr restores logind

signals:
    void sessionDeactivated();
    void sessionActivated();
};
