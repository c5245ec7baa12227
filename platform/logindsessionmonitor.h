#pragma once
// Session switches from logind: the Active property of our session object on the system D-Bus. The bus
// address can be given (a private bus in tests); empty means the system bus.
#include "platform/sessionmonitor.h"
#include <QDBusConnection>
#include <QStringList>
#include <QVariantMap>
#include <optional>

class LogindSessionMonitor : public SessionMonitor {
    Q_OBJECT
public:
    // Longest wait for an answer of logind, in milliseconds.
    static constexpr int callTimeoutMs = 2000;

    explicit LogindSessionMonitor(QObject* parent = nullptr, const QString& busAddress = {});
    ~LogindSessionMonitor() override;

    bool start() override;
    // The object path of the session being watched; empty before a successful start.
    QString sessionPath() const { return sessionPath_; }

private slots:
    void propertiesChanged(const QString& interface, const QVariantMap& changed,
                           const QStringList& invalidated);

private:
    QString findSession();
    void fetchActive();
    void apply(bool active);

    QString busAddress_;
    QString connectionName_;
    QDBusConnection bus_;
    QString sessionPath_;
    bool active_ = true; // the program starts inside an active session
    bool started_ = false;
};
