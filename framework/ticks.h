#pragma once
#include <QtGlobal>
// Ticks are 1/60 s; durations are differences of two tick counts and never wrap (64-bit).
constexpr qint64 TicksPerSecond = 60;
// Ticks since an arbitrary start from the monotonic clock.
qint64 monotonicTicks();
