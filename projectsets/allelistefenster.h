#pragma once
// The window shared by the lists of all projects and of all sets: every row of its table with its folder,
// filled once when it opens; "Öffnen" (Return, a double click) opens the selected row by its id and closes
// the window (it stays when another program holding the database stopped the open), the other button
// (Escape) only closes it. The two lists differ only in their Kind.
#include "projectsets/folderlistwindow.h"

#include <QWidget>

class AlleListeFenster : public QWidget {
    Q_OBJECT
public:
    struct Kind {
        FolderRows::Table table;
        const char* title;        // localization key
        const char* cancelButton; // caption and localization key
        bool italics;             // finished projects
        void (*open)(const QString& id);
    };

    ListBox* List() const { return c_.list; }
    QPushButton* CancelButton() const { return c_.cancelButton; }
    QPushButton* DefaultButton() const { return c_.defaultButton; }

    void Update();
    // Opens the selected row; nothing without a selection.
    void Load();

protected:
    explicit AlleListeFenster(const Kind& kind);
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const Kind& kind_;
    FolderListControls c_;
    bool placed_ = false;
};
