// Projects and project sets on a real database: rows, folder references, reference files, making a project
// current, filling sets, forgetting paths that no longer resolve.
#include "core/app.h"
#include "core/dbutil.h"
#include "core/folderreference.h"
#include "core/localizationmodule.h"
#include "core/referencefile.h"
#include "framework/database.h"
#include "framework/windowregistry.h"
#include "platform/fileattributes.h"
#include "projectsets/setmembers.h"
#include "projectsets/setwindow.h"
#include "testdatabase.h"
#include "tests/support/tempdir.h"
#include "tests/support/testdoubles.h"
#include "unprivileged.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs the App's project and project set operations on a real database with real folders under the
// test's home, then compares the rows, the .klp and .kls files written and the dialog messages. A
// folder is stored in a row as an encoded reference, and a reference file beside the project
// carries the name and ROWID that lead back to the row. Most tests therefore make folders first,
// take references while these exist, and only then move or remove them. Database and current
// project id are statics shared with the App, and the fixture clears them. Reading a file that
// cannot be opened gives empty bytes, which match none of the expected contents.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The ASSERT returns from this helper only; the calling test goes on with the failure recorded.
// Existing content is truncated, and the data is flushed when f goes out of scope.
void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    f.write(data);
}

class ProjectsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure inside the helper would merely return from it. The wrapper turns it into
        // a return from SetUp, so nothing below works on a database that did not open.
        ASSERT_NO_FATAL_FAILURE(openTestDatabase(app));
        ASSERT_TRUE(seams.dialogs->messages.isEmpty());
        QDir().mkpath(work());
    }

    void TearDown() override
    {
        for (QWidget* w : WindowRegistry::windows())
            WindowRegistry::close(w);
        // Runs pending deleteLater() requests now, while the App and the database that windows may
        // use are still there.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        app.reset();
        DBUtil::myDatabase.reset();
        DBUtil::CurrentProjectID.clear();
        LocalizationModule::SetLanguage(QString());
    }

    // Needs an open database: the static pointer is dereferenced without a check. It is read anew
    // on each call.
    Database& db() { return *DBUtil::myDatabase; }
    QString work() const { return home.path() + "/work"; }

    QString folder(const QString& relative)
    {
        const QString path = work() + "/" + relative;
        EXPECT_TRUE(QDir().mkpath(path)) << qPrintable(path);
        return path;
    }

    // Every row of the query, its columns joined by "|".
    QStringList rows(const QString& sql)
    {
        // A failing query is reported with the database's own message and then yields no rows, so
        // callers need no check. Cells carry no types; queries that must tell NULL from empty text
        // ask for typeof() as well.
        QStringList result;
        auto rs = db().select(sql);
        EXPECT_TRUE(rs) << qPrintable(db().errorMessage());
        for (; rs && !rs->eof(); rs->moveNext()) {
            QStringList cells;
            for (int c = 0; c < rs->columnCount(); ++c)
                cells << rs->text(c);
            result << cells.join('|');
        }
        return result;
    }

    // The marker keeps a missing row apart from a row whose value is empty.
    QString value(const QString& sql)
    {
        const QStringList r = rows(sql);
        return r.isEmpty() ? QString("<no row>") : r.first();
    }

    // A null path is stored as NULL, while an empty but non-null one stays empty text.
    // ImProjektWechsler starts at 0 so that a test can see the App set it to 1.
    QString addProject(const QString& name, const QString& path, bool finished = false)
    {
        EXPECT_TRUE(db().execute("INSERT INTO Projekt (Name, Path, Abgeschlossen, ImProjektWechsler) "
                                 "VALUES (?, ?, ?, 0)",
                                 {name, path.isNull() ? QVariant() : QVariant(path), finished ? 1 : 0}));
        return QString::number(db().lastRowId());
    }

    // Gives the folder that the stored reference leads to now, or a marker that cannot equal a
    // real path. The table name goes into the SQL as it is, so it has to be a literal from the
    // test.
    QString resolvedPath(const QString& table, const QString& id)
    {
        const auto resolved =
            FolderReference::resolve(value(QString("SELECT Path FROM %1 WHERE ROWID=%2").arg(table, id)));
        return resolved.value_or("<unresolved>");
    }

    // Resolved references are compared with this form because the test's home may itself lie
    // behind a link. For a path that does not exist it is empty, so call it while the folder is
    // there.
    static QString canonical(const QString& path) { return QFileInfo(path).canonicalFilePath(); }

    QStringList& messages() { return seams.dialogs->messages; }

    TestHome home;
    SeamGuard seams;
    std::unique_ptr<App> app;
};

// --- folder references -----------------------------------------------------------------------------------

