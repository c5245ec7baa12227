#pragma once
// The palette: a small frameless window above all others, without a close box, showing the current project,
// the application in front and the time spent in it. Its timers drive the booking engine: every second an
// ordinary update, every ten minutes a forced one, so no booked slice is longer than that.
#include "tracking/booking.h"
#include <QTimer>
#include <QWidget>

class QLabel;

class DocPalette : public QWidget {
    Q_OBJECT
public:
    DocPalette();

    // Samples, books when the activity changed or force is set, and refreshes the labels.
    void update(bool force);
    using QWidget::update;
    // Books the running slice and forgets the tracking state (the project is saved or closed).
    void savefile();
    void FixProfilID();

    Booking& booking() { return booking_; }
    const Booking& booking() const { return booking_; }
    bool pauseMouse() const { return booking_.pauseMouse; }
    void setPauseMouse(bool on) { booking_.pauseMouse = on; }
    bool pauseSwitch() const { return booking_.pauseSwitch; }
    void setPauseSwitch(bool on) { booking_.pauseSwitch = on; }
    // The project label's text: the project window's title.
    QString prjname() const { return prjname_; }
    void setPrjname(const QString& text) { prjname_ = text; }
    QString zeit() const { return zeit_; }

    QLabel* applname() const { return applname_; }
    QLabel* Zeitangabe() const { return zeitangabe_; }
    QLabel* projektname() const { return projektname_; }
    const QTimer& Timer1() const { return timer1_; }
    const QTimer& Timer2() const { return timer2_; }

    void Timer1_Action();
    void Timer2_Action();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refreshLabels();
    void refreshWithoutProject();
    void fitWidth();

    Booking booking_;
    QString prjname_;
    QString zeit_;
    QLabel* applname_;
    QLabel* zeitangabe_;
    QLabel* projektname_;
    QTimer timer1_;
    QTimer timer2_;
    QPoint dragOffset_;
    int productWidth_ = -1;
    QString measuredPrjname_;
    int prjnameWidth_ = -1;
};
