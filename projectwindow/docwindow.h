#pragma once
// The project window. Until the full window exists this is its least form: an empty main window that
// saves the preferences and ends the current project when it closes.
#include <QMainWindow>

class DocWindow : public QMainWindow {
    Q_OBJECT
public:
    DocWindow();
    void UpdateWindowTitle();
    void UpdateList();

protected:
    void closeEvent(QCloseEvent* event) override;
};
