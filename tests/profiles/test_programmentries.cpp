// The entries of a profile in a real database file: duplicate search, edits, deletes and the import.
#include "profiles/programmentries.h"
#include "storefixture.h"
#include "tests/support/statementcounter.h"

namespace {
class EntriesTest : public StoreFixture {};

// The keys are tried in the order bundle id, creator, name. The first one given settles the search
// even when it finds nothing; the later ones are no fallback.
TEST_F(EntriesTest, TheFirstNonEmptyKeyDecidesTheDuplicate)
{
    const QString p = addProfile("P");
    const QString other = addProfile("Q");
    // Each entry lacks the keys that rank above the one it is to be found by, so a hit shows which
    // key was used.
    const QString byBundle = addProgram(p, "Editor", "EDIT", "org.example.Editor");
    const QString byCreator = addProgram(p, "Text", "TEXT", "");
    const QString byName = addProgram(p, "Notizen", "", "");
    addProgram(other, "Fremd", "FRMD", "fremd");

    const struct {
        const char* creator;
        const char* name;
        const char* bundle;
        QString expected; // empty: no duplicate
    } cases[] = {
        {"", "", "org.example.editor", byBundle}, // the desktop spells ids in either case
        {"EDIT", "Editor", "other.id", ""},       // a bundle id alone decides
        {"TEXT", "Anders", "", byCreator},
        {"", "Notizen", "", byName},
        {"", "notizen", "", ""}, // names compare exactly
        {"", "", "", ""},
        {"FRMD", "Fremd", "fremd", ""}, // another profile's entry
    };
    for (const auto& c : cases) {
        const auto found = ProgrammEntries::findDuplicate(db(), p, c.creator, c.name, c.bundle);
        // A missing result becomes a null QString, which Qt compares equal to an empty one, so one
        // comparison covers hit and miss.
        EXPECT_EQ(found ? QString::number(*found) : QString(), c.expected) << c.name << c.bundle;
    }
}

TEST_F(EntriesTest, EntriesAreAddedEditedAndDeleted)
{
    const QString p = addProfile("P");
    const auto id = ProgrammEntries::insert(db(), p, "Editor", "", "editor");
    ASSERT_TRUE(id);
    const QString row = QString::number(*id);
    auto lookup = ProgrammEntries::read(db(), row);
    ASSERT_TRUE(lookup.entry);
    // insert takes no rate: a new entry starts at zero and counted, not ignored, until updateRate
    // sets both values.
    EXPECT_EQ(lookup.entry->cents, 0);
    EXPECT_FALSE(lookup.entry->ignore);

    EXPECT_TRUE(ProgrammEntries::updateRate(db(), row, 2550, true));
    const auto entries = ProgrammEntries::list(db(), p);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    // The database keeps the rate of an ignored entry, so clearing the flag later need not lose
    // it; the list file cannot do this.
    EXPECT_EQ(entries->front().cents, 2550);
    EXPECT_TRUE(entries->front().ignore);
    EXPECT_EQ(entries->front().name, "Editor");

    EXPECT_TRUE(ProgrammEntries::remove(db(), row));
    lookup = ProgrammEntries::read(db(), row);
    // A row that is gone is an answer, not an error: failed stays false and only entry is empty.
    EXPECT_FALSE(lookup.failed);
    EXPECT_FALSE(lookup.entry);
}

TEST_F(EntriesTest, ABadIdRunsNoStatement)
{
    const QString p = addProfile("P");
    // Created after addProfile so that the setup's own statements are not counted.
    StatementCounter counter(db());
    // Ids arrive as text and must be whole numbers in range. "1 OR 1=1" starts with a digit but is
    // no number, and the last one has 20 digits where the largest qint64 has 19.
    for (const QString& bad :
         {QString(), QString("1 OR 1=1"), QString("x"), QString("99999999999999999999")}) {
        EXPECT_FALSE(ProgrammEntries::list(db(), bad));
        EXPECT_TRUE(ProgrammEntries::read(db(), bad).failed);
        EXPECT_FALSE(ProgrammEntries::findDuplicate(db(), bad, "C", "N", "B"));
        EXPECT_FALSE(ProgrammEntries::insert(db(), bad, "N", "", ""));
        EXPECT_FALSE(ProgrammEntries::updateRate(db(), bad, 1, false));
        EXPECT_FALSE(ProgrammEntries::remove(db(), bad));
        EXPECT_TRUE(ProgrammEntries::import(db(), bad, {{"N", "", "", 1, false}}).failed);
    }
    // The results above could also come from statements that failed; only the zero shows that the
    // id was refused before any SQL ran.
    EXPECT_EQ(counter.count, 0);
}

TEST_F(EntriesTest, AnImportKeepsTheRowsBeforeAFailingInsert)
{
    const QString p = addProfile("P");
    // RAISE(ABORT) undoes just the refused statement and leaves the transaction open with the
    // earlier rows, so import can still commit A and B.
    exec("CREATE TRIGGER refuse BEFORE INSERT ON Programm WHEN NEW.AppName = 'Kaputt' "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const std::vector<ProgramListEntry> entries = {{"A", "", "a", 100, false},
                                                   {"B", "", "b", 0, true},
                                                   {"Kaputt", "", "k", 1, false},
                                                   {"D", "", "d", 1, false}};
    const auto result = ProgrammEntries::import(db(), p, entries);
    EXPECT_TRUE(result.failed);
    // Import stops at the first failure: D would be accepted by the trigger but is not tried.
    EXPECT_EQ(result.inserted, 2);
    EXPECT_TRUE(seams.log->contains("refused"));
    const auto listed = ProgrammEntries::list(db(), p);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ(listed->at(1).name, "B");
    EXPECT_TRUE(listed->at(1).ignore);
    // Committed: a later statement on the connection sees them outside any transaction.
    EXPECT_TRUE(db().beginTransaction());
    // Rolling back this empty transaction leaves the count at 2; had import left its rows
    // uncommitted, they would not survive it.
    EXPECT_TRUE(db().rollbackTransaction());
    EXPECT_EQ(count("SELECT COUNT(*) FROM Programm"), 2);
}

TEST_F(EntriesTest, AnImportReplacesTheEntryOfAnApplicationTheProfileHasAlready)
{
    const QString p = addProfile("P");
    const QString other = addProfile("Q");
    const QString editor = addProgram(p, "Editor", "", "org.example.editor", 100, 0);
    const QString text = addProgram(p, "Text", "TEXT", "", 200, 1);
    addProgram(other, "Neu", "", "neu", 900, 0);
    // Four lines give one insert and three replacements: Editor matches by bundle id, Text by
    // creator, the first Neu is new to this profile, and the second Neu finds the row just
    // inserted. The search must therefore see rows from the same import.
    const std::vector<ProgramListEntry> entries = {
        {"Editor alt", "", "ORG.EXAMPLE.EDITOR", 2500, false}, // the id in another spelling
        {"Text", "TEXT", "", 300, false},
        {"Neu", "", "neu", 400, false}, // only another profile has it
        {"Neu", "", "neu", 0, true},    // a second line of the same application replaces the first
    };
    const auto result = ProgrammEntries::import(db(), p, entries);
    EXPECT_FALSE(result.failed);
    EXPECT_EQ(result.inserted, 1);
    EXPECT_EQ(result.replaced, 3);
    const auto listed = ProgrammEntries::list(db(), p);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 3u);
    // The same row id shows an update in place, not a delete followed by an insert.
    EXPECT_EQ(QString::number(listed->at(0).rowId), editor);
    EXPECT_EQ(listed->at(0).name, "Editor"); // the entry keeps its identity; rate and flag are the file's
    EXPECT_EQ(listed->at(0).cents, 2500);
    EXPECT_EQ(QString::number(listed->at(1).rowId), text);
    EXPECT_EQ(listed->at(1).cents, 300);
    EXPECT_FALSE(listed->at(1).ignore);
    EXPECT_EQ(listed->at(2).name, "Neu");
    EXPECT_TRUE(listed->at(2).ignore);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Programm WHERE ProfilID=" + other), 1);
}

TEST_F(EntriesTest, AnImportTheDatabaseUndoesItselfKeepsNothingAndSaysSo)
{
    const QString p = addProfile("P");
    // The file may grow no further: the first entry fits on a page it has, the long ones do not.
    exec("PRAGMA max_page_count = 1");
    // The number appended below makes each bundle id distinct, so each entry is an insert that
    // needs room, not a replacement.
    const QString longName(1000, QChar(u'x'));
    std::vector<ProgramListEntry> entries = {{"A", "", "a", 100, false}};
    for (int i = 0; i < 20; ++i)
        entries.push_back({longName + QString::number(i), "", longName + QString::number(i), 1, false});
    const auto result = ProgrammEntries::import(db(), p, entries);
    EXPECT_TRUE(result.failed);
    EXPECT_TRUE(result.rolledBack);
    // On a full database SQLite can roll back the whole transaction by itself, unlike the
    // trigger's ABORT. Entry A is then lost as well, so the count must return to zero rather than
    // report rows that are gone.
    EXPECT_EQ(result.inserted, 0);
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_FALSE(db().inTransaction());
    EXPECT_EQ(count("SELECT COUNT(*) FROM Programm"), 0);
}

TEST_F(EntriesTest, AProfileExportedAndImportedKeepsOneEntryPerApplication)
{
    const QString p = addProfile("P");
    addProgram(p, "Editor", "", "editor", 2550, 0);
    // The rate of 700 is there to be lost: write gives an ignored entry an empty rate field, and
    // parse reads that as 0 and ignored.
    addProgram(p, "Spiel", "GAME", "spiel", 700, 1);
    const auto exported = ProgrammEntries::exportEntries(db(), p);
    ASSERT_TRUE(exported);
    const auto parsed = ProgramListFile::parse(ProgramListFile::write(*exported));
    const auto result = ProgrammEntries::import(db(), p, parsed);
    EXPECT_FALSE(result.failed);
    // Both entries match their own rows by bundle id, so importing a profile's own export adds no
    // rows.
    EXPECT_EQ(result.replaced, 2);
    const auto listed = ProgrammEntries::list(db(), p);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ(listed->at(0).name, "Editor");
    EXPECT_EQ(listed->at(0).cents, 2550);
    EXPECT_EQ(listed->at(1).creator, "GAME");
    EXPECT_TRUE(listed->at(1).ignore);
    EXPECT_EQ(listed->at(1).cents, 0); // the file carries no rate for an ignored entry
}
} // namespace

namespace {
TEST_F(EntriesTest, ARateStoredUnderAnotherSpellingOfTheIdPricesTheTime)
{
    // An application file gives "xlogo", its window "XLogo": the rate must price the window's time.
    const QString p = addProfile("P");
    const auto entry = ProgrammEntries::insert(db(), p, "xlogo", "", "xlogo");
    ASSERT_TRUE(entry);
    ASSERT_TRUE(ProgrammEntries::updateRate(db(), QString::number(*entry), 3600, false));
    qint64 rate = 0;
    // The expected cost equals the rate, so 3600 * 60 units of time are the span that one rate
    // pays for. rate is filled by the call; it starts at 0, so 3600 shows that the entry was
    // found.
    EXPECT_EQ(DBUtil::GetZeitKosten(3600 * 60, "XLogo", "", "XLogo", false, false, p, rate), 3600);
    EXPECT_EQ(rate, 3600);
}
} // namespace
