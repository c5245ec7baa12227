#pragma once
// The status bar over QSystemTrayIcon: Qt speaks StatusNotifierItem where a watcher with a host is on the
// session bus, else XEmbed to the tray of the X screen.
#include "platform/sys/statusbarbackend.h"
#include <QPointer>
#include <memory>

class StatusBarTrayWatcher;

class StatusBarQtBackend : public StatusBarBackend {
public:
    StatusBarQtBackend();
    ~StatusBarQtBackend() override;

    std::unique_ptr<StatusBarIcon> createIcon() override;
    // Trays size their icons for a bar of this height; none tells its own.
    double menuThickness() const override { return 22.0; }
    bool menuIsVertical() const override;

private:
    // A child of the application, so it goes with it when the backend outlives the application (a static).
    QPointer<StatusBarTrayWatcher> watcher_;
    // Whether Qt speaks StatusNotifierItem; Qt decides it once, at its first look at the tray.
    bool qtDecided_ = false;
    bool statusNotifier_ = false;
};
