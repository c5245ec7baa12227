// Profiles in a real database file: duplicating and deleting as a whole or not at all, and the name rules.
#include "profiles/profilestore.h"
#include "storefixture.h"
#include "tests/support/statementcounter.h"

namespace {
// Adds nothing of its own; addProfile, exec, db and seams come from the bases.
class ProfileStoreTest : public StoreFixture {};

TEST_F(ProfileStoreTest, ADuplicateCopiesTheEntriesWithTheirStoredTypes)
{
    const QString source = addProfile("Agentur");
    addProgram(source, "Editor", "EDIT", "editor", 2550, 0);
    addProgram(source, "Text", "", "text", QVariant("12.5"), QVariant()); // odd types stay as they are
    const auto copy = ProfileStore::duplicate(db(), source, "Agentur 1");
    ASSERT_TRUE(copy);
    EXPECT_EQ(ProfileStore::storedName(db(), QString::number(*copy)), "Agentur 1");
    // typeof shows the storage class, which text() and int64() alone would hide. ORDER BY ROWID
    // puts Editor before Text, the order in which the source got them.
    const auto rs = db().select("SELECT AppName, AppCreator, AppBundleID, Stundenlohn, typeof(Stundenlohn), "
                                "typeof(Ignore) FROM Programm WHERE ProfilID=? ORDER BY ROWID",
                                {*copy});
    ASSERT_TRUE(rs && !rs->eof());
    EXPECT_EQ(rs->text(0), "Editor");
    EXPECT_EQ(rs->int64(3), 2550);
    EXPECT_EQ(rs->text(4), "integer");
    ASSERT_TRUE(rs->moveNext());
    EXPECT_EQ(rs->text(3), "12.5");
    // Ignore was bound as an invalid variant, so NULL has to arrive as NULL and not as 0.
    EXPECT_EQ(rs->text(5), "null");
    // The source still has both rows: they are copied, not moved.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Programm WHERE ProfilID=" + source), 2);

    // A profile without programs is no failure: the copy exists and has no entries either.
    const QString empty = addProfile("Leer");
    const auto emptyCopy = ProfileStore::duplicate(db(), empty, "Leer 1");
    ASSERT_TRUE(emptyCopy);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Programm WHERE ProfilID=" + QString::number(*emptyCopy)), 0);
}

TEST_F(ProfileStoreTest, AFailedCopyLeavesNoNewProfile)
{
    const QString source = addProfile("Agentur");
    addProgram(source, "Editor", "", "editor", 1);
    addProgram(source, "Kaputt", "", "k", 1);
    // Created after the source rows, the trigger lets Editor pass and refuses Kaputt under any
    // profile id but the source's, so the failure comes in the middle of the copying. The counts
    // below are those from before the call.
    exec("CREATE TRIGGER refuse BEFORE INSERT ON Programm WHEN NEW.AppName = 'Kaputt' AND NEW.ProfilID <> " +
         source + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_FALSE(ProfileStore::duplicate(db(), source, "Agentur 1"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM Profil"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Programm"), 2);
    EXPECT_TRUE(seams.log->contains("refused"));
}

TEST_F(ProfileStoreTest, ADeleteMarksTheProfileAndFreesItsProjectsTogether)
{
    const QString keep = addProfile("Bleibt");
    const QString gone = addProfile("Weg");
    // One project for each profile, so that the counts also show whether the deletion touched the
    // other profile's project.
    exec("INSERT INTO Projekt (Name, ProfilID) VALUES ('A', ?), ('B', ?)",
         {gone.toLongLong(), keep.toLongLong()});
    EXPECT_TRUE(ProfileStore::remove(db(), gone));
    EXPECT_EQ(count("SELECT Deleted FROM Profil WHERE ROWID=" + gone), 1);
    // A freed project holds the empty string in ProfilID; NULL would not match this comparison.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Projekt WHERE ProfilID=''"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Projekt WHERE ProfilID=" + keep), 1);

    // Now the projects cannot be changed, while Profil still can. Deleted is set back to 0 so that
    // a mark left behind by the failed removal would show.
    exec("CREATE TRIGGER refuse BEFORE UPDATE ON Projekt BEGIN SELECT RAISE(ABORT, 'refused'); END");
    exec("UPDATE Profil SET Deleted=0");
    EXPECT_FALSE(ProfileStore::remove(db(), keep));
    EXPECT_EQ(count("SELECT Deleted FROM Profil WHERE ROWID=" + keep), 0); // rolled back with the projects
}

TEST_F(ProfileStoreTest, ANameIsTakenOnlyByAnotherLiveProfileOfExactlyThatName)
{
    const QString own = addProfile("Agentur");
    addProfile("Kunde");
    addProfile("Alt", 1);
    const struct {
        const char* name;
        ProfileStore::NameCheck expected;
    } cases[] = {
        {"Agentur", ProfileStore::NameCheck::Free}, // its own name
        {"Alt", ProfileStore::NameCheck::Free},     // only a deleted profile bears it
        {"kunde", ProfileStore::NameCheck::Free},   // letter case counts
        {"Kunde", ProfileStore::NameCheck::Taken},  {"", ProfileStore::NameCheck::Free},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProfileStore::nameTakenByOther(db(), c.name, own), c.expected) << c.name;
    // An empty own id excepts no profile, so the name that was free for its bearer is now taken.
    EXPECT_EQ(ProfileStore::nameTakenByOther(db(), "Agentur", ""), ProfileStore::NameCheck::Taken);
    // setName itself accepts a name in use; checking it is a separate call.
    EXPECT_TRUE(ProfileStore::setName(db(), own, "Kunde"));
    EXPECT_EQ(ProfileStore::countLive(db(), "Kunde"), 2);
}

TEST_F(ProfileStoreTest, ABadIdRunsNoStatement)
{
    addProfile("Agentur");
    // Made after addProfile, so the counter sees only the statements of the calls under test.
    StatementCounter counter(db());
    // The second id begins with a digit: a conversion that stops at the first other character
    // would take it for profile 1.
    for (const QString& bad : {QString(), QString("1; DROP TABLE Profil"), QString("eins")}) {
        EXPECT_FALSE(ProfileStore::setName(db(), bad, "x"));
        EXPECT_FALSE(ProfileStore::remove(db(), bad));
        EXPECT_FALSE(ProfileStore::duplicate(db(), bad, "x"));
        EXPECT_FALSE(ProfileStore::storedName(db(), bad));
    }
    // The answer is Failed and not Free, so a caller cannot mistake a bad id for permission to use
    // the name.
    EXPECT_EQ(ProfileStore::nameTakenByOther(db(), "x", "1 OR 1=1"), ProfileStore::NameCheck::Failed);
    EXPECT_EQ(counter.count, 0);
}
} // namespace
