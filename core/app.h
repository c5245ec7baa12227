#pragma once
// The application object: start-up, shutdown, activation, the state that several subsystems share.
#include "framework/picture.h"
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <memory>

class pref;
class Database;
class ShowWindowTimer;
class MyCarbonSystemEventsQVX;
class MyIdleTimerMac;

class App : public QObject {
    Q_OBJECT
public:
    App(); // Constructor: initial values only
    ~App() override;

    // The one application object; nullptr before it is created and after it is gone.
    static App* instance();

    // Shared state.
    std::unique_ptr<::pref> pref;
    bool lastshow = false;
    bool ready = false;
    QStringList OpenDocumentList; // absolute paths of documents that arrived during start-up
    MyCarbonSystemEventsQVX* aevents = nullptr;
    Picture MiniIcon;
    QString LastProfilID;
    MyIdleTimerMac* idletimermac = nullptr;
    QPointer<ShowWindowTimer> windowtimer;
    QString DataBaseFile; // path; empty when none
    std::unique_ptr<QFile> logstream;

    // Events.
    void Event_Open();
    void Event_Close();
    void Event_Activate();
    void Event_Deactivate();
    void Event_OpenDocument(const QString& path);
    bool Event_UnhandledException(const std::exception& e);

    void showhide(bool show);
    // What a start of the program while it runs asks for: the main windows shown, the project window in
    // front with the focus.
    void comeForward();
    // The project window (its implicit instance), the switcher and the palette, as start-up leaves them.
    void showMainWindows();
    void initFileTypes();
    void Log(const QString& text);
    void InitLog();
    void CreateMiniIcon();
    void InitTime();
    void RegisterHelpBook();
    void LocalizeMenu();

    // Database opening and migration.
    void CheckDB();
    bool AddFields(Database& db);
    bool UpdateFields(Database& db);

    // Idle timer (built with activity tracking).
    void InitIdleTimer();
    // Begin and end an idle break: the palette books the running slice and marks the following ones as
    // pause rows; the break overlay shows while it lasts.
    void StartPause();
    void EndPause();

    // Projects and project sets. Row ids are decimal text; folders and files are absolute paths.
    void OpenProjekt(const QString& id);
    void CreateProjekt(const QString& folder);
    QString CreateProjektRecord(const QString& folder);
    void WriteKlpFile(const QString& folder, const QString& id);
    void OpenKlpFile(const QString& file);
    void UpdateKlpPath(const QString& id, const QString& file);
    void NewProjektSet();
    void CreateProjektSet(const QString& folder);
    QString CreateProjektSetRecord(const QString& folder);
    void WriteKlsFile(const QString& folder, const QString& id);
    void OpenKlsFile(const QString& file);
    void UpdateKlsPath(const QString& id, const QString& file);
    void OpenProjektSet(const QString& id);
    void AddProjectsToProjectSet(const QString& folder, const QString& setId);
    bool AddProjectToProjectSet(const QString& projektId, const QString& setId);

    // Document dispatch.
    void OpenFile(const QString& file);
    bool isbundle(const QString& item);
    void addapplication(const QString& item);
    void AskCreateProjekt(const QString& folder);
    void NewProject();
    void DoFileOpen();
    void pagesetup();
    // Hands an item to the open-document handling, like a document from the system.
    void OpenDocument(const QString& item);

    // Legacy project import: asks, then runs the converter and imports the project. One import at a time:
    // items arriving meanwhile wait in ImportQueue and are handled after it.
    void AskImporter(const QString& file);
    void RunImporter(const QString& file);
    bool Importing = false;
    QStringList ImportQueue;

    // Menus: the application's handlers of named menu items (true: handled) and the enabling pass.
    void Event_EnableMenuItems();
    bool _FileNewproject_Action();
    bool _FileOpen_Action();
    bool _FilePagesetup_Action();
    bool _EditPreferences_Action();
    bool _ToolsLastprojects_Action();
    bool _ToolsProjektfenster_Action();
    bool _AppleHilfe_Action();
    bool _HelpEmailanSupport_Action();
    bool _FileNeuesProjektset_Action();
    bool _HelpWebseite_Action();
    bool _ProfilProfile_Action();
    bool _FensterAlleProjekte_Action();
    bool _FensterAlleProjektsets_Action();
    bool _FensterSQL_Action();
    bool _FensterDeleteInvalidPaths_Action();
    QWidget* FindProfilEditorWindow();

    // Ends the program the normal way: the Close event, then the event loop ends with the code. A quit
    // requested while the Open event runs stops the remaining start-up steps; one requested while a box or
    // a long job turns the event loop closes those first and runs the Close event from the loop's top.
    void quit(int exitCode);
    bool quitRequested() const { return quitRequested_; }
    // True once the Open event has returned (the start window's hand-over waits for it).
    bool openFinished() const { return openFinished_; }
    // True while the Open event's steps run (a box of theirs may be up, or the start may wait).
    bool openRunning() const { return openRunning_; }

private:
    // Runs the logged start-up steps from the one numbered `first` (0: all of them, with the log opened).
    void runStartSteps(int first);
    // The first step after the single-instance guard.
    static constexpr int AfterGuard = 4;
    // Connects db to the existing file, waiting (with the event loop running) while another program holds
    // it. False with db's error set when the file cannot be opened, or when the program quits meanwhile.
    bool waitForDatabase(Database& db, const QString& file);
    // Finishes a requested quit once no box or long job is below: else answers the boxes and looks again.
    void finishQuit();
    static void closeBoxes();
    static constexpr int kNestedQuitPollMs = 20;
    int exitCode_ = 0;
    bool quitRequested_ = false;
    bool closed_ = false;
    bool openRunning_ = false;
    bool openFinished_ = false;
};

// The one-shot timer that ends start-up: closes the start window, marks the application ready, replays the
// documents that arrived meanwhile and shows the main windows.
class ShowWindowTimer : public QTimer {
    Q_OBJECT
public:
    explicit ShowWindowTimer(QObject* parent = nullptr);
    void Event_Action();
};
