#include "projectwindow/writebatch.h"
#include "framework/database.h"
#include "framework/systemlog.h"
#include <sqlite3.h>
#include <utility>

namespace {
bool insideTransaction(const Database& db)
{
    return db.handle() != nullptr && sqlite3_get_autocommit(db.handle()) == 0;
}
} // namespace

WriteBatch::WriteBatch(Database& db, QString what) : db_(db), what_(std::move(what)) {}

WriteBatch::~WriteBatch()
{
    commit();
    // One line for the lot: a full disk would otherwise write one line per row.
    if (failed_ > 0)
        SystemLog::write(QStringLiteral("%1: %2 of %3 writes failed; the first error: %4")
                             .arg(what_)
                             .arg(failed_)
                             .arg(failed_ + written_)
                             .arg(firstError_),
                         SystemLog::Level::Error);
}

void WriteBatch::begin()
{
    // Inside a transaction of the caller the writes simply join it; committing stays the caller's job.
    if (insideTransaction(db_))
        return;
    own_ = db_.beginTransaction();
}

bool WriteBatch::write(const QString& sql, const QVariantList& params)
{
    if (!own_)
        begin();
    if (db_.execute(sql, params)) {
        if (own_)
            ++pending_;
        else
            ++written_;
        return true;
    }
    ++failed_;
    if (firstError_.isEmpty())
        firstError_ = db_.errorMessage();
    if (own_) {
        if (insideTransaction(db_)) {
            commit();
        } else {
            // Some errors (a full disk, an I/O error) make SQLite roll the whole transaction back.
            SystemLog::write(QStringLiteral("%1: the database rolled back %2 changes: %3")
                                 .arg(what_)
                                 .arg(pending_)
                                 .arg(db_.errorMessage()),
                             SystemLog::Level::Error);
            failed_ += pending_;
            pending_ = 0;
            own_ = false;
        }
    }
    return false;
}

bool WriteBatch::commit()
{
    if (!own_)
        return true;
    own_ = false;
    if (db_.commitTransaction()) {
        written_ += pending_;
        pending_ = 0;
        return true;
    }
    const QString error = db_.errorMessage();
    if (insideTransaction(db_))
        db_.rollbackTransaction();
    SystemLog::write(
        QStringLiteral("%1: the commit failed, %2 changes are lost: %3").arg(what_).arg(pending_).arg(error),
        SystemLog::Level::Error);
    failed_ += pending_;
    pending_ = 0;
    return false;
}
