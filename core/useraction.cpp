#include "core/useraction.h"
#include "core/dbutil.h"
#include "core/localizationmodule.h"
#include "framework/database.h"
#include "framework/dialogs.h"
#include "framework/systemlog.h"
#include "tracking/booking.h"
#include <sqlite3.h>

UserAction::UserAction(QString what)
    : what_(std::move(what)),
      budget_(std::make_unique<BusyBudget>(DBUtil::myDatabase.get(), Booking::BusyBudgetMs))
{
}

UserAction::~UserAction() = default;

bool UserAction::databaseFree(const std::function<void()>& beforeTelling)
{
    Database* db = DBUtil::myDatabase.get();
    if (!db || !db->isConnected() || db->inTransaction())
        return true;
    // A write lock taken and given back at once: it waits for a reader's commit and for a writer's open
    // transaction alike, which the action's own writes would otherwise meet half-way. Given back by an empty
    // commit, which writes nothing; a rollback would tell the list that its record of this connection's
    // writes is broken, and the next refresh would read the whole project.
    if (db->execute(QStringLiteral("BEGIN IMMEDIATE"))) {
        if (!db->execute(QStringLiteral("COMMIT")))
            db->execute(QStringLiteral("ROLLBACK"));
        return true;
    }
    const int code = db->errorCode() & 0xff;
    if (code != SQLITE_BUSY && code != SQLITE_LOCKED)
        return true; // another failure: the action's own statements meet it and report it their way
    tellHeld(beforeTelling);
    return false;
}

bool UserAction::databaseReadable()
{
    Database* db = DBUtil::myDatabase.get();
    if (!db || !db->isConnected() || db->inTransaction())
        return true;
    // Reading the file's header takes the shared lock every read needs; it waits within the budget.
    if (db->select(QStringLiteral("PRAGMA schema_version")))
        return true;
    const int code = db->errorCode() & 0xff;
    if (code != SQLITE_BUSY && code != SQLITE_LOCKED)
        return true; // another failure: the action's own reads meet it and report it their way
    tellHeld({});
    return false;
}

void UserAction::tellHeld(const std::function<void()>& beforeTelling)
{
    SystemLog::write(QStringLiteral("Another program holds the database; not done: %1").arg(what_),
                     SystemLog::Level::Notice);
    // The box waits for the user: bookings and refreshes meanwhile keep their own budgets.
    budget_.reset();
    if (beforeTelling)
        beforeTelling();
    Dialogs::instance().messageBox(LocalizationModule::GetLocalized(
        QStringLiteral("Die Datenbank ist gerade von einem anderen Programm belegt. Bitte versuchen Sie es "
                       "noch einmal, sobald sie wieder frei ist.")));
}
