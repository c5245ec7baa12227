/*
 * Checks the SQLite wrapper against real files in a temporary directory. Most tests let openNew()
 * create test.db with one table, write through execute() and read back through select() or
 * count(), so that a result is confirmed by the stored rows and not by a return value alone. Tests
 * about locking, reopening or the file itself open the same path through a second connection or a
 * second connect(). Errors are read from the connection directly after the failing call, because
 * the next statement resets them. A failure while rows are being read shows up in the log double
 * held by the fixture.
 */
#include "framework/database.h"

#include "tests/support/testdoubles.h"

#include <QFile>
#include <QFileInfo>
#include <QSize>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <sqlite3.h>
#include <sys/stat.h>

namespace {

using namespace Qt::StringLiterals;

class DatabaseTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp() keeps googletest from running the test body, so no test works
    // with paths in a directory that was not created.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString file(const QString& name) const { return dir.filePath(name); }

    // A fresh database with one table, ready for statements.
    void openNew(Database& db, const QString& schema = u"CREATE TABLE t(id INTEGER PRIMARY KEY, a)"_s)
    {
        // The ASSERT macros need a function returning void, and a failure leaves only this helper:
        // the calling test still continues with its next line.
        ASSERT_TRUE(db.createDatabaseFile(file(u"test.db"_s))) << db.errorMessage().toStdString();
        ASSERT_TRUE(db.execute(schema)) << db.errorMessage().toStdString();
    }

    static qint64 count(Database& db, const QString& table)
    {
        // The name is pasted into the text because SQLite binds values, not table names. Callers
        // pass fixed names.
        const auto rs = db.select(u"SELECT count(*) FROM "_s + table);
        // -1 cannot be a row count, so a failed query, for example on a dropped table, is never
        // mistaken for an empty table.
        return rs ? rs->int64(0) : -1;
    }

    // A file that cannot be opened reads as empty. The callers compare with data that is not
    // empty, so this still fails their check.
    static QByteArray contents(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // WriteOnly truncates, so one path can be written again with shorter data. The QFile closes on
    // return, which puts the bytes on disk before a connection looks at them.
    static void writeFile(const QString& path, const QByteArray& data)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(data), data.size());
    }

    SeamGuard seams; // a failed read of rows goes to the log
    // Removes the directory when the fixture is destroyed, which is after the Database locals of
    // the test body have gone.
    QTemporaryDir dir;
};

// sqlite3_open() on its own creates a missing file, so a mistyped path has to be shown to leave
// nothing behind.
TEST_F(DatabaseTest, ConnectToAMissingFileFailsAndCreatesNothing)
{
    Database db;
    EXPECT_FALSE(db.connect(file(u"missing.db"_s)));
    EXPECT_TRUE(db.error());
    EXPECT_FALSE(db.errorMessage().isEmpty());
    EXPECT_FALSE(db.isConnected());
    EXPECT_FALSE(QFileInfo::exists(file(u"missing.db"_s)));
}

TEST_F(DatabaseTest, ConnectRejectsFilesThatAreNoDatabase)
{
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(42);
    QByteArray noise(8192, Qt::Uninitialized);
    for (char& c : noise)
        c = static_cast<char>(random());
    QByteArray text;
    for (int i = 0; i < 100; ++i)
        text += "Projekt;Zeit;Spesen\n";
    // An SQLite file starts with these 15 characters and a NUL. The NUL is appended by hand
    // because the literal's terminator is not part of the QByteArray. With 200 bytes of noise
    // behind it, this file would pass a check of the first 16 bytes alone.
    QByteArray almostHeader = "SQLite format 3";
    almostHeader.append('\0');
    almostHeader.append(noise.left(200));

    // The sizes differ on purpose of coverage: 8192 bytes of noise, 2000 of text, 216 behind a
    // valid start, and 5, which is shorter than the header itself.
    for (const QByteArray& data : {noise, text, almostHeader, QByteArray("hello")}) {
        const QString path = file(u"not-a-database"_s);
        writeFile(path, data);
        Database db;
        EXPECT_FALSE(db.connect(path));
        EXPECT_TRUE(db.error());
        EXPECT_FALSE(db.errorMessage().isEmpty());
        EXPECT_FALSE(db.isConnected());
        EXPECT_EQ(contents(path), data) << "a failed connect must not touch the file";
        // Nothing works on the failed connection, and nothing crashes either.
        EXPECT_FALSE(db.execute(u"SELECT 1"_s));
        EXPECT_EQ(db.select(u"SELECT 1"_s), nullptr);
        EXPECT_TRUE(db.error());
    }
}

