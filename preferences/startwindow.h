#pragma once
// The start window: the splash shown while the program starts; it hands over to ShowWindowTimer.
#include "framework/picture.h"
#include <QTimer>
#include <QWidget>

class StartWindow : public QWidget {
    Q_OBJECT
public:
    StartWindow();
    void Event_Open();
    void Timer1_Action();
    void Timer2_Action();

    MoviePtr mov;
    Picture links;
    Picture rechts;
    QTimer* Timer1;
    QTimer* Timer2;

protected:
    void paintEvent(QPaintEvent* event) override; // Event_Paint
    void showEvent(QShowEvent* event) override;

private:
    bool opened_ = false;
};
