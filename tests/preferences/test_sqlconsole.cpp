// The SQL console's runs on a real database file: what each statement shows, and the rules that keep the
// program's own data and connection safe from what the user types.
#include "preferences/sqlconsole.h"

#include "core/schema.h"

#include "framework/database.h"
#include "tests/support/testdoubles.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

using namespace Qt::StringLiterals;

// Works on a database file instead of one in memory, because several tests open a second
// connection that has to see the same data. The connection in db stands for the program's own.
class SqlConsoleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(db.createDatabaseFile(dir.filePath(u"console.db"_s)));
        // t has no INTEGER PRIMARY KEY, so its rowids are what VACUUM could renumber.
        for (const char* sql : {"CREATE TABLE t(a, b)", "INSERT INTO t(rowid, a, b) VALUES (1, 'x', 1)",
                                "INSERT INTO t(rowid, a, b) VALUES (3, 'y', 2)",
                                "INSERT INTO t(rowid, a, b) VALUES (5, 'z', 3)"})
            ASSERT_TRUE(db.execute(QString::fromLatin1(sql))) << db.errorMessage().toStdString();
    }

    // Turns each row into one text with its cells joined by |. A failed run has rows as well, the
    // message and then the code, so errors can be compared in the same way.
    static QStringList rows(const SqlConsole::Result& r)
    {
        QStringList out;
        for (int row = 0; row < r.rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < r.headings().size(); ++column)
                cells << r.cell(row, column);
            out << cells.join(u'|');
        }
        return out;
    }

    // Returns -1 when the query fails or gives no row, so that an error cannot pass for a count of
    // zero.
    qint64 count(const QString& sql)
    {
        const auto rs = db.select(sql);
        return rs && !rs->eof() ? rs->int64(0) : -1;
    }

    SeamGuard seams;
    QTemporaryDir dir;
    // Declared after dir and therefore destroyed before it, so the connection is closed when the
    // folder is deleted.
    Database db;
};

TEST_F(SqlConsoleTest, EachStatementShowsItsHeadingsRowsAndTitleOrItsError)
{
    // The statements run in this order on one database, so the changes of earlier ones remain. The
    // UPDATE reaches the two rows with b above 1. Semicolons in a trailing comment, or standing
    // alone, do not count as a second statement, whereas the two DELETEs are refused together.
    const struct {
        QString sql;
        QStringList headings;
        QStringList rows;
        QString title; // empty: the run failed
        // SQLite's result code, 0 for success: 1 is the general error and 21 is misuse, used here
        // for a text that contains no statement.
        int code;
    } cases[] = {
        {u"SELECT a, b AS \"B b\" FROM t ORDER BY rowid"_s,
         {u"a"_s, u"B b"_s},
         {u"x|1"_s, u"y|2"_s, u"z|3"_s},
         u"3 records"_s,
         0},
        {u"SELECT a FROM t WHERE 0"_s, {u"a"_s}, {}, u"0 records"_s, 0},
        {u"SELECT 1 AS one"_s, {u"one"_s}, {u"1"_s}, u"1 records"_s, 0},
        {u"SELECT nosuch FROM t"_s, {u"Error"_s}, {u"no such column: nosuch"_s, u"1"_s}, {}, 1},
        {u"UPDATE t SET b = b + 1 WHERE b > 1"_s, {u"Result"_s}, {u"2 rows changed"_s}, u"0 records"_s, 0},
        {u"CREATE TABLE u(x)"_s, {u"Result"_s}, {u"0 rows changed"_s}, u"0 records"_s, 0},
        {u"  -- only a comment\n"_s, {u"Error"_s}, {u"no SQL statement"_s, u"21"_s}, {}, 21},
        {u"SELECT 2 AS two; -- and a comment ;\n /* more */ ;"_s, {u"two"_s}, {u"2"_s}, u"1 records"_s, 0},
        {u"DELETE FROM t WHERE b = 1; DELETE FROM t"_s,
         {u"Error"_s},
         {u"Only one statement runs at a time; nothing was run."_s, u"1"_s},
         {},
         1},
        {u"SELECT load_extension('/nonexistent/evil')"_s, {u"Error"_s}, {u"not authorized"_s, u"1"_s}, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql.toStdString());
        const SqlConsole::Result r = SqlConsole::run(db, c.sql);
        EXPECT_EQ(r.headings(), c.headings);
        EXPECT_EQ(rows(r), c.rows);
        EXPECT_EQ(r.title(), c.title);
        EXPECT_EQ(r.failed(), c.title.isEmpty());
        EXPECT_EQ(r.errorCode(), c.code);
    }
    // The refused pair ran neither statement.
    EXPECT_EQ(count(u"SELECT count(*) FROM t"_s), 3);
}

