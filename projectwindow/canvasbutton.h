#pragma once
// A toolbar button that is only a picture: it shows a darkened copy while pressed and fires Action when
// the press ends, wherever the pointer is then.
#include "framework/picture.h"
#include <QWidget>

class CanvasButton : public QWidget {
    Q_OBJECT
public:
    explicit CanvasButton(QWidget* parent = nullptr);

    Picture Backdrop() const { return backdrop_; }
    void setBackdrop(Picture picture);
    // Builds the normal and the pressed picture on the first press; later presses reuse them.
    void Init();
    Picture orig() const { return orig_; }
    Picture down() const { return down_; }

signals:
    void Action();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Picture backdrop_;
    Picture orig_;
    Picture down_;
    bool pressed_ = false;
};
