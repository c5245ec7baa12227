#pragma once
// The list of all project sets. Until the full window exists this is its least form: an empty window.
#include <QWidget>

class AlleProjektSetsFenster : public QWidget {
    Q_OBJECT
public:
    AlleProjektSetsFenster();
};
