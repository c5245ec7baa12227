/*
 * Turns the monotonic clock into whole ticks, rounding down: 0.99 s gives 59.
 */
#include "framework/ticks.h"
#include <ctime>

qint64 monotonicTicks()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * TicksPerSecond + qint64(ts.tv_nsec) * TicksPerSecond / 1000000000;
}
