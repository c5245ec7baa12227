// Breaks: the idle detector's events, what the start and the end of an idle break book and show, session
// switches, and the detector's replacement when the delay changes.
#include "core/processqvx.h"
#include "tracking/docpalette.h"
#include "tracking/mycarbonsystemeventsqvx.h"
#include "tracking/myidletimermac.h"
#include "tracking/winprocesses.h"
#include "trackingfixture.h"
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

namespace {

class BreakTest : public TrackingFixture {
protected:
    QList<qint32> actions(const QSignalSpy& spy)
    {
        QList<qint32> types;
        for (const auto& args : spy)
            types.append(args.at(0).toInt());
        return types;
    }
    DocPalette* palette()
    {
        auto* p = Implicit<DocPalette>();
        return p;
    }
    // Moves the fake clock and the fake idle time on together, as a person away from the desk would.
    void stayAway(qint64 seconds)
    {
        advance(seconds);
        idle->ms += seconds * 1000;
    }
};

TEST_F(BreakTest, DetectorReportsStartRepeatsAndEndOfAnIdlePeriod)
{
    MyIdleTimerMac detector(5, 5);
    QSignalSpy spy(&detector, &MyIdleTimerMac::Action);

    // Idle time from before the detector existed does not count.
    idle->ms = 60000;
    detector.poll();
    EXPECT_TRUE(actions(spy).isEmpty());

    stayAway(4);
    detector.poll();
    EXPECT_TRUE(actions(spy).isEmpty());
    stayAway(1);
    detector.poll();
    EXPECT_EQ(actions(spy), QList<qint32>{1});
    EXPECT_TRUE(detector.idle());

    detector.poll(); // nothing new is due
    stayAway(5);
    detector.poll();
    stayAway(5);
    detector.poll();
    EXPECT_EQ(actions(spy), (QList<qint32>{1, 2, 2}));

    // Input: the idle time is short again.
    advance(1);
    idle->ms = 300;
    detector.poll();
    EXPECT_EQ(actions(spy), (QList<qint32>{1, 2, 2, 3}));
    EXPECT_FALSE(detector.idle());
    // Next look when the rest of the delay has passed.
    EXPECT_EQ(detector.nextPollMs(), 4700);

    stayAway(5);
    detector.poll();
    EXPECT_EQ(actions(spy).last(), 1);
}

TEST_F(BreakTest, DetectorStaysQuietWhenTheDesktopCannotTellAndAfterItStopped)
{
    MyIdleTimerMac detector(2, 2);
    QSignalSpy spy(&detector, &MyIdleTimerMac::Action);
    idle->ms = -1;
    advance(10);
    detector.poll();
    EXPECT_TRUE(actions(spy).isEmpty());

    idle->ms = 10000;
    detector.stop();
    detector.poll();
    EXPECT_TRUE(actions(spy).isEmpty());
}

TEST_F(BreakTest, DetectorEventsStartAndEndABreakThroughTheApplication)
{
    MyIdleTimerMac detector(3, 3);
    palette()->update(false);
    stayAway(3);
    detector.poll();
    EXPECT_TRUE(palette()->pauseMouse());
    EXPECT_NE(PausenOverlay::current(), nullptr);
    EXPECT_TRUE(seams.log->contains("IdleTimer.Action 1"));

    advance(1);
    idle->ms = 0;
    detector.poll();
    EXPECT_FALSE(palette()->pauseMouse());
    EXPECT_EQ(PausenOverlay::current(), nullptr);
    EXPECT_TRUE(seams.log->contains("IdleTimer.Action 3"));
}

TEST_F(BreakTest, AnIdlePeriodWhileThisProgramIsInFrontStartsNoBreak)
{
    auto* p = palette();
    p->show();
    p->activateWindow();
    if (!QTest::qWaitFor([] { return ApplicationProcessExtension::FrontmostQVX(); }, 2000))
        GTEST_SKIP() << "this platform plugin does not activate windows";
    MyIdleTimerMac detector(3, 3);
    detector.Event_Action(1);
    EXPECT_FALSE(p->pauseMouse());
    EXPECT_EQ(PausenOverlay::current(), nullptr);
}

TEST_F(BreakTest, AnIdleBreakBooksTheWorkThenPauseRowsThenWorkAgain)
{
    addProgram(baseProfile, "org.example.Editor", "", "", 6000);
    palette()->update(false);
    advance(300); // includes the idle time before the break was noticed
    app.StartPause();
    EXPECT_TRUE(palette()->pauseMouse());
    EXPECT_EQ(palette()->zeit(), "Pause");
    ASSERT_NE(PausenOverlay::current(), nullptr);
    PausenOverlay* overlay = PausenOverlay::current();

    app.StartPause(); // a second start shows no second overlay
    EXPECT_EQ(PausenOverlay::current(), overlay);

    advance(600);
    app.EndPause();
    EXPECT_FALSE(palette()->pauseMouse());
    EXPECT_EQ(PausenOverlay::current(), nullptr);
    ASSERT_NE(PausenOverlay::closeTimer(), nullptr);
    EXPECT_TRUE(PausenOverlay::closeTimer()->window()->ende());

    advance(60);
    palette()->update(true);
    const auto booked = rows();
    ASSERT_EQ(booked.size(), 4);
    EXPECT_EQ(booked[0].num("Pause"), 0);
    EXPECT_EQ(booked[0].num("Dauer"), 300 * 60);
    EXPECT_EQ(booked[0].num("Lohn"), 500); // five minutes at 60.00 per hour
    EXPECT_EQ(booked[1].num("Pause"), 1);  // opened by the second start, closed at once
    EXPECT_EQ(booked[2].num("Pause"), 1);
    EXPECT_EQ(booked[2].num("Dauer"), 600 * 60);
    EXPECT_EQ(booked[2].num("Lohn"), 0);
    EXPECT_EQ(booked[3].num("Pause"), 0);
    EXPECT_EQ(booked[3].num("Lohn"), 100);
}

TEST_F(BreakTest, WithoutAProfileNoBreakStartsButAnEndAlwaysClears)
{
    exec("UPDATE Projekt SET ProfilID = NULL");
    palette()->update(false);
    app.StartPause();
    EXPECT_FALSE(palette()->pauseMouse());
    EXPECT_EQ(PausenOverlay::current(), nullptr);

    // A break begun with a profile ends even when the project went away meanwhile.
    exec("UPDATE Projekt SET ProfilID = 1");
    app.StartPause();
    ASSERT_TRUE(palette()->pauseMouse());
    ASSERT_NE(PausenOverlay::current(), nullptr);
    DBUtil::CurrentProjectID.clear();
    app.EndPause();
    EXPECT_FALSE(palette()->pauseMouse());
    EXPECT_EQ(PausenOverlay::current(), nullptr);
}

TEST_F(BreakTest, ASessionSwitchBooksPauseRowsWithoutOverlayOrProfile)
{
    SessionMonitor::setFactory(
        [](QObject* parent) -> SessionMonitor* { return new FakeSessionMonitor(parent); });
    MyCarbonSystemEventsQVX listener;
    listener.Listen();
    listener.Listen(); // once only
    ASSERT_NE(FakeSessionMonitor::last, nullptr);
    EXPECT_TRUE(FakeSessionMonitor::last->started);
    FakeSessionMonitor* monitor = FakeSessionMonitor::last;
    exec("UPDATE Projekt SET ProfilID = NULL");
    exec("INSERT INTO Profil (Name, Deleted) VALUES ('Zweitprofil', 0)"); // no profile can be fixed

    palette()->update(false);
    advance(20);
    monitor->deactivate();
    EXPECT_TRUE(palette()->pauseSwitch());
    EXPECT_EQ(PausenOverlay::current(), nullptr);
    advance(30);
    // An idle break during the switch: slices stay pause rows until both flags are clear.
    palette()->setPauseMouse(true);
    monitor->activate();
    EXPECT_FALSE(palette()->pauseSwitch());
    advance(10);
    palette()->setPauseMouse(false);
    palette()->update(true);

    const auto booked = rows();
    ASSERT_EQ(booked.size(), 3);
    EXPECT_EQ(booked[0].num("Pause"), 0);
    EXPECT_EQ(booked[0].num("Dauer"), 20 * 60);
    EXPECT_EQ(booked[1].num("Pause"), 1);
    EXPECT_EQ(booked[1].num("Dauer"), 30 * 60);
    EXPECT_EQ(booked[2].num("Pause"), 1);
    EXPECT_FALSE(palette()->booking().openSlice()->pause);
}

TEST_F(BreakTest, ASessionSwitchWithoutProjectOnlySetsTheFlag)
{
    DBUtil::CurrentProjectID.clear();
    MyCarbonSystemEventsQVX listener;
    listener.Pause();
    EXPECT_TRUE(palette()->pauseSwitch());
    EXPECT_TRUE(rows().isEmpty());
    // The first slice of a project opened meanwhile is a pause row.
    DBUtil::CurrentProjectID = project;
    palette()->update(false);
    EXPECT_TRUE(palette()->booking().openSlice()->pause);
}

TEST_F(BreakTest, InitIdleTimerFollowsTheDelayAndReplacesTheDetector)
{
    app.pref->savertime = 0;
    app.InitIdleTimer();
    EXPECT_EQ(app.idletimermac, nullptr);

    app.pref->savertime = 120;
    app.InitIdleTimer();
    ASSERT_NE(app.idletimermac, nullptr);
    EXPECT_EQ(app.idletimermac->nextPollMs(), 120000);
    QPointer<MyIdleTimerMac> first = app.idletimermac;
    QSignalSpy spy(first.data(), &MyIdleTimerMac::Action);

    app.pref->savertime = 30;
    app.InitIdleTimer();
    EXPECT_NE(app.idletimermac, first.data());
    // The replaced detector raises nothing more and goes away.
    advance(200);
    idle->ms = 200000;
    if (first)
        first->poll();
    EXPECT_TRUE(spy.isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());

    app.pref->savertime = -5;
    app.InitIdleTimer();
    EXPECT_EQ(app.idletimermac, nullptr);
}

// The services another platform fills in: here the program always counts as the one in front, and the
// names shown in the program list are the names as given, odd ones included.
TEST(InertServices, ProgramCountsAsInFrontAndNamesPassUnchanged)
{
    EXPECT_EQ(WinProcesses::GetForegroundProcessID(), 0);
    EXPECT_EQ(WinProcesses::GetCurrentProcessID(), 0);
    EXPECT_TRUE(WinProcesses::IsKalupterInForeGround());
    for (const QString& name : {QString(), QStringLiteral(" Texteditor "), QStringLiteral("Grafik.exe"),
                                QStringLiteral("Büro\tKalender")})
        EXPECT_EQ(WindowsAppNames::GetAppName(name), name) << name.toStdString();
}

} // namespace
