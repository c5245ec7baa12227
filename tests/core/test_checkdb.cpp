/*
 * Runs the database step of the program's start against a temporary data folder and checks what it
 * leaves behind: the file and its permissions, the tables and indexes, the profiles, and the
 * messages, quit codes and log lines caught by test doubles. A test first puts a file, a folder or
 * nothing in place, then calls start(), which drops the previous App and the shared
 * DBUtil::myDatabase connection before it builds new ones. Calling it twice therefore stands for
 * two runs on one file. The last tests let a second connection hold the file while the start
 * waits.
 */
#include "core/app.h"
#include "core/dbutil.h"
#include "core/localizationmodule.h"
#include "core/schema.h"
#include "framework/database.h"
#include "platform/notifier.h"
#include "tests/support/tempdir.h"
#include "tests/support/testdoubles.h"
#include "unprivileged.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The tables exactly as a new file receives them.
const std::map<QString, QString>& expectedTables()
{
    // Built once and handed out by reference. The texts are compared with what SQLite stored, so
    // blanks and the case of a type, as in "SortDate integer", matter.
    static const std::map<QString, QString> tables = {
        {"Projekt", "CREATE TABLE Projekt (Name varchar, Path varchar, Kunde varchar, Budget Int64, "
                    "BudgetVerbraucht Boolean, BudgetWarnung Boolean, WindowLeft Integer, WindowTop Integer, "
                    "WindowWidth Integer, WindowHeight Integer, Abgeschlossen Boolean, ImProjektWechsler "
                    "Boolean, ProfilID Integer)"},
        {"ProjektSet", "CREATE TABLE ProjektSet (Name varchar, Path varchar)"},
        {"ProjektSetProjekte", "CREATE TABLE ProjektSetProjekte (ProjektID Integer, ProjektSet Integer)"},
        {"Profil", "CREATE TABLE Profil (Deleted Boolean, Name varchar)"},
        {"Programm", "CREATE TABLE Programm (Ignore Boolean, AppBundleID varchar, AppName varchar, "
                     "AppCreator varchar, Stundenlohn Int64, ProfilID Integer)"},
        {"Zeit",
         "CREATE TABLE Zeit (Stundenlohn Int64, UserName varchar, SortDate integer, Profil varchar, "
         "ProfilID Integer, ProjektID Integer, AppBundleID varchar, AppName varchar, AppCreator varchar, "
         "Date Date, Time Time, Document varchar, Comment varchar, Ignore Boolean, Pause Boolean, "
         "Deleted Boolean, Dauer Int64, Lohn Int64, Spesen Int64)"},
    };
    return tables;
}

// The "name type" pairs of a CREATE TABLE statement's column list.
QStringList declaredColumns(const QString& createStatement)
{
    // Takes what follows the first parenthesis and chops the closing one, so the statement has to
    // end with it. Splitting at commas works because no type here contains one: Profil gives
    // "Deleted Boolean" and "Name varchar".
    const qsizetype open = createStatement.indexOf('(');
    QStringList result;
    for (const QString& column : createStatement.mid(open + 1).chopped(1).split(','))
        result << column.trimmed();
    return result;
}

// "name type" of each column, in table order.
QStringList columns(Database& db, const QString& table)
{
    QStringList result;
    auto rs = db.select("SELECT name, type FROM pragma_table_info(?)", {table});
    // A failed query gives a null result, which ends the loop at once; the caller then compares an
    // empty list and fails there instead of crashing.
    for (; rs && !rs->eof(); rs->moveNext())
        result << rs->text(0) + " " + rs->text(1);
    return result;
}

