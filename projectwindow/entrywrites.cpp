/*
 * Flips the Deleted flag of Zeit rows with one UPDATE per id cell, in a transaction opened here or
 * one the caller already holds. The loop stops at the first bad cell or failing statement; the
 * code after it settles whether the counted rows were kept. Transaction state is asked of SQLite
 * each time, since SQLite can end a transaction by itself.
 */
#include "projectwindow/entrywrites.h"
#include "core/dbutil.h"
#include "framework/database.h"
#include "framework/systemlog.h"

#include <sqlite3.h>

namespace {
bool inTransaction(const Database& db)
{
    return db.handle() && sqlite3_get_autocommit(db.handle()) == 0;
}

void logFailure(const QString& what, const Database& db)
{
    SystemLog::write(what);
    SystemLog::write(db.errorMessage());
}
} // namespace

EntryWriteResult setEntriesDeleted(Database& db, const QStringList& idCells, bool deleted)
{
    EntryWriteResult result;
    if (idCells.isEmpty())
        return result;
    // Inside a caller's transaction the statements simply join it.
    const bool own = !inTransaction(db) && db.beginTransaction();
    if (!own && !inTransaction(db))
        logFailure(QStringLiteral("BEGIN"), db); // then one autocommit statement per row
    const QString head = deleted ? QStringLiteral("UPDATE Zeit SET Deleted=1 WHERE ROWID=")
                                 : QStringLiteral("UPDATE Zeit SET Deleted=0 WHERE ROWID=");
    for (const QString& cell : idCells) {
        if (!DBUtil::IsRowID(cell)) {
            result.failed = true;
            result.failedId = cell;
            break;
        }
        DBUtil::MySQLExecute(db, head + QString::number(cell.toLongLong()));
        if (db.error()) {
            result.failed = true;
            result.failedId = cell;
            break;
        }
        ++result.written;
    }
    // Without a transaction of its own, there is nothing to commit here: a caller's transaction
    // stays open for the caller to end.
    if (!own)
        return result;
    bool lost = !inTransaction(db);
    if (lost) {
        SystemLog::write(
            QStringLiteral("The transaction of the entry changes was rolled back by the database."));
    } else if (!db.commitTransaction()) {
        logFailure(QStringLiteral("COMMIT"), db);
        db.rollbackTransaction();
        lost = true;
    }
    // If the third cell fails, written is 2; a lost transaction then resets it to 0 and moves
    // failedId back to the first cell.
    if (lost && result.written > 0) {
        result.failed = true;
        result.failedId = idCells.front();
        result.written = 0;
    }
    return result;
}
