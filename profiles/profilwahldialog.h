#pragma once
// The profile chooser: a small modal dialog listing the profiles that are not deleted. It only reports the
// choice (ok, GetProfilID); the caller applies it. Confirming or cancelling hides it; it stays alive, so the
// caller reads the result from the same instance after the modal run.
#include <QDialog>

class ListBox;
class QPushButton;

class ProfilWahlDialog : public QDialog {
    Q_OBJECT
public:
    ProfilWahlDialog();

    ListBox* List() const { return list_; }
    QPushButton* DefaultButton() const { return defaultButton_; }
    QPushButton* CancelButton() const { return cancelButton_; }

    // Runs the dialog modally; returns when it has been hidden by a button, a double click or its close box.
    void ShowModal();
    // Empties the list and fills it from the database.
    void Update();
    // The row id of the selected profile as decimal text; empty when no row is selected.
    QString GetProfilID() const;

    bool ok = false;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void DefaultButton_Action();
    void CancelButton_Action();

    ListBox* list_ = nullptr;
    QPushButton* defaultButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
};
