#pragma once
// The project window: the current project's entries in the summed or the normal view, the sums, the budget
// share and its warning, and the toolbar. It holds no project of its own: App::OpenProjekt makes one
// current and calls CloseFile, then OpenedFile. Everything that changes what the list shows asks for the
// deferred refresh (UpdateList) instead of filling the list itself.
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "framework/listbox.h"
#include "framework/menus.h"

class CanvasButton;
class EntryCache;
struct EntryList;
class EntrySource;
class Graphics;
class LatenessProbe;
class ListBox;
class Mybar;
class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;

class DocWindow : public QMainWindow, public MenuHandler {
    Q_OBJECT
public:
    DocWindow();
    ~DocWindow() override;

    // Ends the current project (books the palette's running slice first) and empties the window.
    void CloseFile();
    // Shows the project that DBUtil::CurrentProjectID names and applies the profile rule of the preferences.
    void OpenedFile();
    void SwitchToProfil(const QString& profileId, bool book);
    // Applies the profile rule of the preferences, then tells about booked time whose profile is gone. The
    // look at every project's time goes on in steps with the events handled between them; a project opened
    // or closed meanwhile, the window's end or a quit drops it without its box.
    void CheckForMissingProfiles();
    // Gives the selected rows the project's profile, then reprices the project.
    void ApplyProfileToRecords();
    // Reprices every time row of the project with the profile stored in the row.
    void updatespesen();
    void UpdateWindowTitle();
    // Asks for a refresh 50 ms from now; a later request restarts the wait, so a burst gives one refresh.
    void UpdateList();
    // The refresh. While another program holds the database it waits a moment at most, keeps what the
    // window shows and tries again a second later, each time without waiting. A full read of a large project
    // goes on in steps with the events handled between them; the list shows what it read once it has ended,
    // and listRefreshed follows then.
    void UpdateListTimed();
    // Reads the window titles into the kept rows when they are not there yet (the list reads them only for
    // a title column that is shown); before anything that reads the title column of every row.
    void loadTitles();
    // As loadTitles, in parts with the event loop's turns between them, for an export. False when the window
    // went away meanwhile or the program quits.
    bool loadTitlesInParts();
    // The rows as the list shows them, frozen for a print or an export: copied in parts with the event
    // loop's turns between them, so that a large list does not hold the window; withTitles reads the window
    // titles first (in parts too). nullptr when the window went away meanwhile or the program quits.
    std::shared_ptr<const ListBox::FrozenRows> frozenRowsInParts(bool withTitles = false);
    void updatelayout();
    // The budget display; a refresh passes the costs it has just summed, others let it query them.
    void updatebudget(std::optional<qint64> costs = std::nullopt);
    void MayClosePalette() {}

    // The options dialog for the current project, then the budget display.
    void BudgetButton_Action();

    // Deleting, restoring and showing the selected entries.
    void DoDelete();
    void DoUndelete();
    void ShowDetails();
    // The list's key handler; the key as text (Backspace is "\b", Delete is "\x7f"). True when handled.
    bool Liste_KeyDown(const QString& key);

    // Expenses: a new one for the current project, or the expense under the selection.
    void AddSpesen();
    void Liste_DoubleClick(ListBox* list);

    // The project report.
    void PrintProjekt();
    void printing(Graphics& g, qint64 budget, qint64 costs, qint64 expenses,
                  std::shared_ptr<const ListBox::FrozenRows> rows = nullptr);
    void printheader(Graphics& g, qint64 budget, qint64 costs);
    int pagenr = 0;

    // Menu items the window answers while it is in front.
    bool menuAction(const QString& itemName) override;
    void enableMenuItems() override;
    bool _FileClose_Action();
    bool _FileSave_Action();
    bool _FilePrint_Action();
    bool _EditUpdateSpesen_Action();
    bool _ExportFuerExcel_Action();
    bool _ExportFuerAppleWorks_Action();
    bool _ExportAlsTextdatei_Action();
    bool _ExportAlsHTMLDatei_Action();
    bool _ToolsProgramme_Action();
    bool _EditClear_Action();
    bool _EditProfilsetzen_Action();
    bool _EditWiederherstellen_Action();
    bool _EditSelectAll_Action();
    bool _ExportAlsTextdateiinUTF8_Action();
    bool _EditDetails_Action();

