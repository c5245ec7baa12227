// The kept costs of the project-set window against a full recount on a real database file: random bookings,
// deletes, restores, expenses, moves between projects, rolled-back and failed statements and another
// connection's writes; and an activation with nothing changed runs no sum at all.
#include "core/app.h"
#include "core/dbutil.h"
#include "core/pref.h"
#include "framework/database.h"
#include "projectsets/projectcosts.h"
#include "projectsets/setrows.h"
#include "tests/support/statementcounter.h"
#include "tests/support/tempdir.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testdoubles.h"

#include <gtest/gtest.h>
#include <random>

namespace {

class ProjectCostsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(openTestDatabase(app));
        app->pref = std::make_unique<pref>();
        ASSERT_TRUE(db().execute(QStringLiteral("PRAGMA synchronous = OFF")));
        for (int i = 0; i < 6; ++i) {
            ASSERT_TRUE(db().execute(QStringLiteral("INSERT INTO Projekt (Name) VALUES ('P')")));
            projects.push_back(db().lastRowId());
        }
    }
    void TearDown() override
    {
        app.reset();
        DBUtil::myDatabase.reset();
    }
    Database& db() { return *DBUtil::myDatabase; }
    std::vector<qint64> recount()
    {
        std::vector<qint64> sums;
        for (const qint64 p : projects)
            sums.push_back(DBUtil::GetProjektSumme(QString::number(p)));
        return sums;
    }

    TestHome home;
    SeamGuard seams;
    std::unique_ptr<App> app;
    std::vector<qint64> projects;
};

TEST_F(ProjectCostsTest, KeptCostsAlwaysEqualAFullRecount)
{
    std::mt19937 random(29);
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    const auto someProject = [&] { return projects[size_t(pick(int(projects.size())))]; };
    const auto someRow = [&] {
        auto rs = db().select(QStringLiteral("SELECT ROWID FROM Zeit ORDER BY random() LIMIT 1"));
        return rs && !rs->eof() ? rs->int64(0) : 0;
    };
    Database second;
    ASSERT_TRUE(second.connect(db().path()));
    ProjectCosts costs(db());
    // The set asks for five of the six projects: the sixth's changes must not disturb the others.
    const std::vector<qint64> asked(projects.begin(), projects.end() - 1);
    int kept = 0;
    for (int step = 0; step < 1500; ++step) {
        SCOPED_TRACE(step);
        const QVariant row = someRow();
        switch (pick(14)) {
        case 0:
        case 1:
        case 2: // a booking; a NULL now and then, as imports and the console leave them
            ASSERT_TRUE(db().execute(
                QStringLiteral("INSERT INTO Zeit (ProjektID, Lohn, Spesen, Deleted) VALUES (?, ?, 0, ?)"),
                {someProject(), pick(8) == 0 ? QVariant() : QVariant(pick(5000)),
                 pick(8) == 0 ? QVariant() : QVariant(0)}));
            break;
        case 3: // an expense, also a credit
            ASSERT_TRUE(db().execute(
                QStringLiteral("INSERT INTO Zeit (ProjektID, Lohn, Spesen, Deleted) VALUES (?, 0, ?, 0)"),
                {someProject(), pick(9000) - 2000}));
            break;
        case 4:
            ASSERT_TRUE(db().execute(QStringLiteral("UPDATE Zeit SET Deleted = 1 WHERE ROWID = ?"), {row}));
            break;
        case 5:
            ASSERT_TRUE(db().execute(QStringLiteral("UPDATE Zeit SET Deleted = ? WHERE ROWID = ?"),
                                     {pick(2) ? QVariant(0) : QVariant(), row}));
            break;
        case 6: // repricing of a whole project
            ASSERT_TRUE(db().execute(QStringLiteral("UPDATE Zeit SET Lohn = Lohn + 3 WHERE ProjektID = ?"),
                                     {someProject()}));
            break;
        case 7:
            ASSERT_TRUE(db().execute(QStringLiteral("UPDATE Zeit SET ProjektID = ? WHERE ROWID = ?"),
                                     {someProject(), row}));
            break;
        case 8:
            ASSERT_TRUE(db().execute(QStringLiteral("DELETE FROM Zeit WHERE ROWID = ?"), {row}));
            break;
        case 9: { // undone at once
            ASSERT_TRUE(db().beginTransaction());
            ASSERT_TRUE(db().execute(QStringLiteral("UPDATE Zeit SET Lohn = 77777 WHERE ProjektID = ?"),
                                     {someProject()}));
            ASSERT_TRUE(db().rollbackTransaction());
            break;
        }
        case 10: // a statement that fails half-way (at an existing row) takes back the rows it had changed
            db().execute(QStringLiteral(
                             "UPDATE Zeit SET Lohn = CASE WHEN ROWID = ? THEN abs(-9223372036854775807 - 1) "
                             "ELSE Lohn + 1 END"),
                         {row});
            break;
        case 11:
            ASSERT_TRUE(second.execute(QStringLiteral("UPDATE Zeit SET Spesen = 5 WHERE ROWID = ?"), {row}));
            break;
        case 12: // the whole table at once
            if (pick(10) == 0) {
                ASSERT_TRUE(db().execute(QStringLiteral("DELETE FROM Zeit")));
            }
            break;
        case 13: // a row replaced by its row id
            ASSERT_TRUE(db().execute(QStringLiteral("INSERT OR REPLACE INTO Zeit (ROWID, ProjektID, Lohn, "
                                                    "Spesen, Deleted) VALUES (?, ?, 11, 0, 0)"),
                                     {row, someProject()}));
            break;
        }
        if (pick(3) == 0)
            continue; // several changes before the next activation
        const auto got = costs.costs(asked);
        ASSERT_TRUE(got);
        std::vector<qint64> expected = recount();
        expected.pop_back();
        ASSERT_EQ(*got, expected);
        kept += costs.lastSummed() == 0;
    }
    // Most activations must be served by the kept sums.
    EXPECT_GT(kept, 400);
}

