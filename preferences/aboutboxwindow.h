#pragma once
// The about box: the picture "about" as its backdrop and the program's version and build number.
#include <QWidget>

class QLabel;

class aboutboxwindow : public QWidget {
    Q_OBJECT
public:
    aboutboxwindow();
    QLabel* Version() const { return version_; }
    // The label's text: the version, " Build " and the build number.
    static QString versionText();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* version_ = nullptr;
};
