#include "platform/sys/statusbarqtbackend.h"
#include "platform/sys/statusbarqticon.h"
#include "platform/sys/statusbartraywatcher.h"
#include <QCoreApplication>
#include <QSystemTrayIcon>

StatusBarQtBackend::StatusBarQtBackend() : watcher_(new StatusBarTrayWatcher(QCoreApplication::instance()))
{
    QObject::connect(watcher_.data(), &StatusBarTrayWatcher::trayAppeared, [this] { announceTray(); });
}

StatusBarQtBackend::~StatusBarQtBackend()
{
    delete watcher_.data();
}

std::unique_ptr<StatusBarIcon> StatusBarQtBackend::createIcon()
{
    // Qt decides once per run whether it speaks StatusNotifierItem, at its first look at the tray. Looking
    // ourselves first keeps that decision from being taken while there is no tray at all (a panel that
    // starts after the program), so a StatusNotifierItem tray that appears later is still used.
    const bool statusNotifier = watcher_ && watcher_->statusNotifierHostRegistered();
    if (watcher_ && !statusNotifier && !watcher_->xembedTrayPresent())
        return nullptr;
    if (!qtDecided_) {
        qtDecided_ = true;
        statusNotifier_ = statusNotifier;
    }
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return nullptr;
    auto icon = std::make_unique<StatusBarQtIcon>(statusNotifier_);
    // An icon that stands in a tray that goes away is shown again when a tray comes back.
    if (watcher_)
        QObject::connect(watcher_.data(), &StatusBarTrayWatcher::trayAppeared, icon.get(),
                         &StatusBarQtIcon::showAgain);
    return icon;
}

bool StatusBarQtBackend::menuIsVertical() const
{
    return watcher_ && watcher_->xembedTrayIsVertical();
}