TEST_F(DatabaseTest, CreatedFileIsAPrivateDatabaseOthersCanOpen)
{
    // With a mask of 077 even a file requested as 0666 would end up as 0600, and the check of the
    // mode below would prove nothing.
    const mode_t oldMask = ::umask(0); // the mode must not depend on the umask
    Database created;
    // The result is kept and asserted after the mask is restored. An ASSERT at this point could
    // return early and leave the whole process with a mask of 0.
    const bool ok = created.createDatabaseFile(file(u"new.db"_s));
    ::umask(oldMask);
    ASSERT_TRUE(ok) << created.errorMessage().toStdString();
    EXPECT_FALSE(created.error());
    EXPECT_TRUE(created.isConnected());

    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(file(u"new.db"_s)).constData(), &info), 0);
    // The mask drops the file type bits from st_mode and keeps the permissions together with the
    // setuid, setgid and sticky bits, which must be clear as well.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // SQLite writes nothing to a new file until the first change, so merely opening one would
    // leave it at 0 bytes.
    EXPECT_GT(info.st_size, 0) << "the file must be a database on disk, not an empty placeholder";

    ASSERT_TRUE(created.execute(u"CREATE TABLE t(a)"_s));
    // With the creating connection closed, what the second one finds can come only from the file.
    created.close();
    Database other;
    ASSERT_TRUE(other.connect(file(u"new.db"_s))) << other.errorMessage().toStdString();
    EXPECT_EQ(count(other, u"t"_s), 0);
}

TEST_F(DatabaseTest, CreateRefusesAnythingThatExistsAlready)
{
    const QString existing = file(u"existing.db"_s);
    writeFile(existing, "precious data");
    const QString dangling = file(u"dangling.db"_s);
    // The link exists but its target does not. QFileInfo::exists() follows links and answers false
    // here, so a plain existence check would let this path through.
    ASSERT_TRUE(QFile::link(file(u"nowhere"_s), dangling));
    const QString folder = dir.path();

    for (const QString& path : {existing, dangling, folder}) {
        Database db;
        EXPECT_FALSE(db.createDatabaseFile(path)) << path.toStdString();
        EXPECT_TRUE(db.error());
        EXPECT_FALSE(db.errorMessage().isEmpty());
        EXPECT_FALSE(db.isConnected());
    }
    EXPECT_EQ(contents(existing), "precious data");
    EXPECT_FALSE(QFileInfo::exists(file(u"nowhere"_s))) << "a symbolic link must not be followed";

    Database db;
    // Missing parent folders are an error; they are not created on the way.
    EXPECT_FALSE(db.createDatabaseFile(file(u"no/such/folder/x.db"_s)));
    EXPECT_TRUE(db.error());
}

TEST_F(DatabaseTest, BoundTextIsStoredVerbatim)
{
    Database db;
    openNew(db);
    // Quotes and semicolons would break out of a literal if the text were pasted into the SQL, and
    // ?1, :name, @x and $y are SQLite's own placeholder forms. The emoji takes two UTF-16 units
    // and four UTF-8 bytes, so it tests the conversion both ways.
    const QString hostile[] = {
        u"x'); DROP TABLE t;--"_s,
        u"O'Brien"_s,
        u"' OR '1'='1"_s,
        u"\"double\" `back` [square]"_s,
        u"?1 :name @x $y"_s,
        u"100% _under_ \\back\\"_s,
        u"Größe € 😀 \u202Eabc"_s,
        u"line\nbreak\ttab\r"_s,
        u""_s,
        u"   "_s,
    };
    for (const QString& text : hostile) {
        ASSERT_TRUE(db.execute(u"INSERT INTO t(a) VALUES(?)"_s, {text})) << db.errorMessage().toStdString();
        // lastRowId() picks out the row just inserted, so each text is compared with its own copy.
        const auto rs = db.select(u"SELECT a, typeof(a) FROM t WHERE id = ?"_s, {db.lastRowId()});
        ASSERT_NE(rs, nullptr) << db.errorMessage().toStdString();
        ASSERT_FALSE(rs->eof());
        EXPECT_EQ(rs->text(0), text);
        // Matters most for the empty string, which must be stored as text of length 0 and not as
        // NULL.
        EXPECT_EQ(rs->text(1), u"text"_s);
        // The same text finds its row when it is the search value.
        const auto found = db.select(u"SELECT count(*) FROM t WHERE a = ?"_s, {text});
        ASSERT_NE(found, nullptr);
        // The texts all differ, so exactly one row matches; two would mean that distinct texts had
        // become equal on the way.
        EXPECT_EQ(found->int64(0), 1) << text.toStdString();
    }
    EXPECT_EQ(count(db, u"t"_s), static_cast<qint64>(std::size(hostile)));
}

