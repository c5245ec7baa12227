#include "projectwindow/latenessprobe.h"
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

namespace {

struct Line {
    QString text;
    qint64 delayMs = -1;
    qint64 waitedMs = -1;
    qint64 at = 0; // ms of the test's clock
};

class LatenessProbeTest : public ::testing::Test {
protected:
    LatenessProbeTest()
        : probe([this](const QString& line) { record(line); }, 10, nullptr,
                [this]() -> std::optional<qint64> { return waitedNs; })
    {
        clock.start();
    }

    void record(const QString& line)
    {
        static const QRegularExpression form(
            QStringLiteral("^(.*); longest delay (\\d+) ms; waited (\\d+) ms for a processor$"));
        const auto match = form.match(line);
        lines.push_back({match.hasMatch() ? match.captured(1) : line,
                         match.hasMatch() ? match.captured(2).toLongLong() : -1,
                         match.hasMatch() ? match.captured(3).toLongLong() : -1, clock.elapsed()});
    }

    // Runs the event loop until `count` lines are written; false on time-out.
    bool waitForLines(size_t count, int timeoutMs = 5000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (lines.size() < count && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return lines.size() >= count;
    }

    void runFor(int ms)
    {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    // Keeps the event loop from running, as a long refresh does.
    static void stall(int ms) { QThread::msleep(ms); }

    QElapsedTimer clock;
    std::vector<Line> lines;
    // What the system says this thread has waited for a processor; the test moves it on.
    std::optional<qint64> waitedNs = 0;
    LatenessProbe probe;
};

TEST_F(LatenessProbeTest, AStallShowsInTheNextLineOnlyAndTheLineWaitsUntilTheWorkHasSettled)
{
    runFor(30);
    stall(150);
    const qint64 asked = clock.elapsed();
    probe.report(QStringLiteral("List refreshed: 7 rows"), 80);
    ASSERT_TRUE(waitForLines(1));
    EXPECT_EQ(lines[0].text, QStringLiteral("List refreshed: 7 rows"));
    EXPECT_GE(lines[0].delayMs, 140);
    EXPECT_LT(lines[0].delayMs, 5000);
    EXPECT_GE(lines[0].at - asked, 80) << "written before the work settled";

    // Nothing stalled since: the next line does not repeat the old delay.
    probe.report(QStringLiteral("List refreshed: 8 rows"), 0);
    ASSERT_TRUE(waitForLines(2));
    EXPECT_EQ(lines[1].text, QStringLiteral("List refreshed: 8 rows"));
    EXPECT_GE(lines[1].delayMs, 0);
    EXPECT_LT(lines[1].delayMs, 140);
}

TEST_F(LatenessProbeTest, ALaterRequestReplacesAWaitingOneAndKeepsItsDelays)
{
    probe.report(QStringLiteral("first"), 200);
    QCoreApplication::processEvents();
    stall(120);
    probe.report(QStringLiteral("second"), 0);
    ASSERT_TRUE(waitForLines(1));
    runFor(250);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, QStringLiteral("second"));
    EXPECT_GE(lines[0].delayMs, 110);
}

TEST_F(LatenessProbeTest, TimeSpentWaitingForAProcessorIsLeftOutOfTheDelayAndWrittenBesideIt)
{
    runFor(30);
    // 200 ms late, 150 of them ready to run while the processors served others.
    stall(200);
    *waitedNs += 150'000'000;
    probe.report(QStringLiteral("busy machine"), 0);
    ASSERT_TRUE(waitForLines(1));
    EXPECT_EQ(lines[0].waitedMs, 150);
    EXPECT_GE(lines[0].delayMs, 25);
    EXPECT_LE(lines[0].delayMs, 130);

    // Where the system keeps no such figure, every delay counts.
    waitedNs.reset();
    runFor(30);
    stall(150);
    probe.report(QStringLiteral("no figures"), 0);
    ASSERT_TRUE(waitForLines(2));
    EXPECT_EQ(lines[1].waitedMs, 0);
    EXPECT_GE(lines[1].delayMs, 130);
}

TEST(LatenessProbeSystem, TheThreadsWaitForAProcessorIsReadAndNeverRunsBackwards)
{
    const std::optional<qint64> before = LatenessProbe::runQueueWaitNs();
    ASSERT_TRUE(before.has_value()) << "/proc/thread-self/schedstat gave no figure";
    volatile quint64 spin = 0;
    for (int i = 0; i < 5'000'000; ++i)
        spin = spin + quint64(i);
    const std::optional<qint64> after = LatenessProbe::runQueueWaitNs();
    ASSERT_TRUE(after.has_value());
    EXPECT_GE(*before, 0);
    EXPECT_GE(*after, *before);
}

} // namespace