TEST_F(ProjectsTest, FolderReferenceResolvesOnlyWhileTheFolderIsAtItsPlace)
{
    // The long names force several lines. 76 Base64 characters hold 57 bytes, and the part below
    // the work folder alone takes 60 + 1 + 60 + 1 + 10 = 132 bytes, the umlaut counting as two.
    const QString deep = folder(QString("a").repeated(60) + "/" + QString("b").repeated(60) + "/Projekt ä");
    const QString reference = FolderReference::make(deep);
    ASSERT_FALSE(reference.isEmpty());
    // Base64 in lines of at most 76 characters, "\n" between them.
    const QStringList lines = reference.split('\n');
    EXPECT_GT(lines.size(), 1);
    for (const QString& line : lines)
        EXPECT_LE(line.size(), 76);
    // All lines but the last must be full, so the first one has exactly the maximum length.
    EXPECT_EQ(lines.first().size(), 76);
    EXPECT_EQ(FolderReference::resolve(reference).value_or(""), canonical(deep));

    // Other line ends, or none, read the same.
    QString crlf = reference;
    crlf.replace("\n", "\r\n");
    EXPECT_EQ(FolderReference::resolve(crlf).value_or(""), canonical(deep));
    EXPECT_EQ(FolderReference::resolve(QString(reference).remove('\n')).value_or(""), canonical(deep));

    // A link names the folder it points to.
    const QString link = work() + "/link";
    ASSERT_TRUE(QFile::link(deep, link));
    EXPECT_EQ(FolderReference::resolve(FolderReference::make(link)).value_or(""), canonical(deep));

    // Moved away: no longer resolves, also when another folder later takes a similar name.
    ASSERT_TRUE(QDir().rename(deep, deep + " neu"));
    // The new name begins with the whole old path, so a comparison by prefix would wrongly accept
    // it.
    EXPECT_FALSE(FolderReference::resolve(reference));
    // A new folder at the old path is that path again: the path decides, not the inode.
    ASSERT_TRUE(QDir().mkpath(deep));
    EXPECT_EQ(FolderReference::resolve(reference).value_or(""), canonical(deep));
    // A file at the old path is no folder.
    ASSERT_TRUE(QDir(deep).removeRecursively());
    writeFile(deep, "x");
    EXPECT_FALSE(FolderReference::resolve(reference));

    // Files and missing paths have no reference.
    writeFile(work() + "/datei", "x");
    EXPECT_TRUE(FolderReference::make(work() + "/datei").isEmpty());
    EXPECT_TRUE(FolderReference::make(work() + "/fehlt").isEmpty());
}

TEST_F(ProjectsTest, BrokenReferencesDoNotResolve)
{
    const QString good = FolderReference::make(folder("ok"));
    // fromBase64() skips the line breaks, leaving the raw record whose single bytes are altered
    // below.
    const QByteArray record = QByteArray::fromBase64(good.toLatin1());
    // Guarantees that the offsets 7, 8 and 12 exist and that cutting three bytes leaves a record
    // that is merely too short.
    ASSERT_GT(record.size(), 24);
    auto b64 = [](const QByteArray& bytes) { return QString::fromLatin1(bytes.toBase64()); };
    QByteArray wrongVersion = record;
    wrongVersion[7] = 2;
    QByteArray relative = record;
    relative[12] = 'x'; // the path's first byte, "/"
    QByteArray hugeLength = record;
    // Byte 8 belongs to the path's length. The altered value announces more bytes than follow, so
    // the length has to be checked against the data before the path is cut out.
    hugeLength[8] = char(0x7f);

    // Each case damages one thing. In the last one a lenient Base64 decoder would skip the umlauts
    // and return the good record, so the text has to be rejected before or during decoding.
    const QList<std::pair<const char*, QString>> cases = {
        {"empty", ""},
        {"blank", "   "},
        {"not base64", "!!!! nur Text ???"},
        {"base64 of nothing", "===="},
        {"random bytes", b64(QByteArray(40, '\x5a'))},
        {"truncated", b64(record.left(record.size() - 3))},
        {"trailing bytes", b64(record + "xy")},
        {"wrong magic", b64("XalF" + record.mid(4))},
        {"wrong version", b64(wrongVersion)},
        {"relative path", b64(relative)},
        {"length beyond the data", b64(hugeLength)},
        {"non-Latin text", QString::fromUtf8("äöü") + good},
    };
    for (const auto& [name, reference] : cases)
        EXPECT_FALSE(FolderReference::resolve(reference)) << name;
    // The undamaged reference still resolves, so the refusals above come from the damage and not
    // from a missing folder.
    EXPECT_TRUE(FolderReference::resolve(good));
}

// The comparison works on the text alone; none of these folders exists. "/w/Kunde 2" starts with
// "/w/Kunde" but is no match, because a "/" has to follow the folder's name. The root already ends
// in "/" and needs its own handling, case counts, and an empty string on either side gives false.
TEST_F(ProjectsTest, AFolderContainsItselfAndWhatLiesBelowButNoSibling)
{
    const QList<std::tuple<QString, QString, bool>> cases = {
        {"/w/Kunde", "/w/Kunde", true},
        {"/w/Kunde/P", "/w/Kunde", true},
        {"/w/Kunde/a/b", "/w/Kunde", true},
        {"/w/Kunde 2", "/w/Kunde", false},
        {"/w/Kunde-alt/P", "/w/Kunde", false},
        {"/w/kunde/P", "/w/Kunde", false},
        {"/w", "/w/Kunde", false},
        {"/anything", "/", true},
        {"", "/w", false},
        {"/w", "", false},
    };
    for (const auto& [path, folder, expected] : cases)
        EXPECT_EQ(FolderReference::isSameOrBelow(path, folder), expected)
            << qPrintable(path + " in " + folder);
}

// --- reference files -------------------------------------------------------------------------------------

