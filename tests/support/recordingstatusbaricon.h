#pragma once
// A tray icon that only records what it is told; clicks are simulated and routed like the real icon's.
#include "platform/sys/statusbaricon.h"
#include <QMenu>
#include <QPointer>
#include <memory>
#include <vector>

class RecordingStatusBarIcon : public StatusBarIcon {
public:
    // registry lists the live icons of one backend; the icon takes itself out when destroyed.
    explicit RecordingStatusBarIcon(std::shared_ptr<std::vector<RecordingStatusBarIcon*>> registry);
    ~RecordingStatusBarIcon() override;

    void setIcon(const QImage& image) override { image_ = image; }
    void setMenu(QMenu* menu) override { menu_ = menu; }
    void setToolTip(const QString& text) override { toolTip_ = text; }
    void setEnabled(bool enabled) override { enabled_ = enabled; }
    void setClickMask(unsigned mask) override { mask_ = mask; }
    void setClickHandlers(std::function<void()> click, std::function<void()> doubleClick) override;
    void popUpMenu(QMenu* menu) override { poppedUp_.push_back(menu); }
    QRect geometry() const override { return geometry_; }

    // A click as the tray reports it; returns where it went. Menus opened here or by the tray are recorded.
    Route simulate(Click click);

    const QImage& image() const { return image_; }
    QMenu* menu() const { return menu_; }
    const QString& toolTip() const { return toolTip_; }
    bool enabled() const { return enabled_; }
    unsigned clickMask() const { return mask_; }
    bool hasClickHandler() const { return bool(click_); }
    bool hasDoubleClickHandler() const { return bool(doubleClick_); }
    // Every menu opened at the icon: by popUpMenu and by simulated clicks, in order.
    const std::vector<QMenu*>& poppedUp() const { return poppedUp_; }
    void setGeometry(const QRect& geometry) { geometry_ = geometry; }

private:
    std::shared_ptr<std::vector<RecordingStatusBarIcon*>> registry_;
    QImage image_;
    QPointer<QMenu> menu_;
    QString toolTip_;
    bool enabled_ = true;
    unsigned mask_ = kDefaultClickMask;
    std::function<void()> click_;
    std::function<void()> doubleClick_;
    std::vector<QMenu*> poppedUp_;
    QRect geometry_;
};
