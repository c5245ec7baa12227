#include "framework/database.h"

#include "framework/systemlog.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMetaType>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <thread>
// The pre-update hook lets observers see a row's old values (Debian's SQLite is built with it).
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString sqliteMessage(sqlite3* db, int code)
{
    // A connection that failed to open may be null; sqlite3_errstr still names the failure then.
    if (db != nullptr)
        return QString::fromUtf8(sqlite3_errmsg(db));
    return QString::fromUtf8(sqlite3_errstr(code));
}

// Text read from a column counts as a number only when all of it is one (surrounding blanks aside);
// "12abc" is not 12.
bool parseInteger(const QByteArray& text, qint64& value)
{
    bool ok = false;
    value = text.trimmed().toLongLong(&ok);
    return ok;
}

bool parseReal(const QByteArray& text, double& value)
{
    bool ok = false;
    value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value);
}

qint64 truncateToInt64(double value)
{
    // Converting an out-of-range double to an integer is undefined behaviour, so clamp like SQLite does.
    if (std::isnan(value))
        return 0;
    if (value <= static_cast<double>(std::numeric_limits<qint64>::min()))
        return std::numeric_limits<qint64>::min();
    if (value >= static_cast<double>(std::numeric_limits<qint64>::max()))
        return std::numeric_limits<qint64>::max();
    return static_cast<qint64>(value);
}

// A missing column (columnIndex gave -1) or a read past the last row yields the NULL reading.
bool validColumn(sqlite3_stmt* stmt, bool hasRow, int column)
{
    return hasRow && column >= 0 && column < sqlite3_data_count(stmt);
}

// Raw bytes of a text or blob value. Each is read with its own accessor: a cross-type read (column_text on a
// blob) converts the value in place, after which SQLite no longer reports its true type.
QByteArray columnBytes(sqlite3_stmt* stmt, int column, int type)
{
    const char* data = type == SQLITE_BLOB ? static_cast<const char*>(sqlite3_column_blob(stmt, column))
                                           : reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    const int size = sqlite3_column_bytes(stmt, column);
    return data != nullptr ? QByteArray(data, size) : QByteArray("", 0);
}

// True when nothing but blanks, comments and semicolons is left, i.e. no further statement follows.
bool onlyBlanksAndComments(const char* p, const char* end)
{
    while (p < end) {
        if (*p == ';' || *p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') {
            ++p;
        } else if (*p == '-' && p + 1 < end && p[1] == '-') {
            while (p < end && *p != '\n')
                ++p;
        } else if (*p == '/' && p + 1 < end && p[1] == '*') {
            p += 2;
            while (p < end && !(*p == '*' && p + 1 < end && p[1] == '/'))
                ++p;
            p = p < end ? p + 2 : end;
        } else {
            return false;
        }
    }
    return true;
}