TEST_F(ProjectsTest, ReferenceFileRules)
{
    using S = ReferenceFile::Status;
    // Repeatable binary data: 131 is odd, so 256 consecutive bytes take each value once. It starts
    // 7, 138, 13, which means that a line end comes after two bytes and the second line is no
    // number.
    QByteArray garbage;
    for (int i = 0; i < 3000; ++i)
        garbage.append(char((i * 131 + 7) & 0xff));
    const QByteArray digits19(19, '9');
    const QList<std::tuple<const char*, QByteArray, S, QString>> cases = {
        {"plain", "Website\n12\n", S::Valid, "12"},
        {"line 1 of 999 bytes", QByteArray(999, 'a') + "\n5\n", S::Valid, "5"},
        {"line 1 of 1000 bytes", QByteArray(1000, 'a') + "\n5\n", S::Invalid, ""},
        {"998 bytes in 499 umlauts", QString("ä").repeated(499).toUtf8() + "\n5\n", S::Valid, "5"},
        {"1000 bytes in 500 umlauts", QString("ä").repeated(500).toUtf8() + "\n5\n", S::Invalid, ""},
        {"empty line 1", "\n5\n", S::Invalid, ""},
        {"empty file", "", S::Invalid, ""},
        {"empty line 2", "Website\n\n", S::Invalid, ""},
        {"line 2 of 19 digits", "Website\n" + digits19 + "\n", S::Valid, QString(digits19)},
        {"line 2 of 20 digits", "Website\n" + QByteArray(20, '1') + "\n", S::Invalid, ""},
        {"line 2 of 25 digits", "Website\n" + QByteArray(25, '1') + "\n", S::Invalid, ""},
        {"leading zeros kept", "Website\n007\n", S::Valid, "007"},
        {"not decimal", "Website\n12a\n", S::Invalid, ""},
        {"sign", "Website\n-5\n", S::Invalid, ""},
        {"blank before the id", "Website\n 5\n", S::Invalid, ""},
        {"one line", "Website", S::Invalid, ""},
        {"one line with its end", "Website\n", S::Invalid, ""},
        {"CRLF", "Website\r\n42\r\n", S::Valid, "42"},
        {"CR", "Website\r42\r", S::Valid, "42"},
        {"no final line end", "Website\n42", S::Valid, "42"},
        {"further lines ignored", "Website\n42\nmehr\n\x01\x02\n", S::Valid, "42"},
        {"byte-order mark", "\xEF\xBB\xBFWebsite\n42\n", S::Valid, "42"},
        {"a line break inside the name", "Zeile 1\nZeile 2\n5\n", S::Invalid, ""},
        {"binary garbage", garbage, S::Invalid, ""},
        {"valid start of a huge file", "Website\n7\n" + QByteArray(8 << 20, 'x'), S::Valid, "7"},
        {"huge first line", QByteArray(8 << 20, 'x') + "\n7\n", S::Invalid, ""},
        {"huge second line", "Website\n" + QByteArray(8 << 20, '1'), S::Invalid, ""},
    };
    const QString path = work() + "/probe.klp";
    for (const auto& [name, data, expected, id] : cases) {
        writeFile(path, data);
        // A fresh object per case, so an id from the case before cannot pass for this one's.
        ReferenceFile::Content content;
        EXPECT_EQ(ReferenceFile::read(path, &content), expected) << name;
        // The id is compared for valid files only; what a refused file leaves in content is not
        // laid down here.
        if (expected == S::Valid) {
            EXPECT_EQ(content.id, id) << name;
        }
    }

    EXPECT_EQ(ReferenceFile::read(work() + "/fehlt.klp"), S::CannotOpen);
    EXPECT_EQ(ReferenceFile::read(folder("Ordner.klp")), S::CannotOpen);
    // A blocking open of a FIFO for reading waits for a writer, and none comes here. Something
    // other than a regular file has to be recognised without such an open, or the test hangs.
    const QString fifo = work() + "/pipe.klp";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(ReferenceFile::read(fifo), S::CannotOpen); // must not block
}

TEST_F(ProjectsTest, OpeningABadReferenceFileSaysWhyAndChangesNothing)
{
    const QString dir = folder("Ablage");
    writeFile(dir + "/kaputt.klp", "Website\n12a\n");
    writeFile(dir + "/kaputt.kls", "Website\n");
    writeFile(dir + "/fremd.klp", "Website\n99\n");
    writeFile(dir + "/fremd.kls", "Kunde\n0099\n");
    // The id passes the file rules, which look at digits only, but it exceeds the largest ROWID,
    // 9223372036854775807. It has to end as a project not found, not as a converted or clipped
    // number.
    writeFile(dir + "/riesig.klp", "Website\n9999999999999999999\n"); // 19 digits, beyond 64 bits
    // The flag selects the open call, true for .klp and false for .kls. Ids appear in the messages
    // as written in the file, so "0099" keeps its zeros.
    const QList<std::tuple<QString, bool, QString>> cases = {
        {dir + "/fehlt.klp", true, "Failed to open file fehlt.klp"},
        {dir + "/fehlt.kls", false, "Die Datei fehlt.kls kann nicht geöffnet werden."},
        {dir + "/kaputt.klp", true, "Diese Datei ist keine gültige Klp Datei: kaputt.klp"},
        {dir + "/kaputt.kls", false, "Diese Datei ist keine gültige Kls Datei: kaputt.kls"},
        {dir + "/fremd.klp", true, "Das Projekt zu dieser Klp Datei konnte nicht gefunden werden: 99"},
        {dir + "/fremd.kls", false, "Das Projekt zu dieser Kls Datei konnte nicht gefunden werden: 0099"},
        {dir + "/riesig.klp", true,
         "Das Projekt zu dieser Klp Datei konnte nicht gefunden werden: 9999999999999999999"},
    };
    for (const auto& [file, project, message] : cases) {
        // Cleared per file, so the comparison also fails when one bad file brings up a second
        // message.
        messages().clear();
        if (project)
            app->OpenKlpFile(file);
        else
            app->OpenKlsFile(file);
        EXPECT_EQ(messages(), QStringList{message}) << qPrintable(file);
    }
    // Checked once after all files: none of them may have set a project, opened a set window or
    // added a row.
    EXPECT_TRUE(DBUtil::CurrentProjectID.isEmpty());
    EXPECT_EQ(Find<SetWindow>(), nullptr);
    EXPECT_EQ(value("SELECT count(*) FROM Projekt"), "0");
}

TEST_F(ProjectsTest, ADamagedProjectTableIsToldWithTheDatabasesWords)
{
    const QString dir = folder("Website");
    app->CreateProjekt(dir);
    ASSERT_EQ(DBUtil::CurrentProjectID, "1");
    DBUtil::CurrentProjectID.clear();
    const QString path = db().path();
    // The connection is closed before the file is altered and opened again afterwards, so that the
    // damaged page is read from disk and not answered from pages already in memory.
    db().close();
    ASSERT_NO_FATAL_FAILURE(damageRootPage(path, "Projekt"));
    ASSERT_TRUE(db().connect(path));
    messages().clear();
    app->OpenKlpFile(dir + "/Website.klp");
    // The read error must not be taken for an empty result, which would claim that the project
    // does not exist.
    EXPECT_EQ(messages(), QStringList{"Datenbankfehler: database disk image is malformed"});
    EXPECT_TRUE(DBUtil::CurrentProjectID.isEmpty());
}

