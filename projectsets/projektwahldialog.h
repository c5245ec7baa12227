#pragma once
// The project chooser: a modal dialog listing every project with its folder, finished ones in italics. It
// only reports the choice (ok, GetProjektD); the set window adds the project and then closes the dialog,
// so each use lists the projects of that moment.
#include "projectsets/folderlistwindow.h"

#include <QDialog>

class ListBox;
class QPushButton;

class ProjektWahlDialog : public QDialog {
    Q_OBJECT
public:
    ProjektWahlDialog();

    ListBox* List() const { return c_.list; }
    QPushButton* CancelButton() const { return c_.cancelButton; }
    QPushButton* DefaultButton() const { return c_.defaultButton; }

    // Runs the dialog modally; returns when a button, a double click, Escape or the close box hid it.
    void ShowModal();
    void Update();
    // The selected project's row id as decimal text; empty when no row is selected.
    QString GetProjektD() const;

    bool ok = false;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FolderListControls c_;
};
