#pragma once
// The project window. Until the full window exists this is its least form: it ends and opens the current
// project, applies the profile rule, keeps its title, and saves the preferences when it closes.
#include <QMainWindow>

class DocWindow : public QMainWindow {
    Q_OBJECT
public:
    DocWindow();
    // Ends the current project (books the palette's running slice first).
    void CloseFile();
    // Shows the project that DBUtil::CurrentProjectID names and applies the profile rule of the preferences.
    void OpenedFile();
    void SwitchToProfil(const QString& profileId, bool book);
    void UpdateWindowTitle();
    void UpdateList();

protected:
    void closeEvent(QCloseEvent* event) override;
};
