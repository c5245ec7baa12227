#pragma once
// The mouse-polling idle detector of another platform, declared so that the idle code reads the same on
// both; nothing can make one here (MyIdleTimerMac watches the desktop's idle time instead), so its
// operations have no body.
#include <QTimer>

class MyIdleTimerWindows : public QTimer {
public:
    MyIdleTimerWindows() = delete;

    void Event_Action();
    void test();
    void Create(qint32 seconds);
    void Moved();
    void NotMoved();

    qint32 LastMouseX = 0;
    qint32 LastMouseY = 0;
    qint32 LastTime = 0; // ticks of the last movement
    qint32 delta = 0;    // ticks of stillness before a break
    bool Paused = false;
};
