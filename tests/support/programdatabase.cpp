/*
 * Runs one SQL statement per call through the SQLite C API, with a fresh connection for each try,
 * so no lock is kept between calls. The public functions hand over to run, which repeats runOnce
 * while the database is busy and time remains, and reports the final error as a test failure. Rows
 * reach the caller only from a try that ended in SQLITE_DONE.
 */
#include "programdatabase.h"
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <memory>

// The SQLite C API directly, as another program on the machine reads the file: nothing of the program's own
// connection class (its step limit, hooks or error handling) stands between the test and the file.
namespace {

using Clock = std::chrono::steady_clock;

// sqlite3_close_v2 accepts a null handle, which an open that ran out of memory leaves behind.
struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct Finalizer {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};

bool isBusy(int rc)
{
    // Extended codes keep the basic code in their low byte: SQLITE_BUSY_SNAPSHOT is 517, or 0x205,
    // and masks to 5, SQLITE_BUSY.
    return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED;
}

QVariant columnValue(sqlite3_stmt* stmt, int column)
{
    // SQLite types each value, not the column, so the type is asked again for every row. NULL
    // takes the default branch.
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
        return QVariant(static_cast<qlonglong>(sqlite3_column_int64(stmt, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt, column));
    case SQLITE_TEXT:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                                          sqlite3_column_bytes(stmt, column)));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt, column)),
                                   sqlite3_column_bytes(stmt, column)));
    default:
        return {};
    }
}

int bind(sqlite3_stmt* stmt, const QVariantList& params)
{
    // SQLite counts parameters from 1, so params[0] goes to the first placeholder. A value too
    // many ends in SQLITE_RANGE; a placeholder without a value stays NULL.
    for (int i = 0; i < params.size(); ++i) {
        const QVariant& v = params[i];
        int rc = SQLITE_OK;
        if (!v.isValid() || v.isNull()) {
            rc = sqlite3_bind_null(stmt, i + 1);
        } else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong ||
                   v.typeId() == QMetaType::UInt || v.typeId() == QMetaType::Bool) {
            rc = sqlite3_bind_int64(stmt, i + 1, v.toLongLong());
        } else if (v.typeId() == QMetaType::Double) {
            rc = sqlite3_bind_double(stmt, i + 1, v.toDouble());
        } else if (v.typeId() == QMetaType::QByteArray) {
            const QByteArray bytes = v.toByteArray();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, since the local array is gone before
            // the statement is stepped.
            rc = sqlite3_bind_blob64(stmt, i + 1, bytes.constData(), bytes.size(), SQLITE_TRANSIENT);
        } else {
            // Types not named above are stored as text, which includes an unsigned 64-bit number.
            const QByteArray utf8 = v.toString().toUtf8();
            rc = sqlite3_bind_text64(stmt, i + 1, utf8.constData(), utf8.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        }
        if (rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

// One try of the whole statement on a fresh connection: SQLITE_DONE with the rows, or SQLite's error code
// with its message.
int runOnce(const QString& path, const QString& sql, const QVariantList& params, QList<QVariantList>& rows,
            QString& message)
{
    rows.clear();
    sqlite3* raw = nullptr;
    // Without SQLITE_OPEN_CREATE a wrong path is an error and does not leave a new, empty database
    // behind.
    int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    // Owned before the check, because a failed open usually still returns a handle that must be
    // closed.
    const std::unique_ptr<sqlite3, Closer> db(raw);
    if (rc != SQLITE_OK) {
        message = raw ? QString::fromUtf8(sqlite3_errmsg(raw)) : QString::fromUtf8(sqlite3_errstr(rc));
        return rc;
    }
    // Short waits inside SQLite; the caller's loop gives the patience as a whole.
    sqlite3_busy_timeout(db.get(), 250);
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* rawStmt = nullptr;
    // Only the first statement in the text is compiled; anything after it is ignored.
    rc = sqlite3_prepare_v2(db.get(), utf8.constData(), int(utf8.size()), &rawStmt, nullptr);
    // Declared after db, so the statement is finalized before the connection closes.
    const std::unique_ptr<sqlite3_stmt, Finalizer> stmt(rawStmt);
    if (rc == SQLITE_OK && !stmt)
        rc = SQLITE_MISUSE; // only blanks or comments
    if (rc == SQLITE_OK)
        rc = bind(stmt.get(), params);
    // SQLITE_OK from bind starts the loop and SQLITE_ROW keeps it going: two rows give ROW, ROW,
    // DONE.
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
        rc = sqlite3_step(stmt.get());
        if (rc == SQLITE_ROW) {
            QVariantList row;
            for (int c = 0; c < sqlite3_column_count(stmt.get()); ++c)
                row.append(columnValue(stmt.get(), c));
            rows.append(row);
        }
    }
    if (rc != SQLITE_DONE) {
        message = QString::fromUtf8(sqlite3_errmsg(db.get()));
        // A lock can turn up after some rows were read; they are dropped so that no partial result
        // gets out.
        rows.clear();
    }
    return rc;
}

bool run(const QString& path, const QString& sql, const QVariantList& params, QList<QVariantList>& rows)
{
    const auto deadline = Clock::now() + ProgramDatabase::kPatience;
    QString message;
    int rc = SQLITE_OK;
    int tries = 0;
    // At least one try is made. When each uses up its 250 ms wait and the 50 ms pause, 15000 ms
    // allow about 50 tries, and the last may end a little after the deadline.
    do {
        ++tries;
        rc = runOnce(path, sql, params, rows, message);
        if (rc == SQLITE_DONE)
            return true;
        // Waiting does not cure other errors, such as bad SQL, so they end the loop at once.
        if (!isBusy(rc))
            break;
        QThread::msleep(50);
    } while (Clock::now() < deadline);
    ADD_FAILURE() << "the program's database " << path.toStdString() << " did not answer \""
                  << sql.toStdString() << "\" (" << tries << " tries): " << message.toStdString() << " (" << rc
                  << ")";
    return false;
}

} // namespace

QList<QVariantList> ProgramDatabase::rows(const QString& path, const QString& sql, const QVariantList& params)
{
    QList<QVariantList> result;
    run(path, sql, params, result);
    return result;
}

QVariant ProgramDatabase::value(const QString& path, const QString& sql, const QVariantList& params)
{
    const QList<QVariantList> result = rows(path, sql, params);
    // Both lists are checked first, since front() needs an element.
    return result.isEmpty() || result.front().isEmpty() ? QVariant() : result.front().front();
}

bool ProgramDatabase::execute(const QString& path, const QString& sql, const QVariantList& params)
{
    // A statement that returns rows is accepted too; its rows are dropped.
    QList<QVariantList> ignored;
    return run(path, sql, params, ignored);
}
