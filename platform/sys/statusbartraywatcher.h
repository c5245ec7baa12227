#pragma once
// Notices a tray that appears on the desktop: a StatusNotifierWatcher that takes its name on the session bus
// or gets a host, and an XEmbed tray that takes the manager selection of our screen (it announces itself
// with a MANAGER message on the root window). Also reads the XEmbed tray's orientation. Runs on the main
// thread; a missing bus or display just means nothing is noticed there.
#include <QObject>
#include <QSocketNotifier>
#include <memory>
#include <xcb/xcb.h>

class StatusBarTrayWatcher : public QObject {
    Q_OBJECT
public:
    explicit StatusBarTrayWatcher(QObject* parent = nullptr);
    ~StatusBarTrayWatcher() override;

    // Whether a StatusNotifierWatcher with a host is on the session bus now.
    bool statusNotifierHostRegistered() const;
    // Whether an XEmbed tray holds the tray selection of our screen now.
    bool xembedTrayPresent() { return xembedTrayOwner() != XCB_WINDOW_NONE; }
    // True when the XEmbed tray of our screen lays its icons out vertically; false without such a tray.
    bool xembedTrayIsVertical();

signals:
    void trayAppeared();

private slots:
    void readX11Events();
    void onWatcherOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);
    void onHostRegistered();

private:
    void watchSessionBus();
    void watchX11();
    xcb_window_t xembedTrayOwner();

    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    xcb_atom_t selection_ = XCB_ATOM_NONE;
    xcb_atom_t manager_ = XCB_ATOM_NONE;
    xcb_atom_t orientation_ = XCB_ATOM_NONE;
    std::unique_ptr<QSocketNotifier> notifier_;
};
