/*
 * Runs the SQL writes of one command and keeps count of how many survived and how many were lost.
 * Each write() makes sure a transaction is open where it can, lets run() prepare, bind and step
 * the statement, and books a success as pending until commit() turns the pending count into
 * written or failed. The flag own_ decides who ends the transaction, so pending_ is above 0 only
 * while own_ is set. The destructor commits the remainder and then reports.
 */
#include "projectwindow/writebatch.h"
#include "framework/database.h"
#include "framework/systemlog.h"
#include <sqlite3.h>
#include <utility>

namespace {
// Asks SQLite itself instead of own_, so it also notices a transaction begun elsewhere on this
// connection and one SQLite has already ended.
bool insideTransaction(const Database& db)
{
    return db.handle() != nullptr && sqlite3_get_autocommit(db.handle()) == 0;
}

int bind(sqlite3_stmt* statement, int index, const QVariant& value)
{
    if (value.isNull())
        return sqlite3_bind_null(statement, index);
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::LongLong:
        return sqlite3_bind_int64(statement, index, value.toLongLong());
    case QMetaType::Double:
        return sqlite3_bind_double(statement, index, value.toDouble());
    default: {
        // Types not listed above are bound as text. SQLITE_TRANSIENT makes SQLite copy the bytes,
        // which is needed because utf8 is gone before the statement is stepped.
        const QByteArray utf8 = value.toString().toUtf8();
        return sqlite3_bind_text64(statement, index, utf8.constData(), sqlite3_uint64(utf8.size()),
                                   SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    }
}
} // namespace

WriteBatch::WriteBatch(Database& db, QString what) : db_(db), what_(std::move(what)) {}

WriteBatch::~WriteBatch()
{
    sqlite3_finalize(statement_);
    // This must precede the summary: a failing last commit still adds its pending writes to
    // failed_.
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
    // Runs after each failure too, since commit() and a rollback both clear own_. If no
    // transaction can be opened, the write still runs and counts at once.
    if (!own_)
        begin();
    const QString error = run(sql, params);
    if (error.isEmpty()) {
        if (own_)
            ++pending_;
        else
            ++written_;
        return true;
    }
    ++failed_;
    if (firstError_.isEmpty())
        firstError_ = error;
    if (own_) {
        // With 3 writes pending and the fourth failing, this commit gives 3 written and 1 failed;
        // after a rollback by SQLite it is 0 written and 4 failed.
        if (insideTransaction(db_)) {
            commit();
        } else {
            // Some errors (a full disk, an I/O error) make SQLite roll the whole transaction back.
            SystemLog::write(QStringLiteral("%1: the database rolled back %2 changes: %3")
                                 .arg(what_)
                                 .arg(pending_)
                                 .arg(error),
                             SystemLog::Level::Error);
            failed_ += pending_;
            pending_ = 0;
            own_ = false;
        }
    }
    return false;
}

QString WriteBatch::run(const QString& sql, const QVariantList& params)
{
    // Preparing is a good part of a small UPDATE's cost; a batch repeats one statement thousands of times.
    sqlite3* handle = db_.handle();
    if (handle == nullptr)
        return QStringLiteral("no database connected");
    if (statement_ == nullptr || sql != statementSql_) {
        sqlite3_finalize(statement_);
        statement_ = nullptr;
        // Cleared before preparing, so a failed prepare leaves no text that claims a usable
        // statement.
        statementSql_.clear();
        const QByteArray utf8 = sql.toUtf8();
        if (sqlite3_prepare_v2(handle, utf8.constData(), int(utf8.size()), &statement_, nullptr) !=
                SQLITE_OK ||
            statement_ == nullptr) {
            sqlite3_finalize(statement_);
            statement_ = nullptr;
            return QString::fromUtf8(sqlite3_errmsg(handle));
        }
        statementSql_ = sql;
    }
    if (sqlite3_bind_parameter_count(statement_) != params.size())
        return QStringLiteral("statement takes %1 values, %2 given")
            .arg(sqlite3_bind_parameter_count(statement_))
            .arg(params.size());
    int rc = SQLITE_OK;
    for (int i = 0; i < params.size() && rc == SQLITE_OK; ++i)
        rc = bind(statement_, i + 1, params.at(i));
    if (rc == SQLITE_OK)
        rc = db_.step(statement_);
    // Read before the reset and any later call can replace the connection's message. A returned
    // row counts as success.
    const QString error =
        rc == SQLITE_DONE || rc == SQLITE_ROW ? QString() : QString::fromUtf8(sqlite3_errmsg(handle));
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
    return error;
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
    // Fetched before the rollback, which could overwrite it. Rolling back matters because begin()
    // would otherwise join the leftover transaction and nobody here would commit it.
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
