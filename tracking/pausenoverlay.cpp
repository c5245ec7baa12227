#include "tracking/pausenoverlay.h"
#include "core/dbutil.h"
#include "core/localizationmodule.h"
#include "core/util.h"
#include "platform/sys/cgcontext.h"
#include "tracking/pausenoverlaytext.h"
#include <QBitmap>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace {
constexpr int kStepMs = 10;
constexpr int kSteps = 300;
constexpr int kFadeSteps = 100;
constexpr int kMargin = 20;
constexpr int kTextGap = 10;
constexpr double kFirstBase = 76;
constexpr double kSecondBase = 54;
const QColor kFirstColor(224, 0, 122);
const QColor kSecondColor(129, 126, 128);

// Non-owning: the running break's overlay is deleted by the close that follows it, or at quit.
QPointer<PausenOverlay>& currentOverlay()
{
    static QPointer<PausenOverlay> overlay;
    return overlay;
}

QPointer<PausenOverlayTimer>& currentCloseTimer()
{
    static QPointer<PausenOverlayTimer> timer;
    return timer;
}

Picture& clockPicture()
{
    static Picture picture;
    return picture;
}

// The clock as the overlay draws it: the picture at 80 % opacity. Sought again at every show until found.
void loadClock()
{
    if (clockPicture())
        return;
    const Picture picture =
        LocalizationModule::GetLocalizedPicture(QStringLiteral("pausen-uhr"), QStringLiteral("png"));
    if (!picture || picture->isNull())
        return;
    auto mask = std::make_shared<QImage>(picture->size(), QImage::Format_RGB32);
    mask->fill(QColor(51, 51, 51));
    clockPicture() = Util::BuildPicture(picture, mask);
}

void deleteAtQuit()
{
    static bool connected = false;
    if (connected || !QCoreApplication::instance())
        return;
    connected = true;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] {
        delete currentCloseTimer().data();
        delete currentOverlay().data();
    });
}
} // namespace

PausenOverlay::PausenOverlay()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus |
                           Qt::X11BypassWindowManagerHint)
{
    // Never in front of the user's work as far as focus goes: the sampler must not see this program.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QStringLiteral("Pause"));
}

PausenOverlay* PausenOverlay::current()
{
    return currentOverlay().data();
}

PausenOverlayTimer* PausenOverlay::closeTimer()
{
    return currentCloseTimer().data();
}

Picture PausenOverlay::clockImage()
{
    return clockPicture();
}

void PausenOverlay::ShowPausenFenster()
{
    loadClock();
    if (currentOverlay())
        return;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return; // no screen, no overlay: the break itself goes on
    const QRect frame = screen->geometry();
    const int clockWidth = clockPicture() ? clockPicture()->width() : 0;
    int width = kBaseWidth;
    int left = frame.x() + (frame.width() - width) / 2;
    const int top = frame.y() + (frame.height() - kBaseHeight) / 2;

    auto* overlay = new PausenOverlay();
    currentOverlay() = overlay;
    deleteAtQuit();
    const double needed = overlay->Measure() + clockWidth + kMargin;
    if (needed > width) {
        width = int(needed);
        left = frame.x() + (frame.width() - width) / 2;
    }
    overlay->ende_ = false;
    overlay->setGeometry(left, top, width, kBaseHeight);
    overlay->shapeWindow();
    overlay->setWindowOpacity(1.0);
    overlay->show();
    overlay->redraw();
}

void PausenOverlay::ClosePausenFenster()
{
    PausenOverlay* overlay = currentOverlay();
    if (!overlay)
        return;
    overlay->ende_ = true;
    overlay->redraw();
    // A close still running from an earlier break ends now, with its window.
    delete currentCloseTimer().data();
    currentCloseTimer() = new PausenOverlayTimer(overlay);
    currentOverlay() = nullptr;
}

void PausenOverlay::shapeWindow()
{
    // Without a compositor the transparent parts would show black; the window's shape keeps them out.
    QRegion shape(QRect(0, 0, width(), height()));
    if (const Picture picture = clockPicture()) {
        const int clockWidth = picture->width();
        shape = QRegion(QRect(clockWidth, 0, width() - clockWidth, height()));
        const QBitmap opaque = QBitmap::fromImage(picture->createAlphaMask());
        shape += QRegion(opaque).translated(0, height() - picture->height());
    }
    setMask(shape);
}

double PausenOverlay::Measure() const
{
    return PausenOverlayText::measure(DBUtil::CurrentProjektName()).after;
}

void PausenOverlay::DrawFirst(std::uint32_t context)
{
    const int clockWidth = clockPicture() ? clockPicture()->width() : 0;
    PausenOverlayText::draw(context, ende_ ? QStringLiteral("Pause Ende") : QStringLiteral("Pause"),
                            clockWidth + kTextGap, kFirstBase);
}

void PausenOverlay::DrawSecond(std::uint32_t context)
{
    const int clockWidth = clockPicture() ? clockPicture()->width() : 0;
    PausenOverlayText::draw(context, DBUtil::CurrentProjektName(), clockWidth + kTextGap, kSecondBase);
}

void PausenOverlay::redraw()
{
    if (width() <= 0 || height() <= 0)
        return;
    if (image_.size() != size())
        image_ = QImage(size(), QImage::Format_ARGB32_Premultiplied);
    image_.fill(Qt::transparent);
    const Picture picture = clockPicture();
    const int clockWidth = picture ? picture->width() : 0;
    {
        // The panel runs from the clock's right edge to the window's.
        QPainter painter(&image_);
        painter.fillRect(QRect(clockWidth, 0, width() - clockWidth, height()), QColor(255, 255, 255, 204));
    }
    // The text goes through the text plug-in into a drawing context over the picture, in the colour each
    // line sets as the context's fill colour.
    const std::uint32_t context = CGContext::create(&image_);
    if (CGContext* c = CGContext::find(context)) {
        c->setFillColor(kFirstColor);
        DrawFirst(context);
        c->setFillColor(kSecondColor);
        DrawSecond(context);
    }
    CGContext::release(context);
    if (picture) {
        QPainter painter(&image_);
        painter.setCompositionMode(QPainter::CompositionMode_Multiply);
        // Sits on the bottom edge, as the overlay was first laid out.
        painter.drawImage(QPoint(0, height() - picture->height()), *picture);
    }
    QWidget::update();
}

void PausenOverlay::resizeEvent(QResizeEvent*)
{
    redraw();
}

void PausenOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (image_.size() == size())
        painter.drawImage(QPoint(0, 0), image_);
    else
        painter.fillRect(rect(), Qt::transparent);
}

PausenOverlayTimer::PausenOverlayTimer(PausenOverlay* overlay)
    : QTimer(QCoreApplication::instance()), w_(overlay)
{
    count_ = kSteps;
    setInterval(kStepMs);
    connect(this, &QTimer::timeout, this, &PausenOverlayTimer::Event_Action);
    start();
}

PausenOverlayTimer::~PausenOverlayTimer()
{
    delete w_.data();
}

void PausenOverlayTimer::Event_Action()
{
    if (!w_)
        return;
    --count_;
    if (count_ < kFadeSteps)
        w_->setWindowOpacity(double(count_) / kFadeSteps);
    if (count_ <= 0) {
        delete w_.data();
        stop();
    }
}