// --- projects --------------------------------------------------------------------------------------------

TEST_F(ProjectsTest, CreatingAProjectWritesTheRowTheFileAndMakesItCurrent)
{
    const QString dir = folder("Kunde A/Website");
    app->LastProfilID.clear(); // falls back to the base profile
    app->CreateProjekt(dir);

    EXPECT_TRUE(messages().isEmpty()) << qPrintable(messages().join("\n"));
    // typeof() shows what the joined text cannot: Kunde is empty text, not NULL, while
    // BudgetWarnung is NULL. The ProfilID of 1 is the base profile, and ImProjektWechsler is
    // already 1 because creating also makes the project current.
    EXPECT_EQ(rows("SELECT ROWID, Name, Kunde, typeof(Kunde), Budget, BudgetVerbraucht, Abgeschlossen, "
                   "ImProjektWechsler, WindowLeft, WindowTop, WindowWidth, WindowHeight, ProfilID, "
                   "typeof(BudgetWarnung) FROM Projekt"),
              QStringList{"1|Website||text|0|0|0|1|0|0|0|0|1|null"});
    EXPECT_EQ(resolvedPath("Projekt", "1"), canonical(dir));
    EXPECT_EQ(readAll(dir + "/Website.klp"), "Website\n1\n");
    EXPECT_EQ(DBUtil::CurrentProjectID, "1");
    // An empty type code means that this file system keeps none, and the codes are then not
    // checked.
    if (!FileAttributes::typeCode(dir + "/Website.klp").isEmpty()) {
        EXPECT_EQ(FileAttributes::typeCode(dir + "/Website.klp"), "KalT");
        EXPECT_EQ(FileAttributes::creatorCode(dir + "/Website.klp"), "KalT");
    }
    // Opening the file it wrote finds the project again.
    DBUtil::CurrentProjectID.clear();
    app->OpenKlpFile(dir + "/Website.klp");
    EXPECT_EQ(DBUtil::CurrentProjectID, "1");
    EXPECT_TRUE(messages().isEmpty());
}

TEST_F(ProjectsTest, ANewProjectTakesTheLastProfileElseTheBaseProfile)
{
    ASSERT_TRUE(db().execute("INSERT INTO Profil (Name, Deleted) VALUES ('Agentur', 0)"));
    struct Case {
        const char* lastProfile;
        const char* renameBaseTo; // nullptr: keep "Basisprofil"
        const char* expected;
    };
    // The order matters because the renaming lasts: the first two cases need the base profile
    // under its own name. From the third case on it is called "Alt", and an empty last profile
    // then gives no profile at all, which shows that the fallback goes by name and not by ROWID 1.
    const Case cases[] = {{"2", nullptr, "2"}, {"", nullptr, "1"}, {"", "Alt", ""}, {"2", "Alt", "2"}};
    int n = 0;
    for (const Case& c : cases) {
        if (c.renameBaseTo) {
            ASSERT_TRUE(db().execute("UPDATE Profil SET Name=? WHERE ROWID=1", {c.renameBaseTo}));
        }
        app->LastProfilID = c.lastProfile;
        // Each case uses a new folder, P1 to P4, and so gets its own project row.
        const QString id = app->CreateProjektRecord(folder(QString("P%1").arg(++n)));
        ASSERT_FALSE(id.isEmpty());
        EXPECT_EQ(value("SELECT ProfilID FROM Projekt WHERE ROWID=" + id), c.expected)
            << c.lastProfile << " " << (c.renameBaseTo ? c.renameBaseTo : "");
    }
}

TEST_F(ProjectsTest, LeadingZerosOpenTheRowAndTheOpenStoresTheFoldersNewPlace)
{
    // "007" names row 7; the row was made for a folder that has since moved.
    const QString old = folder("Alt");
    // The reference has to be taken before the move, as a missing folder yields none.
    const QString reference = FolderReference::make(old);
    // Seven rows, so that the last one gets ROWID 7. Rows 1 to 6 have a NULL path, which
    // "Path<>''" does not count; the final check can therefore expect exactly 1.
    for (int i = 1; i <= 7; ++i)
        addProject(QString("Projekt %1").arg(i), i == 7 ? reference : QString());
    ASSERT_TRUE(QDir().rename(old, work() + "/Neu"));
    const QString moved = work() + "/Neu";
    writeFile(moved + "/Alt.klp", "Alt\n007\n");
    // Makes sure that the stored place is really outdated, since otherwise the check after opening
    // would prove nothing.
    EXPECT_EQ(resolvedPath("Projekt", "7"), "<unresolved>");

    app->OpenKlpFile(moved + "/Alt.klp");
    EXPECT_TRUE(messages().isEmpty()) << qPrintable(messages().join("\n"));
    EXPECT_EQ(DBUtil::CurrentProjectID, "7");
    EXPECT_EQ(resolvedPath("Projekt", "7"), canonical(moved));
    // Only the path and the switcher flag are updated. The row keeps its name, although the file
    // says "Alt" and the folder is now "Neu".
    EXPECT_EQ(value("SELECT Name, ImProjektWechsler FROM Projekt WHERE ROWID=7"), "Projekt 7|1");
    EXPECT_EQ(readAll(moved + "/Alt.klp"), "Alt\n007\n"); // the file is never rewritten
    // No other row took the path.
    EXPECT_EQ(value("SELECT count(*) FROM Projekt WHERE Path<>''"), "1");
}

