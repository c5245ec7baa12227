#pragma once
// The palette. Until tracking exists this is its least form: a small always-on-top tool window.
#include <QWidget>

class DocPalette : public QWidget {
    Q_OBJECT
public:
    DocPalette();
};
