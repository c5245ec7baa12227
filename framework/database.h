#pragma once
// The one SQLite connection type the program uses: plain SQL or prepared statements with bound values,
// an error flag and message per statement, and the last inserted row id. Synchronous, GUI thread only.
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

// The time one step of a statement may take on a connection, and the stop its progress handler asks. Shared
// by the connection and its open record sets, which step on their own.
struct StepClock {
    std::chrono::milliseconds limit{0}; // 0: no limit
    std::chrono::steady_clock::time_point deadline;
    bool armed = false; // only steps taken through step() are timed; others on the handle run freely
    bool timedOut = false;
    std::function<bool()> stop; // set: decides instead of the limit
    // sqlite3_step under the limit. A step the limit stopped is written to the system log.
    int step(sqlite3_stmt* stmt);
};

// A cursor over the rows of one query. The first row is already fetched when a RecordSet is handed out.
class RecordSet {
public:
    RecordSet(sqlite3* db, sqlite3_stmt* stmt, bool hasRow, std::shared_ptr<StepClock> clock = nullptr);
    ~RecordSet();
    RecordSet(const RecordSet&) = delete;
    RecordSet& operator=(const RecordSet&) = delete;

    bool eof() const { return !hasRow_; }
    // Steps to the next row; false at the end or on an error (then eof() is true).
    bool moveNext();

    int columnCount() const;
    QString columnName(int column) const;
    // -1 when the query has no column of that name (compared without letter case, like SQLite).
    int columnIndex(const QString& name) const;

    bool isNull(int column) const;
    // Integer columns come back as decimal text, NULL as the empty text.
    QString text(int column) const;
    qint64 int64(int column) const; // NULL reads as 0; a real is truncated toward zero
    double real(int column) const;  // NULL reads as 0.0
    bool boolean(int column) const; // true for any non-zero number
    QVariant value(int column) const;

    QString text(const QString& name) const { return text(columnIndex(name)); }
    qint64 int64(const QString& name) const { return int64(columnIndex(name)); }
    double real(const QString& name) const { return real(columnIndex(name)); }
    bool boolean(const QString& name) const { return boolean(columnIndex(name)); }
    bool isNull(const QString& name) const { return isNull(columnIndex(name)); }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_;
    bool hasRow_;
    std::shared_ptr<StepClock> clock_;
    mutable std::vector<QString> names_; // column names, filled by the first columnIndex()
};

class Database;

// One prepared statement stepped by its caller, for text that comes from a person: rows can be counted
// without reading them, and values come as the bytes SQLite holds, so nothing is converted that is never
// shown.
class Statement {
public:
    enum class Step { Row, Done, Error };
    enum class Type { Integer, Real, Text, Blob, Null };

    Statement(Database& db, sqlite3_stmt* stmt);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Error leaves the connection's error flag, message and code set.
    Step step();
    int columnCount() const;
    QString columnName(int column) const;
    // Of the current row.
    Type columnType(int column) const;
    // The current row's value: a blob's bytes, else its text (numbers as SQLite writes them, NULL empty).
    // Valid until the next step.
    std::string_view bytes(int column) const;
    // True when the statement cannot change the database file itself.
    bool isReadOnly() const;
    // The text of this one statement as it was prepared.
    QString sql() const;

private:
    Database& db_;
    sqlite3_stmt* stmt_;
};

class Database;

// Bounds the waits of the statements run on a connection while it lives, for a database another program
// holds (a BEGIN EXCLUSIVE left open): all of them together wait at most the budget, then fail at once as
// busy, so the GUI thread goes on. The connection's own busy timeout comes back afterwards. Budgets nest
// (a booking or a refresh inside a user's action, or inside a box the action shows): the inner one ends no
// later than the outer one, and the outer one holds again once the inner one is gone.
class BusyBudget {
public:
    // A null or unconnected database is left alone.
    BusyBudget(Database* db, int budgetMs);
    ~BusyBudget();
    BusyBudget(const BusyBudget&) = delete;
    BusyBudget& operator=(const BusyBudget&) = delete;
    // True once a statement found the budget spent and gave up.
    bool exhausted() const { return exhausted_; }

private:
    static int wait(void* self, int);

