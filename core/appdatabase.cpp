// Opening, creating and migrating the database file at start-up.
#include "core/app.h"
#include "core/dbutil.h"
#include "core/localizationmodule.h"
#include "core/schema.h"
#include "framework/database.h"
#include "framework/dialogs.h"
#include "framework/systemlog.h"
#include "platform/folders.h"
#include "platform/notifier.h"
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <sqlite3.h>
#include <sys/stat.h>

namespace {
// Another process (a second copy started by hand, a backup tool) may hold a lock for a moment.
constexpr int kBusyTimeoutMs = 5000;

// CheckDB keeps the new connection here until AddFields or UpdateFields has run to its end and takes it
// over, so DBUtil::myDatabase never holds a connection whose tables were not made.
std::unique_ptr<Database>& pendingDatabase()
{
    static std::unique_ptr<Database> db;
    return db;
}

// True when db is (now) the program's connection.
bool takeOver(Database& db)
{
    auto& pending = pendingDatabase();
    if (pending && pending.get() == &db)
        DBUtil::myDatabase = std::move(pending);
    return DBUtil::myDatabase.get() == &db;
}

void logError(const Database& db)
{
    if (db.error())
        SystemLog::write(db.errorMessage());
}

bool isBusy(int code)
{
    return (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED;
}

// Asked without waiting: true while another connection holds the file so that the start's migration could not
// write it. Reading alone is not enough, or a writer's open transaction would fail the migration after the
// busy timeout and the first bookings would go to the recovery file.
bool heldForWriting(Database& db)
{
    const BusyBudget noWait(&db, 0);
    if (!db.execute(QStringLiteral("BEGIN IMMEDIATE")))
        return isBusy(db.errorCode());
    db.execute(QStringLiteral("ROLLBACK"));
    return false;
}

// How often a held file is tried again, and after how long the user is told why the start takes its time.
constexpr int kHeldRetryMs = 250;
constexpr qint64 kHeldNoticeMs = 2000;
} // namespace

bool App::waitForDatabase(Database& db, const QString& file)
{
    // A backup or the sqlite3 shell may hold the file for as long as it likes. The start waits for it as a
    // booking does, without holding the event loop: the start window paints, a logout is taken, and the
    // program goes on by itself once the file is free.
    QElapsedTimer waiting;
    bool logged = false;
    bool noticed = false;
    for (;;) {
        if (db.connect(file)) {
            if (!heldForWriting(db))
                break;
        } else if (!isBusy(db.errorCode())) {
            return false;
        }
        db.close();
        if (!logged) {
            SystemLog::write(QStringLiteral("Another program holds the database; the start waits until it lets go"),
                             SystemLog::Level::Notice);
            logged = true;
            waiting.start();
        }
        if (!noticed && waiting.elapsed() >= kHeldNoticeMs) {
            Notifier::instance().notice(LocalizationModule::GetLocalized(
                QStringLiteral("Die Datenbank ist gerade von einem anderen Programm belegt. Kalupter startet, "
                               "sobald sie wieder frei ist.")));
            noticed = true;
        }
        QEventLoop loop;
        QTimer::singleShot(kHeldRetryMs, &loop, &QEventLoop::quit);
        loop.exec();
        if (quitRequested_)
            return false;
    }
    if (logged)
        SystemLog::write(QStringLiteral("The database is free again; the start goes on"), SystemLog::Level::Notice);
    return true;
}

const QStringList& Schema::createStatements()
{
    // IF NOT EXISTS: a file whose creation stopped half-way gets its missing tables at the next start
    // instead of losing every booking into them.
    static const QStringList statements = {
        QStringLiteral("CREATE TABLE IF NOT EXISTS Projekt (Name varchar, Path varchar, Kunde varchar, "
                       "Budget Int64, BudgetVerbraucht Boolean, BudgetWarnung Boolean, WindowLeft Integer, "
                       "WindowTop Integer, WindowWidth Integer, WindowHeight Integer, Abgeschlossen Boolean, "
                       "ImProjektWechsler Boolean, ProfilID Integer)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS ProjektSet (Name varchar, Path varchar)"),
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS ProjektSetProjekte (ProjektID Integer, ProjektSet Integer)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS Profil (Deleted Boolean, Name varchar)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS Programm (Ignore Boolean, AppBundleID varchar, "
                       "AppName varchar, AppCreator varchar, Stundenlohn Int64, ProfilID Integer)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS Zeit (Stundenlohn Int64, UserName varchar, "
                       "SortDate integer, Profil varchar, ProfilID Integer, ProjektID Integer, "
                       "AppBundleID varchar, AppName varchar, AppCreator varchar, Date Date, Time Time, "
                       "Document varchar, Comment varchar, Ignore Boolean, Pause Boolean, Deleted Boolean, "
                       "Dauer Int64, Lohn Int64, Spesen Int64)"),
    };
    return statements;
}

const QStringList& Schema::migrationStatements()
{
    // The ALTER fails on every file that has the column already; that failure is expected.
    static const QStringList statements = {
        QStringLiteral("ALTER TABLE Projekt ADD ImProjektWechsler boolean"),
        QStringLiteral("UPDATE Projekt SET ImProjektWechsler=0 Where ImProjektWechsler is null"),
    };
    return statements;
}

const QStringList& Schema::indexStatements()
{
    static const QStringList statements = {
        QStringLiteral("CREATE INDEX IF NOT EXISTS ZeitProjektID ON Zeit (ProjektID)"),
        // Every column the project window lists but the window title, so that its full read takes a project's
        // entries from one stretch of this index instead of a page of the table for almost every entry (a
        // project's entries lie spread over years of other projects'). By the moment after the project, the
        // order in which they are listed and booked. The project sums read it too.
        QStringLiteral(
            "CREATE INDEX IF NOT EXISTS ZeitProjektListe ON Zeit (ProjektID, Date, Time, Deleted, "
            "Ignore, Pause, Stundenlohn, UserName, SortDate, Profil, AppName, Dauer, Lohn, Spesen)"),
        // A set's memberships, and whether a project is one of them: without it each look-up reads the whole
        // table, and a folder of thousands of projects took seconds per thousand. Not unique: files of older
        // programs may hold a pair twice, and such a file must still open.
        QStringLiteral("CREATE INDEX IF NOT EXISTS ProjektSetProjekteSet ON ProjektSetProjekte (ProjektSet, "
                       "ProjektID)"),
    };
    return statements;
}

void App::CheckDB()
{
    using LocalizationModule::GetLocalized;
    auto& pending = pendingDatabase();
    try {
        pending = std::make_unique<Database>();

        QString support = Folders::applicationSupportFolder(Folders::Domain::User);
        if (support.isEmpty())
            support = Folders::applicationSupportFolder(Folders::Domain::Local);
        if (support.isEmpty()) {
            pending.reset();
            Dialogs::instance().messageBox(
                GetLocalized(QStringLiteral("Der ApplicationSupportFolder fehlt!")));
            quit(0);
            return;
        }

        // The outcome is not tested here: a folder that cannot be made shows up as a file that cannot be
        // created, with its path in the message.
        const QString folder = QDir(support).filePath(QStringLiteral("kalupter"));
        if (!QFileInfo::exists(folder) && QDir().mkpath(folder))
            ::chmod(QFile::encodeName(folder).constData(), 0700);

        const QString file = QDir(folder).filePath(QStringLiteral("kalupter.db"));
        const QString nativePath = QDir::toNativeSeparators(file);
        Database& db = *pending;
        // An existing file is connected to and migrated, a missing one created and given its tables.
        const bool exists = QFileInfo::exists(file);
        if (!(exists ? waitForDatabase(db, file) : db.createDatabaseFile(file))) {
            if (quitRequested_) {
                pending.reset();
                return;
            }
            SystemLog::write(db.errorMessage());
            pending.reset();
            Dialogs::instance().messageBox(
                GetLocalized(exists ? QStringLiteral("Die Datenbankdatei konnte nicht geöffnet werden: $1")
                                    : QStringLiteral("Die Datenbankdatei konnte nicht angelegt werden: $1"),
                             nativePath));
            quit(0);
            return;
        }
        DataBaseFile = file;
        db.setBusyTimeout(kBusyTimeoutMs);
        const bool ok = exists ? UpdateFields(db) : AddFields(db);
        // A connection that was not taken over (the schema failed) closes here.
        pending.reset();
        if (!ok) {
            Dialogs::instance().messageBox(
                GetLocalized(QStringLiteral("Fehler beim Erstellen der Felder in der Datenbank.")));
            quit(0);
        }
    } catch (...) {
        pending.reset();
        quit(0);
    }
}

bool App::AddFields(Database& db)
{
    for (const QString& sql : Schema::createStatements()) {
        db.execute(sql);
        if (db.error()) {
            SystemLog::write(db.errorMessage());
            return false;
        }
    }
    // Without the index every refresh is slower, never wrong: a failure is only logged.
    for (const QString& sql : Schema::indexStatements()) {
        db.execute(sql);
        logError(db);
    }
    if (takeOver(db))
        DBUtil::CreateDefaultProfileIfNeeded();
    return true;
}

bool App::UpdateFields(Database& db)
{
    for (const QString& sql : Schema::createStatements()) {
        db.execute(sql);
        logError(db);
    }
    for (const QString& sql : Schema::migrationStatements()) {
        db.execute(sql);
        logError(db);
    }
    for (const QString& sql : Schema::indexStatements()) {
        db.execute(sql);
        logError(db);
    }
    if (takeOver(db))
        DBUtil::CreateDefaultProfileIfNeeded();
    return true;
}
