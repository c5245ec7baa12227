#include "core/app.h"
#include "preferences/legacyimport.h"
#include "bugreporter/bugreporter.h"
#include "core/dbutil.h"
#include "core/globalmenu.h"
#include "core/localizationmodule.h"
#include "core/menu.h"
#include "core/onlyoneapp.h"
#include "core/pictures.h"
#include "core/pref.h"
#include "core/util.h"
#include "framework/clock.h"
#include "framework/dialogs.h"
#include "framework/quit.h"
#include "framework/systemlog.h"
#include "framework/windowregistry.h"
#include "platform/folders.h"
#include "platform/regularfile.h"
#include "preferences/startwindow.h"
#include "projectwindow/docwindow.h"
#include "tracking/bookingqueue.h"
#include "tracking/docpalette.h"
#include "tracking/mycarbonsystemeventsqvx.h"
#include "tracking/projektewindow.h"
#include "tracking/winprocesses.h"
#include <QApplication>
#include <QDialog>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>
#include <QLocale>
#include <QPainter>
#include <functional>
#include <iterator>
#include <string_view>

namespace {
App* theApp = nullptr;
}

App::App()
{
    theApp = this;
}

App::~App()
{
    Quit::setPending(false);
    GlobalMenu::Release();
    if (theApp == this)
        theApp = nullptr;
}

App* App::instance()
{
    return theApp;
}

void App::Event_Open()
{
    if (openRunning_ || openFinished_)
        return;
    // A second start whose running program ends before taking its documents becomes the first instance: it
    // carries on with the steps after the guard and then opens the documents it was given.
    OnlyOneApp::whenFirstInstance = [this](const QStringList& documents) {
        if (quitRequested_)
            return;
        openFinished_ = false;
        runStartSteps(AfterGuard);
        for (const QString& path : documents) {
            if (quitRequested_)
                break;
            Event_OpenDocument(path);
        }
    };
    runStartSteps(0);
}

void App::runStartSteps(int first)
{
    openRunning_ = true;
    struct Step {
        const char* text;
        std::function<bool()> action; // false ends the Open event (another instance runs)
    };
    const Step steps[] = {
        {"Init Windows Process Functions",
         [] {
             WinProcesses::InitWindowsProcessFunctions();
             return true;
         }},
        {"Init Bugreporter",
         [] {
             BugReporter::init();
             return true;
         }},
        {"Init Localization",
         [] {
             LocalizationModule::InitLocalization();
             return true;
         }},
        {"Init OnlyOneApp",
         [this] {
             if (OnlyOneApp::Init())
                 return false;
             // Only the one instance undoes what an interrupted import of an earlier run left.
             LegacyImport::recoverAtStart();
             return true;
         }},
        {"Init Time",
         [this] {
             InitTime();
             if (quitRequested_)
                 return true;
             Util::tabulator = QString(QChar(9));
             SystemLog::write(QStringLiteral("Kalupter %1").arg(QStringLiteral(KALUPTER_VERSION)),
                              SystemLog::Level::Info);
             return true;
         }},
        {"Show StartWindow",
         [] {
             Implicit<StartWindow>()->show();
             return true;
         }},
        {"Localize menu",
         [this] {
             LocalizeMenu();
             return true;
         }},
        {"Create Mini Icon",
         [this] {
             CreateMiniIcon();
             return true;
         }},
        {"Register Help Book",
         [this] {
             RegisterHelpBook();
             return true;
         }},
        {"Check Database",
         [this] {
             CheckDB();
             // Slices the last run could not book come first, before anything new is tracked.
             if (!quitRequested_ && DBUtil::myDatabase)
                 BookingQueue::bookRecovered(*DBUtil::myDatabase,
                                             BookingQueue::recoveryPathFor(DBUtil::myDatabase->path()));
             return true;
         }},
        {"Load Preferences",
         [this] {
             pref = std::make_unique<::pref>();
             pref->load();
             return true;
         }},
        {"Init File Types",
         [this] {
             initFileTypes();
             return true;
         }},
        {"Init System Events",
         [this] {
             aevents = new MyCarbonSystemEventsQVX(this);
             aevents->Listen();
             return true;
         }},
        {"Init idle timer",
         [this] {
             InitIdleTimer();
             return true;
         }},
        {"Read start menu",
         [] {
             WindowsAppNames::init();
             return true;
         }},
        {"Finished app.open", [] { return true; }},
    };

    Q_ASSERT(std::string_view(steps[AfterGuard - 1].text) == "Init OnlyOneApp");
    try {
        if (first == 0)
            InitLog();
        for (int i = first; i < int(std::size(steps)); ++i) {
            if (quitRequested_)
                break;
            Log(QString::fromLatin1(steps[i].text));
            if (!steps[i].action())
                break;
        }
    } catch (const std::exception& e) {
        openRunning_ = false;
        openFinished_ = true;
        Event_UnhandledException(e);
        return;
    }
    openRunning_ = false;
    openFinished_ = true;
}

