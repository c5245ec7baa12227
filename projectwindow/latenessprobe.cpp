#include "projectwindow/latenessprobe.h"
#include <QFile>
#include <QList>

LatenessProbe::LatenessProbe(Sink sink, int intervalMs, QObject* parent, WaitSource waits)
    : QObject(parent), sink_(std::move(sink)), waits_(std::move(waits)), intervalMs_(intervalMs)
{
    // Re-armed at every tick from the moment it ran, so a stall shows once, in the tick it delayed, and
    // is not spread over a burst of catching-up ticks.
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &LatenessProbe::tick);
    clock_.start();
    waitedAt_ = waits_();
    armedAt_ = clock_.elapsed();
    timer_.start(intervalMs_);
}

void LatenessProbe::report(const QString& text, int settleMs)
{
    pending_ = text;
    pendingAt_ = clock_.elapsed() + settleMs;
}

std::optional<qint64> LatenessProbe::runQueueWaitNs()
{
    // "<ns on a processor> <ns waiting on a run queue> <time slices>"
    QFile file(QStringLiteral("/proc/thread-self/schedstat"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    const QList<QByteArray> fields = file.read(128).simplified().split(' ');
    bool ok = false;
    const qint64 waited = fields.size() >= 2 ? fields[1].toLongLong(&ok) : 0;
    return ok ? std::optional<qint64>(waited) : std::nullopt;
}

void LatenessProbe::tick()
{
    const qint64 now = clock_.elapsed();
    const std::optional<qint64> waited = waits_();
    const qint64 waitedMs = waited && waitedAt_ ? std::max<qint64>(0, *waited - *waitedAt_) / 1000000 : 0;
    waitedAt_ = waited;
    longest_ = std::max(longest_, now - armedAt_ - intervalMs_ - waitedMs);
    longestWait_ = std::max(longestWait_, waitedMs);
    if (pending_ && now >= pendingAt_) {
        sink_(*pending_ + QStringLiteral("; longest delay %1 ms; waited %2 ms for a processor")
                              .arg(longest_)
                              .arg(longestWait_));
        pending_.reset();
        longest_ = 0;
        longestWait_ = 0;
    }
    armedAt_ = clock_.elapsed();
    timer_.start(intervalMs_);
}