TEST_F(DatabaseTest, EachStatementStartsWithACleanErrorState)
{
    Database db;
    openNew(db);

    EXPECT_FALSE(db.execute(u"INSERT INTO nosuchtable VALUES(1)"_s));
    EXPECT_TRUE(db.error());
    EXPECT_TRUE(db.errorMessage().contains(u"nosuchtable"_s)) << db.errorMessage().toStdString();
    EXPECT_TRUE(db.execute(u"INSERT INTO t(a) VALUES(1)"_s));
    EXPECT_FALSE(db.error());
    // 0 is SQLITE_OK: a successful statement clears the code and the message along with the flag.
    EXPECT_EQ(db.errorCode(), 0);
    EXPECT_TRUE(db.errorMessage().isEmpty());

    EXPECT_EQ(db.select(u"SELEKT *"_s), nullptr);
    EXPECT_TRUE(db.error());
    EXPECT_TRUE(db.errorMessage().contains(u"syntax error"_s)) << db.errorMessage().toStdString();
    EXPECT_NE(db.select(u"SELECT * FROM t"_s), nullptr);
    EXPECT_FALSE(db.error());

    // A constraint violation is reported as such and changes nothing.
    ASSERT_TRUE(db.execute(u"CREATE TABLE u(k TEXT UNIQUE)"_s));
    ASSERT_TRUE(db.execute(u"INSERT INTO u VALUES('a')"_s));
    EXPECT_FALSE(db.execute(u"INSERT INTO u VALUES(?)"_s, {u"a"_s}));
    // This is the primary code 19, not the extended one for a unique index, 2067. It has to be
    // read before count(), whose own select() resets the error state.
    EXPECT_EQ(db.errorCode(), SQLITE_CONSTRAINT);
    EXPECT_EQ(count(db, u"u"_s), 1);
}

// SQLite itself reads an unbound placeholder as NULL and would store the row. The wrapper has to
// count the values and refuse both too few and too many.
TEST_F(DatabaseTest, ValueCountMustMatchThePlaceholders)
{
    Database db;
    openNew(db);
    EXPECT_FALSE(db.execute(u"INSERT INTO t(a) VALUES(?)"_s));
    EXPECT_TRUE(db.error());
    EXPECT_FALSE(db.execute(u"INSERT INTO t(a) VALUES(?)"_s, {1, 2}));
    EXPECT_EQ(db.select(u"SELECT * FROM t WHERE a = ?"_s, {}), nullptr);
    // A QSize has no counterpart among SQLite's storage classes, so it is refused instead of being
    // stored as NULL or empty text.
    EXPECT_FALSE(db.execute(u"INSERT INTO t(a) VALUES(?)"_s, {QVariant(QSize(1, 2))}));
    EXPECT_EQ(count(db, u"t"_s), 0);
}

// What each typed read gives for each kind of stored value.
TEST_F(DatabaseTest, TypedReadsConvertLikeTheHeaderSays)
{
    Database db;
    openNew(db, u"CREATE TABLE v(id INTEGER PRIMARY KEY, x)"_s); // no affinity: values stay as bound
    const qint64 big = std::numeric_limits<qint64>::max();
    // Each entry pairs a bound value with what the typed reads must return for it. Text counts as
    // a number only if the whole of it is one, apart from spaces around it: \" 12.9 \" gives 12.9,
    // while \"12abc\" gives 0, where SQLite's own conversion would give 12.
    const struct {
        const char* name;
        QVariant stored;
        QString text;
        // Reals are cut towards zero, 2.5 to 2 and -2.75 to -2, and a value out of range is
        // clamped: 1e300 gives the largest qint64.
        qint64 int64;
        double real;
        // Not taken from the truncated integer: 0.25 is true although int64 is 0 for it.
        bool boolean;
        // Only the invalid QVariant becomes NULL. The default QByteArray() of the last entry still
        // has to arrive as an empty blob.
        bool null;
        // The type value() reports. Bound int and bool values both come back as LongLong, because
        // SQLite has one integer class and no boolean.
        QMetaType::Type type;
    } cases[] = {
        {"integer", 42, u"42"_s, 42, 42.0, true, false, QMetaType::LongLong},
        {"negative integer", -7, u"-7"_s, -7, -7.0, true, false, QMetaType::LongLong},
        {"zero", 0, u"0"_s, 0, 0.0, false, false, QMetaType::LongLong},
        {"largest integer", big, u"9223372036854775807"_s, big, 9223372036854775807.0, true, false,
         QMetaType::LongLong},
        {"bool", true, u"1"_s, 1, 1.0, true, false, QMetaType::LongLong},
        {"real", 2.5, u"2.5"_s, 2, 2.5, true, false, QMetaType::Double},
        {"negative real", -2.75, u"-2.75"_s, -2, -2.75, true, false, QMetaType::Double},
        {"real below one", 0.25, u"0.25"_s, 0, 0.25, true, false, QMetaType::Double},
        {"shortest real text", 0.1, u"0.1"_s, 0, 0.1, true, false, QMetaType::Double},
        {"huge real", 1e300, u"1e+300"_s, big, 1e300, true, false, QMetaType::Double},
        {"numeric text", u"123"_s, u"123"_s, 123, 123.0, true, false, QMetaType::QString},
        {"real text", u" 12.9 "_s, u" 12.9 "_s, 12, 12.9, true, false, QMetaType::QString},
        {"text with a number in front", u"12abc"_s, u"12abc"_s, 0, 0.0, false, false, QMetaType::QString},
        {"empty text", u""_s, u""_s, 0, 0.0, false, false, QMetaType::QString},
        {"null", QVariant(), u""_s, 0, 0.0, false, true, QMetaType::UnknownType},
        {"blob", QByteArray("\x01\x02", 2), QString::fromLatin1("\x01\x02", 2), 0, 0.0, false, false,
         QMetaType::QByteArray},
        {"empty blob", QByteArray(), u""_s, 0, 0.0, false, false, QMetaType::QByteArray},
    };
    for (const auto& c : cases)
        ASSERT_TRUE(db.execute(u"INSERT INTO v(x) VALUES(?)"_s, {c.stored})) << c.name;

    // The ids were handed out in insertion order, so sorting by id lines the rows up with the
    // entries of cases.
    const auto rs = db.select(u"SELECT x FROM v ORDER BY id"_s);
    ASSERT_NE(rs, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(rs->eof());
        EXPECT_EQ(rs->text(0), c.text);
        EXPECT_EQ(rs->int64(0), c.int64);
        EXPECT_DOUBLE_EQ(rs->real(0), c.real);
        EXPECT_EQ(rs->boolean(0), c.boolean);
        EXPECT_EQ(rs->isNull(0), c.null);
        // Read last on purpose of order: in SQLite, reading a column as text or number may convert
        // it in place, and value() must still report the type that was stored.
        const QVariant value = rs->value(0);
        EXPECT_EQ(value.typeId(), int(c.type));
        if (c.type != QMetaType::UnknownType) {
            // An int or bool is expected back widened to qint64, so true is compared as 1. Other
            // values, the largest qint64 included, are compared as they were bound.
            const bool integral = c.stored.typeId() == QMetaType::Bool || c.stored.typeId() == QMetaType::Int;
            EXPECT_EQ(value, integral ? QVariant(c.stored.toLongLong()) : c.stored);
        }
        rs->moveNext();
    }
    EXPECT_TRUE(rs->eof());
}