TEST_F(ProjectsTest, MakingAProjectCurrentListsItInTheSwitcherAndAMissingRowWritesNothing)
{
    const QString id = addProject("Website", FolderReference::make(folder("Website")));
    app->OpenProjekt(id);
    EXPECT_EQ(DBUtil::CurrentProjectID, id);
    EXPECT_EQ(value("SELECT ImProjektWechsler FROM Projekt WHERE ROWID=" + id), "1");

    const QStringList before = rows("SELECT ROWID, * FROM Projekt");
    // total_changes() counts rows written on this connection, so it would also reveal an update
    // that stores the same values again, which comparing the rows cannot show.
    const QString changesBefore = value("SELECT total_changes()");
    app->OpenProjekt("42");
    // The id is taken over even though no row has it; only the database stays untouched.
    EXPECT_EQ(DBUtil::CurrentProjectID, "42");
    EXPECT_EQ(rows("SELECT ROWID, * FROM Projekt"), before);
    EXPECT_EQ(value("SELECT total_changes()"), changesBefore);
    EXPECT_TRUE(messages().isEmpty());
}

TEST_F(ProjectsTest, HostileFolderNamesGiveReadableFiles)
{
    // Each name strains a different step: quotes and the SQL fragment break statements put
    // together as text, "%1" breaks chained arg() calls, and line breaks would push the id off the
    // second line of the file.
    const QStringList names = {"O'Brien \"Test\"",
                               "Zeile 1\nZeile 2",
                               "Wagen\rRücklauf",
                               "$1 %1 \\ ; --",
                               "Bobby'); DROP TABLE Projekt;--",
                               "日本語 ✓"};
    for (const QString& name : names) {
        messages().clear();
        const QString dir = folder(name);
        app->CreateProjekt(dir);
        const QString id = DBUtil::CurrentProjectID;
        ASSERT_FALSE(id.isEmpty()) << qPrintable(name);
        EXPECT_TRUE(messages().isEmpty()) << qPrintable(messages().join("\n"));
        // The row keeps the name exactly, line breaks included; only the file's first line is
        // altered.
        EXPECT_EQ(value("SELECT Name FROM Projekt WHERE ROWID=" + id), name);
        // The file keeps two lines: line breaks in the name became blanks.
        QString line1 = name;
        line1.replace('\n', ' ').replace('\r', ' ');
        // The file name still contains the unaltered folder name, line breaks and all.
        const QString file = dir + "/" + name + ".klp";
        EXPECT_EQ(readAll(file), (line1 + "\n" + id + "\n").toUtf8()) << qPrintable(name);

        DBUtil::CurrentProjectID.clear();
        app->OpenKlpFile(file);
        EXPECT_EQ(DBUtil::CurrentProjectID, id) << qPrintable(name);
        EXPECT_TRUE(messages().isEmpty()) << qPrintable(messages().join("\n"));
    }
    // One row per name also shows that the table survived the name containing DROP TABLE.
    EXPECT_EQ(value("SELECT count(*) FROM Projekt"), QString::number(names.size()));
}

TEST_F(ProjectsTest, AFileThatCannotBeWrittenStillLeavesACurrentProject)
{
    const QString dir = folder("Website");
    ASSERT_TRUE(QDir().mkpath(dir + "/Website.klp")); // a folder sits where the file belongs
    app->CreateProjekt(dir);
    // The file holds the row's id, so the row comes first, and a failure to write the file does
    // not take it back.
    EXPECT_EQ(messages(), QStringList{"Die Datei Website konnte nicht erzeugt werden."});
    EXPECT_EQ(DBUtil::CurrentProjectID, "1");
    EXPECT_EQ(value("SELECT Name FROM Projekt"), "Website");
    EXPECT_TRUE(QFileInfo(dir + "/Website.klp").isDir());
}

TEST_F(ProjectsTest, AnExistingFileOrLinkOfTheNameIsReplacedNotFollowed)
{
    const QString dir = folder("Website");
    const QString elsewhere = work() + "/fremd.txt";
    writeFile(elsewhere, "nicht anfassen");
    // Writing through the link would overwrite the file it points to, so the link itself has to be
    // replaced.
    ASSERT_TRUE(QFile::link(elsewhere, dir + "/Website.klp"));
    app->CreateProjekt(dir);
    EXPECT_TRUE(messages().isEmpty()) << qPrintable(messages().join("\n"));
    EXPECT_FALSE(QFileInfo(dir + "/Website.klp").isSymLink());
    EXPECT_EQ(readAll(dir + "/Website.klp"), "Website\n1\n");
    EXPECT_EQ(readAll(elsewhere), "nicht anfassen");

    // The old text is longer than the new one; writing over it without truncating or replacing
    // would leave its tail behind.
    writeFile(dir + "/Website.klp", "alter Inhalt, viel länger als die zwei neuen Zeilen\n");
    app->WriteKlpFile(dir, "1");
    EXPECT_EQ(readAll(dir + "/Website.klp"), "Website\n1\n");
}

