#include "projectwindow/latenessprobe.h"

LatenessProbe::LatenessProbe(Sink sink, int intervalMs, QObject* parent)
    : QObject(parent), sink_(std::move(sink)), intervalMs_(intervalMs)
{
    // Re-armed at every tick from the moment it ran, so a stall shows once, in the tick it delayed, and
    // is not spread over a burst of catching-up ticks.
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &LatenessProbe::tick);
    clock_.start();
    armedAt_ = clock_.elapsed();
    timer_.start(intervalMs_);
}

void LatenessProbe::report(const QString& text, int settleMs)
{
    pending_ = text;
    pendingAt_ = clock_.elapsed() + settleMs;
}

void LatenessProbe::tick()
{
    const qint64 now = clock_.elapsed();
    longest_ = std::max(longest_, now - armedAt_ - intervalMs_);
    if (pending_ && now >= pendingAt_) {
        sink_(*pending_ + QStringLiteral("; longest delay %1 ms").arg(longest_));
        pending_.reset();
        longest_ = 0;
    }
    armedAt_ = clock_.elapsed();
    timer_.start(intervalMs_);
}