TEST_F(DatabaseTest, InvalidUtf8InTheFileIsRepaired)
{
    Database db;
    openNew(db);
    // The cast stores the bytes 61 FF 62 as text without checking them. FF cannot occur in UTF-8,
    // so the read gives a replacement character between a and b. A bound QString could not put
    // such bytes into the file.
    ASSERT_TRUE(db.execute(u"INSERT INTO t(a) VALUES(CAST(X'61FF62' AS TEXT))"_s));
    const auto rs = db.select(u"SELECT a FROM t"_s);
    ASSERT_NE(rs, nullptr);
    EXPECT_EQ(rs->text(0), u"a\ufffdb"_s);
}

TEST_F(DatabaseTest, ColumnsAreFoundByNameWithoutLetterCase)
{
    Database db;
    openNew(db);
    ASSERT_TRUE(db.execute(u"INSERT INTO t(a) VALUES('x')"_s));
    const auto rs = db.select(u"SELECT id AS RowID_, a, 5 AS Zahl FROM t"_s);
    ASSERT_NE(rs, nullptr);
    EXPECT_EQ(rs->columnCount(), 3);
    EXPECT_EQ(rs->columnName(2), u"Zahl"_s);
    EXPECT_EQ(rs->columnIndex(u"rowid_"_s), 0);
    EXPECT_EQ(rs->columnIndex(u"A"_s), 1);
    EXPECT_EQ(rs->columnIndex(u"zahl"_s), 2);
    // -1 is what an unknown name gives, and the reads by name below then return the same defaults
    // as for a stored NULL.
    EXPECT_EQ(rs->columnIndex(u"missing"_s), -1);
    EXPECT_EQ(rs->text(u"a"_s), u"x"_s);
    EXPECT_EQ(rs->int64(u"ZAHL"_s), 5);
    // A misspelt name reads as NULL rather than as some other column.
    EXPECT_TRUE(rs->isNull(u"missing"_s));
    EXPECT_EQ(rs->text(u"missing"_s), u""_s);
    EXPECT_EQ(rs->int64(u"missing"_s), 0);
    // An index beyond the three columns gives an empty name instead of reading out of range.
    EXPECT_TRUE(rs->columnName(7).isEmpty());
}

TEST_F(DatabaseTest, RecordSetWalksAllRowsAndStopsAtTheEnd)
{
    Database db;
    openNew(db);
    // Without the surrounding transaction each of the 1000 inserts would commit on its own and
    // wait for the disk.
    ASSERT_TRUE(db.beginTransaction());
    for (int i = 1; i <= 1000; ++i)
        ASSERT_TRUE(db.execute(u"INSERT INTO t(a) VALUES(?)"_s, {i}));
    ASSERT_TRUE(db.commitTransaction());

    const auto rs = db.select(u"SELECT a FROM t ORDER BY a"_s);
    ASSERT_NE(rs, nullptr);
    // Counts along with the sorted values, so a skipped, repeated or misplaced row breaks the
    // comparison. After row 1000 it stands at 1001.
    qint64 expected = 1;
    for (; !rs->eof(); rs->moveNext())
        EXPECT_EQ(rs->int64(0), expected++);
    EXPECT_EQ(expected, 1001);
    // sqlite3_step() may start a finished statement over, so the record set has to remember that
    // it reached the end.
    EXPECT_FALSE(rs->moveNext());
    EXPECT_TRUE(rs->eof());
    EXPECT_TRUE(rs->isNull(0)) << "no row, no value";

    // No matching rows is a success: the result is a record set already at its end, while nullptr
    // is kept for statements that failed.
    const auto none = db.select(u"SELECT a FROM t WHERE a < 0"_s);
    ASSERT_NE(none, nullptr);
    EXPECT_FALSE(db.error());
    EXPECT_TRUE(none->eof());
    EXPECT_FALSE(none->moveNext());
}

