// The look for booked time whose profile is gone, read in stretches of row ids: whatever the stretches, it
// finds what the one statement over the whole table finds, takes in time booked between its steps and ends
// with the database's error when a stretch fails.
#include "core/app.h"
#include "core/dbutil.h"
#include "framework/database.h"
#include "projectwindow/missingprofiles.h"
#include "tests/support/tempdir.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testdoubles.h"
#include <gtest/gtest.h>

namespace {

class MissingProfileScanTest : public OpenedDatabaseTest {
protected:
    void add(const QVariant& profileId, const QString& name, qint64 dauer = 600, const QVariant& rowId = {})
    {
        exec(QStringLiteral(
                 "INSERT INTO Zeit (ROWID, ProjektID, ProfilID, Profil, Dauer) VALUES (?, 1, ?, ?, ?)"),
             {rowId, profileId, name, dauer});
    }
    // Steps with the given budget until the end; the number of steps it took.
    static int runToEnd(MissingProfileScan& scan, std::chrono::milliseconds budget)
    {
        int steps = 1;
        while (!scan.step(budget))
            ++steps;
        return steps;
    }
    // What the one statement over the whole table gives, looked up the same way.
    MissingProfileScan::Result oneStatement()
    {
        MissingProfileScan::Result result;
        auto rs = db().select("SELECT DISTINCT ProfilID,Profil FROM Zeit WHERE Dauer<>0");
        for (; rs && !rs->eof(); rs->moveNext()) {
            const QString id = rs->text(0);
            if (id.isEmpty() || id == "0" || DBUtil::ExistsProfil(id))
                continue;
            if (!result.names.contains(rs->text(1)))
                result.names.append(rs->text(1));
            ++result.pairs;
        }
        return result;
    }
};

TEST_F(MissingProfileScanTest, SeveralStretchesFindWhatOneStatementFinds)
{
    // Missing profiles at both ends of the table and at ids far apart; between them time of profiles that
    // exist, time without a profile, expenses and ids left free by deleted rows.
    add(42, "Erstes", 600, -7);
    add(1, "Basisprofil", 600, 1);
    add(0, "Null");
    add(QString(), "");
    add(QVariant(), "");
    add(3, "Alt");
    add(43, "Weg");
    add(43, "Weg");                            // the same pair again
    add(QStringLiteral("43"), "Weg");          // stored as the number: the same pair
    add(43, "Weg umbenannt");                  // the same id under another name: a pair of its own
    add(44, "Nur Spesen", 0);                  // expenses are no booked time
    add(QStringLiteral("abc"), "Kein Profil"); // an id that is no row id cannot name a profile
    for (int i = 0; i < 20; ++i)
        add(i % 2 ? 1 : 2, i % 2 ? "Basisprofil" : "Agentur");
    exec("DELETE FROM Zeit WHERE ROWID BETWEEN 20 AND 25");
    add(45, "Weg"); // another id under a known name: one name, one more pair
    add(46, "Fern", 600, qint64(1) << 40);
    add(47, "Letztes", 600, std::numeric_limits<qint64>::max());

    const MissingProfileScan::Result reference = oneStatement();
    ASSERT_EQ(reference.names,
              (QStringList{"Erstes", "Weg", "Weg umbenannt", "Kein Profil", "Fern", "Letztes"}));
    ASSERT_EQ(reference.pairs, 7);

    struct Case {
        qint64 maxSpan;
        std::chrono::milliseconds budget;
        bool severalSteps;
    };
    const Case cases[] = {
        {1, std::chrono::milliseconds(0), true}, // a statement for each row
        {2, std::chrono::milliseconds(0), true},
        {7, std::chrono::milliseconds(0), true},
        {std::numeric_limits<qint64>::max(), std::chrono::milliseconds(0), true},
        {std::numeric_limits<qint64>::max(), std::chrono::milliseconds(60000), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxSpan);
        MissingProfileScan scan(c.maxSpan);
        const int steps = runToEnd(scan, c.budget);
        EXPECT_EQ(steps > 1, c.severalSteps) << steps;
        EXPECT_TRUE(scan.done());
        EXPECT_EQ(scan.result().names, reference.names);
        EXPECT_EQ(scan.result().pairs, reference.pairs);
        EXPECT_TRUE(scan.result().error.isEmpty()) << scan.result().error.toStdString();
    }
}

TEST_F(MissingProfileScanTest, TimeBookedBetweenStepsIsFoundAndTheEmptyTableHasNothing)
{
    MissingProfileScan empty;
    EXPECT_TRUE(empty.step(std::chrono::milliseconds(0)));
    EXPECT_TRUE(empty.result().names.isEmpty());
    EXPECT_EQ(empty.result().pairs, 0);
    EXPECT_TRUE(empty.result().error.isEmpty());

    for (int i = 0; i < 10; ++i)
        add(1, "Basisprofil");
    MissingProfileScan scan(2);
    ASSERT_FALSE(scan.step(std::chrono::milliseconds(0)));
    add(50, "Neu"); // after the rows that were there when the scan began
    runToEnd(scan, std::chrono::milliseconds(0));
    EXPECT_EQ(scan.result().names, QStringList{"Neu"});
    EXPECT_EQ(scan.result().pairs, 1);
}

TEST_F(MissingProfileScanTest, AStretchThatFailsEndsTheScanWithTheDatabasesText)
{
    for (int i = 0; i < 10; ++i)
        add(40 + i, "Weg");
    MissingProfileScan scan(2);
    ASSERT_FALSE(scan.step(std::chrono::milliseconds(0)));
    exec("ALTER TABLE Zeit RENAME TO ZeitWeg");
    EXPECT_TRUE(scan.step(std::chrono::milliseconds(0)));
    EXPECT_TRUE(scan.done());
    EXPECT_EQ(scan.result().error, "no such table: Zeit");
    EXPECT_TRUE(scan.result().names.isEmpty()) << "no answer from half a table";
    EXPECT_TRUE(seams.log->contains("no such table: Zeit"));
    exec("ALTER TABLE ZeitWeg RENAME TO Zeit");
}

} // namespace
