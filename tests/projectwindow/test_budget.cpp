/*
 * Checks how costs are set against a project's budget, in two parts. The first is pure arithmetic:
 * costs and budget become a percent text and a whole number for a bar, including at the ends of
 * the integer ranges. The second works on a database with one project, whose BudgetVerbraucht flag
 * decides whether a warning is due. Claiming the warning sets the flag, so a second claim is
 * refused until the flag is cleared.
 */
#include "core/app.h"
#include "core/dbutil.h"
#include "core/pref.h"
#include "framework/database.h"
#include "projectwindow/budget.h"
#include "tests/support/tempdir.h"
#include "tests/support/testdoubles.h"
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

// The text rounds, but the bar cuts off: 9856 of 10000 is 98.56 percent, shown as "98,6%" with a
// bar of 98. Likewise -5 of 1000 is -0.5 percent, which gives "-1%" but a bar of 0.
TEST(BudgetShare, PercentTextAndBarFollowTheRatio)
{
    // Passed explicitly, so that the decimal comma does not depend on the machine's locale.
    const QLocale de(QLocale::German, QLocale::Germany);
    struct Case {
        qint64 costs, budget;
        const char* percent;
        qint32 bar;
    } const cases[] = {
        {500, 1000, "50%", 50},
        {980, 1000, "98%", 98},   // exactly 0.98: still whole percent
        {981, 1000, "98,1%", 98}, // above 0.98: one decimal
        {9856, 10000, "98,6%", 98},
        {1000, 1000, "100,0%", 100}, // used up: all green, not red
        {1020, 1000, "102,0%", 102},
        {-50, 1000, "-5%", -5}, // costs below zero: all grey
        {0, 1000, "0%", 0},
        {100000000000, 1, "10000000000000,0%", std::numeric_limits<qint32>::max()}, // no group separator
        // The ends of the 64-bit range: exact, and a share that rounds to nothing is "0%", never "-0%".
        {-1, std::numeric_limits<qint64>::max(), "0%", 0},
        {-5, 1000, "-1%", 0},
        {-4, 1000, "0%", 0},
        {std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max(), "100,0%", 100},
        {std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), "-100%", -100},
        {std::numeric_limits<qint64>::max(), 1, "922337203685477580700,0%",
         std::numeric_limits<qint32>::max()},
    };
    for (const Case& c : cases) {
        const BudgetShare share = budgetShare(c.costs, c.budget, de);
        EXPECT_EQ(share.percent, QString::fromUtf8(c.percent)) << c.costs << "/" << c.budget;
        EXPECT_EQ(share.bar, c.bar) << c.costs << "/" << c.budget;
    }
}

// In C++, converting NaN or a double outside the target's range to an integer is undefined, so
// these inputs need handling before the conversion.
TEST(BudgetShare, BarValueSaturatesAndNaNGivesZero)
{
    EXPECT_EQ(budgetBarValue(std::nan("")), 0);
    EXPECT_EQ(budgetBarValue(1e300), std::numeric_limits<qint32>::max());
    EXPECT_EQ(budgetBarValue(-1e300), std::numeric_limits<qint32>::min());
    EXPECT_EQ(budgetBarValue(std::numeric_limits<double>::infinity()), std::numeric_limits<qint32>::max());
    EXPECT_EQ(budgetBarValue(0.999), 99);
    // The largest costs against the smallest budget stay in range.
    EXPECT_EQ(budgetShare(std::numeric_limits<qint64>::max(), 1).bar, std::numeric_limits<qint32>::max());
}

class BudgetClaim : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.pref = std::make_unique<pref>();
        // Expected to set DBUtil::myDatabase, which the next line checks before db() dereferences
        // it.
        app.CheckDB();
        ASSERT_NE(DBUtil::myDatabase, nullptr);
        db().execute(QStringLiteral("INSERT INTO Projekt (Name, Budget) VALUES ('Umbau', 1000)"));
        project = QString::number(db().lastRowId());
    }
    void TearDown() override { DBUtil::myDatabase.reset(); }
    Database& db() { return *DBUtil::myDatabase; }
    // Also false when the query fails or finds no row, so only a true result proves that the flag
    // was read.
    bool flag()
    {
        auto rs = db().select(QStringLiteral("SELECT BudgetVerbraucht FROM Projekt WHERE ROWID = ?"),
                              {project.toLongLong()});
        return rs && !rs->eof() && rs->boolean(0);
    }

    TestHome home;
    SeamGuard seams;
    App app;
    QString project;
};

TEST_F(BudgetClaim, WarnsOnceAndStoresTheFlagUntilItIsReset)
{
    EXPECT_TRUE(claimBudgetWarning(db(), project));
    EXPECT_TRUE(flag());
    EXPECT_FALSE(claimBudgetWarning(db(), project)) << "the flag stays set";
    db().execute(QStringLiteral("UPDATE Projekt SET BudgetVerbraucht = 0"));
    EXPECT_TRUE(claimBudgetWarning(db(), project)) << "a reset flag warns again";
}

TEST_F(BudgetClaim, NoRowOrNoRowIdGivesNoWarning)
{
    for (const QString& id : {QStringLiteral("999"), QStringLiteral(""), QStringLiteral("1 OR 1=1")})
        EXPECT_FALSE(claimBudgetWarning(db(), id)) << id.toStdString();
    // The project's own row must be untouched too: the last id would match it if used as a
    // condition.
    EXPECT_FALSE(flag());
}

TEST_F(BudgetClaim, AFailedReadGivesNoWarningAndIsLogged)
{
    // With the table renamed the read fails. The log must then name the column, and flag() would
    // be no use here, as it reads the same table.
    db().execute(QStringLiteral("ALTER TABLE Projekt RENAME TO ProjektAlt"));
    EXPECT_FALSE(claimBudgetWarning(db(), project));
    EXPECT_TRUE(seams.log->contains(QStringLiteral("BudgetVerbraucht")));
}
