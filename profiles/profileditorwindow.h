#pragma once
// The profile editor: the profiles that are not deleted, the current project's one marked, with creating,
// duplicating, renaming in place, deleting and activating profiles and opening a profile's program list.
// The SQL lives below it (profilestore).
#include "framework/menus.h"
#include <QMainWindow>

class ListBox;
class QPushButton;

class ProfilEditorWindow : public QMainWindow, public MenuHandler {
    Q_OBJECT
public:
    explicit ProfilEditorWindow(QWidget* parent = nullptr);

    ListBox* List() const { return list_; }
    QPushButton* NeuButton() const { return neuButton_; }
    QPushButton* AktivierenButton() const { return aktivierenButton_; }
    QPushButton* DupButton() const { return dupButton_; }
    QPushButton* EditButton() const { return editButton_; }
    QPushButton* DelButton() const { return delButton_; }
    QPushButton* RenameButton() const { return renameButton_; }

    // Refills the list; the selected profile stays selected while it is listed.
    void Update();
    void Neu();
    void Duplicate();
    // Shows the selected profile's program list and returns when it has closed.
    void Edit(bool isNew);
    // Opens the selected profile's name for editing in place; the rename happens when the edit ends.
    void rename();
    void AskDelete();
    void DoDelete();
    void Aktivieren();
    // Brings every open program list window of that profile up to the name.
    static void UpdateProgrammeFenster(const QString& profileId, const QString& name);

    bool menuAction(const QString& itemName) override;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void selectionChanged();
    void List_CellAction(int row);
    // Adds a row for a profile just made and selects it.
    void appendRow(const QString& id, const QString& name);
    QString selectedCell(int column) const;
    // The name made unique among the live profiles; empty after a failed look-up (logged).
    static QString uniqueName(const QString& wanted);

    QWidget* content_ = nullptr;
    ListBox* list_ = nullptr;
    QPushButton* neuButton_ = nullptr;
    QPushButton* aktivierenButton_ = nullptr;
    QPushButton* dupButton_ = nullptr;
    QPushButton* editButton_ = nullptr;
    QPushButton* delButton_ = nullptr;
    QPushButton* renameButton_ = nullptr;
    // The name the row bore when its edit began: it is shown again when the rename cannot be written.
    QString renamedFrom_;
};
