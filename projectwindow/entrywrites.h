#pragma once
// Soft-deleting and restoring entries without the window: the row ids come as the list's id cells, in the
// order the list shows them.
#include <QString>
#include <QStringList>

class Database;

struct EntryWriteResult {
    bool failed = false;
    QString failedId; // the id cell at which writing stopped; empty for a summed row of several entries
    int written = 0;  // rows whose change was committed
};

// Sets Zeit.Deleted of each row named by idCells, in order, up to the first cell that is no row id or the
// first statement that fails; rows after it are not touched. The statements share one transaction, which
// commits what was written before the failure: the outcome of one autocommit statement per row at a
// fraction of its cost. Should the transaction itself be lost (SQLite rolls it back on a full disk or an
// I/O error, or the commit fails), nothing of it stays and the failure names the first cell. Failed
// statements are written to the system log.
EntryWriteResult setEntriesDeleted(Database& db, const QStringList& idCells, bool deleted);
