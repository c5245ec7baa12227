// The start window on the offscreen platform: its log lines, its pictures and its hand-over timer.
#include "core/app.h"
#include "core/localizationmodule.h"
#include "framework/resources.h"
#include "preferences/startwindow.h"
#include "tests/support/tempdir.h"
#include "tests/support/testdoubles.h"
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Checks the start window's life from construction to hand-over. The fixture keeps an App with its
// log open, and the tests built on it create their own StartWindow, show it and then read three
// results: the log texts, the loaded images and app.windowtimer. Most call the timer actions
// directly instead of waiting for the real intervals. The last test stands outside the fixture
// because it needs App::instance() to be null.
class StartWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // logTexts() finds the file through app.logstream, so the log must be open first; a failed
        // assertion here keeps the test body from running.
        app.InitLog();
        ASSERT_NE(app.logstream, nullptr);
    }

    // The texts of the start-up log, without their date and time.
    QStringList logTexts() const
    {
        QFile file(app.logstream->fileName());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // Cuts two leading words and the single space after each: "D T Loading localized movie"
        // becomes "Loading localized movie". The anchor leaves later spaces alone.
        static const QRegularExpression stamp(QStringLiteral("^\\S+ \\S+ "));
        QStringList texts;
        for (QString line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts))
            texts << line.remove(stamp);
        return texts;
    }

    // A point of the picture that is not plain white, so it can be told from the background.
    static QPoint markedPoint(const QImage& image)
    {
        // Scans row by row from a third of the height down (row 150 of 450) and returns the first
        // dark pixel; (-1, -1) means none was found.
        for (int y = image.height() / 3; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (QColor(image.pixel(x, y)).lightness() < 128)
                    return {x, y};
        return {-1, -1};
    }

    // Members are destroyed in reverse order, so app goes before the seams and the home it was
    // built after.
    TestHome home;
    SeamGuard seams;
    App app;
};

TEST_F(StartWindowTest, OpeningLogsItsStepsOnceAndShowsAFramelessFixedBox)
{
    StartWindow window;
    EXPECT_EQ(window.size(), QSize(650, 450));
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::NoDropShadowWindowHint));
    EXPECT_EQ(window.windowTitle(), "Startfenster");
    EXPECT_TRUE(window.isWindow());
    ASSERT_NE(window.Timer1, nullptr);
    ASSERT_NE(window.Timer2, nullptr);
    EXPECT_TRUE(window.Timer1->isActive());
    EXPECT_EQ(window.Timer1->interval(), 3700);
    EXPECT_FALSE(window.Timer1->isSingleShot());
    EXPECT_TRUE(window.Timer2->isActive());
    EXPECT_EQ(window.Timer2->interval(), 500);
    EXPECT_TRUE(window.Timer2->isSingleShot());
    EXPECT_TRUE(logTexts().isEmpty()); // nothing happens before the window is shown

    // Showing a second time must not repeat the steps; the list below holds each of them once.
    window.show();
    window.hide();
    window.show();
    const QStringList expected = {"Startwindow.open", "Loading localized pictures", "Loading localized movie",
                                  "Loading movie player", "Startwindow.open finished"};
    EXPECT_EQ(logTexts(), expected);
    EXPECT_NE(window.links, nullptr);
    EXPECT_NE(window.rechts, nullptr);
    EXPECT_EQ(window.mov, nullptr);

    // Timer2 runs from the window's creation and plays nothing, once.
    QEventLoop wait;
    // 700 ms lies past Timer2's 500 and well before Timer1's 3700, so only Timer2 fires during the
    // wait.
    QTimer::singleShot(700, &wait, &QEventLoop::quit);
    wait.exec();
    EXPECT_EQ(logTexts().mid(expected.size()),
              (QStringList{"Starting movie playback", "Started movie playback"}));
}

