#pragma once
// Listener for switches of the user session: while the session is switched away every booked slice is a
// pause row. Only the two session events matter here.
#include <QObject>

class SessionMonitor;

class MyCarbonSystemEventsQVX : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Starts delivery of the session events (once; later calls change nothing).
    void Listen();

    void Event_UserSessionDeactivated();
    void Event_UserSessionActivated();
    void Pause();
    void UnPause();
    void DoUserSessionActivated();
    void DoUserSessionDeactivated();

private:
    SessionMonitor* monitor_ = nullptr;
};
