// Repricing a project and giving rows a profile, on a real database file: the cached pricing against
// DBUtil::GetZeitKosten row by row, what is written and what is left alone, and failures half-way.
#include "core/app.h"
#include "core/dbutil.h"
#include "framework/database.h"
#include "projectwindow/repricing.h"
#include "projectwindow/writebatch.h"
#include "tests/support/tempdir.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testdoubles.h"
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

// Runs project repricing and profile assignment against a real SQLite file and checks the rows
// afterwards. The fixture fills a small price table and two projects, then adds time rows whose
// amounts start at the marker 77, so a row that still shows 77 was not rewritten. Expected amounts
// come from pricing each row directly, while actual ones are read back from the table. Durations
// count sixtieths of a second, so an hour is 3600 * 60, and rates are hundredths per hour. Later
// tests break single statements or lookups to pin down what is kept, committed and logged.
struct Priced {
    qint64 lohn = 0;
    qint64 rate = 0;
};

class RepricingTest : public OpenedDatabaseTest {
protected:
    void SetUp() override
    {
        // A fatal failure in the base set-up returns only from that function, so without this
        // wrapper the inserts below would run on a database that may not be open.
        ASSERT_NO_FATAL_FAILURE(OpenedDatabaseTest::SetUp());
        const char* programs[] = {
            "(0, 'org.example.Editor', 'Editor', '', 6000, 1)",
            "(0, '', 'Word', 'MSWD', 4800, 1)",
            "(0, '', 'Terminal', '', 3000, 1)",
            "(0, '', 'Gratis', '', 0, 1)",
            "(0, 'org.example.Dup', '', '', 1000, 1)",
            "(0, 'org.example.Dup', '', '', 2000, 1)", // the older row prices
            "(1, 'org.example.Editor', '', '', 9000, 2)",
            "(0, '', 'Terminal', '', 1234, 3)",
            "(0, 'org.example.Chat', '', '', 7000, 2)",
        };
        // Insertion order matters: the two Dup rows differ only in rate, and the one inserted
        // first, at 1000, has to be the older one.
        for (const char* p : programs)
            exec(
                QStringLiteral("INSERT INTO Programm (Ignore, AppBundleID, AppName, AppCreator, Stundenlohn, "
                               "ProfilID) VALUES ") +
                QLatin1String(p));
        exec("INSERT INTO Projekt (Name, ProfilID) VALUES ('Umbau', 1)");
        project = db().lastRowId();
        exec("INSERT INTO Projekt (Name, ProfilID) VALUES ('Andere', 1)");
        other = db().lastRowId();
    }
    // A projectId of 0 stands for the fixture's main project. The profile is a QVariant so that a
    // test can bind a number, a text or no value.
    qint64 add(const QString& name, const QString& creator, const QString& bundle, const QVariant& profile,
               qint64 dauer, int pause = 0, int ignore = 0, qint64 projectId = 0, int deleted = 0)
    {
        db().execute(
            QStringLiteral("INSERT INTO Zeit (ProjektID, AppName, AppCreator, AppBundleID, ProfilID, "
                           "Dauer, Pause, Ignore, Deleted, Lohn, Stundenlohn, Spesen) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 77, 77, 0)"),
            {projectId ? projectId : project, name, creator, bundle, profile, dauer, pause, ignore, deleted});
        return db().lastRowId();
    }
    // Gives -1 for both amounts if the row cannot be read, so a missing row is not mistaken for
    // one priced at 0.
    Priced stored(qint64 rowId)
    {
        auto rs = db().select(QStringLiteral("SELECT Lohn, Stundenlohn FROM Zeit WHERE ROWID = ?"), {rowId});
        return rs && !rs->eof() ? Priced{rs->int64(0), rs->int64(1)} : Priced{-1, -1};
    }
    // What the row-by-row path gives: GetZeitKosten on the row's own fields, the rate set to 0 first.
    Priced direct(qint64 rowId)
    {
        auto rs = db().select(QStringLiteral("SELECT Dauer, AppName, AppCreator, AppBundleID, Pause, Ignore, "
                                             "ProfilID FROM Zeit WHERE ROWID = ?"),
                              {rowId});
        Priced p;
        // The wage is the return value and the rate comes back through the last argument, so one
        // call fills both fields.
        p.lohn = DBUtil::GetZeitKosten(rs->int64(0), rs->text(1), rs->text(2), rs->text(3), rs->boolean(4),
                                       rs->boolean(5), rs->text(6), p.rate);
        return p;
    }

