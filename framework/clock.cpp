/*
 * Keeps one replaceable clock behind the static facade, created as the system clock on first use.
 */
#include "framework/clock.h"
#include "framework/ticks.h"

namespace {
std::unique_ptr<Clock>& slot()
{
    static std::unique_ptr<Clock> clock = std::make_unique<SystemClock>();
    return clock;
}
} // namespace

QDateTime SystemClock::currentDateTime() const
{
    return QDateTime::currentDateTime();
}
qint64 SystemClock::currentTicks() const
{
    return monotonicTicks();
}

Clock& Clock::instance()
{
    return *slot();
}

void Clock::install(std::unique_ptr<Clock> clock)
{
    // The previous clock is destroyed here, so references from instance() must not be kept.
    slot() = clock ? std::move(clock) : std::make_unique<SystemClock>();
}