TEST_F(ProjectsTest, AWriteProtectedFolderGetsNoProjectAndNoSet)
{
    const QString dir = folder("Schreibgeschützt");
    // Root may write into any folder.
    UnprivilegedFiles unprivileged({home.path()});
    ASSERT_TRUE(unprivileged.failure().isEmpty()) << unprivileged.failure().toStdString();
    // Read and execute without write: the folder can be entered and listed, but no file can be
    // created in it.
    ASSERT_TRUE(QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    app->CreateProjekt(dir);
    seams.dialogs->paths = {dir};
    app->NewProjektSet();
    // Write permission returns before the checks, so the folder can be cleaned up whatever they
    // find.
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // One message from each of the two calls. The folder is tested before anything is inserted,
    // which is why both tables stay empty.
    EXPECT_EQ(messages(), QStringList({"Der Ordner Schreibgeschützt ist schreibgeschützt.",
                                       "Der Ordner Schreibgeschützt ist schreibgeschützt."}));
    EXPECT_EQ(value("SELECT count(*) FROM Projekt"), "0");
    EXPECT_EQ(value("SELECT count(*) FROM ProjektSet"), "0");
    EXPECT_TRUE(DBUtil::CurrentProjectID.isEmpty());
}

TEST_F(ProjectsTest, AFailedInsertLeavesNothingBehindButALogLine)
{
    // The trigger aborts each insert into Projekt, which stands for any write that the database
    // refuses.
    ASSERT_TRUE(db().execute("CREATE TRIGGER nein BEFORE INSERT ON Projekt BEGIN "
                             "SELECT RAISE(ABORT, 'kein Platz'); END"));
    const QString dir = folder("Website");
    app->CreateProjekt(dir);
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_TRUE(seams.log->contains("kein Platz"));
    // Without a row there is no id to write, so the file must not appear either.
    EXPECT_FALSE(QFileInfo::exists(dir + "/Website.klp"));
    EXPECT_TRUE(DBUtil::CurrentProjectID.isEmpty());
}

// --- project sets ----------------------------------------------------------------------------------------

class ProjectSetsTest : public ProjectsTest {
protected:
    void SetUp() override
    {
        // Has to run first, because folder() and addProject() need the work folder and the open
        // database.
        ProjectsTest::SetUp();
        setFolder = folder("Kunde");
        // Named so that the order of names differs from the order of rows.
        below = addProject("B Shop", FolderReference::make(folder("Kunde/Shop")));
        // "Kunde 2" begins with the set folder's name but lies beside it, so this project must
        // stay out.
        sibling = addProject("A Nachbar", FolderReference::make(folder("Kunde 2/Nachbar")));
        self = addProject("C Kunde selbst", FolderReference::make(setFolder));
        finished = addProject("D Fertig", FolderReference::make(folder("Kunde/Fertig")), true);
        // The folder has to exist while its reference is made; removing it afterwards leaves a
        // well-formed reference that leads nowhere.
        const QString goneFolder = folder("Kunde/Weg");
        gone = addProject("E Weg", FolderReference::make(goneFolder));
        ASSERT_TRUE(QDir(goneFolder).removeRecursively());
        // Sixth row but first by name among the projects in the folder, and two levels further
        // down than its top.
        deep = addProject("A Tief", FolderReference::make(folder("Kunde/x/y/Tief")));
        other = addProject("F Anderswo", FolderReference::make(folder("Anderswo")));
        noPath = addProject("G Ohne Pfad", QString());
        prefixed = addProject("H Kunde-alt", FolderReference::make(folder("Kunde-alt")));
    }

    // Sorted by ROWID, so the list shows the order in which the memberships were inserted.
    QStringList members(const QString& setId)
    {
        return rows("SELECT ProjektID FROM ProjektSetProjekte WHERE ProjektSet=" + setId + " ORDER BY ROWID");
    }

    QString setFolder, below, sibling, self, finished, gone, deep, other, noPath, prefixed;
};

TEST_F(ProjectSetsTest, ANewSetTakesInTheUnfinishedProjectsInItsFolderByName)
{
    seams.dialogs->paths = {setFolder};
    app->NewProjektSet();
    EXPECT_EQ(seams.dialogs->chooserTitles, QStringList{"Bitten den Kundenordner auswählen:"});
    EXPECT_TRUE(messages().isEmpty()) << qPrintable(messages().join("\n"));

    EXPECT_EQ(rows("SELECT ROWID, Name FROM ProjektSet"), QStringList{"1|Kunde"});
    EXPECT_EQ(resolvedPath("ProjektSet", "1"), canonical(setFolder));
    // By name: "A Tief", "B Shop", "C Kunde selbst", which are rows 6, 1 and 3. The finished
    // project and the one whose folder is gone stay out, although both were made inside the
    // folder.
    EXPECT_EQ(members("1"), QStringList({deep, below, self}));
    EXPECT_EQ(readAll(setFolder + "/Kunde.kls"), "Kunde\n1\n");
    if (!FileAttributes::typeCode(setFolder + "/Kunde.kls").isEmpty()) {
        EXPECT_EQ(FileAttributes::typeCode(setFolder + "/Kunde.kls"), "Kset");
    }
    SetWindow* window = Find<SetWindow>();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->shownSet(), "1");
    EXPECT_EQ(window->windowTitle(), "Kunde");

    // Filling again, or adding one by hand, never makes a second membership.
    app->AddProjectsToProjectSet(setFolder, "1");
    // A project that is already a member counts as success, without a new row.
    EXPECT_TRUE(app->AddProjectToProjectSet(below, "1"));
    EXPECT_EQ(members("1"), QStringList({deep, below, self}));
    // Adding by hand does not ask where the project lies, so one from outside the folder is
    // accepted and goes to the end.
    EXPECT_TRUE(app->AddProjectToProjectSet(other, "1"));
    EXPECT_EQ(members("1"), QStringList({deep, below, self, other}));
    EXPECT_TRUE(messages().isEmpty());
}

