#pragma once
// The list of all projects. Until the full window exists this is its least form: an empty window.
#include <QWidget>

class AlleProjekteFenster : public QWidget {
    Q_OBJECT
public:
    AlleProjekteFenster();
};