    bool DisableUpdateOnActivate = false;
    // How long one step of a full read goes on, in milliseconds (asked every 256 rows); the events that
    // came meanwhile are handled between the steps.
    int readStepMs = 50;
    // The same for the look for booked time whose profile is gone, which reads the time of every project:
    // how long one of its steps goes on, and the most row ids one of its statements reads.
    int profileScanStepMs = 25;
    qint64 profileScanMaxSpan = std::numeric_limits<qint64>::max();
    bool refreshPending() const { return !zeit_.isNull(); }

    ListBox* Liste() const { return liste_; }
    QCheckBox* CheckSumme() const { return checkSumme_; }
    QPushButton* PushAdd() const { return pushAdd_; }
    QPushButton* BudgetButton() const { return budgetButton_; }
    QLabel* summeZeit() const { return summeZeit_; }
    QLabel* SummeGeld() const { return summeGeld_; }
    QLabel* budget() const { return budget_; }
    Mybar* budgetbar() const { return budgetbar_; }
    QLabel* budgettext() const { return budgettext_; }
    CanvasButton* Canvas1() const { return canvas_[0]; }
    CanvasButton* Canvas2() const { return canvas_[1]; }
    CanvasButton* Canvas3() const { return canvas_[2]; }
    CanvasButton* Canvas4() const { return canvas_[3]; }
    CanvasButton* delbutton() const { return canvas_[4]; }
    CanvasButton* Canvas6() const { return canvas_[5]; }
    CanvasButton* Canvas7() const { return canvas_[6]; }
    CanvasButton* DruckButton() const { return canvas_[7]; }
    QLabel* delbuttonText() const { return captions_[4]; }
    // The content area, whose size the layout is measured against (790 x 494 when created).
    QWidget* content() const { return content_; }

signals:
    // After each refresh, also one that found the window hidden.
    void listRefreshed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshIn(int ms);
    struct Placed {
        QWidget* widget;
        QRect base;
        bool lockLeft, lockTop, lockRight, lockBottom;
    };
    void CreateControls();
    void place(QWidget* widget, QRect base, bool left, bool top, bool right, bool bottom);
    void layoutControls();
    // Widens the sum labels to their texts.
    void fitSums();
    // Widens the budget share and the budget under the bar to their texts.
    void fitBudget();
    void BudgetVerbraucht();
    void Liste_Change();
    // Binds the menu items the window answers; once, when the window is made.
    void AddMenuHandlers();
    // A box raised from the refresh: never a second one while one is open.
    void showOnce(const QString& text);
    // The rows and sums the list shows; nullptr while it shows none of a refresh.
    std::shared_ptr<const EntryList> shownList() const;

    QWidget* content_ = nullptr;
    ListBox* liste_ = nullptr;
    QCheckBox* checkSumme_ = nullptr;
    QPushButton* pushAdd_ = nullptr;
    QPushButton* budgetButton_ = nullptr;
    QLabel* summeZeit_ = nullptr;
    QLabel* summeGeld_ = nullptr;
    QLabel* budget_ = nullptr;
    Mybar* budgetbar_ = nullptr;
    QLabel* budgettext_ = nullptr;
    QLabel* textSumme_ = nullptr;
    CanvasButton* canvas_[8] = {};
    QLabel* captions_[8] = {};
    std::vector<Placed> placed_;
    std::shared_ptr<EntrySource> source_;
    // The rows of the last refresh, so that the next one reads only what changed.
    std::unique_ptr<EntryCache> cache_;
    QPointer<QTimer> zeit_;
    bool databaseHeld_ = false; // the last refresh found the database held by another program
    // Only while the environment asks for it: the log's line after each refresh with the GUI thread's delays.
    LatenessProbe* probe_ = nullptr;
    bool boxOpen_ = false;
    // Counts the checks for missing profiles and the closes of a project: a check whose number is no longer
    // the last one has been overtaken while it turned the event loop.
    quint64 profileCheck_ = 0;
    std::map<QString, bool (DocWindow::*)()> menuHandlers_;
};