TEST_F(SqlConsoleTest, FailuresAreLoggedWithTheStatementCapped)
{
    // The unknown column makes the statement fail, and the long literal takes it far beyond what
    // the log is to keep of one statement.
    const QString longSql = u"SELECT nosuch FROM t WHERE a = '"_s + QString(5000, u'q') + u"'"_s;
    const SqlConsole::Result r = SqlConsole::run(db, longSql);
    ASSERT_TRUE(r.failed());
    // Exactly two lines, first the shortened statement and then the error, so a failure cannot
    // fill the log.
    ASSERT_EQ(seams.log->lines.size(), 2);
    EXPECT_EQ(seams.log->lines[0], longSql.left(SqlConsole::loggedStatementLimit));
    EXPECT_EQ(seams.log->lines[1], u"no such column: nosuch"_s);
}

TEST_F(SqlConsoleTest, NoTransactionOutlivesARun)
{
    // Outside a transaction SAVEPOINT opens one just as BEGIN does, so both have to be ended when
    // the run is over.
    for (const QString& sql : {u"BEGIN"_s, u"SAVEPOINT mine"_s, u"BEGIN IMMEDIATE"_s}) {
        SCOPED_TRACE(sql.toStdString());
        const SqlConsole::Result r = SqlConsole::run(db, sql);
        EXPECT_FALSE(r.failed());
        // The first row is the statement's normal result and the second is the note that the open
        // transaction was rolled back. The run still counts as successful.
        EXPECT_EQ(r.rowCount(), 2);
        EXPECT_TRUE(r.cell(1, 0).contains(u"rolled back"_s));
        EXPECT_FALSE(db.inTransaction());
    }
    // The program's own writes right after it are committed for good, and it may open its own transaction.
    ASSERT_TRUE(db.execute(u"INSERT INTO t VALUES ('after', 9)"_s));
    // SQLite refuses a BEGIN inside an open transaction, so this would fail if anything had been
    // left over.
    ASSERT_TRUE(db.beginTransaction());
    ASSERT_TRUE(db.commitTransaction());
    // Another connection sees only committed data. It counts 3 + 1 rows, so the insert did not end
    // up in a forgotten transaction.
    Database other;
    ASSERT_TRUE(other.connect(dir.filePath(u"console.db"_s)));
    const auto rs = other.select(u"SELECT count(*) FROM t"_s);
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->int64(0), 4);
}

TEST_F(SqlConsoleTest, VacuumInPlaceIsRefusedAndKeepsTheRowids)
{
    // The same command in lower case, with blanks, a semicolon, a leading comment or a quoted
    // schema name; comparing the text with "VACUUM" would let some of these through.
    for (const QString& sql : {u"VACUUM"_s, u"  vacuum main;"_s, u"/* x */ VACUUM \"main\""_s}) {
        SCOPED_TRACE(sql.toStdString());
        const SqlConsole::Result r = SqlConsole::run(db, sql);
        EXPECT_TRUE(r.failed());
        EXPECT_EQ(r.headings(), QStringList{u"Error"_s});
    }
    {
        // A renumbering would have closed the gaps and given 1,2,3. The inner block ends the query
        // before the next run, because SQLite does not vacuum while another statement on the
        // connection is still active.
        const auto rs = db.select(u"SELECT group_concat(rowid) FROM (SELECT rowid FROM t ORDER BY rowid)"_s);
        ASSERT_TRUE(rs);
        EXPECT_EQ(rs->text(0), u"1,3,5"_s);
    }

    // A copy into a new file leaves this one alone and is allowed.
    const QString copy = dir.filePath(u"copy.db"_s);
    const SqlConsole::Result r = SqlConsole::run(db, u"VACUUM INTO '"_s + copy + u"'"_s);
    EXPECT_FALSE(r.failed()) << r.errorMessage().toStdString();
    EXPECT_TRUE(QFile::exists(copy));
}