    qint64 project = 0;
    qint64 other = 0;
};

TEST_F(RepricingTest, CachedPricingGivesWhatGetZeitKostenGivesForEveryKindOfRow)
{
    struct AppId {
        const char *name, *creator, *bundle;
    };
    const AppId apps[] = {
        {"Editor", "", "org.example.Editor"}, // by bundle
        {"Writer", "MSWD", ""},               // by creator
        {"Terminal", "", ""},                 // by name
        {"Editor", "MSWD", "org.other"},      // bundle misses, creator matches
        {"Gratis", "", ""},                   // a rate of 0
        {"Dup", "", "org.example.Dup"},       // two rows: the older one
        {"Chat", "", "org.example.Chat"},     // only in profile 2
        {"Unbekannt", "", "org.unknown"},     // no Programm row anywhere
        {"", "", ""},                         // nothing to match by
    };
    const QVariant profiles[] = {
        1, 2, 3, 99, QString(), QVariant(), QStringLiteral("abc"), 0, QStringLiteral("01")};
    // Short and uneven durations expose rounding: 59 at a rate of 6000 is 59 * 6000 / 216000 =
    // 1.64. The longest one makes duration times rate exceed 32 bits.
    const qint64 durations[] = {1, 59, 7777, 3600 * 60, 123456789};
    QList<qint64> ids;
    // One transaction spares a commit for each of the 9 * 9 * 5 * 4 = 1620 rows. It is closed
    // before repricing, which then does not start inside it.
    exec("BEGIN");
    for (const AppId& a : apps)
        for (const QVariant& profile : profiles)
            for (const qint64 dauer : durations)
                for (int kind = 0; kind < 4; ++kind) // plain, pause, ignore, deleted
                    ids << add(a.name, a.creator, a.bundle, profile, dauer, kind == 1, kind == 2, 0,
                               kind == 3);
    exec("COMMIT");
    QList<Priced> want;
    for (const qint64 id : ids)
        want << direct(id);

    const RepriceResult result = RepriceProjekt(project);
    EXPECT_TRUE(result.read);
    // Paused, ignored and deleted rows count as time rows too.
    EXPECT_EQ(result.timeRows, ids.size());
    EXPECT_EQ(result.failed, 0);
    EXPECT_EQ(result.written, result.changed);
    int priced = 0;
    // A reported index decodes as ((app * 9 + profile) * 5 + duration) * 4 + kind. Row 21, for
    // example, is the first application with profile 2, duration 1, as a pause.
    for (int i = 0; i < ids.size(); ++i) {
        const Priced got = stored(ids[i]);
        ASSERT_EQ(got.lohn, want[i].lohn) << "row " << i;
        ASSERT_EQ(got.rate, want[i].rate) << "row " << i;
        priced += got.lohn > 0;
    }
    EXPECT_GT(priced, 50) << "the table must hold priced rows, not only zeros";

    // Spot checks of the rules themselves, independent of GetZeitKosten.
    const qint64 hour = 3600 * 60;
    // Each row lasts exactly one hour, so its wage equals the rate and the expected figures can be
    // read straight from the price table.
    const auto one = [&](const char* name, const char* creator, const char* bundle, const QVariant& profile,
                         int pause = 0, int ignore = 0) {
        const qint64 id = add(name, creator, bundle, profile, hour, pause, ignore);
        RepriceProjekt(project);
        return stored(id);
    };
    EXPECT_EQ(one("Dup", "", "org.example.Dup", 1).rate, 1000);
    // The creator's row sets the price of 4800, not the row named Editor with 6000.
    EXPECT_EQ(one("Editor", "MSWD", "org.other", 1).lohn, 4800);
    EXPECT_EQ(one("Terminal", "", "", 3).lohn, 1234) << "a deleted profile still prices";
    EXPECT_EQ(one("Editor", "", "org.example.Editor", QString()).rate, 0)
        << "an empty profile id matches nothing";
    EXPECT_EQ(one("Editor", "", "org.example.Editor", 1, 1).lohn, 0);
    EXPECT_EQ(one("Editor", "", "org.example.Editor", 1, 0, 1).rate, 0);
}

