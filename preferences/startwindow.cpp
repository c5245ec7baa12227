#include "preferences/startwindow.h"
#include "core/app.h"
#include "core/localizationmodule.h"
#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace {
constexpr int kWidth = 650;
constexpr int kHeight = 450;
constexpr int kStillWidth = 400; // the left part belongs to the movie or its still
constexpr int kHandOverMs = 3700;
constexpr int kPlaybackDelayMs = 500;
// How soon a start that waits is looked at again.
constexpr int kWaitingStartMs = 250;
constexpr int kShowWindowDelayMs = 10;

void log(const QString& line)
{
    if (App* app = App::instance())
        app->Log(line);
}
} // namespace

StartWindow::StartWindow()
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
{
    setWindowTitle(LocalizationModule::GetLocalized(QStringLiteral("Startfenster")));
    setFixedSize(kWidth, kHeight);
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::white);
    setPalette(background);
    setAutoFillBackground(true);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }

    // Both timers count from the window's creation, not from its first showing.
    Timer1 = new QTimer(this);
    Timer1->setInterval(kHandOverMs);
    Timer1->setSingleShot(false);
    connect(Timer1, &QTimer::timeout, this, &StartWindow::Timer1_Action);
    Timer2 = new QTimer(this);
    Timer2->setInterval(kPlaybackDelayMs);
    Timer2->setSingleShot(true);
    connect(Timer2, &QTimer::timeout, this, &StartWindow::Timer2_Action);
    Timer1->start();
    Timer2->start();
}

void StartWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!opened_) {
        opened_ = true;
        Event_Open();
    }
}

void StartWindow::Event_Open()
{
    log(QStringLiteral("Startwindow.open"));
    log(QStringLiteral("Loading localized pictures"));
    links = LocalizationModule::GetLocalizedPicture(QStringLiteral("startupvideo"), QStringLiteral("png"));
    rechts = LocalizationModule::GetLocalizedPicture(QStringLiteral("startup"), QStringLiteral("png"));
    log(QStringLiteral("Loading localized movie"));
    mov = LocalizationModule::GetLocalizedMovie(QStringLiteral("startupvideo"), QStringLiteral("mov"));
    log(QStringLiteral("Loading movie player"));
    if (mov && mov->baseHeight() > 1) {
        // There is no movie player on this platform; a movie would leave the left part to the player,
        // and paintEvent already leaves it empty whenever a movie exists.
    }
    log(QStringLiteral("Startwindow.open finished"));
    update();
}

void StartWindow::Timer2_Action()
{
    log(QStringLiteral("Starting movie playback"));
    // Nothing to play: no movie player here.
    log(QStringLiteral("Started movie playback"));
}

void StartWindow::Timer1_Action()
{
    // A box raised on top of this window (a document handed over while it shows) is hidden with it, which
    // would end the box unseen; Timer1 keeps repeating, so the hand-over waits for the box to close.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top != this && top->isVisible() && top->parentWidget() && top->parentWidget()->window() == this) {
            log(QStringLiteral("Start window waits for an open box"));
            return;
        }
    // A start that waits (for a database another program holds) keeps its window: it is all the user sees of
    // the program meanwhile.
    if (const App* app = App::instance(); app && app->openRunning() && !app->quitRequested()) {
        Timer1->start(kWaitingStartMs);
        return;
    }
    // The hand-over happens once. ShowWindowTimer closes this window, but it waits while the application's
    // Open event is still running (a modal box there keeps timers firing), so Timer1 must not fire again
    // and start a second hand-over.
    Timer1->stop();
    log(QStringLiteral("Finished start window"));
    hide();
    App* app = App::instance();
    if (!app)
        return;
    auto* timer = new ShowWindowTimer(app);
    timer->setInterval(kShowWindowDelayMs);
    timer->setSingleShot(true);
    timer->start();
    app->windowtimer = timer;
}

void StartWindow::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    if (!mov && links)
        painter.drawImage(QPoint(0, 0), *links);
    if (rechts)
        painter.drawImage(QPoint(kStillWidth, 0), *rechts);
}
