#pragma once
// The project-set window: the projects of one set with their costs, budgets and shares used, the sums and
// the count under the list. Projects join from the project chooser, a chosen or dropped folder or a
// dropped project file, leave with "Entfernen", and open by a double click. It prints and exports what it
// shows. One per process, reached through App::OpenProjektSet.
#include "framework/menus.h"
#include "projectsets/setrows.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>

class Graphics;
class ListBox;
class ProjectCosts;
class QLabel;
class QMimeData;
class QPushButton;
class QTimer;

class SetWindow : public QMainWindow, public MenuHandler {
    Q_OBJECT
public:
    SetWindow();
    ~SetWindow() override;

    // Shows the set with that row id (decimal text) in place of the one shown before, and brings the
    // window up: whoever opens a set wants to see it.
    void OpenProjektSet(const QString& id);
    void CloseProjektSet();
    QString shownSet() const { return ProjektSetID; }

    using QMainWindow::resize;
    using QMainWindow::update;
    // Asks for a refresh after the event being handled; any number of requests meanwhile give one.
    void update();
    void updateTimed();
    // Lays the sum labels out under the list's columns, each wide enough for its whole text.
    void resize();

    // A folder adds its unfinished projects, a project file (".klp") its project; anything else nothing.
    void AddItem(const QString& path);
    void AddKlpFile(const QString& path);
    // False when nothing was removed: a bad id, or the database held by another program (the user told).
    bool RemoveProjekt(const QString& membershipId);
    // The local folders and project files of a drop, in their order, are added once the drop has returned;
    // false when it holds none.
    bool DropObject(const QMimeData* mime);

    void Print();
    void printing(Graphics& g);

    bool menuAction(const QString& itemName) override;
    void enableMenuItems() override;

    ListBox* List() const { return list_; }
    QLabel* TextSumme() const { return textSumme_; }
    QLabel* summeBudget() const { return summeBudget_; }
    QLabel* SummeGeld() const { return summeGeld_; }
    QLabel* SummeProzent() const { return summeProzent_; }
    QLabel* FileCount() const { return fileCount_; }
    QPushButton* PushButton1() const { return pushButton1_; }
    QPushButton* delbutton() const { return delbutton_; }
    QTimer* UpdateTimer() const { return updateTimer_; }

    void PushButton1_Action();
    void delbutton_Action();

    QString ProjektSetID;
    qint64 gsumme = 0;
    qint64 gbudget = 0;
    qint64 gbudgetsumme = 0;
    int pagenr = 0;

signals:
    // After each refresh.
    void refreshed();

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void CreateControls();
    void layoutControls();
    void List_Change();
    void List_DoubleClick();
    void takeDrops();
    QString exportTitle() const;
    void exportText(const char* fileType, const char* extension, quint32 encoding);

    QWidget* content_ = nullptr;
    ListBox* list_ = nullptr;
    QLabel* textSumme_ = nullptr;
    QLabel* summeBudget_ = nullptr;
    QLabel* summeGeld_ = nullptr;
    QLabel* summeProzent_ = nullptr;
    QLabel* fileCount_ = nullptr;
    QPushButton* pushButton1_ = nullptr;
    QPushButton* delbutton_ = nullptr;
    QTimer* updateTimer_ = nullptr;
    // The member projects' costs, kept while the window is open: an activation does not sum them again.
    std::unique_ptr<ProjectCosts> costs_;
    QStringList pendingDrops_;
    bool takingDrops_ = false;
    bool placed_ = false;
    std::map<QString, bool (SetWindow::*)()> menuHandlers_;

    bool _FilePrint_Action();
    bool _ExportFuerExcel_Action();
    bool _ExportFuerAppleWorks_Action();
    bool _ExportAlsTextdatei_Action();
    bool _ExportAlsHTMLDatei_Action();
    bool _FileClose_Action();
    bool _ExportAlsTextdateiinUTF8_Action();
};
