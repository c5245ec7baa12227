/*
 * Checks DBUtil: SQL quoting and id checks, pay calculation, profile and project lookups, sums,
 * money formatting and the two profile dialogs. Tests put rows in through the fixture's helpers,
 * then call static DBUtil functions and compare what comes back. Some of those functions take no
 * id and read DBUtil::CurrentProjectID, so a test sets it before calling them. Others depend on an
 * App object being alive, and those tests create one locally. Failures are judged by the return
 * value or exception together with the lines collected in seams.log, and StatementCounter shows
 * whether SQL ran at all.
 */
#include "core/app.h"
#include "core/dbutil.h"
#include "core/localizationmodule.h"
#include "core/pref.h"
#include "core/schema.h"
#include "framework/exceptions.h"
#include "framework/windowregistry.h"
#include "profiles/profileditorwindow.h"
#include "profiles/programme.h"
#include "tests/support/schemadatabase.h"
#include "tests/support/statementcounter.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testdoubles.h"
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <limits>
#include <sqlite3.h>

namespace {
class DBUtilTest : public SchemaDatabaseTest {
protected:
    // The profile id is a QVariant because the tests need integers, empty text and NULL in that
    // column. The row id is read straight after the insert, before another insert can change it,
    // and returned as text, the form CurrentProjectID takes.
    QString addProject(const QString& name, const QVariant& profileId, const QVariant& budget = QVariant())
    {
        db().execute("INSERT INTO Projekt (Name, ProfilID, Budget, ImProjektWechsler) VALUES (?, ?, ?, 1)",
                     {name, profileId, budget});
        return QString::number(db().lastRowId());
    }
    // The parameters run bundle, creator, name, but the columns run bundle, name, creator, so the
    // bound list is deliberately in a different order from the signature.
    void addProgram(const QVariant& profileId, const QString& bundle, const QString& creator,
                    const QString& name, qint64 rate, int ignore = 0)
    {
        exec("INSERT INTO Programm (Ignore, AppBundleID, AppName, AppCreator, Stundenlohn, ProfilID) "
             "VALUES (?, ?, ?, ?, ?, ?)",
             {ignore, bundle, name, creator, rate, profileId});
    }
    // Pay and expenses are separate columns, both in cents. The flag is a QVariant so that a test
    // can store NULL as well as 0 and 1.
    void addZeit(const QVariant& project, qint64 lohn, qint64 spesen, qint64 dauer, const QVariant& deleted)
    {
        exec("INSERT INTO Zeit (ProjektID, Lohn, Spesen, Dauer, Deleted) VALUES (?, ?, ?, ?, ?)",
             {project, lohn, spesen, dauer, deleted});
    }
};

TEST_F(DBUtilTest, ADamagedPageIsToldInTheUsersLanguageWithTheDatabasesOwnWords)
{
    addZeit(1, 100, 0, 60, 0);
    // The path is copied out first, because the next line gives up the connection it is read from.
    const QString path = db().path();
    DBUtil::myDatabase.reset();
    // The root page of Zeit, the last table made: its page header becomes nonsense.
    ASSERT_NO_FATAL_FAILURE(damageRootPage(path, "Zeit"));
    // A new connection has no pages cached from before the damage. Connecting still works since
    // only the root page of Zeit is broken, so the error first shows when that table is read.
    Database damaged;
    ASSERT_TRUE(damaged.connect(path)) << "the schema page is whole";
    EXPECT_EQ(damaged.select("SELECT * FROM Zeit"), nullptr);
    const QString words = damaged.errorMessage();
    EXPECT_EQ(words, "database disk image is malformed");

    const struct {
        const char* language;
        QString text;
    } cases[] = {{"de", "Datenbankfehler: " + words}, {"en", "Database error: " + words}};
    // Each pass sets the language before InitLocalization runs, and its App lives for that pass
    // only, so the two languages are checked independently.
    for (const auto& c : cases) {
        LocalizationModule::SetLanguage(c.language);
        App app;
        LocalizationModule::InitLocalization();
        EXPECT_EQ(DBUtil::ErrorText(words), c.text) << c.language;
    }
}

// Escaped puts single quotes around the text and doubles each single quote inside it. Two quotes
// therefore become six: four from doubling and two around them. Double quotes, semicolons and
// dashes pass through as they are.
TEST_F(DBUtilTest, EscapedQuotesAndSurvivesTheRoundTrip)
{
    const struct {
        QString text;
        QString literal;
    } cases[] = {
        {"", "''"},
        {"abc", "'abc'"},
        {"O'Brien", "'O''Brien'"},
        {"''", "''''''"},
        {"say \"hi\"", "'say \"hi\"'"},
        {"x'); DROP TABLE Profil; --", "'x''); DROP TABLE Profil; --'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DBUtil::Escaped(c.text), c.literal) << qPrintable(c.text);

    // Whatever the text, it comes back unchanged and the statement stays one statement.
    const QStringList texts = {"O'Brien", "x'); DROP TABLE Profil; --", "\\'", "Grüße ✓ 😀", "%1 %2", "a\nb"};
    // SQLite gives a backslash no special meaning in a literal, so the quote after it must still
    // be doubled. The %1 %2 text would come back altered if it were treated as a placeholder
    // pattern.
    for (const QString& text : texts) {
        const auto rs = DBUtil::MySQLSelect(db(), "SELECT " + DBUtil::Escaped(text));
        ASSERT_TRUE(rs && !rs->eof()) << qPrintable(text);
        EXPECT_EQ(rs->text(0), text);
    }
    // The count succeeds only if Profil still exists, which shows that the DROP TABLE text stayed
    // data.
    EXPECT_TRUE(db().execute("SELECT COUNT(*) FROM Profil"));
}

// The form and the range both matter: 9223372036854775807 is the largest signed 64-bit value and
// passes, while one more is refused although it is all digits. Leading zeros and a single minus
// are accepted; a plus sign, blanks, hex and exponents are not.
TEST_F(DBUtilTest, IsRowIDAcceptsOnlyDecimal64BitIntegers)
{
    const struct {
        const char* id;
        bool valid;
    } cases[] = {
        {"1", true},
        {"0", true},
        {"-1", true},
        {"007", true},
        {"9223372036854775807", true},
        {"-9223372036854775808", true},
        {"9223372036854775808", false},
        {"-9223372036854775809", false},
        {"1234567890123456789012345", false},
        {"", false},
        {"-", false},
        {"+1", false},
        {" 1", false},
        {"1 ", false},
        {"1a", false},
        {"0x10", false},
        {"1.0", false},
        {"1e3", false},
        {"--1", false},
        {"1 OR 1=1", false},
        {"١", false}, // a digit, but not an ASCII one
    };
    for (const auto& c : cases)
        EXPECT_EQ(DBUtil::IsRowID(QString::fromUtf8(c.id)), c.valid) << c.id;
}

// Pay is ticks times the hourly rate in cents divided by 216000, the ticks in an hour at 60 per
// second. For 1800 ticks at 5000 that is 9000000 / 216000 = 41.67, cut to 41.
TEST_F(DBUtilTest, PayFollowsTheTickFormulaAndTruncates)
{
    const struct {
        qint64 ticks;
        qint64 rate;
        qint64 pay;
    } cases[] = {
        {3600, 6000, 100},       // one minute at 60.00 per hour
        {60 * 3600, 6000, 6000}, // one hour
        {1800, 5000, 41},        // 41.67 truncated
        {59, 3000, 0},           {0, 6000, 0}, {36000, 0, 0}, {36000, 12345, 2057}, // 2057.5 truncated
    };
    addProgram(1, "org.example.app", "", "app", 0);
    for (const auto& c : cases) {
        EXPECT_EQ(DBUtil::PayForTicks(c.ticks, c.rate), c.pay) << c.ticks << " x " << c.rate;
        // No WHERE is needed as the table holds a single program here. Storing the rate and
        // pricing through GetZeitKosten must give the same pay as the bare formula.
        exec("UPDATE Programm SET Stundenlohn = ?", {c.rate});
        // Starting at -1 lets the check tell a stored rate of 0 from a rate that was not written.
        qint64 rate = -1;
        EXPECT_EQ(DBUtil::GetZeitKosten(c.ticks, "app", "", "org.example.app", false, false, "1", rate),
                  c.pay);
        EXPECT_EQ(rate, c.rate);
    }
    // Absurd stored rates must not overflow into undefined behaviour.
    EXPECT_EQ(DBUtil::PayForTicks(std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max()),
              std::numeric_limits<qint64>::max());
}

// An empty key is skipped, not searched for. The CRTR and Name rows themselves have an empty
// bundle id, so looking up "" would match them, yet an empty bundle with "Name" must reach 3000
// and three empty keys must match nothing.
TEST_F(DBUtilTest, GetZeitKostenTriesBundleThenCreatorThenName)
{
    addProgram(1, "org.bundle", "", "", 1000);
    addProgram(1, "", "CRTR", "", 2000);
    addProgram(1, "", "", "Name", 3000);
    addProgram(1, "org.bundle", "", "", 9999); // the later duplicate never prices
    addProgram(2, "org.other", "OTHR", "Other", 7000);

    const struct {
        const char* name;
        const char* creator;
        const char* bundle;
        const char* profile;
        qint64 rate; // -1: no row matched, the rate stays as given
    } cases[] = {
        {"Name", "CRTR", "org.bundle", "1", 1000},
        {"Name", "CRTR", "org.unknown", "1", 2000}, // a bundle id without a row does not stop the search
        {"Name", "", "", "1", 3000},
        {"Name", "XXXX", "org.unknown", "1", 3000},
        {"", "", "", "1", -1},
        {"Other", "OTHR", "org.other", "1", -1}, // another profile's rows never price
        {"Other", "", "", "2", 7000},
        {"Name", "CRTR", "org.bundle", "3", -1},
    };
    for (const auto& c : cases) {
        // The rate is passed in and out: it keeps -1 when no row matches. With 216000 ticks,
        // exactly one hour, the pay equals the rate, so one expected number covers both.
        qint64 rate = -1;
        const qint64 pay =
            DBUtil::GetZeitKosten(216000, c.name, c.creator, c.bundle, false, false, c.profile, rate);
        EXPECT_EQ(rate, c.rate) << c.name << "/" << c.creator << "/" << c.bundle << " in " << c.profile;
        EXPECT_EQ(pay, c.rate < 0 ? 0 : c.rate);
    }
}

TEST_F(DBUtilTest, GetZeitKostenRunsNothingForPausesIgnoredSlicesAndBadProfileIds)
{
    // This row matches the name and bundle used below, so a lookup that did run would change the
    // rate to 1000 and give a non-zero pay.
    addProgram(1, "org.bundle", "", "Name", 1000);
    const struct {
        bool pause;
        bool ignore;
        const char* profile;
    } cases[] = {{true, false, "1"}, {false, true, "1"},         {true, true, "1"},
                 {false, false, ""}, {false, false, "1 OR 1=1"}, {false, false, "1; DELETE FROM Programm"}};
    for (const auto& c : cases) {
        // Created after the row is inserted and anew for each case, so it counts only the
        // statements of the one call under test.
        StatementCounter counter(db());
        qint64 rate = 42;
        EXPECT_EQ(DBUtil::GetZeitKosten(216000, "Name", "", "org.bundle", c.pause, c.ignore, c.profile, rate),
                  0);
        EXPECT_EQ(rate, 42);
        EXPECT_EQ(counter.count, 0) << c.profile;
    }
}

// Failing queries are reported in two ways. GetZeitKosten, ExistsProfil and FindUniqueProfilName
// throw, while GetProfileName and FindProfileID return an empty string, the same answer as for a
// missing row.
TEST_F(DBUtilTest, FailedLookupsRaiseAndLogTheStatementThenTheError)
{
    exec("DROP TABLE Programm");
    qint64 rate = 0;
    EXPECT_THROW(DBUtil::GetZeitKosten(60, "Name", "", "", false, false, "1", rate), NilObjectException);
    // Two lines mean one statement was tried: its text, then the database's message. The exception
    // ends the search there.
    ASSERT_EQ(seams.log->lines.size(), 2);
    EXPECT_TRUE(seams.log->lines[0].startsWith("SELECT Stundenlohn FROM Programm"));
    EXPECT_TRUE(seams.log->lines[1].contains("no such table: Programm"));

    exec("DROP TABLE Profil");
    EXPECT_THROW(DBUtil::ExistsProfil("1"), NilObjectException);
    EXPECT_THROW(DBUtil::FindUniqueProfilName("Basisprofil"), NilObjectException);
    EXPECT_EQ(DBUtil::GetProfileName("1"), "");
    EXPECT_EQ(DBUtil::FindProfileID("Basisprofil"), "");

    // The failures above have logged lines too, so the log is emptied before its whole content is
    // compared.
    seams.log->lines.clear();
    DBUtil::MySQLExecute(db(), "UPDATE Nirgends SET x = 1");
    EXPECT_EQ(seams.log->lines, QStringList({"UPDATE Nirgends SET x = 1", "no such table: Nirgends"}));
}

// The name is returned as given if no live profile has it; otherwise a blank and a number are
// added, counting from 1 until the result is free.
TEST_F(DBUtilTest, FindUniqueProfilNameCountsUpPastLiveNamesOnly)
{
    EXPECT_EQ(DBUtil::FindUniqueProfilName("Basisprofil"), "Basisprofil");
    addProfile("Basisprofil", 1);
    EXPECT_EQ(DBUtil::FindUniqueProfilName("Basisprofil"), "Basisprofil"); // deleted names are free
    addProfile("Basisprofil");
    EXPECT_EQ(DBUtil::FindUniqueProfilName("Basisprofil"), "Basisprofil 1");
    addProfile("Basisprofil 1");
    EXPECT_EQ(DBUtil::FindUniqueProfilName("Basisprofil"), "Basisprofil 2");
    // The comparison is case-sensitive, so a live "Basisprofil" does not block "basisprofil".
    EXPECT_EQ(DBUtil::FindUniqueProfilName("basisprofil"), "basisprofil");
    addProfile("O'Neil");
    EXPECT_EQ(DBUtil::FindUniqueProfilName("O'Neil"), "O'Neil 1");
}

// These lookups ignore the Deleted flag, unlike the search for a free name: a deleted profile
// still has a name, still exists and can be found by name.
TEST_F(DBUtilTest, ProfileLookups)
{
    const QString deleted = addProfile("Alt", 1);
    const QString agentur = addProfile("Agentur");
    addProfile("Agentur");
    const QString quoted = addProfile("Kunde's");

    EXPECT_EQ(DBUtil::GetProfileName(deleted), "Alt");
    EXPECT_EQ(DBUtil::GetProfileName("99"), "");
    EXPECT_TRUE(DBUtil::ExistsProfil(deleted));
    EXPECT_FALSE(DBUtil::ExistsProfil("99"));
    EXPECT_FALSE(DBUtil::ExistsProfil(""));
    EXPECT_EQ(DBUtil::FindProfileID("Agentur"), agentur); // the first of two
    EXPECT_EQ(DBUtil::FindProfileID("Alt"), deleted);
    EXPECT_EQ(DBUtil::FindProfileID("Kunde's"), quoted);
    EXPECT_EQ(DBUtil::FindProfileID("Fehlt"), "");

    exec("INSERT INTO ProjektSet (Name) VALUES ('Kunde Nord')");
    EXPECT_EQ(DBUtil::GetProjektSetName("1"), "Kunde Nord");
    EXPECT_EQ(DBUtil::GetProjektSetName("2"), "");
}

// The profile id comes from the project row itself, whereas the name needs a matching Profil row.
// That is why a project pointing at 77 reports the id "77" but an empty name.
TEST_F(DBUtilTest, CurrentProjectReads)
{
    EXPECT_EQ(DBUtil::CurrentProfilID(), "");
    EXPECT_EQ(DBUtil::CurrentProfilName(), "");
    EXPECT_EQ(DBUtil::CurrentProjektName(), "");
    EXPECT_EQ(DBUtil::CurrentProjektBudget(), 0);

    const QString profile = addProfile("Agentur", 1); // deleted profiles still name the project's profile
    const struct {
        QVariant profileId;
        QVariant budget;
        QString expectedId;
        QString expectedName;
        qint64 expectedBudget;
    } cases[] = {
        {profile.toLongLong(), 150000, profile, "Agentur", 150000},
        {QString(""), QVariant(), "", "", 0}, // profile deleted in the editor: empty text
        {QVariant(), 0, "", "", 0},
        {77, 5, "77", "", 5}, // a profile row that is gone
    };
    int n = 0;
    for (const auto& c : cases) {
        // The counter gives each project its own name, so a read that kept returning an earlier
        // project would fail the name check.
        DBUtil::CurrentProjectID = addProject(QString("Projekt %1").arg(++n), c.profileId, c.budget);
        EXPECT_EQ(DBUtil::CurrentProfilID(), c.expectedId) << n;
        EXPECT_EQ(DBUtil::CurrentProfilName(), c.expectedName) << n;
        EXPECT_EQ(DBUtil::CurrentProjektName(), QString("Projekt %1").arg(n));
        EXPECT_EQ(DBUtil::CurrentProjektBudget(), c.expectedBudget) << n;
    }
    // An id that is well formed but has no Projekt row gives empty results, just as having no
    // project does.
    DBUtil::CurrentProjectID = "99";
    EXPECT_EQ(DBUtil::CurrentProjektName(), "");
    EXPECT_EQ(DBUtil::CurrentProfilID(), "");
}

// The project sum adds pay and expenses, while the duration counts only rows that carry pay.
TEST_F(DBUtilTest, SumsLeaveOutDeletedAndUnpaidRows)
{
    const QString project = addProject("A", 1);
    const QString other = addProject("B", 1);
    addZeit(project, 100, 0, 3600, 0);
    addZeit(project, 3'000'000'000LL, 0, 7200, 0); // beyond 32 bits
    addZeit(project, 0, 250, 0, 0);                // an expense
    addZeit(project, 0, 0, 500, 0);                // a pause: no pay, no paid time
    addZeit(project, 1000, 10, 60, 1);             // deleted
    addZeit(project, 2000, 20, 60, QVariant());    // Deleted NULL counts as not deleted, as the list shows it
    addZeit(other, 5, 5, 5, 0);

    DBUtil::CurrentProjectID = project;
    // 100 + 3000000000 + 250 + 2020 = 3000002370; the 2020 is the pay and expenses of the row
    // whose flag is NULL.
    EXPECT_EQ(DBUtil::CurrentProjektSumme(), 3'000'002'370LL);
    EXPECT_EQ(DBUtil::GetProjektSumme(project), 3'000'002'370LL);
    EXPECT_EQ(DBUtil::CurrentProjektSpesenSumme(), 270);
    // 3600 + 7200 + 60. The 500 of the pause is left out because its pay is 0.
    EXPECT_EQ(DBUtil::CurrentProjektDauer(), 10860);
    EXPECT_EQ(DBUtil::GetProjektSumme(other), 10);

    // A project without time rows must give 0, although SUM over no rows is NULL in SQL.
    DBUtil::CurrentProjectID = addProject("leer", 1);
    EXPECT_EQ(DBUtil::CurrentProjektSumme(), 0);
    EXPECT_EQ(DBUtil::CurrentProjektDauer(), 0);

    // A failing query gives 0 and leaves its trace in the log.
    exec("DROP TABLE Zeit");
    seams.log->lines.clear();
    EXPECT_EQ(DBUtil::GetProjektSumme(project), 0);
    EXPECT_EQ(seams.log->lines.size(), 2);
}

// The rows added first give id 1 something to find, so an id read loosely as 1, or run as a
// condition that is always true, would show up as a non-empty result.
TEST_F(DBUtilTest, HostileIdsRunNoStatement)
{
    addProfile("Agentur");
    addProject("A", 1, 100);
    addZeit(1, 100, 100, 3600, 0);
    exec("INSERT INTO ProjektSet (Name) VALUES ('S')");

    const QStringList hostile = {"1 OR 1=1", "1; DROP TABLE Zeit", "", " 1", "1)", "0x1", "+1"};
    for (const QString& id : hostile) {
        StatementCounter counter(db());
        // The same text is also made the current project, so the functions without an id parameter
        // are put to the same test.
        DBUtil::CurrentProjectID = id;
        EXPECT_EQ(DBUtil::GetProfileName(id), "");
        EXPECT_FALSE(DBUtil::ExistsProfil(id));
        EXPECT_EQ(DBUtil::GetProjektSetName(id), "");
        EXPECT_EQ(DBUtil::GetProjektSumme(id), 0);
        EXPECT_EQ(DBUtil::CurrentProfilID(), "");
        EXPECT_EQ(DBUtil::CurrentProfilName(), "");
        EXPECT_EQ(DBUtil::CurrentProjektName(), "");
        EXPECT_EQ(DBUtil::CurrentProjektBudget(), 0);
        EXPECT_EQ(DBUtil::CurrentProjektSumme(), 0);
        EXPECT_EQ(DBUtil::CurrentProjektSpesenSumme(), 0);
        EXPECT_EQ(DBUtil::CurrentProjektDauer(), 0);
        EXPECT_EQ(counter.count, 0) << qPrintable(id);
    }
}

// The amounts are whole cents and must stay exact. -5 needs care because dividing by 100 gives 0
// and drops the sign, and the smallest 64-bit value has no positive counterpart in qint64.
TEST_F(DBUtilTest, FormatGeldBetragUsesTheLocaleWithoutGrouping)
{
    // The test main pins the German locale.
    const struct {
        qint64 cents;
        const char* text;
    } cases[] = {
        {150, "1,50"}, {-5, "-0,05"}, {0, "0,00"}, {5, "0,05"}, {-150, "-1,50"}, {123456789, "1234567,89"},
        {100, "1,00"},
        // The ends of the 64-bit range, as the SQL console can write them: every digit, and the sign.
        {std::numeric_limits<qint64>::max(), "92233720368547758,07"},
        {std::numeric_limits<qint64>::min(), "-92233720368547758,08"},
        {std::numeric_limits<qint64>::min() + 1, "-92233720368547758,07"},
        {9007199254740993, "90071992547409,93"}, // beyond a double's 53 bits
    };
    for (const auto& c : cases)
        EXPECT_EQ(DBUtil::FormatGeldBetrag(c.cents, false), QString::fromUtf8(c.text)) << c.cents;

    // Without an application object there are no currency texts to add.
    EXPECT_EQ(DBUtil::FormatGeldBetrag(150, true), "1,50");
    // An App whose pref is not set still adds no currency text; the texts appear once pref exists.
    App app;
    EXPECT_EQ(DBUtil::FormatGeldBetrag(150, true), "1,50");
    app.pref = std::make_unique<pref>();
    EXPECT_EQ(DBUtil::FormatGeldBetrag(150, true), "1,50 €");
    app.pref->geldvorher = "EUR ";
    app.pref->geldnachher = "";
    // The leading text goes in front of the minus sign, not between the sign and the digits.
    EXPECT_EQ(DBUtil::FormatGeldBetrag(-5, true), "EUR -0,05");
}

TEST_F(DBUtilTest, GetLastRowIDNamesTheRowJustInserted)
{
    // Nothing has been inserted on this connection yet, which yields an empty string and not "0".
    EXPECT_EQ(DBUtil::GetLastRowID(db()), "");
    addProfile("A");
    addProfile("B");
    EXPECT_EQ(DBUtil::GetLastRowID(db()), "2");
    Database unconnected;
    EXPECT_EQ(DBUtil::GetLastRowID(unconnected), "");
}

// A current project with an existing profile opens that profile's program list and returns true.
// Otherwise the profile editor opens and the result is false.
TEST_F(DBUtilTest, EditCurrentProfileOpensTheListOrTheEditor)
{
    const QString profile = addProfile("Agentur");
    DBUtil::CurrentProjectID = addProject("A", profile.toLongLong());
    EXPECT_TRUE(DBUtil::EditCurrentProfile());
    auto* list = Find<Programme>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->ProfilID, profile);
    EXPECT_EQ(list->windowTitle(), "Programmliste - Agentur");
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(Find<ProfilEditorWindow>(), nullptr);
    // The test deletes the window itself, so that a later Find cannot pick up this one.
    delete list;

    // Four ways to have no usable profile: an empty profile id, a profile row that does not exist,
    // no current project, and a project id that is not a number.
    const QStringList noProfile = {addProject("B", QString("")), addProject("C", 99), "", "1 OR 1=1"};
    for (const QString& project : noProfile) {
        DBUtil::CurrentProjectID = project;
        EXPECT_FALSE(DBUtil::EditCurrentProfile()) << qPrintable(project);
        auto* editor = Find<ProfilEditorWindow>();
        ASSERT_NE(editor, nullptr);
        EXPECT_TRUE(editor->isVisible());
        delete editor;
    }
}

TEST_F(DBUtilTest, CreateDefaultProfileOnlyWhenNoLiveProfileExists)
{
    // The function stores the new profile's id in LastProfilID, so an App has to exist before the
    // call.
    App app;
    DBUtil::CreateDefaultProfileIfNeeded();
    const QString first = app.LastProfilID;
    EXPECT_EQ(first, "1");
    EXPECT_EQ(DBUtil::GetProfileName(first), "Basisprofil");

    // A marker that no real id could equal shows that the second call leaves LastProfilID alone
    // while a live profile exists.
    app.LastProfilID = "keep";
    DBUtil::CreateDefaultProfileIfNeeded();
    EXPECT_EQ(app.LastProfilID, "keep");

    exec("UPDATE Profil SET Deleted = NULL"); // a NULL flag is not a live profile either
    DBUtil::CreateDefaultProfileIfNeeded();
    EXPECT_EQ(app.LastProfilID, "2");
    // Exactly one live row proves that the new profile was stored with Deleted = 0 and that the
    // old one was not revived.
    const auto rs = db().select("SELECT COUNT(*) FROM Profil WHERE Deleted = 0");
    EXPECT_EQ(rs->int64(0), 1);
}
} // namespace