TEST_F(SqlConsoleTest, DefensiveModeKeepsTheSchemaFromBeingWritten)
{
    const SqlConsole::Result r = SqlConsole::run(db, u"PRAGMA writable_schema = ON"_s);
    EXPECT_FALSE(r.failed());
    const SqlConsole::Result write = SqlConsole::run(db, u"UPDATE sqlite_master SET sql = 'garbage'"_s);
    EXPECT_TRUE(write.failed());
    EXPECT_EQ(count(u"SELECT count(*) FROM t"_s), 3);
}

TEST_F(SqlConsoleTest, AnEndlessStatementIsInterruptedAtItsTimeLimit)
{
    // The recursion has no LIMIT and count(*) would give its row only at the end. The time limit
    // therefore has to take effect inside a single step; checking the clock between rows would
    // never get its turn.
    const SqlConsole::Result r = SqlConsole::run(
        db, u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n"_s,
        std::chrono::milliseconds(200));
    EXPECT_TRUE(r.failed());
    // 9 is SQLite's code for an interrupted statement. Only the start of the message is compared,
    // so more text may follow it.
    EXPECT_EQ(r.errorCode(), 9);
    EXPECT_TRUE(r.errorMessage().startsWith(u"interrupted"_s));
    // A result that never ends is stopped as well, however many rows it has kept by then.
    const SqlConsole::Result rows = SqlConsole::run(
        db, u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT i FROM n"_s,
        std::chrono::milliseconds(300));
    EXPECT_TRUE(rows.failed());
    EXPECT_EQ(rows.errorCode(), 9);
    // The handler is gone afterwards: the program's own long statements are never cut short.
    EXPECT_TRUE(db.execute(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n LIMIT 300000) "
                           "SELECT count(*) FROM n"_s));
}

TEST_F(SqlConsoleTest, TheFirstRowsAreKeptAndTheRestCounted)
{
    const SqlConsole::Result r = SqlConsole::run(
        db,
        u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n LIMIT 150000) SELECT i, 'r' || i FROM n"_s);
    ASSERT_FALSE(r.failed());
    // All rows are counted although only the first 100000 are kept, so the title can name both
    // numbers while the memory used stays bounded.
    EXPECT_EQ(r.records(), 150000);
    EXPECT_EQ(r.rowCount(), SqlConsole::keptRowLimit);
    EXPECT_EQ(r.title(), u"150000 records, first 100000 shown"_s);
    // Rows count from 0 and i from 1, so the last kept row, 99999, holds r100000. Asking for the
    // row after it gives an empty text instead of reading past the end.
    EXPECT_EQ(r.cell(99999, 1), u"r100000"_s);
    EXPECT_EQ(r.cell(100000, 0), QString());
}

TEST_F(SqlConsoleTest, OddCellsAreShownRepairedOnOneLine)
{
    // Each line break or control character becomes one blank and they are not merged: char(10)
    // gives one, char(13, 9) gives two. The NULs inside the text become blanks too instead of
    // cutting it short, and a byte that is invalid in UTF-8 becomes U+FFFD. A blob is shown as
    // text when its bytes are valid text, otherwise only by its size.
    const struct {
        QString expr;
        QString shown;
    } cases[] = {
        {u"'line one' || char(10) || 'two' || char(13, 9) || 'three'"_s, u"line one two  three"_s},
        {u"CAST(x'61006200' AS TEXT)"_s, u"a b "_s},   // NUL inside text
        {u"CAST(x'41FF42' AS TEXT)"_s, u"A\uFFFDB"_s}, // invalid UTF-8
        {u"x'00FF10'"_s, u"[BLOB, 3 bytes]"_s},        // no text
        {u"x'C3A4'"_s, u"ä"_s},                        // a blob that is valid text
        {u"x''"_s, u""_s},
        {u"NULL"_s, u""_s},
        {u"1.5"_s, u"1.5"_s},
        {u"'ü' || char(0x2028) || 'ß'"_s, u"ü ß"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expr.toStdString());
        const SqlConsole::Result r = SqlConsole::run(db, u"SELECT "_s + c.expr);
        ASSERT_FALSE(r.failed()) << r.errorMessage().toStdString();
        EXPECT_EQ(r.cell(0, 0), c.shown);
    }
    // A megabyte text keeps its first thousand characters, counted as characters, not bytes.
    const SqlConsole::Result big = SqlConsole::run(db, u"SELECT replace(hex(zeroblob(500000)), '0', 'ä')"_s);
    ASSERT_FALSE(big.failed());
    // hex() makes a million zeros from the 500000 bytes, and each is replaced by ä, which takes
    // two bytes in UTF-8. A limit counted in bytes would keep only half as many characters.
    EXPECT_EQ(big.cell(0, 0), QString(SqlConsole::cellCharacterLimit, u'ä'));
}

