#pragma once
// The program list window: the applications of one profile with their hourly rates and ignore flags, the
// rename of the profile, adding (from running applications, application files, drops and program list
// files), editing and deleting entries, and the export of the list. One window at a time; opening another
// profile's list refills it. The SQL and the file format live below it (programmentries, programlistfile).
#include "framework/menus.h"
#include "framework/picture.h"
#include <QMainWindow>

class ListBox;
class QLabel;
class QLineEdit;
class QPushButton;

class Programme : public QMainWindow, public MenuHandler {
    Q_OBJECT
public:
    Programme();

    ListBox* Liste() const { return list_; }
    QLineEdit* iName() const { return name_; }
    QPushButton* addbutton() const { return addButton_; }
    QPushButton* delbutton() const { return delButton_; }
    QPushButton* editbutton() const { return editButton_; }
    QPushButton* RenameButton() const { return renameButton_; }
    QPushButton* okbutton() const { return okButton_; }
    QPushButton* PushButton1() const { return importButton_; }
    QPushButton* PushButton2() const { return exportButton_; }

    // Shows the list of that profile; the new-profile mode has the name selected for typing over it and an
    // OK button that closes the window once the name is taken.
    void EditProfile(const QString& profileId, const QString& profileName, bool isNew);
    // Refills the list from the database; the selected entry stays selected while it exists.
    void update();
    // Renames the shown profile to the name field's text; true when it was stored.
    bool SetProfileName();

    // Adds an application file (a program, a .desktop file, a bundle folder); nothing for a hidden one.
    void add(const QString& path);
    // Lets the user choose an application file and adds it.
    void addfile();
    // Lets the user pick a running application and adds it.
    void AddProgramm();
    // Adds an entry, or offers to edit the one the profile has for that application already.
    void additem(const QString& creator, const QString& name, const QString& bundleId);
    // The selected entry in the entry editor.
    void edit();
    void deleteEntry();

    // Adds the entries of a program list file to the profile.
    void load(const QString& path);
    void OpenFile();
    void SaveAs();
    // Dropped files in their order: program list files are imported, everything else is added.
    void dropFiles(const QStringList& paths);

    // The picture of an entry's application: by its bundle identifier or creator code, never by its name.
    static Picture FindIcon(const QString& name, const QString& creator, const QString& bundleId);

    // Shows the window and returns when it has closed; a shown window is hidden first, or it could not
    // become modal.
    void showModal();

    bool menuAction(const QString& itemName) override;
    void enableMenuItems() override;

    QString ProfilID;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addbutton_Action();
    void selectionChanged();
    QString selectedCell(int column) const;
    void appendRow(qint64 rowId, const QString& name, const QString& creator, const QString& bundleId);

    QWidget* content_ = nullptr;
    ListBox* list_ = nullptr;
    QLabel* nameLabel_ = nullptr;
    QLineEdit* name_ = nullptr;
    QPushButton* addButton_ = nullptr;
    QPushButton* importButton_ = nullptr;
    QPushButton* exportButton_ = nullptr;
    QPushButton* delButton_ = nullptr;
    QPushButton* editButton_ = nullptr;
    QPushButton* renameButton_ = nullptr;
    QPushButton* okButton_ = nullptr;
    bool newProfileMode_ = false;
};
