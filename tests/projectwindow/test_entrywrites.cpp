// Deleting and restoring many entries in one transaction that keeps what was written before a failure.
#include "core/dbutil.h"
#include "framework/database.h"
#include "projectwindow/entrywrites.h"
#include "tests/support/tempdir.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testdoubles.h"

#include <gtest/gtest.h>

// Runs setEntriesDeleted against a Zeit table in a test database and checks both the returned
// result and the flags that were really stored. The tests start from four undeleted rows whose row
// ids are kept as text in ids, and flags() reads them back as one letter per row, so "DUUD" means
// that the first and last are deleted. refuse() plants a trigger that makes the update of one
// chosen row fail, which shows what becomes of the rows written before it.
class EntryWrites : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(openTestDatabase(app));
        for (int i = 0; i < 4; ++i) {
            db().execute(QStringLiteral("INSERT INTO Zeit (ProjektID, AppName, Deleted) VALUES (1, 'A', 0)"));
            ids << QString::number(db().lastRowId());
        }
    }
    void TearDown() override { DBUtil::myDatabase.reset(); }
    Database& db() { return *DBUtil::myDatabase; }
    QString flags()
    {
        QString out;
        const auto rs = db().select(QStringLiteral("SELECT Deleted FROM Zeit ORDER BY ROWID"));
        // The first row is current as soon as select returns, so eof() is asked once and
        // moveNext() decides from then on. A null result gives an empty text, which no expectation
        // here accepts.
        for (bool more = rs && !rs->eof(); more; more = rs->moveNext())
            out += rs->boolean(0) ? QLatin1Char('D') : QLatin1Char('U');
        return out;
    }
    void refuse(const QString& id, const char* how)
    {
        // ABORT undoes only the refused statement and leaves the transaction open, while ROLLBACK
        // ends the whole transaction.
        ASSERT_TRUE(
            db().execute(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON Zeit WHEN OLD.ROWID = %1 "
                                        "BEGIN SELECT RAISE(%2, 'refused'); END")
                             .arg(id, QString::fromLatin1(how))));
    }

    TestHome home;
    SeamGuard seams;
    std::unique_ptr<App> app;
    QStringList ids;
};

TEST_F(EntryWrites, WalksTheCellsInOrderAndStopsAtTheFirstThatIsNoRowId)
{
    // The cases share one table and are not reset, so the flags build up: the third starts from
    // "DUUD", deletes ids[1] and stops at the empty cell, giving "DDUD" with ids[2] untouched. The
    // twenty nines do not fit in 64 bits and so are no row id.
    const struct {
        QStringList cells;
        const char* flags;
        bool failed;
        const char* failedId;
        int written;
    } cases[] = {
        {{ids[3], ids[0]}, "DUUD", false, "", 2},
        {{ids[3], ids[3]}, "DUUD", false, "", 2}, // deleting a deleted row is no failure
        {{ids[1], QString(), ids[2]}, "DDUD", true, "", 1},
        {{ids[2], QStringLiteral("2 OR 1=1"), ids[0]}, "DDDD", true, "2 OR 1=1", 1},
        {{QStringLiteral("99999999999999999999")}, "DDDD", true, "99999999999999999999", 0},
        {{}, "DDDD", false, "", 0},
    };
    for (const auto& c : cases) {
        const EntryWriteResult r = setEntriesDeleted(db(), c.cells, true);
        EXPECT_EQ(flags(), QString::fromLatin1(c.flags)) << c.cells.join(',').toStdString();
        EXPECT_EQ(r.failed, c.failed);
        EXPECT_EQ(r.failedId, QString::fromLatin1(c.failedId));
        EXPECT_EQ(r.written, c.written);
    }
    const EntryWriteResult restored = setEntriesDeleted(db(), ids, false);
    EXPECT_FALSE(restored.failed);
    EXPECT_EQ(flags(), QStringLiteral("UUUU"));
}

TEST_F(EntryWrites, AFailedStatementCommitsWhatCameBefore)
{
    refuse(ids[2], "ABORT");
    const EntryWriteResult r = setEntriesDeleted(db(), ids, true);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.failedId, ids[2]);
    EXPECT_EQ(r.written, 2);
    EXPECT_EQ(flags(), QStringLiteral("DDUU"));
    EXPECT_TRUE(seams.log->contains(QStringLiteral("UPDATE Zeit SET Deleted=1 WHERE ROWID=") + ids[2]));
    // Committed: a rollback now changes nothing.
    db().rollbackTransaction();
    EXPECT_EQ(flags(), QStringLiteral("DDUU"));
}

TEST_F(EntryWrites, ALostTransactionIsReportedAtItsFirstRow)
{
    // The first two updates succeed but are lost with the transaction when the third is refused,
    // so the result must name ids[0] and count 0, not ids[2] and 2.
    refuse(ids[2], "ROLLBACK");
    const EntryWriteResult r = setEntriesDeleted(db(), ids, true);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.failedId, ids[0]);
    EXPECT_EQ(r.written, 0);
    EXPECT_EQ(flags(), QStringLiteral("UUUU"));
}

TEST_F(EntryWrites, InsideACallersTransactionTheRowsJoinIt)
{
    ASSERT_TRUE(db().beginTransaction());
    EXPECT_FALSE(setEntriesDeleted(db(), {ids[0], ids[1]}, true).failed);
    EXPECT_EQ(flags(), QStringLiteral("DDUU"));
    ASSERT_TRUE(db().rollbackTransaction()) << "still the caller's transaction";
    EXPECT_EQ(flags(), QStringLiteral("UUUU"));
}

// A trigger that never ends, typed into the SQL console: a bulk edit stops at the step time limit, and the
// database is left as before it.
TEST_F(EntryWrites, AWriteThatNeverEndsIsStoppedAndUndone)
{
    // The recursive query has no end condition, so its count never returns. It starts only at
    // ids[2], when two rows are already updated.
    ASSERT_TRUE(db().execute(
        QStringLiteral(
            "CREATE TRIGGER endless AFTER UPDATE ON Zeit WHEN NEW.ROWID = %1 BEGIN "
            "SELECT count(*) FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
            "SELECT i FROM n); END")
            .arg(ids[2])));
    db().setStepTimeLimit(std::chrono::milliseconds(200));
    const EntryWriteResult r = setEntriesDeleted(db(), ids, true);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.written, 0);
    EXPECT_EQ(flags(), QStringLiteral("UUUU"));
    // A transaction left open here would take in later writes.
    EXPECT_FALSE(db().inTransaction());
    EXPECT_TRUE(seams.log->contains(QStringLiteral("ran longer than 200 ms")));
}
