/*
 * Paints a bar from one stored integer; on a visible widget both setters repaint synchronously, so
 * the new state is drawn, and counted, before they return.
 */
#include "projectwindow/mybar.h"

#include <QPainter>

Mybar::Mybar(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void Mybar::setvalue(qint32 v)
{
    if (v == value_)
        return;
    value_ = v;
    repaint();
}

void Mybar::resetValue(qint32 v)
{
    value_ = v;
    repaint();
}

void Mybar::paintEvent(QPaintEvent*)
{
    ++draws_;
    QPainter painter(this);
    const int h = height();
    if (value_ > 100) {
        painter.fillRect(0, 0, width(), h, QColor(204, 0, 0));
        return;
    }
    // A negative value (costs below zero) shows the whole bar grey.
    const int used = qMax(0, value_);
    // At 30, pixels 0 to 29 turn green and the other 70 grey.
    painter.fillRect(0, 0, used, h, QColor(0, 102, 0));
    painter.fillRect(used, 0, 100 - used, h, QColor(200, 200, 200));
}