QStringList tableNames(Database& db)
{
    QStringList result;
    // Sorted by name, so the expected lists do not depend on the order in which the tables were
    // made.
    auto rs = db.select("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    for (; rs && !rs->eof(); rs->moveNext())
        result << rs->text(0);
    return result;
}

// Gives the permission bits, or -1 when the path cannot be read, which equals no expected mode.
// The mask keeps the set-id and sticky bits too, so a comparison with 0700 also demands that none
// of those is set.
int mode(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// Puts a regular file at the path, so that no folder can be made at or below it. The path comes
// back for the caller to append to.
QString makeFileBlockingFolders(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("not a folder");
    return path;
}

class CheckDBTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The expected messages and the name of the base profile are German, so the language must
        // not follow the machine's settings.
        LocalizationModule::SetLanguage("de");
        // The connection is shared by the whole process; one left by an earlier test would belong
        // to that test's file.
        DBUtil::myDatabase.reset();
    }
    void TearDown() override
    {
        app.reset();
        DBUtil::myDatabase.reset();
        LocalizationModule::SetLanguage(QString());
    }

    // One start of the program as far as the database step.
    void start()
    {
        // App and connection of the last run go first, so that the new run has to open the file
        // from disk again.
        app.reset();
        DBUtil::myDatabase.reset();
        app = std::make_unique<App>();
        app->CheckDB();
    }

    // A database file made by hand, as an older or broken program left it.
    void prepareFile(const QStringList& statements)
    {
        // With the folder made here, start() meets an existing folder and file. The local
        // connection goes out of scope before the test goes on. A failing ASSERT only leaves this
        // method; a caller that must stop too wraps the call in ASSERT_NO_FATAL_FAILURE.
        QDir().mkpath(folder());
        Database db;
        ASSERT_TRUE(db.createDatabaseFile(dbPath()));
        for (const QString& sql : statements)
            ASSERT_TRUE(db.execute(sql)) << qPrintable(db.errorMessage());
    }

    // Quiet means that the user saw no message and the program was not told to quit. Log lines are
    // allowed; tests that care about them check them separately.
    void expectStartedQuietly()
    {
        EXPECT_TRUE(seams.dialogs->messages.isEmpty()) << qPrintable(seams.dialogs->messages.join("\n"));
        EXPECT_TRUE(seams.quit->codes.isEmpty());
        ASSERT_NE(DBUtil::myDatabase, nullptr);
        EXPECT_EQ(app->DataBaseFile, dbPath());
    }

    void expectFullSchema()
    {
        ASSERT_NE(DBUtil::myDatabase, nullptr);
        Database& db = *DBUtil::myDatabase;
        // An exact list, so a surplus table fails as much as a missing one. Indexes are not looked
        // at here.
        EXPECT_EQ(tableNames(db),
                  QStringList({"Profil", "Programm", "Projekt", "ProjektSet", "ProjektSetProjekte", "Zeit"}));
        for (const auto& [table, statement] : expectedTables()) {
            // SQLite keeps the statement's text from the table name on; a file made by an older program
            // must look the same.
            const auto rs = db.select("SELECT sql FROM sqlite_master WHERE name = ?", {table});
            ASSERT_TRUE(rs && !rs->eof()) << qPrintable(table);
            EXPECT_EQ(rs->text(0), statement);
            // Compares the columns as SQLite understands them, after the stored text. Case is
            // dropped because it has no meaning in SQLite's column names and types.
            EXPECT_EQ(columns(db, table).join(", ").toLower(),
                      declaredColumns(statement).join(", ").toLower());
        }
    }

    // Rows of Profil as "ROWID Name Deleted".
    QStringList profiles()
    {
        // A NULL in Deleted shows as nothing after the last blank, as in "2 Agentur ", which keeps
        // it apart from 0.
        QStringList result;
        auto rs = DBUtil::myDatabase->select("SELECT ROWID, Name, Deleted FROM Profil ORDER BY ROWID");
        for (; rs && !rs->eof(); rs->moveNext())
            result << QString("%1 %2 %3").arg(rs->text(0), rs->text(1), rs->text(2));
        return result;
    }

    QString folder() const { return home.dataHome() + "/kalupter"; }
    QString dbPath() const { return folder() + "/kalupter.db"; }

    // Members are destroyed in reverse order: an App still alive goes first, then the doubles it
    // reports to, and the temporary home last.
    TestHome home;
    SeamGuard seams;
    std::unique_ptr<App> app;
};

