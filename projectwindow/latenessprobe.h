#pragma once
// A timer that measures its own lateness: how long the event loop of its thread was kept from running. Asked
// to report after some work, it writes one line a little later, once that work and the paint it queued have
// run, with the longest delay seen since the line before. Tests of the whole program switch it on with an
// environment variable to prove that the GUI thread never stalls; the program never starts it otherwise.
// Time the thread spent ready to run while the system gave every processor to others (a busy test machine)
// is no stall of the program's making: where Linux keeps that figure per thread it is left out of the delay
// and written beside it.
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

class LatenessProbe : public QObject {
public:
    using Sink = std::function<void(const QString& line)>;
    // Nanoseconds waited for a processor so far; runQueueWaitNs unless a test gives its own.
    using WaitSource = std::function<std::optional<qint64>()>;
    // The variable that makes the project window start a probe on the program's log.
    static constexpr const char* kEnvironmentVariable = "KALUPTER_LATENESS_LOG";

    explicit LatenessProbe(Sink sink, int intervalMs = 10, QObject* parent = nullptr,
                           WaitSource waits = &LatenessProbe::runQueueWaitNs);
    // Writes "<text>; longest delay N ms; waited M ms for a processor" at the first tick at least settleMs
    // from now; M is the longest such wait in one tick, left out of N. A report asked for
    // while another waits replaces its text: the line still covers every delay since the line before.
    void report(const QString& text, int settleMs = 30);
    // The longest delay since the last line, in milliseconds.
    qint64 longestMs() const { return longest_; }
    // Nanoseconds the calling thread has waited for a processor while ready to run; none where the system
    // does not say.
    static std::optional<qint64> runQueueWaitNs();

private:
    void tick();

    Sink sink_;
    WaitSource waits_;
    int intervalMs_;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 armedAt_ = 0;
    qint64 longest_ = 0;
    qint64 longestWait_ = 0;
    std::optional<qint64> waitedAt_; // runQueueWaitNs() at the last tick
    std::optional<QString> pending_;
    qint64 pendingAt_ = 0;
};