TEST_F(SqlConsoleTest, WhatAStatementSetsOnItsConnectionNeverReachesTheProgramsConnection)
{
    // The parent table stays empty, so inserting into child works only as long as foreign keys are
    // not enforced, which is checked on the program's connection below.
    ASSERT_TRUE(db.execute(u"CREATE TABLE parent(id INTEGER PRIMARY KEY); "
                           "CREATE TABLE child(p REFERENCES parent(id))"_s));
    const auto mode = [this] {
        const auto rs = db.select(u"PRAGMA journal_mode"_s);
        return rs && !rs->eof() ? rs->text(0) : QString();
    };
    const QString modeBefore = mode();
    // Most of these settings belong to a connection, so running them on one of their own keeps
    // them away. WAL is different: it is recorded in the file and would reach every connection,
    // which is why the journal mode is compared after each statement.
    for (const QString& sql : {u"PRAGMA query_only = 1"_s, u"PRAGMA foreign_keys = ON"_s,
                               u"PRAGMA journal_mode = WAL"_s, u"PRAGMA journal_mode = OFF"_s,
                               u"PRAGMA locking_mode = EXCLUSIVE"_s, u"ATTACH ':memory:' AS other"_s,
                               u"CREATE TEMP TRIGGER gone AFTER INSERT ON t BEGIN DELETE FROM t; END"_s}) {
        SCOPED_TRACE(sql.toStdString());
        // Unlike run(), runApart() does not execute on the connection in db; it takes db to find
        // the file.
        const SqlConsole::Result r = SqlConsole::runApart(db, sql);
        EXPECT_FALSE(r.failed()) << r.errorMessage().toStdString();
        // The console's next statement writes, so an exclusive lock it kept would now be held.
        EXPECT_FALSE(SqlConsole::runApart(db, u"UPDATE t SET b = b"_s).failed());
        // The program still writes, with its own rules: no foreign keys, no trigger, its journal.
        EXPECT_TRUE(db.execute(u"INSERT INTO child VALUES (42)"_s)) << db.errorMessage().toStdString();
        // With the temporary trigger in force this insert would empty the table, and with
        // query_only it would be refused. One row per pass must remain, which gives the 3 + 7
        // below.
        EXPECT_TRUE(db.execute(u"INSERT INTO t VALUES ('w', 9)"_s)) << db.errorMessage().toStdString();
        EXPECT_EQ(mode(), modeBefore);
        EXPECT_FALSE(db.inTransaction());
    }
    EXPECT_EQ(count(u"SELECT count(*) FROM t"_s), 3 + 7);
    // The console's rows are the file's: it sees the program's writes and the program sees its own.
    const SqlConsole::Result r = SqlConsole::runApart(db, u"SELECT count(*) FROM child"_s);
    EXPECT_EQ(r.cell(0, 0), u"7"_s);
}

TEST_F(SqlConsoleTest, ATriggerOnTheProgramsTablesIsKeptOnlyWhenConfirmed)
{
    // Creates the program's own tables, so that Zeit and Projekt exist beside the user's table t.
    for (const QString& sql : Schema::createStatements())
        ASSERT_TRUE(db.execute(sql));
    QStringList asked;
    bool answer = false;
    // Stands for the question to the user: it notes which table was asked about and gives the
    // answer set at the moment.
    const auto keep = [&](const QString& table) {
        asked << table;
        return answer;
    };
    // Creating this trigger is quick, but once kept it would make every insert into Zeit run
    // without end, long after the console's time limit had passed.
    const QString endless =
        u"CREATE TRIGGER endless AFTER INSERT ON Zeit BEGIN SELECT count(*) FROM "
        "(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT i FROM n); END"_s;
    const auto triggers = [this] {
        return count(u"SELECT count(*) FROM sqlite_schema WHERE type = 'trigger'"_s);
    };

    // The answer is still no. The trigger must be taken back completely, with no transaction left
    // open, and the user reads that it was not created.
    SqlConsole::Result r = SqlConsole::runApart(db, endless, keep);
    EXPECT_EQ(asked, QStringList{u"Zeit"_s});
    EXPECT_EQ(rows(r), QStringList{u"The trigger was not created."_s});
    EXPECT_EQ(triggers(), 0);
    EXPECT_FALSE(db.inTransaction());

    // A trigger on a table of the user's own is no question; views never are.
    asked.clear();
    EXPECT_FALSE(
        SqlConsole::runApart(db, u"CREATE TRIGGER mine AFTER INSERT ON t BEGIN SELECT 1; END"_s, keep)
            .failed());
    EXPECT_FALSE(SqlConsole::runApart(db, u"CREATE VIEW v AS SELECT * FROM Zeit"_s, keep).failed());
    EXPECT_TRUE(asked.isEmpty());
    // Only the trigger on t exists so far.
    EXPECT_EQ(triggers(), 1);

    answer = true;
    // Small letters, IF NOT EXISTS, a quoted name and a column list must not keep the table from
    // being recognised. With the answer yes the trigger stays, beside the one on t.
    r = SqlConsole::runApart(db,
                             u"create trigger if not exists \"kept\" before update of Name on Projekt "
                             "begin select 1; end"_s,
                             keep);
    EXPECT_FALSE(r.failed()) << r.errorMessage().toStdString();
    EXPECT_EQ(asked, QStringList{u"Projekt"_s});
    EXPECT_EQ(triggers(), 2);
}