    Database* db_ = nullptr;
    BusyBudget* outer_ = nullptr;
    int previous_ = 0;
    std::chrono::steady_clock::time_point deadline_;
    bool exhausted_ = false;
};

class Database {
public:
    Database();
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Connects to an existing file and proves that it is an SQLite database (reads its schema);
    // false with error() and errorMessage() set when it is missing, unreadable or not a database, or
    // (errorCode() SQLITE_BUSY) held by another program beyond the busy timeout.
    bool connect(const QString& path);
    // Creates a new database file; false when it exists already or cannot be made.
    bool createDatabaseFile(const QString& path);
    void close();
    bool isConnected() const { return db_ != nullptr; }
    QString path() const { return path_; }

    // Each statement resets the error state first; a failed one leaves it set.
    bool execute(const QString& sql, const QVariantList& params = {});
    // nullptr when the statement fails; otherwise a cursor (possibly at eof).
    std::unique_ptr<RecordSet> select(const QString& sql, const QVariantList& params = {});

    bool error() const { return errorCode_ != 0; }
    int errorCode() const { return errorCode_; }
    QString errorMessage() const { return errorMessage_; }
    qint64 lastRowId() const;
    // Rows changed by the last INSERT, UPDATE or DELETE.
    int changes() const;

    // Kept across connects: set before connect(), it also covers the read that proves the file a database.
    void setBusyTimeout(int milliseconds);
    // The last timeout set (0: none); a caller that bounds one step by its own busy handler restores it.
    int busyTimeout() const { return busyTimeoutMs_; }
    bool beginTransaction();
    bool commitTransaction();
    bool rollbackTransaction();

    sqlite3* handle() const { return db_; }
    // True when another connection holds the file so that a read would have to wait for it (a BEGIN
    // EXCLUSIVE left open, a commit under way). Asked without waiting.
    bool heldElsewhere();
    // sqlite3_step for a statement prepared on handle() by its caller: under the same step time limit as the
    // connection's own statements, and logged the same way when the limit stops it.
    int step(sqlite3_stmt* stmt) const;

    // Prepares the first statement of the text. restIsBlank tells whether only blanks, comments and
    // semicolons follow it. nullptr with the error set when it fails or the text holds no statement.
    std::unique_ptr<Statement> prepareFirst(const QString& sql, bool* restIsBlank = nullptr);
    // Rows changed by every statement since the connection opened; unlike changes() it moves with each one.
    qint64 totalChanges() const;
    // True while a transaction is open (BEGIN or SAVEPOINT without its end).
    bool inTransaction() const;
    // Asks stop() every `instructions` steps of the statement engine; true interrupts the running statement
    // (it fails with SQLITE_INTERRUPT). An empty function goes back to the step time limit.
    void setProgressHandler(int instructions, std::function<bool()> stop);
    // No step of a statement runs longer than this: one that does is interrupted, which undoes what it
    // wrote, and is written to the system log. A trigger that never ends thus costs a failed write, not a
    // program that hangs at every start. 0 lifts the limit.
    static constexpr std::chrono::milliseconds defaultStepTimeLimit{10000};
    void setStepTimeLimit(std::chrono::milliseconds limit);
    // Defensive mode: statements cannot corrupt the file on purpose (writable_schema, shadow tables).
    bool setDefensive(bool on);
    // What this connection wrote to one table since the last takeWrites(), so that a reader keeping rows of
    // that table can re-read only those rows. Every INSERT, UPDATE and DELETE of a row, whatever statement
    // made it, is listed by its row id (a row may appear more than once). `complete` is false when the list
    // cannot be trusted: a rollback, a change that bypasses the row hook (a DELETE without WHERE), more rows
    // than are worth listing, a new connection, or forgetWrites(). Changes by other connections are never
    // listed; PRAGMA data_version tells about those.
    struct Writes {
        std::vector<qint64> rowIds;
        bool complete = true;
    };
    // Starts listing the writes to the table (one table per connection); the first take is incomplete.
    void watchWrites(const QString& table);
    Writes takeWrites();
    // The next take is incomplete, and every observer below learns that it may have missed a change: for
    // callers whose effect on the table is not worth working out.
    void forgetWrites()
    {
        writes_.complete = false;
        ++breaks_;
    }

