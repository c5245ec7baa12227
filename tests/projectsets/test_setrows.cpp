// The rows, cells and sums of a project set and the rows of the project lists, read from real database
// files: budgets of every sign, credits, memberships whose project is gone, folders moved, gone or broken.
#include "core/app.h"
#include "core/dbutil.h"
#include "core/folderreference.h"
#include "core/localizationmodule.h"
#include "core/pref.h"
#include "framework/database.h"
#include "projectsets/folderrows.h"
#include "projectsets/setrows.h"
#include "tests/support/statementcounter.h"
#include "tests/support/tempdir.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testdoubles.h"

#include <QDir>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Each test works on a database of its own. The helpers write rows through DBUtil::myDatabase, and
// the load calls under test are given no database, so what the helpers insert there is what those
// calls are expected to find.
class SetRowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An ASSERT inside openTestDatabase leaves only that function. The wrapper ends SetUp as
        // well, before app is dereferenced below.
        ASSERT_NO_FATAL_FAILURE(openTestDatabase(app));
        app->pref = std::make_unique<pref>();
        // The expected money texts end in this suffix, as in "25,00 €".
        app->pref->geldnachher = QStringLiteral(" €");
    }
    // The database is held in a static, so it would outlive the test if it were not reset here.
    // The fixture's members are destroyed only after this, so the database is gone before home is.
    void TearDown() override
    {
        app.reset();
        DBUtil::myDatabase.reset();
    }
    Database& db() { return *DBUtil::myDatabase; }
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // After a failed statement the test goes on, and the returned id does not belong to a new row.
    qint64 insert(const QString& sql, const QVariantList& values)
    {
        EXPECT_TRUE(db().execute(sql, values)) << qPrintable(db().errorMessage());
        return db().lastRowId();
    }
    // A project with the budget, costs booked as pay and expenses, and a deleted row that must not count.
    qint64 project(const QString& name, qint64 budget, qint64 lohn, qint64 spesen = 0, bool finished = false,
                   const QString& path = {})
    {
        // The id is kept at once, since the two inserts into Zeit change what lastRowId returns.
        const qint64 id =
            insert("INSERT INTO Projekt (Name, Budget, Abgeschlossen, Path) VALUES (?, ?, ?, ?)",
                   {name, budget, int(finished), path});
        insert("INSERT INTO Zeit (ProjektID, Lohn, Spesen, Deleted) VALUES (?, ?, ?, 0)", {id, lohn, spesen});
        // If this deleted row were counted, the project's costs would be 999,99 € too high, which
        // no expected sum allows for.
        insert("INSERT INTO Zeit (ProjektID, Lohn, Spesen, Deleted) VALUES (?, 99999, 0, 1)", {id});
        return id;
    }
    // Inserts the set first, as the memberships need its id. An empty list gives a set without
    // memberships. A project may be put into several sets.
    qint64 set(const QList<qint64>& projects)
    {
        const qint64 id = insert("INSERT INTO ProjektSet (Name, Path) VALUES ('Kunde', '')", {});
        for (const qint64 p : projects)
            insert("INSERT INTO ProjektSetProjekte (ProjektSet, ProjektID) VALUES (?, ?)", {id, p});
        return id;
    }

    // Members are destroyed in reverse order of declaration, so home goes last, after app and
    // seams.
    TestHome home;
    SeamGuard seams;
    std::unique_ptr<App> app;
};

// Amounts are in cents: 2500 is expected as "25,00 €". The costs of a project are lohn plus
// spesen, so 1000 and 500 give "15,00 €".
struct Project {
    qint64 budget, lohn, spesen;
};
// The name serves both as the name of every project in the case and as the label of a failed
// check.
struct SetCase {
    const char* name;
    QList<Project> projects;
    QStringList cells; // per row: costs|budget|percent
    // The expected texts for the set as a whole. Budget and percent are empty when the budgets add
    // up to 0, as with 10000 and -10000.
    QString geld, budget, prozent, count;
};

