/*
 * Builds a white window of fixed size with a small grey version label, centres it once on the
 * primary screen, and draws the backdrop picture at each repaint. The label is a child widget, so
 * it appears above the picture; without a picture the white background remains.
 */
#include "preferences/aboutboxwindow.h"

#include "core/localizationmodule.h"
#include "core/pictures.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>

aboutboxwindow::aboutboxwindow()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(LocalizationModule::GetLocalized(QStringLiteral("Kalupter")));
    setFixedSize(663, 459);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    version_ = new QLabel(versionText(), this);
    version_->setTextFormat(Qt::PlainText);
    version_->setGeometry(437, 14, 206, 20);
    // The label ends at 437 + 206 = 643, 20 pixels from the right edge, and a longer version text
    // grows to the left.
    version_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont small = QApplication::font();
    small.setPixelSize(10);
    version_->setFont(small);
    QPalette grey = version_->palette();
    grey.setColor(QPalette::WindowText, QColor(0xB2, 0xB2, 0xB2));
    version_->setPalette(grey);

    // The fixed size must be set by now, since the frame is computed from it. Without a screen the
    // position is left to the window system.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

QString aboutboxwindow::versionText()
{
    return QStringLiteral(KALUPTER_VERSION) + QStringLiteral(" Build ") + QString::number(KALUPTER_BUILD);
}

void aboutboxwindow::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (const Picture picture = about()) {
        QPainter painter(this);
        painter.drawImage(QPoint(0, 0), *picture);
    }
}