    // One row as a change finds it, by the positions of the table's columns: the old row of an UPDATE or a
    // DELETE, the new row of an INSERT or an UPDATE. Valid only during the observer's call.
    class RowValues {
    public:
        RowValues(sqlite3* db, bool old, bool exists) : db_(db), old_(old), exists_(exists) {}
        bool exists() const { return exists_; }
        // As SQLite turns the value into an integer (NULL and text without digits 0, a real truncated).
        qint64 int64(int column) const;
        // True for any value SQL takes as true (a number other than 0); NULL is false.
        bool isTrue(int column) const;
        // NULL reads as nullopt, and so does a value that is no integer.
        std::optional<qint64> integer(int column) const;

    private:
        sqlite3_value* value(int column) const;
        sqlite3* db_;
        bool old_;
        bool exists_;
    };
    using RowObserver = std::function<void(const RowValues& before, const RowValues& after)>;
    // Calls the observer before each INSERT, UPDATE and DELETE of a row of the table (of the main database)
    // that this connection makes, whatever statement makes it; returns an id for stopObserving(). A change
    // seen may still be undone; changesSeenSince() tells when that may have happened.
    int observeRows(const QString& table, RowObserver observer);
    void stopObserving(int id);
    // Expires when this object is destroyed, so an observer that may outlive it knows not to stop observing.
    std::weak_ptr<const void> lifetime() const { return lifetime_; }
    // Where the connection's changes stand, for changesSeenSince().
    struct ChangeMark {
        quint64 breaks = 0;
        qint64 observed = 0;
        qint64 total = 0;
    };
    ChangeMark changeMark() const;
    // True when the observers saw every change this connection made since the mark and none of those was
    // undone: no rollback, no failed statement that had changed rows, no forgetWrites(), no reconnect.
    // Changes by other connections are not covered; PRAGMA data_version tells about those.
    bool changesSeenSince(const ChangeMark& mark) const;

private:
    friend class Statement;
    friend class BusyBudget;
    static int progressCallback(void* clock);
    void installProgressHandler(int instructions);
    std::shared_ptr<StepClock> clock_ = std::make_shared<StepClock>();

    sqlite3_stmt* prepareAndBind(const QString& sql, const QVariantList& params);
    void setError(int code, const QString& message);
    void clearError();

    void installHooks();
    static void onRowWritten(void* self, int op, const char* database, const char* table, long long rowId);
    static void onRollback(void* self);
    static void onRowChange(void* self, sqlite3* db, int op, const char* database, const char* table,
                            long long oldKey, long long newKey);

    sqlite3* db_ = nullptr;
    QString path_;
    QByteArray watched_; // UTF-8 table name; empty: no hooks
    Writes writes_;
    qint64 hookCalls_ = 0;     // row-hook calls since the last take, all tables
    qint64 totalChanges_ = 0;  // sqlite3_total_changes64 at the last take
    struct Observer {
        int id;
        QByteArray table; // UTF-8
        RowObserver call;
    };
    std::vector<Observer> observers_;
    std::shared_ptr<const void> lifetime_ = std::make_shared<int>(0);
    int nextObserver_ = 1;
    qint64 observed_ = 0; // row changes the pre-update hook saw, all tables
    quint64 breaks_ = 0;  // rollbacks, forgetWrites() and reconnects
    int errorCode_ = 0;
    QString errorMessage_;
    int busyTimeoutMs_ = 0;
    BusyBudget* budget_ = nullptr; // the innermost budget alive on this connection
};