// The percent of a set comes from its two sums, not from the percents of its rows. With budgets
// -1000 and 2000 and costs 300 and 100, the sums are 1000 and 400, hence "40%", although the only
// percent shown in a row is "5%".
TEST_F(SetRowsTest, CellsAndSumsOfSets)
{
    const QList<SetCase> cases = {
        {"empty set", {}, {}, "0,00 €", "", "", "0 Projekte"},
        {"one project",
         {{10000, 2500, 0}},
         {"25,00 €|100,00 €|25%"},
         "25,00 €",
         "100,00 €",
         "25%",
         "1 Projekt"},
        {"budget 0 counts in the costs only",
         {{0, 500, 0}, {1000, 500, 0}},
         {"5,00 €||", "5,00 €|10,00 €|50%"},
         "10,00 €",
         "10,00 €",
         "50%",
         "2 Projekte"},
        {"a negative budget shows nothing but counts",
         {{-1000, 300, 0}, {2000, 100, 0}},
         {"3,00 €||", "1,00 €|20,00 €|5%"},
         "4,00 €",
         "10,00 €",
         "40%",
         "2 Projekte"},
        {"budgets summing to 0",
         {{10000, 1, 0}, {-10000, 2, 0}},
         {"0,01 €|100,00 €|0%", "0,02 €||"},
         "0,03 €",
         "",
         "",
         "2 Projekte"},
        {"150 % with expenses",
         {{1000, 1000, 500}},
         {"15,00 €|10,00 €|150%"},
         "15,00 €",
         "10,00 €",
         "150%",
         "1 Projekt"},
        {"credits below zero",
         {{1000, 0, -250}},
         {"-2,50 €|10,00 €|-25%"},
         "-2,50 €",
         "10,00 €",
         "-25%",
         "1 Projekt"},
        // Amounts at the ends of the 64-bit range, as the SQL console can write them: each shows exactly,
        // and the sums stop at the ends instead of wrapping round to the other sign.
        {"the most negative pay",
         {{1000, std::numeric_limits<qint64>::min(), 0}},
         {"-92233720368547758,08 €|10,00 €|-922337203685477581%"},
         "-92233720368547758,08 €",
         "10,00 €",
         "-922337203685477581%",
         "1 Projekt"},
        {"the largest budgets twice",
         {{std::numeric_limits<qint64>::max(), 100, 0}, {std::numeric_limits<qint64>::max(), 0, 0}},
         {"1,00 €|92233720368547758,07 €|0%", "0,00 €|92233720368547758,07 €|0%"},
         "1,00 €",
         "92233720368547758,07 €",
         "0%",
         "2 Projekte"},
    };
    for (const SetCase& c : cases) {
        QList<qint64> ids;
        for (const Project& p : c.projects)
            ids << project(c.name, p.budget, p.lohn, p.spesen);
        // The sets of earlier cases stay in the database, so each load must also keep to its own
        // set.
        const SetContent content = SetRows::load(QString::number(set(ids)));
        QStringList cells;
        for (const SetRow& row : content.rows) {
            EXPECT_EQ(row.name, c.name);
            cells << SetRows::costsCell(row) + "|" + SetRows::budgetCell(row) + "|" +
                         SetRows::percentCell(row);
        }
        // Comparing whole lists also catches a missing or extra row and a changed order.
        EXPECT_EQ(cells, c.cells) << c.name;
        EXPECT_EQ(SetRows::summeGeld(content), c.geld) << c.name;
        EXPECT_EQ(SetRows::summeBudget(content), c.budget) << c.name;
        EXPECT_EQ(SetRows::summeProzent(content), c.prozent) << c.name;
        EXPECT_EQ(SetRows::fileCount(content), c.count) << c.name;
    }
}

// Only the row in Projekt is deleted, and its bookings are not touched by the statement. The sums
// must leave the lost project out: costs of 100 rather than 200, a budget of 0 rather than 500.
TEST_F(SetRowsTest, AMembershipWhoseProjectIsGoneIsNotListed)
{
    const qint64 kept = project("Bleibt", 0, 100);
    const qint64 gone = project("Weg", 500, 100);
    const qint64 id = set({kept, gone});
    ASSERT_TRUE(db().execute("DELETE FROM Projekt WHERE ROWID = ?", {gone}));
    const SetContent content = SetRows::load(QString::number(id));
    ASSERT_EQ(content.rows.size(), 1u);
    EXPECT_EQ(content.rows[0].name, "Bleibt");
    EXPECT_EQ(content.rows[0].projectId, QString::number(kept));
    EXPECT_EQ(content.gsumme, 100);
    EXPECT_EQ(content.gbudget, 0);
    // The other set's memberships stay out.
    set({kept});
    // The kept project now belongs to two sets. A load that matched by project alone would list it
    // twice.
    EXPECT_EQ(SetRows::load(QString::number(id)).rows.size(), 1u);
}

TEST_F(SetRowsTest, NoValidSetIdRunsNoSql)
{
    set({project("A", 0, 1)});
    // Created after the inserts, so that only statements run by load are counted.
    StatementCounter counter(db());
    // One id begins with a valid number but goes on with a condition, and the last is too large
    // for 64 bits. Both must be refused as a whole, not cut down to a usable number.
    for (const char* id : {"", "1 OR 1=1", "abc", "99999999999999999999"}) {
        const SetContent content = SetRows::load(QString::fromLatin1(id));
        EXPECT_TRUE(content.rows.empty()) << id;
        EXPECT_EQ(content.gsumme, 0);
    }
    EXPECT_EQ(counter.count, 0);
}