TEST_F(CheckDBTest, FirstStartMakesAPrivateFileWithSchemaAndBaseProfile)
{
    start();
    expectStartedQuietly();
    expectFullSchema();
    // The file holds the user's working times, so neither the folder nor the file may be open to
    // the group or to others.
    EXPECT_EQ(mode(folder()), 0700);
    EXPECT_EQ(mode(dbPath()), 0600);
    EXPECT_EQ(profiles(), QStringList({"1 Basisprofil 0"}));
    // LastProfilID receives the ROWID of the base profile that this start has just made, as text.
    EXPECT_EQ(app->LastProfilID, "1");
}

TEST_F(CheckDBTest, LaterStartsMigrateQuietlyAndKeepData)
{
    start();
    // The flag is set to 1 so that a migration which resets it on every start would be noticed
    // below.
    DBUtil::myDatabase->execute("INSERT INTO Projekt (Name, ImProjektWechsler) VALUES ('A', 1)");
    // An existing folder is not touched, whatever its mode.
    QFile::setPermissions(folder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                        QFileDevice::ReadGroup | QFileDevice::ExeGroup);
    // Drops the lines of the first start; the count below is meant for the second one alone.
    seams.log->lines.clear();

    start();
    expectStartedQuietly();
    // Each start tries to add the column again, and on a current file SQLite refuses with this
    // error. It is the one line expected in the log, not a failure of the start.
    EXPECT_TRUE(seams.log->contains("duplicate column name: ImProjektWechsler"));
    // Only real errors reach the log: the UPDATE and the CREATE statements succeed silently.
    EXPECT_EQ(seams.log->lines.size(), 1) << qPrintable(seams.log->lines.join("\n"));
    EXPECT_EQ(profiles(), QStringList({"1 Basisprofil 0"}));
    // A live profile exists, so none is made and the new App keeps its LastProfilID empty.
    EXPECT_EQ(app->LastProfilID, "");
    // The step that fills the flag must leave a value already there alone: 1 stays 1.
    EXPECT_EQ(DBUtil::myDatabase->select("SELECT ImProjektWechsler FROM Projekt")->int64(0), 1);
    // Read, write and enter for the owner make 7, read and enter for the group make 5: the mode
    // set above, not the 0700 of a new folder.
    EXPECT_EQ(mode(folder()), 0750);
}

TEST_F(CheckDBTest, AllProfilesDeletedGivesANewBaseProfile)
{
    start();
    DBUtil::myDatabase->execute("UPDATE Profil SET Deleted = 1");
    // The start counts the rows WHERE not Deleted. For NULL that condition is NULL again, so this
    // row does not count as a live profile; the count is 0 and a base profile is added as row 3.
    DBUtil::myDatabase->execute("INSERT INTO Profil (Name, Deleted) VALUES ('Agentur', NULL)");
    start();
    expectStartedQuietly();
    EXPECT_EQ(profiles(), QStringList({"1 Basisprofil 1", "2 Agentur ", "3 Basisprofil 0"}));
    EXPECT_EQ(app->LastProfilID, "3");
}

