/*
 * Paints a picture as a button: a left press shows a darkened copy, and the release brings back
 * the original and emits Action.
 */
#include "projectwindow/canvasbutton.h"

#include <QMouseEvent>
#include <QPainter>

CanvasButton::CanvasButton(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TranslucentBackground);
}

void CanvasButton::setBackdrop(Picture picture)
{
    backdrop_ = std::move(picture);
    update();
}

void CanvasButton::Init()
{
    // Must run before mousePressEvent puts the dark copy into backdrop_; once both pictures exist,
    // later presses reuse them.
    if (!orig_)
        orig_ = backdrop_;
    if (!down_ && orig_ && !orig_->isNull()) {
        // Half-opaque black over the picture, drawn only where the picture itself is, so its shape and
        // transparency stay.
        auto pressed = std::make_shared<QImage>(orig_->convertToFormat(QImage::Format_ARGB32_Premultiplied));
        QPainter painter(pressed.get());
        painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        // Alpha 128 of 255 leaves about half of each colour: 200 becomes about 100 in an opaque
        // pixel.
        painter.fillRect(pressed->rect(), QColor(0, 0, 0, 128));
        painter.end();
        down_ = std::move(pressed);
    }
}

void CanvasButton::paintEvent(QPaintEvent*)
{
    if (!backdrop_ || backdrop_->isNull())
        return;
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), *backdrop_);
}

void CanvasButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    Init();
    pressed_ = true;
    // Without a picture there is nothing to darken; the press still counts.
    if (down_)
        backdrop_ = down_;
    repaint();
    event->accept();
}

void CanvasButton::mouseReleaseEvent(QMouseEvent* event)
{
    // Only a left release that ends a press begun here counts.
    if (!pressed_ || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    pressed_ = false;
    if (orig_)
        backdrop_ = orig_;
    repaint();
    event->accept();
    // Emitted last, with the original picture already repainted, so a slot that runs long does not
    // leave the button dark.
    emit Action();
}
