#pragma once
// The break overlay: a borderless, translucent window in the middle of the main screen that shows a clock
// while an idle break lasts. Clicks pass through it and it never takes the focus, so the application the
// user works in stays in front. At the end of a break it reads "Pause Ende", stays 2 s and fades out
// over 1 s.
#include "framework/picture.h"
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>

class PausenOverlayTimer;

class PausenOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBaseWidth = 454;
    static constexpr int kBaseHeight = 156;

    // Shows the overlay of a break unless one is up.
    static void ShowPausenFenster();
    // Switches the overlay to "Pause Ende" and starts its close; nothing when none is up.
    static void ClosePausenFenster();

    // The overlay of the running break; nullptr when none is up (also while an earlier one fades).
    static PausenOverlay* current();
    // The timer of the most recent close (it owns the fading overlay); nullptr when none.
    static PausenOverlayTimer* closeTimer();
    // The clock picture, built once it could be loaded.
    static Picture clockImage();

    bool ende() const { return ende_; }
    // The width the project name needs at 16 points bold; 0 for an empty name or without the text plug-in.
    double Measure() const;
    // Draws the whole window anew into its picture and shows it.
    void redraw();
    // The window's picture as last drawn.
    const QImage& picture() const { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    PausenOverlay();
    void shapeWindow();
    // The two lines of text, drawn into the drawing context of the window's picture (y up).
    void DrawFirst(std::uint32_t context);
    void DrawSecond(std::uint32_t context);
    bool ende_ = false;
    QImage image_;
    friend class PausenOverlayTimer;
};

// Counts the 300 steps of 10 ms of a close: "Pause Ende" fully visible for 200, fading for the last 100.
class PausenOverlayTimer : public QTimer {
    Q_OBJECT
public:
    explicit PausenOverlayTimer(PausenOverlay* overlay);
    ~PausenOverlayTimer() override;
    void Event_Action();
    int count() const { return count_; }
    PausenOverlay* window() const { return w_; }

private:
    QPointer<PausenOverlay> w_;
    int count_ = 300;
};
