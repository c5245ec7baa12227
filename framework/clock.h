#pragma once
// Wall clock and ticks (1/60 s, 64-bit, from the monotonic clock). A static facade whose instance tests
// replace with a fixed or stepping clock.
#include <QDateTime>
#include <memory>

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime currentDateTime() const = 0; // local time
    virtual qint64 currentTicks() const = 0;

    static QDateTime now() { return instance().currentDateTime(); }
    static qint64 ticks() { return instance().currentTicks(); }

    static Clock& instance();
    // Installs a replacement; nullptr restores the system clock.
    static void install(std::unique_ptr<Clock> clock);
};

class SystemClock : public Clock {
public:
    QDateTime currentDateTime() const override;
    qint64 currentTicks() const override;
};
