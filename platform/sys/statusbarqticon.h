#pragma once
// One QSystemTrayIcon. Qt opens the attached menu itself on a context click (XEmbed) and exports it to the
// host (StatusNotifierItem); the left click, which both report as a trigger, opens it here.
#include "platform/sys/statusbaricon.h"
#include "platform/sys/statusbarmenumirror.h"
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <memory>

class StatusBarQtIcon : public QObject, public StatusBarIcon {
    Q_OBJECT
public:
    // statusNotifier: Qt exports the menu to a StatusNotifierItem host, which gets a copy with texts made
    // for it; an XEmbed icon opens the menu itself.
    explicit StatusBarQtIcon(bool statusNotifier);
    ~StatusBarQtIcon() override;

    void setIcon(const QImage& image) override;
    void setMenu(QMenu* menu) override;
    void setToolTip(const QString& text) override;
    void setEnabled(bool enabled) override;
    void setClickMask(unsigned mask) override { mask_ = mask; }
    void setClickHandlers(std::function<void()> click, std::function<void()> doubleClick) override;
    void popUpMenu(QMenu* menu) override;
    QRect geometry() const override;

public slots:
    // Hands the icon to the tray once more (a tray that appeared after it went away).
    void showAgain();

private:
    void onActivated(QSystemTrayIcon::ActivationReason reason);
    void applyMenu();
    void showEmptyMenu();

    QSystemTrayIcon tray_;
    // Stands in for the menu while none is attached or the icon is disabled: Qt keeps exporting the last
    // menu it was given, so an empty one has to replace it. A new one each time it replaces another menu:
    // Qt's StatusNotifierItem export cannot take a menu back that it gave up before (the adaptor of the
    // first export is deleted yet still listed for the menu, and the second export reaches it).
    std::unique_ptr<QMenu> emptyMenu_;
    QPointer<QMenu> menu_;
    bool statusNotifier_ = false;
    std::unique_ptr<StatusBarMenuMirror> mirror_;
    bool enabled_ = true;
    unsigned mask_ = kDefaultClickMask;
    std::function<void()> click_;
    std::function<void()> doubleClick_;
};