void App::InitLog()
{
    QString folder = Folders::applicationSupportFolder(Folders::Domain::User);
    if (folder.isEmpty())
        folder = Folders::applicationSupportFolder(Folders::Domain::Local);
    if (folder.isEmpty()) {
        Dialogs::instance().messageBox(
            LocalizationModule::GetLocalized("Der ApplicationSupportFolder fehlt!"));
        quit(0);
        return;
    }
    // Created 0600; a FIFO or device in its place is left alone rather than waited on.
    const QString path = folder + QStringLiteral("/kalupter.log");
    auto file = std::make_unique<QFile>();
    QString error;
    if (!RegularFile::openForAppending(*file, path, &error)) {
        SystemLog::write(QStringLiteral("Cannot open the log file %1: %2").arg(path, error),
                         SystemLog::Level::Warning);
        return;
    }
    logstream = std::move(file);
}

void App::Log(const QString& text)
{
    if (!logstream)
        return;
    const QDateTime now = Clock::now();
    const QLocale locale;
    const QString line = locale.toString(now.date(), QLocale::ShortFormat) + ' ' +
                         locale.toString(now.time(), QLocale::ShortFormat) + ' ' + text + '\n';
    logstream->write(line.toUtf8());
    logstream->flush();
}

void App::InitTime()
{
    if (Clock::now().date().year() < 2008) {
        Dialogs::instance().messageBox(
            LocalizationModule::GetLocalized("Bitte stellen Sie die Uhr richtig ein!"));
        quit(0);
    }
}

void App::CreateMiniIcon()
{
    Picture icon = Util::BuildPicture(Icon16(), Icon16mask());
    if (!icon) {
        // Without the pictures the marker stays an empty 16 x 16 picture rather than none.
        icon = std::make_shared<QImage>(16, 16, QImage::Format_ARGB32_Premultiplied);
        icon->fill(Qt::transparent);
    }
    MiniIcon = icon;
}

void App::RegisterHelpBook()
{
    // There is no help viewer to register with here; the step keeps its status line.
    SystemLog::write(QStringLiteral("RegisterHelpBook: 0"), SystemLog::Level::Info);
}

void App::initFileTypes()
{
    // The file types are built before the application object exists.
}

void App::LocalizeMenu()
{
    // The captions are written in German and each is its own key; an item is localized before its children.
    const std::function<void(MenuItem&)> below = [&below](MenuItem& parent) {
        for (int i = 0; i < parent.count(); ++i) {
            MenuItem& item = *parent.item(i);
            item.setText(LocalizationModule::GetLocalized(item.text()));
            below(item);
        }
    };
    Menu* bar = Menu::instance();
    for (int i = 0; i < bar->count(); ++i) {
        MenuItem& item = *bar->item(i);
        item.setText(LocalizationModule::GetLocalized(item.text()));
        below(item);
    }
}

void App::Event_Activate()
{
    if (ready)
        showhide(true);
}

void App::Event_Deactivate()
{
    if (ready)
        showhide(false);
}

void App::showhide(bool show)
{
    if (!pref || !pref->autohide)
        return;
    // A modal box (often a child of the project window) would vanish with it while its event loop waits
    // for an answer that nobody can give; the window stays until the box is answered.
    if (!show && QApplication::activeModalWidget())
        return;
    for (QWidget* window : WindowRegistry::windows()) {
        if (qobject_cast<DocWindow*>(window)) {
            window->setVisible(show);
            lastshow = show;
        }
    }
}