TEST_F(StartWindowTest, PaintShowsTheStillOnTheLeftAndThePictureFromX400)
{
    StartWindow window;
    window.show();
    ASSERT_NE(window.links, nullptr);
    ASSERT_NE(window.rechts, nullptr);
    const QImage shot = window.grab().toImage();
    ASSERT_EQ(shot.size(), QSize(650, 450));

    const QPoint right = markedPoint(*window.rechts);
    ASSERT_NE(right.x(), -1);
    // The right picture is drawn 400 pixels across, so its point (12, 150) appears at (412, 150)
    // in the window.
    EXPECT_EQ(QColor(shot.pixel(right + QPoint(400, 0))), QColor(window.rechts->pixel(right)));
    const QPoint left = markedPoint(*window.links);
    ASSERT_NE(left.x(), -1);
    // From x = 400 on the right picture is drawn, so a point there could not vouch for the left
    // one.
    ASSERT_LT(left.x(), 400);
    EXPECT_EQ(QColor(shot.pixel(left)), QColor(window.links->pixel(left)));
}

TEST_F(StartWindowTest, MissingPicturesLeaveAWhiteWindowInsteadOfACrash)
{
    QTemporaryDir emptyShare;
    Resources::setShareDir(emptyShare.path());
    StartWindow window;
    window.show();
    EXPECT_EQ(window.links, nullptr);
    EXPECT_EQ(window.rechts, nullptr);
    const QImage shot = window.grab().toImage();
    // The share directory is set through a static call and would outlast this test, so it is put
    // back before the checks.
    Resources::setShareDir(QStringLiteral(KALUPTER_SHARE));
    // A point near the top left corner, the middles of the left and right picture areas (525 = 400
    // + 250 / 2), and the last pixel.
    for (const QPoint p : {QPoint(10, 10), QPoint(200, 225), QPoint(525, 225), QPoint(649, 449)})
        EXPECT_EQ(QColor(shot.pixel(p)), QColor(Qt::white)) << p.x() << "," << p.y();
}

TEST_F(StartWindowTest, Timer1HidesTheWindowAndHandsOverOnce)
{
    StartWindow window;
    window.show();
    window.Timer1_Action();
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.Timer1->isActive()); // a second hand-over must not start while the first waits
    ASSERT_FALSE(app.windowtimer.isNull());
    EXPECT_EQ(app.windowtimer->interval(), 10);
    EXPECT_TRUE(app.windowtimer->isSingleShot());
    EXPECT_TRUE(app.windowtimer->isActive());
    EXPECT_EQ(app.windowtimer->parent(), &app);
    EXPECT_EQ(logTexts().last(), "Finished start window");
    // Deleted before any event loop runs, so the pending 10 ms hand-over never fires in this test.
    delete app.windowtimer.data();
}

TEST_F(StartWindowTest, Timer1WaitsWhileABoxOnTopOfTheWindowIsOpen)
{
    StartWindow window;
    window.show();
    // On the heap because closing deletes it; box must not be used after close().
    auto* box = new QMessageBox(QMessageBox::Warning, "Kalupter", "Unbekannter Dateityp: a.txt",
                                QMessageBox::Ok, &window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    window.Timer1_Action();
    // Hiding the window now would hide the box with it, and the user would never see it.
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(box->isVisible());
    // Timer1 repeats, so a later tick can try the hand-over again.
    EXPECT_TRUE(window.Timer1->isActive());
    EXPECT_TRUE(app.windowtimer.isNull());

    box->close();
    QCoreApplication::processEvents();
    window.Timer1_Action();
    EXPECT_FALSE(window.isVisible());
    ASSERT_FALSE(app.windowtimer.isNull());
    delete app.windowtimer.data();
}

TEST(StartWindowWithoutApp, RunsWithoutTheApplicationObject)
{
    ASSERT_EQ(App::instance(), nullptr);
    StartWindow window;
    window.show();
    window.Timer2_Action();
    window.Timer1_Action();
    EXPECT_FALSE(window.isVisible());
}

} // namespace
