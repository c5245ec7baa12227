#pragma once
// The idle detector: watches the time since the user's last input and reports the start of an idle period
// (type 1), its continuation every interval (type 2) and its end (type 3). It polls the desktop's idle time
// only as often as an event can be due, so a busy user costs one look per delay.
#include <QObject>
#include <QTimer>

class MyIdleTimerMac : public QObject {
    Q_OBJECT
public:
    // Counts from its creation: input before it does not make an idle period begin earlier.
    MyIdleTimerMac(double delaySeconds, double intervalSeconds, QObject* parent = nullptr);

    // One look at the idle time, raising what is due; the timer calls it, tests drive it.
    void poll();
    // Stops watching for good; a detector that is being replaced raises nothing more.
    void stop();
    bool idle() const { return idle_; }
    // Milliseconds until the next look.
    int nextPollMs() const { return timer_.interval(); }

    void Event_Action(qint32 type);
    void Pause();
    void Unpause();

signals:
    void Action(qint32 type);

private:
    void schedule(qint64 ms);

    QTimer timer_;
    qint64 delayMs_;
    qint64 intervalMs_;
    qint64 createdTicks_;
    bool idle_ = false;
    bool stopped_ = false;
    qint64 lastIdleMs_ = 0;
    qint64 nextRepeatMs_ = 0; // idle time at which the next type 2 is due
};