TEST_F(RepricingTest, WritesOnlyChangedTimeRowsOfTheProjectAndLooksEachApplicationUpOnce)
{
    // Durations of zero and below mark rows that repricing must skip; neither is among the 200
    // counted below.
    const qint64 expense = add("Taxi", "", "", 1, 0);
    const qint64 negative = add("Editor", "", "org.example.Editor", 1, -60);
    const qint64 foreign = add("Editor", "", "org.example.Editor", 1, 3600 * 60, 0, 0, other);
    QList<qint64> mine;
    for (int i = 0; i < 200; ++i)
        mine << add("Editor", "", "org.example.Editor", 1, 60 * (i + 1));
    // One second at 6000 is 60 * 6000 / 216000 = 1.67, cut down to 1. With both amounts already
    // right, this row needs no write, while the others still carry the rate 77.
    exec(QStringLiteral("UPDATE Zeit SET Lohn = 1, Stundenlohn = 6000 WHERE ROWID = ?"), {mine[0]});

    ZeitKostenCache cache;
    qint64 rate = 0;
    // The duration changes on every call, so a single lookup for all fifty shows that it is not
    // part of the cache key.
    for (int i = 0; i < 50; ++i)
        cache.price(60 * (i + 1), "Editor", "", "org.example.Editor", false, false, "1", rate);
    cache.price(60, "Editor", "", "org.example.Editor", false, false, "2", rate);
    cache.price(60, "Editor", "", "org.example.Editor", true, false, "1", rate);
    EXPECT_EQ(cache.lookups(), 2) << "one per (profile, application); pauses need none";

    const RepriceResult first = RepriceProjekt(project);
    EXPECT_EQ(first.timeRows, 200);
    EXPECT_EQ(first.written, 199) << "the first row carried the right amounts already";
    EXPECT_EQ(stored(expense).lohn, 77);
    EXPECT_EQ(stored(negative).lohn, 77);
    EXPECT_EQ(stored(foreign).lohn, 77);
    EXPECT_EQ(stored(mine[59]).lohn, 100); // one minute at 60.00 an hour

    // Priced already: nothing at all is written.
    const int before = sqlite3_total_changes(db().handle());
    const RepriceResult second = RepriceProjekt(project);
    EXPECT_EQ(second.changed, 0);
    EXPECT_EQ(sqlite3_total_changes(db().handle()), before);
    EXPECT_TRUE(seams.log->lines.isEmpty());
}

TEST_F(RepricingTest, AFailedWriteKeepsItsRowAndCommitsEverythingElse)
{
    QList<qint64> ids;
    for (const char* name : {"Editor", "Editor", "Blocked", "Editor", "Editor"})
        ids << add(name, "", "org.example.Editor", 1, 3600 * 60);
    // RAISE(ABORT) undoes only the failing statement and keeps the transaction open, which lets
    // the other four updates be committed. The Blocked row still finds its price through the
    // bundle id, so it counts as changed.
    exec("CREATE TRIGGER block BEFORE UPDATE OF Lohn ON Zeit WHEN OLD.AppName = 'Blocked' "
         "BEGIN SELECT RAISE(ABORT, 'row is locked'); END");

    const RepriceResult result = RepriceProjekt(project);
    EXPECT_EQ(result.changed, 5);
    EXPECT_EQ(result.written, 4);
    EXPECT_EQ(result.failed, 1);
    EXPECT_EQ(sqlite3_get_autocommit(db().handle()), 1) << "no transaction left open";

    // Read through a second connection: only committed rows are visible there.
    Database check;
    ASSERT_TRUE(check.connect(db().path()));
    // Ordering by ROWID gives the insertion order, so the third amount belongs to the blocked row.
    auto rs = check.select(QStringLiteral("SELECT ROWID, Lohn FROM Zeit ORDER BY ROWID"));
    QList<qint64> amounts;
    for (; rs && !rs->eof(); rs->moveNext())
        amounts << rs->int64(1);
    EXPECT_EQ(amounts, (QList<qint64>{6000, 6000, 77, 6000, 6000}));
    EXPECT_TRUE(seams.log->contains(QStringLiteral("1 of 5 writes failed")));
    EXPECT_TRUE(seams.log->contains(QStringLiteral("row is locked")));
}