// An SQL function that returns its integer argument, except that 3 raises an error. This makes a
// query fail in the middle of its rows. The -1 tells SQLite that the message is NUL-terminated.
void failOnThree(sqlite3_context* context, int, sqlite3_value** values)
{
    if (sqlite3_value_int64(values[0]) == 3)
        sqlite3_result_error(context, "broken row", -1);
    else
        sqlite3_result_int64(context, sqlite3_value_int64(values[0]));
}

TEST_F(DatabaseTest, AnErrorWhileReadingRowsEndsTheRowsAndIsLogged)
{
    Database db;
    openNew(db);
    ASSERT_TRUE(
        db.execute(u"INSERT INTO t(a) VALUES(1); INSERT INTO t(a) VALUES(2); INSERT INTO t(a) VALUES(3)"_s));
    // Registered through the raw handle, so the function is known on this connection alone.
    ASSERT_EQ(sqlite3_create_function(db.handle(), "fail_on_three", 1, SQLITE_UTF8, nullptr, failOnThree,
                                      nullptr, nullptr),
              SQLITE_OK);
    // select() already stands on the first row, so it succeeds here; the error for the value 3
    // comes up only in the second moveNext().
    const auto rs = db.select(u"SELECT fail_on_three(a) FROM t"_s);
    ASSERT_NE(rs, nullptr);
    EXPECT_EQ(rs->int64(0), 1);
    EXPECT_TRUE(rs->moveNext());
    EXPECT_EQ(rs->int64(0), 2);
    // False is also the answer at a normal end of the rows. What tells the two apart is the line
    // in the log.
    EXPECT_FALSE(rs->moveNext());
    EXPECT_TRUE(rs->eof());
    EXPECT_EQ(seams.log->lines.size(), 1);
}

TEST_F(DatabaseTest, LastRowIdAndChanges)
{
    Database db;
    openNew(db);
    ASSERT_TRUE(db.execute(u"INSERT INTO t(id, a) VALUES(41, 'x')"_s));
    EXPECT_EQ(db.lastRowId(), 41);
    ASSERT_TRUE(db.execute(u"INSERT INTO t(a) VALUES('y')"_s));
    // SQLite gives the next row the largest id plus one, here 41 + 1.
    EXPECT_EQ(db.lastRowId(), 42);
    ASSERT_TRUE(db.execute(u"INSERT INTO t(a) VALUES('z')"_s));
    ASSERT_TRUE(db.execute(u"UPDATE t SET a = 'w' WHERE id >= ?"_s, {42}));
    // The rows are 41, 42 and 43, and the condition matches the last two.
    EXPECT_EQ(db.changes(), 2);
    ASSERT_TRUE(db.execute(u"DELETE FROM t"_s));
    EXPECT_EQ(db.changes(), 3);
}

TEST_F(DatabaseTest, ExecuteRunsEveryStatementOfAScript)
{
    Database db;
    openNew(db);
    // The comments and empty statements after the last INSERT must count as the end of the script,
    // not as a statement that fails to compile.
    ASSERT_TRUE(db.execute(u"CREATE TABLE s(x);\n INSERT INTO s VALUES(1);\n"
                           "-- a comment\n INSERT INTO s VALUES(2); /* trailing */ ;; "_s))
        << db.errorMessage().toStdString();
    EXPECT_EQ(count(db, u"s"_s), 2);

    // Values go to the statements in order.
    ASSERT_TRUE(db.execute(u"INSERT INTO s VALUES(?); INSERT INTO s VALUES(?)"_s, {3, u"vier"_s}));
    const auto rs = db.select(u"SELECT group_concat(x, ',') FROM s"_s);
    ASSERT_NE(rs, nullptr);
    EXPECT_EQ(rs->text(0), u"1,2,3,vier"_s);

    // A failing statement stops the script; what ran before it stays.
    EXPECT_FALSE(db.execute(u"INSERT INTO s VALUES(5); bogus; INSERT INTO s VALUES(6)"_s));
    EXPECT_TRUE(db.errorMessage().contains(u"bogus"_s)) << db.errorMessage().toStdString();
    // Four rows were there and the 5 was added before the error; the 6 was never reached.
    // execute() does not wrap a script in a transaction.
    EXPECT_EQ(count(db, u"s"_s), 5);

    // Statements that return rows are run through as well.
    EXPECT_TRUE(db.execute(u"SELECT * FROM s; PRAGMA user_version = 7"_s));
    const auto version = db.select(u"PRAGMA user_version"_s);
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->int64(0), 7);

    // A NUL inside the text ends the script instead of hanging it.
    db.execute(u"INSERT INTO s VALUES(8);"_s + QChar(0) + u"INSERT INTO s VALUES(9)"_s);
    // One more than before: the 8 in front of the NUL is stored, the 9 behind it is not.
    EXPECT_EQ(count(db, u"s"_s), 6);
}

