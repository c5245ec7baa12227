// The project options without their dialog: the budget text both ways and the Projekt row.
#include "core/dbutil.h"
#include "core/typedamount.h"
#include "framework/database.h"
#include "projectwindow/projectoptions.h"
#include "tests/support/tempdir.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testdoubles.h"

#include <gtest/gtest.h>
#include <limits>

namespace {
const QLocale kGerman(QLocale::German, QLocale::Germany);
const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);
// The two ends of the range are not symmetric: kMin is one cent further from zero than kMax, so
// its amount has no positive counterpart in qint64.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();
} // namespace

TEST(BudgetText, ShownAmountsReadBackUnchanged)
{
    // Amounts under one unit need a leading zero, and -5 must keep its sign although its whole
    // part is 0. The two largest amounts have more digits than a double holds, so a detour through
    // floating point would change their cents.
    const struct {
        qint64 cents;
        const char* german;
    } cases[] = {{0, "0,00"},
                 {5, "0,05"},
                 {-5, "-0,05"},
                 {123456789, "1234567,89"},
                 {-100, "-1,00"},
                 {kMax, "92233720368547758,07"},
                 {kMin, "-92233720368547758,08"}};
    for (const auto& c : cases) {
        EXPECT_EQ(formatBudgetField(c.cents, kGerman), QString::fromLatin1(c.german));
        EXPECT_EQ(TypedAmount::readLeading(formatBudgetField(c.cents, kGerman), kGerman), c.cents);
        // The English text is not spelled out; it only has to read back, so writer and reader must
        // agree on the decimal sign of the locale.
        EXPECT_EQ(TypedAmount::readLeading(formatBudgetField(c.cents, kEnglish), kEnglish), c.cents);
    }
}

// Gives each test one project with budget 700 that is in the switcher. The other three columns are
// not set on insert and stay NULL, which the tests rely on.
class ProjectRow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(openTestDatabase(app));
        db().execute(
            QStringLiteral("INSERT INTO Projekt (Name, Budget, ImProjektWechsler) VALUES ('A', 700, 1)"));
        project = QString::number(db().lastRowId());
    }
    void TearDown() override { DBUtil::myDatabase.reset(); }
    Database& db() { return *DBUtil::myDatabase; }
    // Joins the five columns in the order of the SELECT. NULL is spelled out so that a flag never
    // written can be told from one written as 0.
    QString columns()
    {
        const auto rs =
            db().select(QStringLiteral("SELECT Budget, Abgeschlossen, BudgetWarnung, BudgetVerbraucht, "
                                       "ImProjektWechsler FROM Projekt WHERE ROWID = ?"),
                        {project.toLongLong()});
        QStringList cells;
        for (int c = 0; c < 5; ++c)
            cells << (rs->isNull(c) ? QStringLiteral("NULL") : rs->text(c));
        return cells.join(QLatin1Char(' '));
    }

    TestHome home;
    SeamGuard seams;
    std::unique_ptr<App> app;
    QString project;
};

TEST_F(ProjectRow, NullFlagsReadAsFalseAndWritingFinishedLeavesTheSwitcherForGood)
{
    const auto read = readProjectOptions(db(), project);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->budget, 700);
    EXPECT_FALSE(read->budgetWarnung);
    EXPECT_FALSE(read->abgeschlossen);

    // Only four values are passed, yet a fifth column changes: writing the project as finished
    // also turns ImProjektWechsler from 1 to 0.
    EXPECT_EQ(writeProjectOptions(db(), project, {900, true, true, true}), OptionsWrite::Written);
    EXPECT_EQ(columns(), QStringLiteral("900 1 1 1 0"));
    db().execute(QStringLiteral("UPDATE Projekt SET ImProjektWechsler = 1")); // opened again meanwhile
    EXPECT_EQ(writeProjectOptions(db(), project, {-1, false, false, false}), OptionsWrite::Written);
    EXPECT_EQ(columns(), QStringLiteral("-1 0 0 0 1")) << "clearing the flag leaves the switcher flag alone";
}

TEST_F(ProjectRow, MissingRowsAndFailuresWriteNothing)
{
    // The first id is well formed but has no row, the others are no row ids. Pasted into the
    // statement as it stands, "1 OR 1=1" would match every row, so the project's unchanged columns
    // are checked after the loop.
    for (const QString& id : {QStringLiteral("999"), QString(), QStringLiteral("1 OR 1=1")}) {
        EXPECT_FALSE(readProjectOptions(db(), id)) << id.toStdString();
        EXPECT_EQ(writeProjectOptions(db(), id, {1, true, true, true}), OptionsWrite::NoRow)
            << id.toStdString();
    }
    EXPECT_EQ(columns(), QStringLiteral("700 NULL NULL NULL 1"));

    // Now the row exists but its update is refused, which must be reported as Failed and not as
    // NoRow, with both the statement and the trigger's message in the log.
    db().execute(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE UPDATE ON Projekt BEGIN SELECT RAISE(ABORT, 'nein'); END"));
    EXPECT_EQ(writeProjectOptions(db(), project, {1, true, true, true}), OptionsWrite::Failed);
    EXPECT_TRUE(seams.log->contains(QStringLiteral("UPDATE Projekt SET")));
    EXPECT_TRUE(seams.log->contains(QStringLiteral("nein")));
    EXPECT_EQ(columns(), QStringLiteral("700 NULL NULL NULL 1"));
}