TEST_F(ProjectSetsTest, AFolderOfProjectsGoesInWithOneCommit)
{
    seams.dialogs->paths = {setFolder};
    app->NewProjektSet();
    ASSERT_EQ(members("1").size(), 3);
    // Empties the memberships but keeps the set, so the next call has the same three projects to
    // insert again.
    ASSERT_TRUE(db().execute("DELETE FROM ProjektSetProjekte"));
    // Commits that wrote something: asking whether the database is free takes a write lock and gives it back
    // with a commit that writes nothing.
    struct Commits {
        sqlite3* handle;
        int changesSeen;
        int writing = 0;
    } commits{db().handle(), sqlite3_total_changes(db().handle())};
    // Installed only after the preparation, so the commits made above are not counted. SQLite
    // calls the hook just before each commit.
    sqlite3_commit_hook(
        db().handle(),
        [](void* data) {
            auto* c = static_cast<Commits*>(data);
            // The change counter differs from the last one seen only if rows were written in
            // between; a commit that wrote nothing leaves it equal and adds 0.
            const int changes = sqlite3_total_changes(c->handle);
            c->writing += changes != c->changesSeen;
            c->changesSeen = changes;
            // Zero lets the commit go ahead; any other value would turn it into a rollback.
            return 0;
        },
        &commits);
    app->AddProjectsToProjectSet(setFolder, "1");
    // The hook holds a pointer to the local commits, so it is removed before that goes out of
    // scope.
    sqlite3_commit_hook(db().handle(), nullptr, nullptr);
    // Three memberships in one transaction give 1; inserting each on its own would give 3.
    EXPECT_EQ(commits.writing, 1);
    EXPECT_EQ(members("1"), QStringList({deep, below, self}));
    EXPECT_FALSE(db().inTransaction());
    EXPECT_TRUE(messages().isEmpty()) << qPrintable(messages().join("\n"));
}

TEST_F(ProjectSetsTest, AFolderAddsOnlyTheMissingMembershipsAndKeepsTheOthers)
{
    ASSERT_TRUE(db().execute("INSERT INTO ProjektSet (Name, Path) VALUES ('Kunde', ?), ('Andere', '')",
                             {FolderReference::make(setFolder)}));
    // Set 1 holds a project of the folder (twice, as an older program could leave it) and one from
    // elsewhere; another set holds a project of the folder too.
    ASSERT_TRUE(db().execute(QString("INSERT INTO ProjektSetProjekte (ProjektSet, ProjektID) VALUES "
                                     "(1, %1), (1, %2), (2, %3), (1, %1)")
                                 .arg(below, other, deep)));
    // Set 1 now holds below, other, below as rows 1, 2 and 4, and set 2 holds deep as row 3.
    const QStringList before =
        rows("SELECT ROWID, ProjektSet, ProjektID FROM ProjektSetProjekte ORDER BY ROWID");

    app->AddProjectsToProjectSet(setFolder, "1");
    EXPECT_TRUE(messages().isEmpty()) << qPrintable(messages().join("\n"));
    const QStringList after =
        rows("SELECT ROWID, ProjektSet, ProjektID FROM ProjektSetProjekte ORDER BY ROWID");
    ASSERT_GE(after.size(), before.size());
    // The earlier rows must come back with the same ROWIDs, so clearing the set and filling it
    // again would fail here. The double entry is left alone too.
    EXPECT_EQ(after.mid(0, before.size()), before);
    // The folder's unfinished projects that were missing, by name.
    EXPECT_EQ(members("1"), QStringList({below, other, below, deep, self}));
    EXPECT_EQ(members("2"), QStringList{deep});

    // Again, through the chooser's path too: nothing new.
    app->AddProjectsToProjectSet(setFolder, "1");
    EXPECT_TRUE(app->AddProjectToProjectSet(self, "1"));
    EXPECT_EQ(rows("SELECT ROWID, ProjektSet, ProjektID FROM ProjektSetProjekte ORDER BY ROWID"), after);
    EXPECT_TRUE(messages().isEmpty());
}

TEST_F(ProjectSetsTest, AFolderScanInStepsFindsWhatOnePassFinds)
{
    const QString canonicalFolder = canonical(setFolder);
    SetMembers::FolderScan whole(db(), canonicalFolder);
    ASSERT_TRUE(whole.readable());
    // A deadline that cannot be reached lets a single step look at all projects, and the true
    // result says that the scan is finished.
    EXPECT_TRUE(whole.step(std::chrono::steady_clock::time_point::max()));
    // Nine projects less the finished one. Those with a missing folder or a NULL path are looked
    // at and counted, but not found.
    EXPECT_EQ(whole.done(), 8); // every unfinished project was looked at
    const std::vector<qint64> expected = {deep.toLongLong(), below.toLongLong(), self.toLongLong()};
    EXPECT_EQ(whole.found(), expected);

    // A deadline that has passed still looks at one project per step.
    SetMembers::FolderScan steps(db(), canonicalFolder);
    int calls = 0;
    // The deadline is always in the past, so a step that checked the time before working would
    // never finish. Seven calls return false and the eighth returns true, which is why calls + 1
    // equals the total.
    while (!steps.step(std::chrono::steady_clock::time_point::min())) {
        ++calls;
        EXPECT_EQ(steps.done(), calls);
    }
    EXPECT_EQ(calls + 1, steps.total());
    EXPECT_EQ(steps.found(), expected);
    // A further step after the end still reports true and must not add a project a second time.
    EXPECT_TRUE(steps.step(std::chrono::steady_clock::time_point::min()));
    EXPECT_EQ(steps.found(), expected);
}

