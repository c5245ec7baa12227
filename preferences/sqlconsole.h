#pragma once
// What the SQL console does with one statement typed by the user: runs it on the program's own connection and
// keeps its outcome (headings, the first rows as UTF-8 bytes, the record count, changed rows or the error)
// in a compact store the window reads cell by cell.
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class Database;

class SqlConsole {
public:
    // Rows kept for the list; the others are only counted.
    static constexpr int keptRowLimit = 100000;
    // Kept text of all rows together: wide rows stop being kept earlier, so no result exhausts memory.
    static constexpr size_t keptByteLimit = 256u * 1024u * 1024u;
    // Characters kept of one cell.
    static constexpr int cellCharacterLimit = 1000;
    // Characters of a failed statement written to the system log.
    static constexpr int loggedStatementLimit = 2000;
    static constexpr std::chrono::milliseconds defaultTimeLimit{20000};
    // The longest a run waits, in all its statements together, for a database another program holds
    // (a user's question about a trigger not counted); then it fails with SQLite's busy error.
    static constexpr std::chrono::milliseconds defaultBusyBudget{250};

    class Result {
    public:
        bool failed() const { return failed_; }
        int errorCode() const { return errorCode_; }
        QString errorMessage() const { return errorMessage_; }
        QStringList headings() const { return headings_; }
        // Rows the statement gave, kept or not; 0 for a failure or a statement without result columns.
        qint64 records() const { return records_; }
        int rowCount() const;
        // The cell as one line of plain text: invalid UTF-8 repaired, control characters as blanks.
        QString cell(int row, int column) const;
        // "N records", with ", first K shown" when rows were left out; empty for a failure.
        QString title() const;

    private:
        friend class SqlConsole;
        void addCell(std::string_view bytes);
        void setRows(QStringList headings, const QStringList& cells);

        bool failed_ = false;
        int errorCode_ = 0;
        QString errorMessage_;
        QStringList headings_;
        qint64 records_ = 0;
        int columns_ = 0;
        std::string bytes_;
        std::vector<quint32> ends_; // end of each cell in bytes_, row after row
    };

    // Asked before a trigger on one of the program's tables is kept, with the table's name: such a trigger
    // runs inside every booking. False drops the trigger again.
    using TriggerQuestion = std::function<bool(const QString& table)>;

    // Runs exactly one statement. Refused without running: no statement, more than one, and VACUUM without
    // INTO. A transaction the statement leaves open is rolled back at once. The run stops after timeLimit.
    static Result run(Database& db, const QString& sql,
                      std::chrono::milliseconds timeLimit = defaultTimeLimit,
                      const TriggerQuestion& keepTrigger = {});
    // Runs the statement as run() does, on a connection of its own to the program's database file, closed
    // again after the run: whatever the statement sets on its connection (query_only, foreign_keys,
    // locking_mode, attached files, temporary tables) never reaches the program's connection, and a
    // journal mode it writes into the file is set back. A file another program holds beyond busyBudget
    // gives SQLite's busy error, as any failed statement does.
    static Result runApart(Database& program, const QString& sql, const TriggerQuestion& keepTrigger = {},
                           std::chrono::milliseconds timeLimit = defaultTimeLimit,
                           std::chrono::milliseconds busyBudget = defaultBusyBudget);

private:
    // The failure shown for the statement, written to the system log.
    static Result failure(const QString& sql, int code, const QString& message);
};
