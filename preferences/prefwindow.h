#pragma once
// The preferences window. Until the full window exists this is its least form: a modal dialog that shows
// where the preferences will be edited and changes nothing.
#include <QDialog>

class prefWindow : public QDialog {
    Q_OBJECT
public:
    prefWindow();
    // Shows the window modally and returns when it has been closed. The window is gone afterwards.
    void ShowModal();
};
