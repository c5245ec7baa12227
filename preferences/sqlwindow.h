#pragma once
// The SQL console. Until the full window exists this is its least form: an empty window.
#include <QWidget>

class SQLWindow : public QWidget {
    Q_OBJECT
public:
    SQLWindow();
};
