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

    // Ends the program the normal way: the Close event, then the event loop ends with the code. A quit
    // requested while the Open event runs stops the remaining start-up steps.
    void quit(int exitCode);
    bool quitRequested() const { return quitRequested_; }
    // True once the Open event has returned (the start window's hand-over waits for it).
    bool openFinished() const { return openFinished_; }

private:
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