// Another program holds the file (an exclusive transaction left open on a connection of its own): a run
// waits no longer than its busy budget and shows SQLite's busy error as any failed statement, reads and
// writes alike, and changes nothing; once the file is free the same statement runs.
TEST_F(SqlConsoleTest, AFileAnotherProgramHoldsGivesTheBusyErrorAndChangesNothing)
{
    for (const QString& sql : Schema::createStatements())
        ASSERT_TRUE(db.execute(sql));
    // Always agrees, so that for the CREATE TRIGGER only the lock can stand in the way.
    const auto keep = [](const QString&) { return true; };
    const QString statements[] = {
        u"SELECT count(*) FROM t"_s,
        u"UPDATE t SET b = b + 1"_s,
        u"CREATE TRIGGER kept AFTER INSERT ON Zeit BEGIN SELECT 1; END"_s,
    };
    Database other;
    ASSERT_TRUE(other.connect(db.path()));
    for (const QString& sql : statements) {
        SCOPED_TRACE(sql.toStdString());
        // Read before the lock is taken, since the program's own connection could not read during
        // it either. It is read anew in each pass because the statements that succeed change the
        // values.
        const qint64 sum = count(u"SELECT total(b) FROM t"_s);
        const qint64 triggers = count(u"SELECT count(*) FROM sqlite_schema WHERE type = 'trigger'"_s);
        ASSERT_TRUE(other.execute(u"BEGIN EXCLUSIVE"_s)) << other.errorMessage().toStdString();
        const SqlConsole::Result r = SqlConsole::runApart(db, sql, keep);
        EXPECT_TRUE(r.failed());
        // The low byte is the primary code; the bits above it only give detail. An extended code
        // such as 261 is 5 + 256 and is reduced to 5, SQLITE_BUSY.
        EXPECT_EQ(r.errorCode() & 0xff, SQLITE_BUSY);
        EXPECT_EQ(r.headings(), QStringList{u"Error"_s});
        EXPECT_EQ(rows(r), (QStringList{u"database is locked"_s, u"5"_s}));
        EXPECT_TRUE(seams.log->contains(u"database is locked"_s));
        ASSERT_TRUE(other.execute(u"ROLLBACK"_s));
        EXPECT_EQ(count(u"SELECT total(b) FROM t"_s), sum);
        EXPECT_EQ(count(u"SELECT count(*) FROM sqlite_schema WHERE type = 'trigger'"_s), triggers);

        // The same text once more after the ROLLBACK has freed the file, so the earlier failure
        // came from the lock alone.
        const SqlConsole::Result free = SqlConsole::runApart(db, sql, keep);
        EXPECT_FALSE(free.failed()) << free.errorMessage().toStdString();
    }
    // The UPDATE added 1 to each of the three rows exactly once. A busy attempt that had written
    // anything would raise the sum above 9.
    EXPECT_EQ(count(u"SELECT total(b) FROM t"_s), 1 + 2 + 3 + 3);
    EXPECT_EQ(count(u"SELECT count(*) FROM sqlite_schema WHERE type = 'trigger'"_s), 1);
}

} // namespace
