#pragma once
// Listener for user-session switches. Until tracking exists it listens to nothing.
#include <QObject>

class MyCarbonSystemEventsQVX : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void Listen();
};