TEST_F(DatabaseTest, SelectRunsOnlyTheFirstStatement)
{
    Database db;
    openNew(db);
    const auto rs = db.select(u"SELECT 1; DROP TABLE t"_s);
    ASSERT_NE(rs, nullptr);
    EXPECT_EQ(rs->int64(0), 1);
    // count() would give -1 if the table had been dropped, so 0 means present and empty.
    EXPECT_EQ(count(db, u"t"_s), 0) << "the table must still be there";
    // A text without a statement is an error for select(), unlike a query without rows.
    EXPECT_EQ(db.select(u"  -- nothing\n"_s), nullptr);
    EXPECT_TRUE(db.error());
}

TEST_F(DatabaseTest, TransactionsCommitAndRollBack)
{
    Database db;
    openNew(db);
    ASSERT_TRUE(db.beginTransaction());
    ASSERT_TRUE(db.execute(u"INSERT INTO t(a) VALUES(1)"_s));
    ASSERT_TRUE(db.rollbackTransaction());
    EXPECT_EQ(count(db, u"t"_s), 0);

    ASSERT_TRUE(db.beginTransaction());
    ASSERT_TRUE(db.execute(u"INSERT INTO t(a) VALUES(2)"_s));
    ASSERT_TRUE(db.commitTransaction());
    EXPECT_FALSE(db.commitTransaction()) << "no transaction is open any more";
    // Reopening reads the count from the file, so the committed row is shown to be on disk and the
    // rolled back one is not.
    db.close();
    ASSERT_TRUE(db.connect(file(u"test.db"_s)));
    EXPECT_EQ(count(db, u"t"_s), 1);
}

TEST_F(DatabaseTest, ALockedDatabaseReportsBusy)
{
    Database writer;
    openNew(writer);
    Database other;
    ASSERT_TRUE(other.connect(file(u"test.db"_s)));
    // Keeps the expected failure short: the INSERT below gives up after about 20 ms.
    other.setBusyTimeout(20);
    // IMMEDIATE takes the write lock at once. A plain BEGIN would take none before its first
    // statement, and the other connection could still write.
    ASSERT_TRUE(writer.execute(u"BEGIN IMMEDIATE"_s));
    EXPECT_FALSE(other.execute(u"INSERT INTO t(a) VALUES(1)"_s));
    EXPECT_EQ(other.errorCode(), SQLITE_BUSY);
    ASSERT_TRUE(writer.rollbackTransaction());
    EXPECT_TRUE(other.execute(u"INSERT INTO t(a) VALUES(1)"_s));
}

// Budgets nest: a booking's or a refresh's inside a user's action ends no later than the action's, and the
// action's holds again once the inner one is gone, not the connection's own busy timeout.
TEST_F(DatabaseTest, AnInnerBusyBudgetEndsWithTheOuterOneAndGivesItBack)
{
    Database db;
    openNew(db);
    db.setBusyTimeout(3000);
    Database other;
    ASSERT_TRUE(other.connect(file(u"test.db"_s)));
    // Holds the file locked through both blocks below, so each INSERT on db has to fail at a time
    // set by the budgets.
    ASSERT_TRUE(other.execute(u"BEGIN EXCLUSIVE"_s));
    {
        // A budget of 0 ms has ended as soon as it is made, which lets the test tell the budgets
        // apart without waiting for one to run out.
        const BusyBudget outer(&db, 0);
        {
            // Asks for 3000 ms but is cut to the end of the outer budget, so the INSERT fails at
            // once.
            const BusyBudget inner(&db, 3000);
            EXPECT_FALSE(db.execute(u"INSERT INTO t(a) VALUES(1)"_s));
            EXPECT_EQ(db.errorCode(), SQLITE_BUSY);
            EXPECT_TRUE(inner.exhausted());
            EXPECT_TRUE(outer.exhausted()) << "the inner budget waited beyond the outer one";
        }
    }
    {
        const BusyBudget outer(&db, 0);
        {
            const BusyBudget inner(&db, 0);
        }
        // The inner budget is gone by now. If it had put back the connection's 3000 ms instead of
        // the outer limit, this call would wait for them.
        EXPECT_FALSE(db.execute(u"INSERT INTO t(a) VALUES(2)"_s));
        EXPECT_TRUE(outer.exhausted()) << "the outer budget did not hold again after the inner one";
    }
    ASSERT_TRUE(other.execute(u"COMMIT"_s));
    // All budgets gone: the busy timeout is the connection's again, and the file is free.
    EXPECT_EQ(db.busyTimeout(), 3000);
    EXPECT_TRUE(db.execute(u"INSERT INTO t(a) VALUES(3)"_s));
    // Only the value 3 is stored; the inserts of 1 and 2 failed while the file was locked.
    EXPECT_EQ(count(db, u"t"_s), 1);
}