TEST_F(CheckDBTest, OlderFileGainsTheSwitcherFlagAsUnlisted)
{
    // The Projekt table lacks ImProjektWechsler, and the other tables are missing altogether. Both
    // gaps have to be closed by the same start.
    prepareFile({"CREATE TABLE Projekt (Name varchar, Path varchar, Kunde varchar, Budget Int64, "
                 "BudgetVerbraucht Boolean, BudgetWarnung Boolean, WindowLeft Integer, WindowTop Integer, "
                 "WindowWidth Integer, WindowHeight Integer, Abgeschlossen Boolean, ProfilID Integer)",
                 "INSERT INTO Projekt (Name, Budget, ProfilID) VALUES ('Alt', 5000, 1)",
                 "INSERT INTO Projekt (Name, Budget, ProfilID) VALUES ('Älter', 0, 2)"});
    start();
    expectStartedQuietly();
    Database& db = *DBUtil::myDatabase;
    // The lower-case type shows that the column was added to the old table; a newly created table
    // declares it as "Boolean". It also stands last there, so expectFullSchema() would not fit
    // this file.
    EXPECT_TRUE(columns(db, "Projekt").contains("ImProjektWechsler boolean"));
    auto rs = db.select("SELECT Name, Budget, ProfilID, ImProjektWechsler FROM Projekt ORDER BY ROWID");
    QStringList rows;
    for (; rs && !rs->eof(); rs->moveNext())
        rows << QString("%1 %2 %3 %4").arg(rs->text(0), rs->text(1), rs->text(2), rs->text(3));
    // The old rows must read 0 in the new column. A NULL left by the added column would show as
    // nothing after the last blank.
    EXPECT_EQ(rows, QStringList({"Alt 5000 1 0", "Älter 0 2 0"}));
    EXPECT_EQ(columns(db, "Zeit").join(", ").toLower(),
              declaredColumns(expectedTables().at("Zeit")).join(", ").toLower());
}

// "name(columns)" of each index of the table, by name.
QStringList indexes(Database& db, const QString& table)
{
    QStringList result;
    auto rs = db.select("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = ? ORDER BY name",
                        {table});
    for (; rs && !rs->eof(); rs->moveNext()) {
        QStringList names;
        // Sorted by position within the index, since the order of its columns decides which
        // look-ups it can serve.
        auto info = db.select("SELECT name FROM pragma_index_info(?) ORDER BY seqno", {rs->text(0)});
        for (; info && !info->eof(); info->moveNext())
            names << info->text(0);
        result << rs->text(0) + "(" + names.join(",") + ")";
    }
    return result;
}

