#pragma once
// The about box: the picture "about" and the program's version.
#include <QWidget>

class aboutboxwindow : public QWidget {
    Q_OBJECT
public:
    aboutboxwindow();
};