TEST_F(ProjectSetsTest, AnExistingSetFileOfTheNameOpensThatSet)
{
    seams.dialogs->paths = {setFolder};
    app->NewProjektSet();
    // Closed here, so that the window found later is one that the second call opened.
    WindowRegistry::close(Find<SetWindow>());
    // Moved since: opening its file stores the new place.
    ASSERT_TRUE(QDir().rename(setFolder, work() + "/Kunde verschoben"));
    const QString moved = work() + "/Kunde verschoben";
    // The file is looked for under the folder's present name, so it has to be renamed along with
    // the folder to be recognised.
    ASSERT_TRUE(QFile::rename(moved + "/Kunde.kls", moved + "/Kunde verschoben.kls"));

    seams.dialogs->paths = {moved};
    app->NewProjektSet();
    EXPECT_TRUE(messages().isEmpty()) << qPrintable(messages().join("\n"));
    // Still one row: the id in the file led to the old set instead of a new one being made.
    EXPECT_EQ(value("SELECT count(*) FROM ProjektSet"), "1");
    ASSERT_NE(Find<SetWindow>(), nullptr);
    EXPECT_EQ(Find<SetWindow>()->shownSet(), "1");
    EXPECT_EQ(resolvedPath("ProjektSet", "1"), canonical(moved));
    // Only the place is updated; the set keeps its name although the folder is now called "Kunde
    // verschoben".
    EXPECT_EQ(value("SELECT Name FROM ProjektSet"), "Kunde");

    // Cancelling the chooser does nothing.
    app->NewProjektSet();
    EXPECT_EQ(value("SELECT count(*) FROM ProjektSet"), "1");
    EXPECT_TRUE(messages().isEmpty());
}

TEST_F(ProjectSetsTest, AnotherItemOfTheSetFilesNameRefusesTheSet)
{
    struct Case {
        const char* name;
        std::function<bool(const QString&)> make; // false: this file system cannot hold the case
    };
    const QList<Case> cases = {
        {"folder", [](const QString& path) { return QDir().mkpath(path); }},
        {"file with another type",
         [](const QString& path) {
             // The content would pass as a set file, so the refusal can come only from the
             // differing type code. Where the codes cannot be set, make returns false and the case
             // is skipped.
             writeFile(path, "Kunde\n1\n");
             return FileAttributes::setCodes(path, "TEXT", "ttxt");
         }},
    };
    for (const Case& c : cases) {
        const QString dir = folder(QString("Ziel ") + c.name);
        // A set file carries its folder's name, for example "Ziel folder/Ziel folder.kls", so this
        // item takes the very place the new file would need.
        const QString item = dir + "/" + QFileInfo(dir).fileName() + ".kls";
        if (!c.make(item))
            continue;
        messages().clear();
        seams.dialogs->paths = {dir};
        app->NewProjektSet();
        EXPECT_EQ(messages(), QStringList{QString("In diesem Ordner liegt schon eine Datei namens %1.")
                                              .arg(QFileInfo(item).fileName())})
            << c.name;
    }
    // Neither case may leave a set behind, so the name is checked before the row is inserted.
    EXPECT_EQ(value("SELECT count(*) FROM ProjektSet"), "0");
    EXPECT_EQ(Find<SetWindow>(), nullptr);
}

TEST_F(ProjectSetsTest, AFailedMembershipStopsTheFilling)
{
    // Blocks memberships only; inserting the set itself still works.
    ASSERT_TRUE(db().execute("CREATE TRIGGER nein BEFORE INSERT ON ProjektSetProjekte BEGIN "
                             "SELECT RAISE(ABORT, 'voll'); END"));
    seams.dialogs->paths = {setFolder};
    app->NewProjektSet();
    // One message: the filling stopped at the first failure; the set is written and opened all the same.
    EXPECT_EQ(messages(), QStringList{"Failed to add project to projectset."});
    // Three projects would qualify, yet a failure on the first does not undo the set or its file.
    EXPECT_EQ(value("SELECT count(*) FROM ProjektSet"), "1");
    EXPECT_EQ(readAll(setFolder + "/Kunde.kls"), "Kunde\n1\n");
    ASSERT_NE(Find<SetWindow>(), nullptr);
    // The result tells a caller about the failure, in contrast to true for a project that is
    // already a member.
    EXPECT_FALSE(app->AddProjectToProjectSet(below, "1"));
}

TEST_F(ProjectSetsTest, ForgettingInvalidPathsEmptiesOnlyThoseThatNoLongerResolve)
{
    // Two more kinds of unusable path beside the folder that is gone: text that is not Base64, and
    // Base64 that decodes to nothing.
    const QString garbage = addProject("Müll", "kein Base64 !!!");
    const QString emptyData = addProject("Leer", "====");
    // A snapshot of the rows whose paths still resolve, compared again after the clean-up to show
    // that they are unchanged.
    const QStringList resolving = rows("SELECT ROWID, Path FROM Projekt WHERE ROWID NOT IN (" + gone + "," +
                                       garbage + "," + emptyData + "," + noPath + ")");

    EXPECT_TRUE(app->_FensterDeleteInvalidPaths_Action());
    // Counts gone, garbage and emptyData. The project with a NULL path has nothing to remove and
    // is not counted.
    EXPECT_EQ(messages(), QStringList{"3 Pfade entfernt."});
    // A removed path becomes empty text, not NULL, which keeps these three apart from the row that
    // never had one.
    EXPECT_EQ(rows("SELECT ROWID FROM Projekt WHERE Path=''"), QStringList({gone, garbage, emptyData}));
    EXPECT_EQ(value("SELECT typeof(Path) FROM Projekt WHERE ROWID=" + noPath), "null");
    EXPECT_EQ(rows("SELECT ROWID, Path FROM Projekt WHERE ROWID NOT IN (" + gone + "," + garbage + "," +
                   emptyData + "," + noPath + ")"),
              resolving);
    // Nine projects from SetUp and the two added here.
    EXPECT_EQ(value("SELECT count(*) FROM Projekt"), "11"); // rows stay

    messages().clear();
    // Paths already emptied are not counted again, so a second run reports 0.
    app->_FensterDeleteInvalidPaths_Action();
    EXPECT_EQ(messages(), QStringList{"0 Pfade entfernt."});
}

TEST_F(ProjectsTest, ForgettingOnAnEmptyDatabaseSaysSo)
{
    // With no projects at all the action still returns true and reports 0, just as it does when
    // nothing needs removing.
    EXPECT_TRUE(app->_FensterDeleteInvalidPaths_Action());
    EXPECT_EQ(messages(), QStringList{"0 Pfade entfernt."});
}

} // namespace