TEST_F(RepricingTest, AFailedLookUpLeavesTheAmountsAndIsLogged)
{
    const qint64 id = add("Editor", "", "org.example.Editor", 1, 3600 * 60);
    // With the table renamed the lookup itself fails, which differs from finding no price: that
    // would give 0, whereas here the old amounts must stay.
    exec("ALTER TABLE Programm RENAME TO ProgrammWeg");
    const RepriceResult result = RepriceProjekt(project);
    EXPECT_EQ(result.failed, 1);
    EXPECT_EQ(result.written, 0);
    EXPECT_EQ(stored(id).lohn, 77);
    EXPECT_TRUE(seams.log->contains(QStringLiteral("could not be priced")));
}

TEST_F(RepricingTest, ProfileUseAndAssignmentTouchOnlyRowsThatExist)
{
    const qint64 a = add("Editor", "", "", 1, 60);
    const qint64 b = add("Editor", "", "", 3, 60);
    const qint64 c = add("Editor", "", "", 99, 60);        // profile gone: no name
    const qint64 d = add("Editor", "", "", QString(), 60); // no profile
    const qint64 e = add("Editor", "", "", 1, 60);
    const qint64 gone = e + 1000;

    const ProfileUse use = ProfilesInUse({e, a, b, c, d, gone});
    // The ids come back in the order they were passed, with e first, and only the missing one is
    // dropped.
    EXPECT_EQ(use.existing, (std::vector<qint64>{e, a, b, c, d}));
    // Rows e and a share profile 1, yet its name appears once.
    EXPECT_EQ(use.names, (QStringList{"Basisprofil", "Alt"}));

    // The result is 2 although only one of the ids exists, so it must not be read as the number of
    // rows changed.
    EXPECT_EQ(AssignProfile({a, gone}, QStringLiteral("2"), QStringLiteral("Agentur")), 2);
    auto rs = db().select(QStringLiteral("SELECT ROWID, ProfilID, typeof(ProfilID), Profil FROM Zeit "
                                         "WHERE ProfilID = 2"));
    ASSERT_TRUE(rs && !rs->eof());
    EXPECT_EQ(rs->int64(0), a);
    // The id is passed as text but has to be stored as an integer.
    EXPECT_EQ(rs->text(2), QStringLiteral("integer"));
    EXPECT_EQ(rs->text(3), QStringLiteral("Agentur"));
    EXPECT_FALSE(rs->moveNext());
    EXPECT_EQ(db().select(QStringLiteral("SELECT count(*) FROM Zeit"))->int64(0), 5);
}

TEST_F(RepricingTest, ABatchInsideTheCallersTransactionLeavesTheCommitToIt)
{
    const qint64 id = add("Editor", "", "", 1, 60);
    ASSERT_TRUE(db().beginTransaction());
    {
        // The inner scope destroys the batch before the checks, so whatever it does at its end has
        // already happened when the transaction state is read.
        WriteBatch batch(db(), QStringLiteral("test"));
        EXPECT_TRUE(batch.write(QStringLiteral("UPDATE Zeit SET Lohn = 5 WHERE ROWID = ?"), {id}));
    }
    EXPECT_EQ(sqlite3_get_autocommit(db().handle()), 0) << "still the caller's transaction";
    ASSERT_TRUE(db().rollbackTransaction());
    // The rollback brings back 77, which shows that the batch's update was still uncommitted.
    EXPECT_EQ(stored(id).lohn, 77);
}

} // namespace
