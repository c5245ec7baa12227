#include "tracking/myidletimermac.h"
#include "core/app.h"
#include "core/processqvx.h"
#include "framework/clock.h"
#include "framework/systemlog.h"
#include "framework/ticks.h"
#include "platform/idletime.h"
#include <algorithm>

namespace {
// While idle, input must end the break promptly.
constexpr qint64 kIdlePollMs = 500;
// When the desktop cannot tell the idle time, ask again now and then (it may come back, e.g. after a
// display reconnect) instead of every second.
constexpr qint64 kUnknownPollMs = 5000;
constexpr qint64 kMinPollMs = 100;
} // namespace

MyIdleTimerMac::MyIdleTimerMac(double delaySeconds, double intervalSeconds, QObject* parent)
    : QObject(parent), delayMs_(std::max<qint64>(1, qint64(delaySeconds * 1000.0))),
      intervalMs_(std::max<qint64>(1, qint64(intervalSeconds * 1000.0))), createdTicks_(Clock::ticks())
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &MyIdleTimerMac::poll);
    connect(this, &MyIdleTimerMac::Action, this, &MyIdleTimerMac::Event_Action);
    schedule(delayMs_);
}

void MyIdleTimerMac::stop()
{
    stopped_ = true;
    timer_.stop();
}

void MyIdleTimerMac::schedule(qint64 ms)
{
    if (stopped_)
        return;
    timer_.start(int(std::clamp<qint64>(ms, kMinPollMs, 24 * 3600 * 1000)));
}

void MyIdleTimerMac::poll()
{
    if (stopped_)
        return;
    const qint64 sourceMs = IdleTimeSource::instance().idleMilliseconds();
    if (sourceMs < 0) {
        schedule(kUnknownPollMs);
        return;
    }
    // Idle time before the detector existed does not count.
    const qint64 aliveMs = (Clock::ticks() - createdTicks_) * 1000 / TicksPerSecond;
    const qint64 idleMs = std::min(sourceMs, aliveMs);

    if (idle_) {
        // The idle time only grows until the next input; once it is shorter again, input came.
        if (idleMs < lastIdleMs_) {
            idle_ = false;
            lastIdleMs_ = idleMs;
            emit Action(3);
            schedule(delayMs_ - idleMs);
            return;
        }
        lastIdleMs_ = idleMs;
        if (idleMs >= nextRepeatMs_) {
            // After a suspend several intervals may have passed; one report stands for them.
            while (nextRepeatMs_ <= idleMs)
                nextRepeatMs_ += intervalMs_;
            emit Action(2);
        }
        schedule(std::min(kIdlePollMs, nextRepeatMs_ - idleMs));
        return;
    }

    lastIdleMs_ = idleMs;
    if (idleMs >= delayMs_) {
        idle_ = true;
        nextRepeatMs_ = idleMs + intervalMs_;
        emit Action(1);
        schedule(kIdlePollMs);
        return;
    }
    // Nothing can become due before the rest of the delay has passed.
    schedule(delayMs_ - idleMs);
}

void MyIdleTimerMac::Event_Action(qint32 type)
{
    SystemLog::write(QStringLiteral("IdleTimer.Action ") + QString::number(type), SystemLog::Level::Debug);
    if (type == 1)
        Pause();
    else if (type == 3)
        Unpause();
}

void MyIdleTimerMac::Pause()
{
    // A person reading this program's own windows is not away.
    if (ApplicationProcessExtension::FrontmostQVX())
        return;
    if (App* app = App::instance())
        app->StartPause();
}

void MyIdleTimerMac::Unpause()
{
    if (App* app = App::instance())
        app->EndPause();
}