void App::showMainWindows()
{
    Implicit<DocWindow>()->show();
    Implicit<ProjekteWindow>()->show();
    Implicit<DocPalette>()->show();
    Util::MayUpdateProjekteWindow();
}

void App::comeForward()
{
    // During start-up the start window shows these windows itself when it hands over.
    if (!ready || quitRequested_)
        return;
    // The windows behind an open box would not take the focus; the box waits for its answer.
    if (QWidget* box = QApplication::activeModalWidget()) {
        box->raise();
        box->activateWindow();
        return;
    }
    showhide(true);
    showMainWindows();
    DocWindow* window = Implicit<DocWindow>();
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->raise();
    window->activateWindow();
}

bool App::Event_UnhandledException(const std::exception& e)
{
    return BugReporter::UnhandledException(e, QString());
}

void App::Event_Close()
{
    if (closed_)
        return;
    closed_ = true;
    // From now on a new start waits for this process to end and then becomes the first instance, rather
    // than handing its documents to a program that is going away.
    OnlyOneApp::stopAccepting();
    if (pref)
        pref->save();
    // Book the running slice while the project and the database are still there; closing the windows
    // one by one could end the palette before the project window.
    if (Util::DoesDocPaletteExist()) {
        Find<DocPalette>()->savefile();
        Find<DocPalette>()->booking().keepUnbooked();
    }
    const int count = WindowRegistry::windows().size();
    for (int i = 0; i < count; ++i) {
        QWidget* front = WindowRegistry::frontmost();
        if (!front)
            break;
        WindowRegistry::close(front);
    }
    // The tray item goes while the application is whole: a StatusNotifierItem host's menu export cannot be
    // taken down once the application object is being destroyed.
    GlobalMenu::Release();
    OnlyOneApp::close();
    if (DBUtil::myDatabase) {
        DBUtil::myDatabase->close();
        DBUtil::myDatabase.reset();
    }
    if (!DataBaseFile.isEmpty())
        Util::addicon(DataBaseFile, DocIconPict(), DocIconMask());
}

void App::quit(int exitCode)
{
    if (quitRequested_)
        return;
    quitRequested_ = true;
    exitCode_ = exitCode;
    Quit::setPending(true);
    finishQuit();
}

void App::finishQuit()
{
    // A quit that arrives while a box, a dialog or a progress window waits (a logout, SIGTERM) must not
    // close the database and the windows under the code that opened it: that code resumes once the box
    // returns. The boxes are answered with Cancel, long work stops as if cancelled, and the Close event
    // runs once the event loop is back at its top.
    const bool nested = QThread::currentThread()->loopLevel() > 1 || Quit::turningNested();
    if (nested) {
        closeBoxes();
        QTimer::singleShot(kNestedQuitPollMs, this, &App::finishQuit);
        return;
    }
    Quit::setPending(false);
    Event_Close();
    Quit::request(exitCode_);
}

void App::closeBoxes()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || !widget->isModal())
            continue;
        if (auto* progress = qobject_cast<QProgressDialog*>(widget))
            progress->close(); // as its Cancel button: the work behind it stops
        else if (auto* dialog = qobject_cast<QDialog*>(widget))
            dialog->done(QDialog::Rejected);
        else
            widget->close();
    }
}

ShowWindowTimer::ShowWindowTimer(QObject* parent) : QTimer(parent)
{
    connect(this, &QTimer::timeout, this, &ShowWindowTimer::Event_Action);
}

void ShowWindowTimer::Event_Action()
{
    App* app = App::instance();
    if (!app || app->quitRequested())
        return;
    if (!app->openFinished()) {
        // A modal box of the Open event is still up; finish start-up once it has returned.
        setSingleShot(true);
        start(10);
        return;
    }
    if (auto* start = Find<StartWindow>())
        WindowRegistry::close(start);
    app->ready = true;
    GlobalMenu::Create();
    QStringList documents;
    documents.swap(app->OpenDocumentList);
    for (const QString& path : documents)
        app->Event_OpenDocument(path);
    app->showMainWindows();
    // A crash whose report was cancelled, or never shown, is offered once more now that the program runs.
    QTimer::singleShot(0, app, [] { BugReporter::CheckForCrashes(QString()); });
    deleteLater();
}
