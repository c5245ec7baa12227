#pragma once
// The project switcher. Until tracking exists this is its least form: a small floating window.
#include <QWidget>

class ProjekteWindow : public QWidget {
    Q_OBJECT
public:
    ProjekteWindow();
    void updateListe();
};
