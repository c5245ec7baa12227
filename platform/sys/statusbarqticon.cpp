#include "platform/sys/statusbarqticon.h"
#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace {
// A plain square for an icon without picture: something to see and click.
QImage standInPicture()
{
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(QColor(40, 40, 40));
    painter.setBrush(QColor(120, 120, 120));
    painter.drawRect(1, 1, 13, 13);
    return image;
}
} // namespace

StatusBarQtIcon::StatusBarQtIcon(bool statusNotifier) : statusNotifier_(statusNotifier)
{
    connect(&tray_, &QSystemTrayIcon::activated, this, &StatusBarQtIcon::onActivated);
    tray_.setIcon(QIcon(QPixmap::fromImage(standInPicture())));
    applyMenu();
    tray_.show();
}

StatusBarQtIcon::~StatusBarQtIcon()
{
    tray_.hide();
    tray_.setContextMenu(nullptr);
    mirror_.reset();
}

void StatusBarQtIcon::setIcon(const QImage& image)
{
    tray_.setIcon(QIcon(QPixmap::fromImage(image.isNull() ? standInPicture() : image)));
}

void StatusBarQtIcon::setMenu(QMenu* menu)
{
    menu_ = menu;
    applyMenu();
}

void StatusBarQtIcon::setToolTip(const QString& text)
{
    tray_.setToolTip(text);
}

void StatusBarQtIcon::setEnabled(bool enabled)
{
    enabled_ = enabled;
    applyMenu();
}

void StatusBarQtIcon::setClickHandlers(std::function<void()> click, std::function<void()> doubleClick)
{
    click_ = std::move(click);
    doubleClick_ = std::move(doubleClick);
}

void StatusBarQtIcon::applyMenu()
{
    if (!enabled_ || !menu_) {
        showEmptyMenu();
        mirror_.reset();
        return;
    }
    if (!statusNotifier_) {
        tray_.setContextMenu(menu_);
        return;
    }
    // The menu is set again after every refresh: the copy of the same menu stays, it follows by itself.
    if (!mirror_ || mirror_->source() != menu_) {
        auto mirror = std::make_unique<StatusBarMenuMirror>(menu_);
        tray_.setContextMenu(mirror->menu());
        mirror_ = std::move(mirror);
    } else {
        tray_.setContextMenu(mirror_->menu());
    }
}

void StatusBarQtIcon::showEmptyMenu()
{
    if (emptyMenu_ && tray_.contextMenu() == emptyMenu_.get())
        return;
    auto empty = std::make_unique<QMenu>();
    // The empty stand-in never shows: Qt's XEmbed icon opens its context menu on its own.
    QMenu* menu = empty.get();
    connect(menu, &QMenu::aboutToShow, menu,
            [menu] { QMetaObject::invokeMethod(menu, &QMenu::close, Qt::QueuedConnection); });
    tray_.setContextMenu(menu);
    // The one it replaces (if any) is no longer the tray's.
    emptyMenu_ = std::move(empty);
}

void StatusBarQtIcon::onActivated(QSystemTrayIcon::ActivationReason reason)
{
    Click click = Click::Left;
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        click = Click::Left;
        break;
    case QSystemTrayIcon::DoubleClick:
        click = Click::Double;
        break;
    case QSystemTrayIcon::Context:
        click = Click::Context;
        break;
    case QSystemTrayIcon::MiddleClick:
        click = Click::Other;
        break;
    default:
        return;
    }
    switch (route(click, enabled_, !menu_.isNull(), mask_)) {
    case Route::OpenMenu:
        popUpMenu(menu_);
        break;
    case Route::Action:
    case Route::DoubleAction: {
        // A copy: the handler may close the item and so destroy this icon.
        const std::function<void()> handler = click == Click::Double ? doubleClick_ : click_;
        if (handler)
            handler();
        break;
    }
    case Route::TrayMenu: // Qt's XEmbed icon and the StatusNotifierItem host open it themselves
    case Route::Ignore:
        break;
    }
}

void StatusBarQtIcon::popUpMenu(QMenu* menu)
{
    if (!menu)
        return;
    const QRect icon = tray_.geometry();
    if (!icon.isValid()) {
        menu->popup(QCursor::pos());
        return;
    }
    // Below the icon, or above it where the screen ends first (a tray at the bottom of the screen).
    const QSize size = menu->sizeHint();
    QPoint at = icon.bottomLeft() + QPoint(0, 1);
    if (const QScreen* screen = QGuiApplication::screenAt(icon.center())) {
        const QRect available = screen->geometry();
        if (at.y() + size.height() > available.bottom() && icon.top() - size.height() >= available.top())
            at = QPoint(icon.left(), icon.top() - size.height());
        if (at.x() + size.width() > available.right())
            at.setX(std::max(available.left(), available.right() - size.width()));
    }
    menu->popup(at);
}

QRect StatusBarQtIcon::geometry() const
{
    return tray_.geometry();
}

void StatusBarQtIcon::showAgain()
{
    if (!tray_.isVisible())
        return;
    tray_.hide();
    tray_.show();
}