// Binds one value; returns an SQLite result code.
int bindValue(sqlite3_stmt* stmt, int index, const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return sqlite3_bind_null(stmt, index);
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return sqlite3_bind_int64(stmt, index, value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong unsignedValue = value.toULongLong();
        if (unsignedValue > static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
            return SQLITE_RANGE;
        return sqlite3_bind_int64(stmt, index, static_cast<qint64>(unsignedValue));
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(stmt, index, value.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        if (bytes.isEmpty())
            return sqlite3_bind_zeroblob(stmt, index, 0); // a null data pointer would bind NULL
        return sqlite3_bind_blob64(stmt, index, bytes.constData(), static_cast<sqlite3_uint64>(bytes.size()),
                                   SQLITE_TRANSIENT);
    }
    case QMetaType::QString:
    default: {
        if (value.typeId() != QMetaType::QString && !value.canConvert<QString>())
            return SQLITE_MISMATCH;
        const QByteArray utf8 = value.toString().toUtf8();
        return sqlite3_bind_text64(stmt, index, utf8.constData(), static_cast<sqlite3_uint64>(utf8.size()),
                                   SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Statement

Statement::Statement(Database& db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}

Statement::~Statement()
{
    sqlite3_finalize(stmt_);
}

Statement::Step Statement::step()
{
    const int rc = db_.clock_->step(stmt_);
    if (rc == SQLITE_ROW)
        return Step::Row;
    if (rc == SQLITE_DONE)
        return Step::Done;
    db_.setError(rc, sqliteMessage(sqlite3_db_handle(stmt_), rc));
    // Ends the statement's read or write at once instead of when the caller lets go of it.
    sqlite3_reset(stmt_);
    return Step::Error;
}

int Statement::columnCount() const
{
    return sqlite3_column_count(stmt_);
}

QString Statement::columnName(int column) const
{
    if (column < 0 || column >= columnCount())
        return {};
    return QString::fromUtf8(sqlite3_column_name(stmt_, column));
}

Statement::Type Statement::columnType(int column) const
{
    switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER:
        return Type::Integer;
    case SQLITE_FLOAT:
        return Type::Real;
    case SQLITE_TEXT:
        return Type::Text;
    case SQLITE_BLOB:
        return Type::Blob;
    default:
        return Type::Null;
    }
}

std::string_view Statement::bytes(int column) const
{
    const int type = sqlite3_column_type(stmt_, column);
    if (type == SQLITE_NULL)
        return {};
    const char* data = type == SQLITE_BLOB
                           ? static_cast<const char*>(sqlite3_column_blob(stmt_, column))
                           : reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    const int size = sqlite3_column_bytes(stmt_, column);
    return data != nullptr ? std::string_view(data, static_cast<size_t>(size)) : std::string_view();
}

bool Statement::isReadOnly() const
{
    return sqlite3_stmt_readonly(stmt_) != 0;
}

QString Statement::sql() const
{
    return QString::fromUtf8(sqlite3_sql(stmt_));
}

// ---------------------------------------------------------------------------------------------------------
// RecordSet

RecordSet::RecordSet(sqlite3* db, sqlite3_stmt* stmt, bool hasRow, std::shared_ptr<StepClock> clock)
    : db_(db), stmt_(stmt), hasRow_(hasRow), clock_(std::move(clock))
{
    if (!hasRow_ && stmt_ != nullptr)
        sqlite3_reset(stmt_); // ends the read transaction at once
}

RecordSet::~RecordSet()
{
    // The connection may already be closed: sqlite3_close_v2 keeps it alive until this last finalize.
    sqlite3_finalize(stmt_);
}

bool RecordSet::moveNext()
{
    if (!hasRow_)
        return false;
    // Each row has the whole limit: reading many rows is no statement that hangs.
    const int rc = clock_ ? clock_->step(stmt_) : sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    hasRow_ = false;
    if (rc != SQLITE_DONE) {
        // The caller sees only the end of the rows, so leave a trace of why the list is short.
        SystemLog::write(QStringLiteral("Database: reading rows failed (%1): %2")
                             .arg(rc)
                             .arg(QString::fromUtf8(sqlite3_errstr(rc))),
                         SystemLog::Level::Error);
    }
    sqlite3_reset(stmt_);
    return false;
}

int RecordSet::columnCount() const
{
    return sqlite3_column_count(stmt_);
}

QString RecordSet::columnName(int column) const
{
    if (column < 0 || column >= columnCount())
        return {};
    return QString::fromUtf8(sqlite3_column_name(stmt_, column));
}

int RecordSet::columnIndex(const QString& name) const
{
    // Lists read many rows by column name, so the names are converted once and compared without allocating.
    if (names_.empty()) {
        const int count = columnCount();
        names_.reserve(static_cast<size_t>(count));
        for (int column = 0; column < count; ++column)
            names_.push_back(columnName(column));
    }
    const int count = static_cast<int>(names_.size());
    for (int column = 0; column < count; ++column) {
        if (names_[static_cast<size_t>(column)] == name)
            return column;
    }
    for (int column = 0; column < count; ++column) {
        if (names_[static_cast<size_t>(column)].compare(name, Qt::CaseInsensitive) == 0)
            return column;
    }
    return -1;
}

bool RecordSet::isNull(int column) const
{
    return !validColumn(stmt_, hasRow_, column) || sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

QString RecordSet::text(int column) const
{
    if (!validColumn(stmt_, hasRow_, column))
        return {};
    switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_NULL:
        return {};
    case SQLITE_INTEGER:
        return QString::number(sqlite3_column_int64(stmt_, column));
    case SQLITE_FLOAT:
        return QString::number(sqlite3_column_double(stmt_, column), 'g', QLocale::FloatingPointShortest);
    case SQLITE_TEXT: {
        // fromUtf8 repairs whatever invalid UTF-8 an older writer left behind.
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return QString::fromUtf8(data, sqlite3_column_bytes(stmt_, column));
    }
    default:
        return QString::fromUtf8(columnBytes(stmt_, column, SQLITE_BLOB));
    }
}

qint64 RecordSet::int64(int column) const
{
    if (!validColumn(stmt_, hasRow_, column))
        return 0;
    const int type = sqlite3_column_type(stmt_, column);
    switch (type) {
    case SQLITE_INTEGER:
        return sqlite3_column_int64(stmt_, column);
    case SQLITE_FLOAT:
        return truncateToInt64(sqlite3_column_double(stmt_, column));
    case SQLITE_NULL:
        return 0;
    default: {
        const QByteArray bytes = columnBytes(stmt_, column, type);
        qint64 integer = 0;
        if (parseInteger(bytes, integer))
            return integer;
        double real = 0.0;
        return parseReal(bytes, real) ? truncateToInt64(real) : 0;
    }
    }
}

double RecordSet::real(int column) const
{
    if (!validColumn(stmt_, hasRow_, column))
        return 0.0;
    const int type = sqlite3_column_type(stmt_, column);
    switch (type) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        return sqlite3_column_double(stmt_, column);
    case SQLITE_NULL:
        return 0.0;
    default: {
        double real = 0.0;
        return parseReal(columnBytes(stmt_, column, type), real) ? real : 0.0;
    }
    }
}

bool RecordSet::boolean(int column) const
{
    if (!validColumn(stmt_, hasRow_, column))
        return false;
    if (sqlite3_column_type(stmt_, column) == SQLITE_INTEGER)
        return sqlite3_column_int64(stmt_, column) != 0;
    return real(column) != 0.0;
}

QVariant RecordSet::value(int column) const
{
    if (!validColumn(stmt_, hasRow_, column))
        return {};
    switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER:
        return QVariant(static_cast<qlonglong>(sqlite3_column_int64(stmt_, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt_, column));
    case SQLITE_TEXT:
        return QVariant(text(column));
    case SQLITE_BLOB:
        return QVariant(columnBytes(stmt_, column, SQLITE_BLOB));
    default:
        return {};
    }
}

// ---------------------------------------------------------------------------------------------------------
// Database

namespace {
// A connection lives on the one thread that opened it, so SQLite need not lock it for every call (reading a
// large project otherwise spends a fifth of its time in the connection's mutex).
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
// How often the time limit is looked at: within milliseconds of running out, at no cost worth measuring.
constexpr int kLimitInstructions = 10000;
} // namespace

Database::Database()
{
    clock_->limit = defaultStepTimeLimit;
}

Database::~Database()
{
    close();
}

bool Database::connect(const QString& path)
{
    close();
    clearError();
    // An absolute name keeps SQLite from ever reading the path as a "file:" URI.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // SQLite would open a FIFO or a device as readily as a file and then wait on it or read garbage.
    struct stat st {};
    if (::stat(QFile::encodeName(absolute).constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        setError(SQLITE_CANTOPEN, QStringLiteral("not a regular file: %1").arg(absolute));
        return false;
    }
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(absolute).constData(), &db, kOpenFlags, nullptr);
    if (rc != SQLITE_OK) {
        setError(rc, sqliteMessage(db, rc));
        sqlite3_close_v2(db);
        return false;
    }
    // A timeout set before connecting covers the first read too: another program may hold the file now.
    if (busyTimeoutMs_ > 0)
        sqlite3_busy_timeout(db, busyTimeoutMs_);
    // Opening reads nothing; only a query shows whether the file is a database at all.
    rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        setError(rc, sqliteMessage(db, rc));
        sqlite3_close_v2(db);
        return false;
    }
    db_ = db;
    path_ = path;
    installHooks();
    installProgressHandler(kLimitInstructions);
    return true;
}

bool Database::createDatabaseFile(const QString& path)
{
    close();
    clearError();
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QByteArray nativePath = QFile::encodeName(absolute);
    // O_EXCL makes "exists already" and "created by us" one step, and the file is private from its first
    // moment (0600) rather than after a later chmod.
    const int fd = ::open(nativePath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        const int err = errno;
        setError(SQLITE_CANTOPEN, err == EEXIST
                                      ? QStringLiteral("database file exists already: %1").arg(absolute)
                                      : QStringLiteral("unable to create database file %1: %2")
                                            .arg(absolute, QString::fromLocal8Bit(std::strerror(err))));
        return false;
    }
    ::close(fd);

    const auto fail = [&](int code, const QString& message, sqlite3* db) {
        setError(code, message);
        sqlite3_close_v2(db);
        QFile::remove(absolute);
        return false;
    };
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(nativePath.constData(), &db, kOpenFlags | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK)
        return fail(rc, sqliteMessage(db, rc), db);
    // SQLite writes nothing until the first change; writing the header now makes the file a real database.
    rc = sqlite3_exec(db, "PRAGMA user_version = 0", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return fail(rc, sqliteMessage(db, rc), db);
    // A restrictive umask could have taken the owner's write bit.
    if (::chmod(nativePath.constData(), S_IRUSR | S_IWUSR) != 0) {
        const int err = errno;
        return fail(SQLITE_CANTOPEN,
                    QStringLiteral("unable to set the permissions of %1: %2")
                        .arg(absolute, QString::fromLocal8Bit(std::strerror(err))),
                    db);
    }
    if (busyTimeoutMs_ > 0)
        sqlite3_busy_timeout(db, busyTimeoutMs_);
    db_ = db;
    path_ = path;
    installHooks();
    installProgressHandler(kLimitInstructions);
    return true;
}

void Database::watchWrites(const QString& table)
{
    watched_ = table.toUtf8();
    installHooks();
}

void Database::installHooks()
{
    // Whatever happened before the hooks were in place is unknown.
    writes_ = {};
    writes_.complete = false;
    hookCalls_ = 0;
    totalChanges_ = db_ ? sqlite3_total_changes64(db_) : 0;
    ++breaks_;
    if (db_ == nullptr)
        return;
    if (!watched_.isEmpty())
        sqlite3_update_hook(db_, &Database::onRowWritten, this);
    // Only while someone observes: with the hook SQLite deletes a whole table row by row.
    sqlite3_preupdate_hook(db_, observers_.empty() ? nullptr : &Database::onRowChange, this);
    if (!watched_.isEmpty() || !observers_.empty())
        sqlite3_rollback_hook(db_, &Database::onRollback, this);
}

int Database::observeRows(const QString& table, RowObserver observer)
{
    const bool first = observers_.empty();
    observers_.push_back({nextObserver_++, table.toUtf8(), std::move(observer)});
    if (first && db_ != nullptr) {
        sqlite3_preupdate_hook(db_, &Database::onRowChange, this);
        sqlite3_rollback_hook(db_, &Database::onRollback, this);
        // Changes made before the hook are not the observers' concern, but the counts start here.
        ++breaks_;
    }
    return observers_.back().id;
}

void Database::stopObserving(int id)
{
    observers_.erase(
        std::remove_if(observers_.begin(), observers_.end(), [id](const Observer& o) { return o.id == id; }),
        observers_.end());
    if (observers_.empty() && db_ != nullptr)
        sqlite3_preupdate_hook(db_, nullptr, nullptr);
}

Database::ChangeMark Database::changeMark() const
{
    return {breaks_, observed_, db_ ? sqlite3_total_changes64(db_) : 0};
}

bool Database::changesSeenSince(const ChangeMark& mark) const
{
    // A statement that fails after changing rows takes its changes back without a rollback hook; they were
    // observed but never counted among the connection's changes, so the two counts part.
    const ChangeMark now = changeMark();
    return db_ != nullptr && now.breaks == mark.breaks &&
           now.observed - mark.observed == now.total - mark.total;
}

void Database::onRowChange(void* self, sqlite3* db, int op, const char* database, const char* table,
                           long long, long long)
{
    auto* d = static_cast<Database*>(self);
    ++d->observed_;
    if (std::strcmp(database, "main") != 0)
        return;
    const RowValues before(db, true, op != SQLITE_INSERT);
    const RowValues after(db, false, op != SQLITE_DELETE);
    for (const Observer& o : d->observers_) {
        if (sqlite3_stricmp(table, o.table.constData()) == 0)
            o.call(before, after);
    }
}

sqlite3_value* Database::RowValues::value(int column) const
{
    sqlite3_value* v = nullptr;
    if (!exists_ || column < 0)
        return nullptr;
    const int rc = old_ ? sqlite3_preupdate_old(db_, column, &v) : sqlite3_preupdate_new(db_, column, &v);
    return rc == SQLITE_OK ? v : nullptr;
}

qint64 Database::RowValues::int64(int column) const
{
    sqlite3_value* v = value(column);
    return v ? sqlite3_value_int64(v) : 0;
}

bool Database::RowValues::isTrue(int column) const
{
    sqlite3_value* v = value(column);
    return v && sqlite3_value_type(v) != SQLITE_NULL && sqlite3_value_double(v) != 0.0;
}

std::optional<qint64> Database::RowValues::integer(int column) const
{
    sqlite3_value* v = value(column);
    if (!v || sqlite3_value_type(v) != SQLITE_INTEGER)
        return std::nullopt;
    return sqlite3_value_int64(v);
}

void Database::onRowWritten(void* self, int, const char*, const char* table, long long rowId)
{
    // Beyond this many rows a reader does better to read the whole table again.
    constexpr size_t kMostListed = 1 << 16;
    auto* db = static_cast<Database*>(self);
    ++db->hookCalls_;
    if (!db->writes_.complete || sqlite3_stricmp(table, db->watched_.constData()) != 0)
        return;
    if (db->writes_.rowIds.size() >= kMostListed) {
        db->writes_.complete = false;
        db->writes_.rowIds = {};
        return;
    }
    db->writes_.rowIds.push_back(rowId);
}

void Database::onRollback(void* self)
{
    // The rows come back to what they were without a row hook for each.
    auto* db = static_cast<Database*>(self);
    db->writes_.complete = false;
    db->writes_.rowIds = {};
    ++db->breaks_;
}

Database::Writes Database::takeWrites()
{
    Writes taken = std::move(writes_);
    writes_ = {};
    // A change the row hook never saw (the truncation of a DELETE without WHERE, a table without row ids)
    // still counts among the connection's changes.
    const qint64 total = db_ ? sqlite3_total_changes64(db_) : 0;
    if (watched_.isEmpty() || db_ == nullptr || total - totalChanges_ != hookCalls_)
        taken.complete = false;
    totalChanges_ = total;
    hookCalls_ = 0;
    if (!taken.complete)
        taken.rowIds.clear();
    return taken;
}

void Database::close()
{
    writes_ = {};
    writes_.complete = false;
    ++breaks_;
    if (db_ == nullptr)
        return;
    // _v2: a RecordSet still alive keeps the connection until it is finalized instead of making close fail.
    sqlite3_close_v2(db_);
    db_ = nullptr;
    path_.clear();
}

sqlite3_stmt* Database::prepareAndBind(const QString& sql, const QVariantList& params)
{
    clearError();
    if (db_ == nullptr) {
        setError(SQLITE_MISUSE, QStringLiteral("no database connected"));
        return nullptr;
    }
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, utf8.constData(), static_cast<int>(utf8.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        setError(rc, sqliteMessage(db_, rc));
        sqlite3_finalize(stmt);
        return nullptr;
    }
    if (stmt == nullptr) {
        setError(SQLITE_MISUSE, QStringLiteral("no SQL statement"));
        return nullptr;
    }
    const int expected = sqlite3_bind_parameter_count(stmt);
    if (expected != params.size()) {
        setError(SQLITE_RANGE,
                 QStringLiteral("statement takes %1 values, %2 given").arg(expected).arg(params.size()));
        sqlite3_finalize(stmt);
        return nullptr;
    }
    for (int i = 0; i < expected; ++i) {
        rc = bindValue(stmt, i + 1, params.at(i));
        if (rc != SQLITE_OK) {
            setError(rc, QStringLiteral("cannot bind value %1 (%2): %3")
                             .arg(i + 1)
                             .arg(QString::fromLatin1(params.at(i).typeName()))
                             .arg(QString::fromUtf8(sqlite3_errstr(rc))));
            sqlite3_finalize(stmt);
            return nullptr;
        }
    }
    return stmt;
}

bool Database::execute(const QString& sql, const QVariantList& params)
{
    clearError();
    if (db_ == nullptr) {
        setError(SQLITE_MISUSE, QStringLiteral("no database connected"));
        return false;
    }
    // Like sqlite3_exec, but with bound values: each statement takes the next values in order. Statements are
    // prepared one at a time because an earlier one may create what a later one uses.
    const QByteArray utf8 = sql.toUtf8();
    const char* tail = utf8.constData();
    const char* const end = tail + utf8.size();
    qsizetype nextParam = 0;
    while (tail < end) {
        sqlite3_stmt* stmt = nullptr;
        const char* rest = nullptr;
        int rc = sqlite3_prepare_v2(db_, tail, static_cast<int>(end - tail), &stmt, &rest);
        if (rc != SQLITE_OK) {
            setError(rc, sqliteMessage(db_, rc));
            sqlite3_finalize(stmt);
            return false;
        }
        // A NUL inside the text stops SQLite without moving on; stop there rather than loop forever.
        const bool advanced = rest != nullptr && rest > tail && rest <= end;
        tail = advanced ? rest : end;
        if (stmt == nullptr)
            continue; // blanks or a comment
        // The last statement must use up the values exactly; checking before it runs keeps the usual single
        // statement from changing anything when it was handed the wrong values.
        const int count = sqlite3_bind_parameter_count(stmt);
        const qsizetype left = params.size() - nextParam;
        if (count > left || (count != left && onlyBlanksAndComments(tail, end))) {
            setError(SQLITE_RANGE,
                     QStringLiteral("statement takes %1 values, %2 given").arg(count).arg(left));
            sqlite3_finalize(stmt);
            return false;
        }
        for (int i = 0; i < count; ++i) {
            const QVariant& value = params.at(nextParam + i);
            rc = bindValue(stmt, i + 1, value);
            if (rc != SQLITE_OK) {
                setError(rc, QStringLiteral("cannot bind value %1 (%2): %3")
                                 .arg(nextParam + i + 1)
                                 .arg(QString::fromLatin1(value.typeName()))
                                 .arg(QString::fromUtf8(sqlite3_errstr(rc))));
                sqlite3_finalize(stmt);
                return false;
            }
        }
        nextParam += count;
        do {
            rc = clock_->step(stmt);
        } while (rc == SQLITE_ROW);
        if (rc != SQLITE_DONE) {
            setError(rc, sqliteMessage(db_, rc));
            sqlite3_finalize(stmt);
            return false;
        }
        sqlite3_finalize(stmt);
    }
    if (nextParam != params.size()) {
        setError(SQLITE_RANGE,
                 QStringLiteral("%1 values given, the statements took %2").arg(params.size()).arg(nextParam));
        return false;
    }
    return true;
}

std::unique_ptr<RecordSet> Database::select(const QString& sql, const QVariantList& params)
{
    sqlite3_stmt* stmt = prepareAndBind(sql, params);
    if (stmt == nullptr)
        return nullptr;
    const int rc = clock_->step(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        setError(rc, sqliteMessage(db_, rc));
        sqlite3_finalize(stmt);
        return nullptr;
    }
    return std::make_unique<RecordSet>(db_, stmt, rc == SQLITE_ROW, clock_);
}

qint64 Database::lastRowId() const
{
    return db_ != nullptr ? sqlite3_last_insert_rowid(db_) : 0;
}

int Database::changes() const
{
    return db_ != nullptr ? sqlite3_changes(db_) : 0;
}

void Database::setBusyTimeout(int milliseconds)
{
    busyTimeoutMs_ = milliseconds;
    if (db_ != nullptr)
        sqlite3_busy_timeout(db_, milliseconds);
}

bool Database::beginTransaction()
{
    return execute(QStringLiteral("BEGIN TRANSACTION"));
}

bool Database::commitTransaction()
{
    return execute(QStringLiteral("COMMIT TRANSACTION"));
}

bool Database::rollbackTransaction()
{
    return execute(QStringLiteral("ROLLBACK TRANSACTION"));
}

void Database::setError(int code, const QString& message)
{
    errorCode_ = code;
    errorMessage_ = message;
}

void Database::clearError()
{
    errorCode_ = 0;
    errorMessage_.clear();
}

std::unique_ptr<Statement> Database::prepareFirst(const QString& sql, bool* restIsBlank)
{
    clearError();
    if (restIsBlank != nullptr)
        *restIsBlank = true;
    if (db_ == nullptr) {
        setError(SQLITE_MISUSE, QStringLiteral("no database connected"));
        return nullptr;
    }
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(db_, utf8.constData(), static_cast<int>(utf8.size()), &stmt, &tail);
    if (rc != SQLITE_OK) {
        setError(rc, sqliteMessage(db_, rc));
        sqlite3_finalize(stmt);
        return nullptr;
    }
    if (stmt == nullptr) {
        setError(SQLITE_MISUSE, QStringLiteral("no SQL statement"));
        return nullptr;
    }
    if (restIsBlank != nullptr && tail != nullptr)
        *restIsBlank = onlyBlanksAndComments(tail, utf8.constData() + utf8.size());
    return std::make_unique<Statement>(*this, stmt);
}

qint64 Database::totalChanges() const
{
    return db_ != nullptr ? sqlite3_total_changes64(db_) : 0;
}

bool Database::inTransaction() const
{
    return db_ != nullptr && sqlite3_get_autocommit(db_) == 0;
}

int Database::step(sqlite3_stmt* stmt) const
{
    return clock_->step(stmt);
}

bool Database::heldElsewhere()
{
    if (db_ == nullptr)
        return false;
    const BusyBudget noWait(this, 0);
    // Reading the file's header takes the shared lock every read needs.
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, "PRAGMA schema_version", -1, &stmt, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED;
}

BusyBudget::BusyBudget(Database* db, int budgetMs)
    : deadline_(std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(budgetMs, 0)))
{
    if (db != nullptr && db->handle() != nullptr) {
        db_ = db;
        outer_ = db->budget_;
        if (outer_ != nullptr)
            deadline_ = std::min(deadline_, outer_->deadline_);
        db->budget_ = this;
        previous_ = db->busyTimeout();
        sqlite3_busy_handler(db->handle(), &BusyBudget::wait, this);
    }
}

BusyBudget::~BusyBudget()
{
    if (db_ == nullptr)
        return;
    if (db_->budget_ == this)
        db_->budget_ = outer_;
    if (db_->handle() == nullptr)
        return;
    if (outer_ != nullptr)
        sqlite3_busy_handler(db_->handle(), &BusyBudget::wait, outer_);
    else
        db_->setBusyTimeout(previous_);
}

int BusyBudget::wait(void* self, int)
{
    auto* budget = static_cast<BusyBudget*>(self);
    const auto now = std::chrono::steady_clock::now();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(budget->deadline_ - now);
    if (left.count() <= 0) {
        budget->exhausted_ = true;
        // An outer budget whose time ends with this one's learns that a statement gave up too.
        for (BusyBudget* b = budget->outer_; b != nullptr && b->deadline_ <= budget->deadline_; b = b->outer_)
            b->exhausted_ = true;
        return 0;
    }
    std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(5)));
    return 1;
}

