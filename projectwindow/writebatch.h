#pragma once
// Many writes of one command in one transaction, which is a fraction of the time of one commit per row. A
// failed write keeps what was written before it: that part is committed at once and the writes that follow
// go on in a new transaction, so the database ends as row-by-row autocommit would have left it.
#include <QString>
#include <QVariantList>

class Database;
struct sqlite3_stmt;

class WriteBatch {
public:
    // what names the command in the system log.
    WriteBatch(Database& db, QString what);
    // Commits what is still open and logs a summary of the failed writes.
    ~WriteBatch();
    WriteBatch(const WriteBatch&) = delete;
    WriteBatch& operator=(const WriteBatch&) = delete;

    // False when this write failed; the row keeps its old values. A statement that repeats the previous
    // one's text is prepared only once.
    bool write(const QString& sql, const QVariantList& params);
    // Commits the open transaction; false when the commit failed (its writes are then lost and logged).
    bool commit();

    qint64 written() const { return written_; }
    qint64 failed() const { return failed_; }

private:
    void begin();
    // SQLite's error text of the step; empty when it succeeded.
    QString run(const QString& sql, const QVariantList& params);

    Database& db_;
    QString what_;
    bool own_ = false;   // a transaction of ours is open
    qint64 pending_ = 0; // writes in the open transaction
    qint64 written_ = 0; // writes that reached the file
    qint64 failed_ = 0;
    QString firstError_;
    sqlite3_stmt* statement_ = nullptr;
    QString statementSql_;
};
