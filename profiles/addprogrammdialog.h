#pragma once
// The picker of running applications: lists the running processes with their icons and hands the chosen
// one back to the program list window. Its timer notes every second the application in front other than
// this one, and each activation rebuilds the list with that application selected, so the user can go to
// the wanted application, come back and find it chosen. Background-only processes are listed while the
// Option key is held as the list is rebuilt.
#include <QDialog>

class ListBox;
class QPushButton;
class QTimer;

class addprogrammdialog : public QDialog {
    Q_OBJECT
public:
    addprogrammdialog();

    ListBox* Liste() const { return list_; }
    QPushButton* AddButton() const { return addButton_; }
    QPushButton* CancelButton() const { return cancelButton_; }
    QTimer* Timer1() const { return timer_; }

    // Runs the dialog modally; ok is false unless "Hinzufügen" (or a double click on a row) ended the run.
    void ShowModal();
    // Rebuilds the list and selects the row of last.
    void update();
    // One tick of the timer.
    void Timer1_Action();

    bool ok = false;
    QString last;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    ListBox* list_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* addButton_ = nullptr;
    QTimer* timer_ = nullptr;
};