int StepClock::step(sqlite3_stmt* stmt)
{
    timedOut = false;
    armed = true;
    if (limit.count() > 0)
        deadline = std::chrono::steady_clock::now() + limit;
    const int rc = sqlite3_step(stmt);
    armed = false;
    if (rc == SQLITE_INTERRUPT && timedOut) {
        const char* sql = sqlite3_sql(stmt);
        SystemLog::write(QStringLiteral("Database: a statement ran longer than %1 ms and was stopped; what "
                                        "it wrote is undone: %2")
                             .arg(limit.count())
                             .arg(QString::fromUtf8(sql != nullptr ? sql : "").left(2000)),
                         SystemLog::Level::Error);
    }
    return rc;
}

int Database::progressCallback(void* clock)
{
    auto* c = static_cast<StepClock*>(clock);
    if (c->stop)
        return c->stop() ? 1 : 0;
    if (c->armed && c->limit.count() > 0 && std::chrono::steady_clock::now() >= c->deadline) {
        c->timedOut = true;
        return 1;
    }
    return 0;
}

void Database::installProgressHandler(int instructions)
{
    if (db_ == nullptr)
        return;
    if (clock_->stop || clock_->limit.count() > 0)
        sqlite3_progress_handler(db_, std::max(1, instructions), &Database::progressCallback, clock_.get());
    else
        sqlite3_progress_handler(db_, 0, nullptr, nullptr);
}

void Database::setProgressHandler(int instructions, std::function<bool()> stop)
{
    clock_->stop = std::move(stop);
    installProgressHandler(clock_->stop ? instructions : kLimitInstructions);
}

void Database::setStepTimeLimit(std::chrono::milliseconds limit)
{
    clock_->limit = std::max(limit, std::chrono::milliseconds(0));
    installProgressHandler(kLimitInstructions);
}

bool Database::setDefensive(bool on)
{
    if (db_ == nullptr)
        return false;
    int now = -1;
    return sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, on ? 1 : 0, &now) == SQLITE_OK &&
           now == (on ? 1 : 0);
}