// 5 of 1000 is 0.5 percent and gives "1%", while 4 of 1000 gives "0%". 125 of 1000 is 12.5 and
// gives "13%", and its negative gives "-13%". A negative share that rounds to nothing has no minus
// sign.
TEST_F(SetRowsTest, PercentRoundsHalfAwayFromZero)
{
    // These values times 100 do not fit into 64 bits, so a plain qint64 product would overflow.
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    const struct {
        qint64 part, whole;
        const char* text;
    } cases[] = {
        {0, 1000, "0%"},
        {4, 1000, "0%"},
        {5, 1000, "1%"},
        {125, 1000, "13%"},
        {1000, 1000, "100%"},
        {15, 10, "150%"},
        {-125, 1000, "-13%"},
        {-4, 1000, "0%"},
        {2, 3, "67%"},
        {-2, -3, "67%"},
        {2, -3, "-67%"},
        // The ends of the 64-bit range, exactly.
        {max, 1, "922337203685477580700%"},
        {min, 1, "-922337203685477580800%"},
        {max, max, "100%"},
        {min, max, "-100%"},
        {1, max, "0%"},
        {-1, max, "0%"},
        {max / 2 + 1, max, "50%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SetRows::percentText(c.part, c.whole), c.text) << c.part << " / " << c.whole;
}

TEST_F(SetRowsTest, FolderRowsOfProjectsAndSets)
{
    const QString here = home.path() + "/Projekte/Hier";
    const QString moved = home.path() + "/Projekte/Verschoben";
    const QString gone = home.path() + "/Projekte/Weg";
    for (const QString& path : {here, moved, gone})
        ASSERT_TRUE(QDir().mkpath(path));
    // The references are made while all three folders exist. Only then is one renamed and one
    // removed, so that the stored references are well formed but lead nowhere.
    const QString hereRef = FolderReference::make(here);
    const QString movedRef = FolderReference::make(moved);
    const QString goneRef = FolderReference::make(gone);
    ASSERT_TRUE(QDir().rename(moved, moved + " neu"));
    ASSERT_TRUE(QDir(gone).removeRecursively());

    // The order of these inserts matters: the expected lines contain the row ids 1 to 6.
    project("Hier", 0, 0, 0, false, hereRef);
    project("Fertig", 0, 0, 0, true, hereRef);
    project("Verschoben", 0, 0, 0, false, movedRef);
    project("Weg", 0, 0, 0, false, goneRef);
    // Text that is no reference at all must cost the row only its path, not its place in the list.
    project("Kaputt", 0, 0, 0, false, "kein Base64 !!!");
    project("Leer", 0, 0, 0, false, "");
    insert("INSERT INTO ProjektSet (Name, Path) VALUES ('Satz', ?)", {hereRef});
    insert("INSERT INTO ProjektSet (Name, Path) VALUES ('Satz ohne Ordner', ?)", {goneRef});

    QStringList projects;
    for (const FolderRow& row : FolderRows::load(FolderRows::Table::Projekt))
        projects << row.id + "|" + row.name + "|" + row.path + "|" + (row.finished ? "fertig" : "");
    // The expected path is made canonical too, since the test's home may lie behind a symbolic
    // link.
    const QString canonical = QDir(here).canonicalPath();
    // A moved folder no longer resolves: the path is what identifies it (opening its file stores the new
    // one).
    EXPECT_EQ(projects, QStringList({"1|Hier|" + canonical + "|", "2|Fertig|" + canonical + "|fertig",
                                     "3|Verschoben||", "4|Weg||", "5|Kaputt||", "6|Leer||"}));

    QStringList sets;
    // The finished field is expected to be false for every set, so the last part stays empty.
    for (const FolderRow& row : FolderRows::load(FolderRows::Table::ProjektSet))
        sets << row.id + "|" + row.name + "|" + row.path + "|" + (row.finished ? "fertig" : "");
    EXPECT_EQ(sets, QStringList({"1|Satz|" + canonical + "|", "2|Satz ohne Ordner||"}));
}

// A missing table makes the query fail. The caller sees just an empty list, so the log is the only
// place here where the failure can be told from a table without rows.
TEST_F(SetRowsTest, AFailingQueryGivesNoRows)
{
    ASSERT_TRUE(db().execute("DROP TABLE ProjektSet"));
    EXPECT_TRUE(FolderRows::load(FolderRows::Table::ProjektSet).empty());
    EXPECT_TRUE(seams.log->contains("ProjektSet"));
}

} // namespace

// Needs no database: the count comes from the number of rows alone, so default-constructed rows
// will do.
TEST(SetRowsCount, OneProjectIsSingularInBothLanguages)
{
    const struct {
        const char* language;
        int rows;
        const char* text;
    } cases[] = {{"de", 0, "0 Projekte"}, {"de", 1, "1 Projekt"}, {"de", 2, "2 Projekte"},
                 {"en", 0, "0 projects"}, {"en", 1, "1 project"},  {"en", 2, "2 projects"}};
    for (const auto& c : cases) {
        LocalizationModule::SetLanguage(c.language);
        SetContent content;
        content.rows.resize(c.rows);
        EXPECT_EQ(SetRows::fileCount(content), c.text) << c.language << " " << c.rows;
    }
    // The language is set through a static call and would otherwise carry over into later tests of
    // the same process.
    LocalizationModule::SetLanguage(QString());
}
