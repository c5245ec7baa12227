// The break overlay on the offscreen platform: a window that takes no input and no focus, centred on the
// main screen, one per break, and its close in 10 ms steps: 2 s "Pause Ende", then a 1 s fade.
#include "framework/resources.h"
#include "tests/tracking/trackingfixture.h"
#include "tracking/pausenoverlay.h"
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

namespace {

class OverlayTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        delete PausenOverlay::closeTimer();
        delete PausenOverlay::current();
    }
    // Runs the close timer's steps without waiting for them.
    static void step(PausenOverlayTimer* timer, int times)
    {
        for (int i = 0; i < times; ++i)
            timer->Event_Action();
    }
};

TEST_F(OverlayTest, ShowsCentredClickThroughAndNeverFocusedWithTheClockOnItsLeft)
{
    PausenOverlay::ShowPausenFenster();
    PausenOverlay* overlay = PausenOverlay::current();
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_FALSE(overlay->ende());
    const Qt::WindowFlags flags = overlay->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_FALSE(overlay->isActiveWindow());

    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(overlay->geometry(), QRect((screen.width() - 454) / 2, (screen.height() - 156) / 2, 454, 156));

    ASSERT_NE(PausenOverlay::clockImage(), nullptr);
    const QImage shot = overlay->grab().toImage();
    const int clockWidth = PausenOverlay::clockImage()->width();
    // The panel is white at 80 %; the clock is drawn at 80 % too, never fully opaque.
    const QColor panel = shot.pixelColor(clockWidth + 50, 10);
    EXPECT_EQ(panel.red(), 255);
    EXPECT_NEAR(panel.alpha(), 204, 2);
    int opaque = 0;
    for (int y = 156 - 128; y < 156; ++y)
        for (int x = 0; x < clockWidth; ++x)
            opaque += shot.pixelColor(x, y).alpha() > 210 ? 1 : 0;
    EXPECT_EQ(opaque, 0);

    // A second show while one is up changes nothing.
    PausenOverlay::ShowPausenFenster();
    EXPECT_EQ(PausenOverlay::current(), overlay);
}

TEST_F(OverlayTest, CloseShowsPauseEndeForTwoSecondsThenFadesOverOneAndEnds)
{
    PausenOverlay::ShowPausenFenster();
    QPointer<PausenOverlay> overlay = PausenOverlay::current();
    PausenOverlay::ClosePausenFenster();
    EXPECT_EQ(PausenOverlay::current(), nullptr);
    PausenOverlayTimer* timer = PausenOverlay::closeTimer();
    ASSERT_NE(timer, nullptr);
    ASSERT_EQ(timer->window(), overlay.data());
    EXPECT_TRUE(overlay->ende());
    EXPECT_EQ(timer->interval(), 10);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->count(), 300);

    step(timer, 200);
    EXPECT_DOUBLE_EQ(overlay->windowOpacity(), 1.0);
    step(timer, 1);
    EXPECT_NEAR(overlay->windowOpacity(), 0.99, 0.005);
    step(timer, 49);
    EXPECT_NEAR(overlay->windowOpacity(), 0.50, 0.005);
    step(timer, 49);
    EXPECT_NEAR(overlay->windowOpacity(), 0.01, 0.005);
    ASSERT_FALSE(overlay.isNull());
    step(timer, 1);
    EXPECT_TRUE(overlay.isNull());
    EXPECT_FALSE(timer->isActive());
    step(timer, 5); // a late tick finds nothing to do
}

TEST_F(OverlayTest, ANewBreakDuringTheFadeOpensASecondOverlayAndAThirdCloseEndsTheFirst)
{
    PausenOverlay::ShowPausenFenster();
    QPointer<PausenOverlay> first = PausenOverlay::current();
    PausenOverlay::ClosePausenFenster();
    step(PausenOverlay::closeTimer(), 250);

    PausenOverlay::ShowPausenFenster();
    QPointer<PausenOverlay> second = PausenOverlay::current();
    ASSERT_NE(second.data(), nullptr);
    EXPECT_NE(second.data(), first.data());
    EXPECT_EQ(second->geometry(), first->geometry());
    EXPECT_FALSE(first.isNull()); // still fading

    PausenOverlay::ClosePausenFenster();
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(PausenOverlay::closeTimer()->window(), second.data());
}

TEST_F(OverlayTest, CloseWithoutAnOverlayDoesNothing)
{
    PausenOverlay::ClosePausenFenster();
    EXPECT_EQ(PausenOverlay::closeTimer(), nullptr);
    EXPECT_EQ(PausenOverlay::current(), nullptr);
}

} // namespace