TEST_F(ProjectCostsTest, AnActivationWithNothingChangedRunsNoSumAndABookingOnlyMovesTheSum)
{
    ASSERT_TRUE(db().execute(QStringLiteral("INSERT INTO ProjektSet (Name) VALUES ('Kunde')")));
    const QString set = QString::number(db().lastRowId());
    for (const qint64 p : projects) {
        ASSERT_TRUE(
            db().execute(QStringLiteral("INSERT INTO ProjektSetProjekte (ProjektSet, ProjektID) VALUES "
                                        "(?, ?)"),
                         {set, p}));
        ASSERT_TRUE(db().execute(QStringLiteral("INSERT INTO Zeit (ProjektID, Lohn, Spesen, Deleted) "
                                                "VALUES (?, 100, 0, 0)"),
                                 {p}));
    }
    ProjectCosts costs(db());
    EXPECT_EQ(SetRows::load(set, &costs).gsumme, 600);
    EXPECT_EQ(costs.lastSummed(), 6);
    ASSERT_TRUE(db().execute(QStringLiteral("INSERT INTO Zeit (ProjektID, Lohn, Spesen, Deleted) "
                                            "VALUES (?, 50, 0, 0)"),
                             {projects[2]}));
    // The refresh reads the memberships and the versions, and sums nothing.
    const auto sums = [&] {
        int n = 0;
        auto* handle = db().handle();
        sqlite3_trace_v2(
            handle, SQLITE_TRACE_STMT,
            [](unsigned, void* context, void* stmt, void*) {
                if (QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)))
                        .contains(QLatin1String("total("), Qt::CaseInsensitive))
                    ++*static_cast<int*>(context);
                return 0;
            },
            &n);
        const SetContent content = SetRows::load(set, &costs);
        sqlite3_trace_v2(handle, 0, nullptr, nullptr);
        return std::pair(n, content.gsumme);
    };
    EXPECT_EQ(sums(), std::pair(0, qint64(650)));
    EXPECT_EQ(costs.lastSummed(), 0);
    EXPECT_EQ(sums(), std::pair(0, qint64(650)));
}

} // namespace