TEST_F(DatabaseTest, ARecordSetMayOutliveTheConnection)
{
    Database db;
    openNew(db);
    ASSERT_TRUE(db.execute(u"INSERT INTO t(a) VALUES('eins'); INSERT INTO t(a) VALUES('zwei')"_s));
    auto rs = db.select(u"SELECT a FROM t ORDER BY id"_s);
    ASSERT_NE(rs, nullptr);
    // Closes while a statement is still open, which must count neither as an error nor as a reason
    // to stay connected.
    db.close();
    EXPECT_FALSE(db.isConnected());
    EXPECT_FALSE(db.error());
    // The cursor still reads; finalizing it afterwards releases the connection for good.
    EXPECT_EQ(rs->text(0), u"eins"_s);
    // The first call moves to \"zwei\", the second past the last row.
    rs->moveNext();
    rs->moveNext();
    EXPECT_TRUE(rs->eof());
    rs.reset();

    // The file is free again and the rows are there.
    ASSERT_TRUE(db.connect(file(u"test.db"_s)));
    EXPECT_EQ(count(db, u"t"_s), 2);
    // A write needs the lock, so it would fail if the old connection still held on to the file.
    EXPECT_TRUE(db.execute(u"DELETE FROM t"_s));
}

TEST_F(DatabaseTest, NothingRunsWithoutAConnection)
{
    Database db;
    EXPECT_FALSE(db.execute(u"SELECT 1"_s));
    EXPECT_TRUE(db.error());
    EXPECT_EQ(db.select(u"SELECT 1"_s), nullptr);
    EXPECT_EQ(db.lastRowId(), 0);
    EXPECT_FALSE(db.beginTransaction());
    db.close(); // twice is harmless
    // Nothing is expected here beyond the call returning without a connection to apply the timeout
    // to.
    db.setBusyTimeout(10);
}

} // namespace

namespace {

using namespace Qt::StringLiterals;

TEST(DatabaseStatement, FirstStatementTailRowsWithoutReadingChangesAndInterrupts)
{
    QTemporaryDir dir;
    Database db;
    ASSERT_TRUE(db.createDatabaseFile(dir.filePath(u"s.db"_s)));
    ASSERT_TRUE(
        db.execute(u"CREATE TABLE t(a, b); INSERT INTO t VALUES (1, 'x'), (2.5, NULL), (3, x'0001')"_s));

    // restIsBlank says whether nothing but blanks, comments and semicolons follows the first
    // statement. A text with no statement at all counts as an error, just like one with a syntax
    // error.
    const struct {
        QString sql;
        bool prepared;
        bool restIsBlank;
    } texts[] = {
        {u"SELECT 1"_s, true, true},
        {u"SELECT 1; -- note\n /* more */ ;"_s, true, true},
        {u"SELECT 1; SELECT 2"_s, true, false},
        {u"  /* nothing */ "_s, false, true},
        {u"SELEC 1"_s, false, true},
    };
    for (const auto& t : texts) {
        // Starts with the opposite of the expected value, so a call that leaves the flag untouched
        // is noticed.
        bool blank = !t.restIsBlank;
        const auto statement = db.prepareFirst(t.sql, &blank);
        EXPECT_EQ(statement != nullptr, t.prepared) << t.sql.toStdString();
        EXPECT_EQ(db.error(), !t.prepared) << t.sql.toStdString();
        if (statement) {
            EXPECT_EQ(blank, t.restIsBlank) << t.sql.toStdString();
            // \"SELECT 1\" is exactly eight characters, enough to show that sql() starts with the
            // first statement.
            EXPECT_EQ(statement->sql().trimmed().left(8), t.sql.left(8));
        }
    }

    // Unlike select(), this only compiles: the first step() below fetches the first row.
    auto rows = db.prepareFirst(u"SELECT a, b FROM t ORDER BY rowid"_s);
    ASSERT_TRUE(rows);
    EXPECT_TRUE(rows->isReadOnly());
    EXPECT_EQ(rows->columnCount(), 2);
    EXPECT_EQ(rows->columnName(1), u"b"_s);
    ASSERT_EQ(rows->step(), Statement::Step::Row);
    EXPECT_EQ(rows->columnType(0), Statement::Type::Integer);
    EXPECT_EQ(rows->bytes(1), "x");
    ASSERT_EQ(rows->step(), Statement::Step::Row); // the second row is stepped over unread
    ASSERT_EQ(rows->step(), Statement::Step::Row);
    EXPECT_EQ(rows->columnType(1), Statement::Type::Blob);
    // The length is given because the blob starts with a NUL; as a C string it would be empty.
    EXPECT_EQ(rows->bytes(1), std::string_view("\0\1", 2));
    EXPECT_EQ(rows->step(), Statement::Step::Done);

    // After DDL the count of the last statement still holds the earlier one; the total moves with each.
    const qint64 total = db.totalChanges();
    ASSERT_TRUE(db.execute(u"UPDATE t SET a = 0"_s));
    EXPECT_EQ(db.totalChanges() - total, 3);
    ASSERT_TRUE(db.execute(u"CREATE TABLE u(x)"_s));
    EXPECT_EQ(db.changes(), 3);
    EXPECT_EQ(db.totalChanges() - total, 3);
    // Compiled but never stepped, so the rows stay. Whether a statement writes is known without
    // running it.
    auto write = db.prepareFirst(u"DELETE FROM t"_s);
    ASSERT_TRUE(write);
    EXPECT_FALSE(write->isReadOnly());

    EXPECT_FALSE(db.inTransaction());
    ASSERT_TRUE(db.beginTransaction());
    EXPECT_TRUE(db.inTransaction());
    ASSERT_TRUE(db.rollbackTransaction());

    int asked = 0;
    // The handler is asked about every 100 steps of SQLite's virtual machine and stops the
    // statement by returning true, here on the fourth call.
    db.setProgressHandler(100, [&asked] { return ++asked > 3; });
    // The recursion has no end, and count(*) needs all its rows before it can return one, so
    // step() comes back only through the handler.
    auto endless = db.prepareFirst(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
                                   "SELECT count(*) FROM n"_s);
    ASSERT_TRUE(endless);
    EXPECT_EQ(endless->step(), Statement::Step::Error);
    EXPECT_EQ(db.errorCode(), SQLITE_INTERRUPT);
    // Removes the handler. The counter is already above 3, so a handler left in place would stop
    // the next query at its first call.
    db.setProgressHandler(0, {});
    EXPECT_TRUE(db.execute(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n LIMIT 10000) "
                           "SELECT count(*) FROM n"_s));