TEST_F(CheckDBTest, NewAndOlderFilesGetTheMembershipIndexAndKeepTheirMemberships)
{
    // A file of the previous version: every table and the entries' indexes, but no index on the
    // memberships, which hold one pair twice as an older program could leave it.
    QStringList previous = Schema::createStatements();
    // Starts from the current tables and adds what a file of that version had besides. The pair 7,
    // 1 is stored as rows 1 and 3: a unique index could not be built over these rows, and removing
    // the duplicate would change the user's data.
    previous
        << "CREATE INDEX ZeitProjektID ON Zeit (ProjektID)"
        << "CREATE INDEX ZeitProjektListe ON Zeit (ProjektID, Date, Time, Deleted, Ignore, Pause, "
           "Stundenlohn, UserName, SortDate, Profil, AppName, Dauer, Lohn, Spesen)"
        << "INSERT INTO Profil (Name, Deleted) VALUES ('Basisprofil', 0)"
        << "INSERT INTO ProjektSetProjekte (ProjektID, ProjektSet) VALUES (7, 1), (8, 1), (7, 1), (7, 2)";
    const struct {
        const char* name;
        QStringList statements; // empty: no file before the start
        QStringList memberships;
    } cases[] = {
        {"new file", {}, {}},
        {"file of the previous version", previous, {"1 7 1", "2 8 1", "3 7 1", "4 7 2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // App and connection go before the file is removed, so that nothing still holds the old
        // file when the next case begins.
        app.reset();
        DBUtil::myDatabase.reset();
        QFile::remove(dbPath());
        // Without statements no file is prepared, and start() has to create it.
        if (!c.statements.isEmpty())
            ASSERT_NO_FATAL_FAILURE(prepareFile(c.statements));
        seams.log->lines.clear();
        start();
        expectStartedQuietly();
        Database& db = *DBUtil::myDatabase;
        // ProjektSet comes first, so the index serves a search by set alone as well as one by set
        // and project. ProjektID can then be read from the index itself.
        EXPECT_EQ(indexes(db, "ProjektSetProjekte"),
                  QStringList{"ProjektSetProjekteSet(ProjektSet,ProjektID)"});
        QStringList memberships;
        auto rs = db.select("SELECT ROWID, ProjektID, ProjektSet FROM ProjektSetProjekte ORDER BY ROWID");
        for (; rs && !rs->eof(); rs->moveNext())
            memberships << QString("%1 %2 %3").arg(rs->text(0), rs->text(1), rs->text(2));
        // Row numbers are compared too, so a table rebuilt with the duplicate dropped or the rows
        // moved would fail.
        EXPECT_EQ(memberships, c.memberships);
        // The look-ups of the set window and of a folder's projects read the index, not the table.
        for (const QString& lookUp :
             {QString("SELECT ROWID FROM ProjektSetProjekte WHERE ProjektSet = 1 AND "
                      "ProjektID = 7"),
              QString("SELECT ProjektID FROM ProjektSetProjekte WHERE ProjektSet = 1")}) {
            // Column 3 of a query plan row is its description. The text searched for matches both
            // "USING INDEX" and "USING COVERING INDEX", and would be missing if SQLite scanned the
            // table.
            auto plan = db.select("EXPLAIN QUERY PLAN " + lookUp);
            ASSERT_TRUE(plan && !plan->eof()) << qPrintable(db.errorMessage());
            EXPECT_TRUE(plan->text(3).contains("INDEX ProjektSetProjekteSet")) << plan->text(3).toStdString();
        }
        // Making the index, or finding it there already, must not leave a line in the log.
        EXPECT_FALSE(seams.log->contains("ProjektSetProjekteSet")) << qPrintable(seams.log->lines.join("\n"));
    }
}

TEST_F(CheckDBTest, PartlyCreatedFileGetsItsMissingTables)
{
    // A creation that broke off can leave some of the tables or only a file of zero bytes, which
    // SQLite accepts as an empty database. Both have to end with the full schema and one base
    // profile.
    const struct {
        const char* name;
        QStringList statements;
    } cases[] = {
        {"creation stopped after two tables",
         {"CREATE TABLE Projekt (Name varchar, Path varchar, Kunde varchar, Budget Int64, BudgetVerbraucht "
          "Boolean, BudgetWarnung Boolean, WindowLeft Integer, WindowTop Integer, WindowWidth Integer, "
          "WindowHeight Integer, Abgeschlossen Boolean, ImProjektWechsler Boolean, ProfilID Integer)",
          "CREATE TABLE ProjektSet (Name varchar, Path varchar)",
          "INSERT INTO Projekt (Name, ImProjektWechsler) VALUES ('Behalten', 1)"}},
        {"empty file", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app.reset();
        DBUtil::myDatabase.reset();
        QFile::remove(dbPath());
        if (c.statements.isEmpty()) {
            // The empty case needs a file without any content, so it is made directly and not
            // through a database connection.
            QDir().mkpath(folder());
            QFile file(dbPath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        } else {
            prepareFile(c.statements);
        }
        start();
        expectStartedQuietly();
        expectFullSchema();
        EXPECT_EQ(profiles(), QStringList({"1 Basisprofil 0"}));
        if (!c.statements.isEmpty()) {
            // Only the missing tables may be made: the project in the existing one is still there.
            EXPECT_EQ(DBUtil::myDatabase->select("SELECT Name FROM Projekt")->text(0), "Behalten");
        }
        // Bookings work again.
        EXPECT_TRUE(DBUtil::myDatabase->execute("INSERT INTO Zeit (ProjektID, Deleted) VALUES (1, 0)"));
        DBUtil::myDatabase.reset();
    }
}

TEST_F(CheckDBTest, FileThatIsNoDatabaseIsReportedAndLeftUntouched)
{
    QDir().mkpath(folder());
    // 26 bytes taken 200 times are 5200, well past SQLite's 100-byte header. The file is therefore
    // judged by its content and not taken for an empty or cut-off one.
    const QByteArray content = QByteArray("Dies ist keine Datenbank.\n").repeated(200);
    {
        // The inner block closes the file, so the content is on disk before start() opens it.
        QFile file(dbPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    start();
    EXPECT_EQ(seams.dialogs->messages, QStringList({"Die Datenbankdatei konnte nicht geöffnet werden: " +
                                                    QDir::toNativeSeparators(dbPath())}));
    // The start asks to quit exactly once, and with code 0, although it failed.
    EXPECT_EQ(seams.quit->codes, QList<int>({0}));
    EXPECT_EQ(DBUtil::myDatabase, nullptr);
    QFile file(dbPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), content);
    // No journal, copy or replacement may be left beside the file.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files), QStringList({"kalupter.db"}));
}

TEST_F(CheckDBTest, FolderInPlaceOfTheFileCannotBeOpened)
{
    // Makes a folder that bears the name of the database file. Since something exists at the path,
    // the message is the one about opening, not the one about creating.
    QDir().mkpath(dbPath());
    start();
    EXPECT_EQ(seams.dialogs->messages,
              QStringList({"Die Datenbankdatei konnte nicht geöffnet werden: " + dbPath()}));
    EXPECT_EQ(seams.quit->codes, QList<int>({0}));
}

TEST_F(CheckDBTest, LocalDomainServesWhenTheUserDomainIsMissing)
{
    const QString local = home.path() + "/local";
    QDir().mkpath(local);
    // The user's data folder would lie below a regular file, so it can be neither found nor made.
    qputenv("XDG_DATA_HOME", QFile::encodeName(makeFileBlockingFolders(home.path() + "/blocker") + "/data"));
    // The list is searched in order: the first entry does not exist and is passed over, the second
    // does and receives the kalupter folder.
    qputenv("XDG_DATA_DIRS", QFile::encodeName(home.path() + "/absent:" + local));
    start();
    EXPECT_TRUE(seams.dialogs->messages.isEmpty());
    EXPECT_EQ(app->DataBaseFile, local + "/kalupter/kalupter.db");
    EXPECT_TRUE(QFileInfo(local + "/kalupter/kalupter.db").isFile());
    EXPECT_NE(DBUtil::myDatabase, nullptr);
}

TEST_F(CheckDBTest, NoApplicationSupportFolderEndsTheStart)
{
    qputenv("XDG_DATA_HOME", QFile::encodeName(makeFileBlockingFolders(home.path() + "/blocker") + "/data"));
    // Now the fallback list names only a folder that does not exist, so no place for the file
    // remains.
    qputenv("XDG_DATA_DIRS", QFile::encodeName(home.path() + "/absent"));
    start();
    EXPECT_EQ(seams.dialogs->messages, QStringList({"Der ApplicationSupportFolder fehlt!"}));
    EXPECT_EQ(seams.quit->codes, QList<int>({0}));
    EXPECT_EQ(DBUtil::myDatabase, nullptr);
    // Without a folder no path may be recorded, so nothing later can take one for a usable
    // database.
    EXPECT_EQ(app->DataBaseFile, "");
}

TEST_F(CheckDBTest, FileThatCannotBeCreatedEndsTheStart)
{
    // Both halves of the test expect the same message, whether a file stands in the folder's place
    // or the parent refuses to have the folder made.
    const QString expected = "Die Datenbankdatei konnte nicht angelegt werden: " + dbPath();
    // A file where the folder belongs stops even a privileged user.
    makeFileBlockingFolders(folder());
    start();
    EXPECT_EQ(seams.dialogs->messages, QStringList({expected}));
    EXPECT_EQ(seams.quit->codes, QList<int>({0}));
    EXPECT_EQ(DBUtil::myDatabase, nullptr);
    EXPECT_EQ(app->DataBaseFile, "");

    // Clears the first obstacle and what it reported, so the checks at the end see only the second
    // attempt.
    QFile::remove(folder());
    seams.dialogs->messages.clear();
    seams.quit->codes.clear();
    // Permissions do not stop root.
    UnprivilegedFiles unprivileged({home.path()});
    ASSERT_TRUE(unprivileged.failure().isEmpty()) << unprivileged.failure().toStdString();
    // Read and enter without write: the data folder can be looked into, but kalupter cannot be
    // made in it.
    QFile::setPermissions(home.dataHome(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    start();
    // The write permission comes back before any check, so the temporary home can be cleaned up
    // whatever the result.
    QFile::setPermissions(home.dataHome(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(seams.dialogs->messages, QStringList({expected}));
    EXPECT_EQ(seams.quit->codes, QList<int>({0}));
}

TEST_F(CheckDBTest, SchemaThatCannotBeBuiltLeavesNoConnection)
{
    // An index may not share a table's name, so the last CREATE TABLE fails.
    const QString path = home.path() + "/broken.db";
    Database db;
    ASSERT_TRUE(db.createDatabaseFile(path));
    ASSERT_TRUE(db.execute("CREATE TABLE Andere (x); CREATE INDEX Zeit ON Andere (x)"));
    App application;
    // AddFields is called directly on a connection the test owns, so its return value can be
    // checked and the tables it leaves can be listed afterwards.
    EXPECT_FALSE(application.AddFields(db));
    EXPECT_TRUE(seams.log->contains("there is already an index named Zeit"));
    EXPECT_EQ(DBUtil::myDatabase, nullptr);
    // The tables made before the failing statement stay; only Zeit is missing. A later start can
    // complete such a file, as the partly created one above shows.
    EXPECT_EQ(tableNames(db),
              QStringList({"Andere", "Profil", "Programm", "Projekt", "ProjektSet", "ProjektSetProjekte"}));
}

TEST_F(CheckDBTest, UnreadableProfileCountEndsTheStartWithoutAMessage)
{
    // A Profil table without Deleted is kept as it is, since creation only fills in missing
    // tables. The count of live profiles then fails on the unknown column.
    prepareFile({"CREATE TABLE Profil (Name varchar)"});
    start();
    // Unlike the failures above, this one shows no box: the statement and SQLite's error are found
    // in the log alone.
    EXPECT_TRUE(seams.dialogs->messages.isEmpty());
    EXPECT_EQ(seams.quit->codes, QList<int>({0}));
    EXPECT_TRUE(seams.log->contains("SELECT COUNT(*) FROM Profil WHERE not Deleted"));
    EXPECT_TRUE(seams.log->contains("no such column: Deleted"));
}

// Another program holding the file across the start: the start waits with the event loop running, says why
// once the wait grows long, and goes on by itself as soon as the file is free.
struct HeldFileCase {
    const char* lock;  // what the other program holds
    int holdMs;        // until it lets go
    bool noticed;      // the wait was long enough to tell the user
};

class CheckDBHeldTest : public CheckDBTest, public ::testing::WithParamInterface<HeldFileCase> {
protected:
    // Keeps the texts of the notices for the test to compare; beeps are of no interest here.
    struct Notices : Notifier {
        void notice(const QString& message) override { texts << message; }
        void beep() override {}
        QStringList texts;
    };
    void SetUp() override
    {
        CheckDBTest::SetUp();
        auto owned = std::make_unique<Notices>();
        // Ownership passes to Notifier on the next line, so the plain pointer is taken before
        // that. It is only for reading the texts during the test.
        notices = owned.get();
        Notifier::install(std::move(owned));
        // The file gets its tables but no profile, so a start that did not wait for the other
        // program's row would add a base profile of its own.
        ASSERT_NO_FATAL_FAILURE(prepareFile(Schema::createStatements()));
        ASSERT_TRUE(other.connect(dbPath()));
    }
    void TearDown() override
    {
        // Closing the second connection first also ends a transaction that a failed test left
        // open, so the file is free for the rest of the clean-up.
        other.close();
        Notifier::install(nullptr);
        CheckDBTest::TearDown();
    }
    Database other;
    Notices* notices = nullptr;
};

TEST_P(CheckDBHeldTest, StartWaitsForTheFileAndGoesOnByItself)
{
    ASSERT_TRUE(other.execute(GetParam().lock));
    // Stays uncommitted while the lock is held. The start can see this profile only if it really
    // waits for the COMMIT.
    ASSERT_TRUE(other.execute("INSERT INTO Profil (Name, Deleted) VALUES ('Eigenes', 0)"));
    // Armed before start(), which does not return until the file is free. The COMMIT runs on the
    // same thread, so the lock is only released if the wait keeps the event loop going.
    QTimer::singleShot(GetParam().holdMs, [this] { EXPECT_TRUE(other.execute("COMMIT")); });
    // Counts how often the event loop got its turn. Half of the possible ticks is enough, to allow
    // for a busy machine: 3000 / 50 / 2 = 30 and 800 / 50 / 2 = 8.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(50);
    QElapsedTimer elapsed;
    elapsed.start();
    start();
    // The clock starts slightly after the COMMIT timer was armed, hence the 50 ms of slack.
    EXPECT_GE(elapsed.elapsed(), GetParam().holdMs - 50);
    expectStartedQuietly();
    // The event loop ran while the start waited.
    EXPECT_GE(ticks, GetParam().holdMs / 50 / 2);
    // The other program's row is there and no second base profile was made beside it.
    EXPECT_EQ(profiles(), QStringList({"1 Eigenes 0"}));
    // Both log lines are expected for the short wait too; only the notice to the user depends on
    // how long it lasts.
    EXPECT_TRUE(seams.log->contains("Another program holds the database; the start waits until it lets go"));
    EXPECT_TRUE(seams.log->contains("The database is free again; the start goes on"));
    if (GetParam().noticed)
        EXPECT_EQ(notices->texts, QStringList({"Die Datenbank ist gerade von einem anderen Programm belegt. "
                                               "Kalupter startet, sobald sie wieder frei ist."}));
    else
        EXPECT_TRUE(notices->texts.isEmpty()) << qPrintable(notices->texts.join("\n"));
}

// The two cases differ in both lock and length. BEGIN IMMEDIATE keeps other writers out; BEGIN
// EXCLUSIVE, with a rollback journal, keeps readers out as well. The notice must come at some
// point between 800 and 3000 ms.
INSTANTIATE_TEST_SUITE_P(Locks, CheckDBHeldTest,
                         ::testing::Values(HeldFileCase{"BEGIN EXCLUSIVE", 3000, true},
                                           HeldFileCase{"BEGIN IMMEDIATE", 800, false}));

TEST_F(CheckDBHeldTest, QuitDuringTheWaitEndsTheStartWithoutABox)
{
    ASSERT_TRUE(other.execute("BEGIN EXCLUSIVE"));
    // The timer reads app when it fires, not when it is armed: start() replaces the App first, and
    // the quit has to reach the new one while it waits.
    QTimer::singleShot(600, [this] { app->quit(0); });
    start();
    EXPECT_TRUE(seams.dialogs->messages.isEmpty()) << qPrintable(seams.dialogs->messages.join("\n"));
    // A single code, the one from the timer: the start that breaks off must not ask to quit a
    // second time.
    EXPECT_EQ(seams.quit->codes, QList<int>({0}));
    EXPECT_EQ(DBUtil::myDatabase, nullptr);
    // The rollback succeeds only if the transaction is still open, which shows that the start
    // ended because of the quit and not because the file became free.
    EXPECT_TRUE(other.execute("ROLLBACK"));
}
} // namespace
