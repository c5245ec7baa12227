#pragma once
// The budget bar: one pixel per percent of a 100-pixel bar, green used and grey left, all red over 100.
#include <QWidget>

class Mybar : public QWidget {
    Q_OBJECT
public:
    explicit Mybar(QWidget* parent = nullptr);

    qint32 value() const { return value_; }
    // Redraws at once, and only when the value changes.
    void setvalue(qint32 v);
    // Sets the value without the change test (closing a project resets the bar this way).
    void resetValue(qint32 v);
    int draws() const { return draws_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qint32 value_ = 0;
    int draws_ = 0;
};