    EXPECT_TRUE(db.setDefensive(true));
    ASSERT_TRUE(db.execute(u"PRAGMA writable_schema = ON"_s));
    EXPECT_FALSE(db.execute(u"UPDATE sqlite_master SET sql = 'x' WHERE name = 't'"_s));
}

TEST_F(DatabaseTest, AStepThatRunsPastTheTimeLimitIsStoppedUndoneAndLogged)
{
    Database db;
    openNew(db);
    ASSERT_TRUE(db.execute(u"INSERT INTO t(a) VALUES (1), (2), (3)"_s));
    // A trigger that never ends, as a person could type one into the console.
    ASSERT_TRUE(
        db.execute(u"CREATE TABLE log(x); CREATE TRIGGER endless AFTER INSERT ON log BEGIN "
                   "INSERT INTO t(a) SELECT count(*) FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                   "SELECT i + 1 FROM n) SELECT i FROM n); END"_s));
    db.setStepTimeLimit(std::chrono::milliseconds(200));
    // From here on the log holds only the statements that are stopped, which the count and the
    // index below rely on.
    seams.log->lines.clear();
    const struct {
        QString sql;
        bool inTransaction;
    } cases[] = {{u"INSERT INTO log VALUES (1)"_s, false}, {u"INSERT INTO log VALUES (2)"_s, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql.toStdString());
        if (c.inTransaction)
            ASSERT_TRUE(db.beginTransaction());
        EXPECT_FALSE(db.execute(c.sql));
        EXPECT_EQ(db.errorCode(), SQLITE_INTERRUPT);
        // SQLite rolls back the whole transaction when it interrupts a write inside one, so the
        // second case needs no rollback of its own.
        EXPECT_FALSE(db.inTransaction());
        EXPECT_EQ(count(db, u"log"_s), 0);
        EXPECT_EQ(count(db, u"t"_s), 3);
    }
    // select() fetches the first row itself, so the time limit strikes inside it and shows as
    // nullptr.
    EXPECT_FALSE(db.select(u"SELECT count(*) FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                           "FROM n) SELECT i FROM n)"_s));
    // One line for each of the two inserts and one for the query.
    ASSERT_EQ(seams.log->lines.size(), 3);
    EXPECT_TRUE(seams.log->lines[0].contains(u"INSERT INTO log VALUES (1)"_s))
        << seams.log->lines[0].toStdString();

    // Each row has the whole limit: reading slowly is no statement that hangs.
    auto rs = db.select(u"SELECT a FROM t ORDER BY a"_s);
    ASSERT_TRUE(rs);
    // Starts at 1 because select() already stands on the first row. The two further rows cost 300
    // ms of sleep, more than the limit of 200 ms, yet no single step takes that long.
    int rows = 1;
    for (; rs->moveNext(); ++rows)
        QThread::msleep(150);
    EXPECT_EQ(rows, 3);
    // Nor does a statement stepped past the connection's own calls.
    QThread::msleep(250);
    // Stepped through the raw handle after a pause of 250 ms. A limit still counted from the last
    // row read above would have run out before this statement began.
    sqlite3_stmt* raw = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.handle(),
                                 "SELECT count(*) FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION "
                                 "ALL SELECT i + 1 FROM n LIMIT 100000) SELECT i FROM n)",
                                 -1, &raw, nullptr),
              SQLITE_OK);
    EXPECT_EQ(sqlite3_step(raw), SQLITE_ROW);
    sqlite3_finalize(raw);
    // A new connection has the default limit, long enough for the program's own statements.
    Database fresh;
    ASSERT_TRUE(fresh.connect(file(u"test.db"_s)));
    EXPECT_TRUE(fresh.execute(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n LIMIT 300000) "
                              "SELECT count(*) FROM n"_s));
    EXPECT_EQ(Database::defaultStepTimeLimit, std::chrono::milliseconds(10000));
}

} // namespace
