// Import of the preference files of kalupter 2.0, 3.0 and 4.0: the question, the choice of the file, the
// settings and rate tables read from it, and files that are cut short or damaged.
#include "core/dbutil.h"
#include "core/localizationmodule.h"
#include "core/pref.h"
#include "core/schema.h"
#include "core/util.h"
#include "framework/binarystream.h"
#include "tests/support/tempdir.h"
#include "tests/support/testdoubles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// The text is searched for in the log, so it has to match the wording that AskImport writes when
// it finds no older file.
const QString kNothingToImport = QStringLiteral("No preference file to import");
// This text goes into every generated file, and expectShared compares it with what
// page.setupString() gives back. It therefore has to be in the form that setupString() writes,
// with the same keys in the same order, or a correct read would still fail the comparison.
const QString kSetup =
    QStringLiteral("kalupter-page 1;size=Letter;orientation=landscape;margins=20,30,40,50");

// One program record as the old files hold it. The rate is in whole currency units (12.5 ends up
// as 1250 cents in the database), and the flag is a byte rather than a bool, so that a value such
// as 2 can be stored and shown not to mean "ignored".
struct Program {
    QString code;
    QString name;
    double rate;
    qint8 flag;
};

struct Profile {
    QString name;
    std::vector<Program> programs;
};

// Settings that differ from every default, so each one shows whether it was read.
struct Settings {
    qint32 zeitanzeige = 3;
    qint32 autohide = 0;
    qint32 datumsanzeige = 2;
    qint8 rechnung = 0;
    QString geldvorher = QStringLiteral("CHF ");
    QString geldnachher = QString();
    // Stored in hundredths of a percent, so 1600 comes back as 16. That is why expectShared leaves
    // this field out and the tests compare it by themselves.
    qint32 mwst = 1600;
    qint8 startzeit = 0;
    qint8 endzeit = 0;
    qint32 savertime = 120;
    double reserved = 2.5;
    qint8 details = 1;
    qint8 hideUnpaid = 1;
    qint32 welchesProfil = 2;
};

// An older preference file written field by field; every field leaves a mark with the offset of its end, so
// tests can tell what a file cut at some byte still holds.
class OldFile {
public:
    // The length goes into a signed byte ahead of the text, so a magic can have at most 127 bytes.
    // The default text has 24, which puts the end of this field at offset 25.
    OldFile& magic(const QByteArray& text = "Kalupter Preferences 1.0")
    {
        out_.writeInt8(static_cast<qint8>(text.size()));
        out_.writeBytes(text);
        return mark("magic");
    }
    OldFile& str(const QString& text, const char* name)
    {
        Util::WriteString(out_, text);
        return mark(name);
    }
    OldFile& i32(qint32 value, const char* name)
    {
        out_.writeInt32(value);
        return mark(name);
    }
    OldFile& i8(qint8 value, const char* name)
    {
        out_.writeInt8(value);
        return mark(name);
    }
    OldFile& f64(double value, const char* name)
    {
        out_.writeDouble(value);
        return mark(name);
    }
    OldFile& raw(const QByteArray& bytes, const char* name)
    {
        out_.writeBytes(bytes);
        return mark(name);
    }

    // A count of records that take at least minBytes each: the reader refuses a count the bytes after it
    // cannot hold.
    OldFile& count(qint32 value, qint64 minBytes, const char* name)
    {
        // The number is written first, so the stored offset is that of the first byte behind it,
        // where the records begin. The count also gets an ordinary mark, because a cut right
        // behind it is a field end like any other.
        out_.writeInt32(value);
        counts_.push_back({out_.data().size(), value, minBytes});
        return mark(name);
    }
    // Where a read of the file cut at `cut` stops: the cut itself, or earlier, right after a count that the
    // cut leaves too few bytes for.
    qsizetype readableEnd(qsizetype cut) const
    {
        // The counts are in file order, so the first one that does not fit decides where reading
        // stops. Integer division rounds down to whole records: 3 programs of at least 17 bytes
        // need 51, and with 50 bytes left 50 / 17 gives 2, so the result is the offset right
        // behind that count. A count that lies beyond the cut is skipped, since the reader does
        // not get that far.
        for (const CountMark& c : counts_) {
            if (c.offset <= cut && c.value > (cut - c.offset) / c.minBytes)
                return c.offset;
        }
        return cut;
    }

    QByteArray bytes() const { return out_.data(); }
    qsizetype size() const { return out_.data().size(); }
    // End of the first field of that name; -1 when there is none.
    qsizetype end(const QString& name) const
    {
        for (const auto& [n, offset] : marks_)
            if (n == name)
                return offset;
        return -1;
    }
    // How many fields of that name end at or before the cut.
    int completeBefore(const QString& name, qsizetype cut) const
    {
        int count = 0;
        // The comparison yields 0 or 1 and is added up. A field that ends exactly at the cut is
        // whole and counts.
        for (const auto& [n, offset] : marks_)
            count += n == name && offset <= cut;
        return count;
    }
    bool isFieldEnd(qsizetype cut) const
    {
        for (const auto& mark : marks_)
            if (mark.second == cut)
                return true;
        return false;
    }

private:
    // Takes the current size as the end of the field, so it has to be called after the bytes are
    // written. Names may repeat, as "program" does for each record; end() then gives the first and
    // completeBefore() counts them all.
    OldFile& mark(const char* name)
    {
        marks_.emplace_back(QString::fromLatin1(name), out_.data().size());
        return *this;
    }
    struct CountMark {
        qsizetype offset;
        qint32 value;
        qint64 minBytes;
    };
    BinaryWriter out_;
    std::vector<std::pair<QString, qsizetype>> marks_;
    std::vector<CountMark> counts_;
};

// The flag is the last field of a record and carries the mark "program", so
// completeBefore("program", cut) counts whole records and not those cut in the middle.
void writePrograms(OldFile& f, const std::vector<Program>& programs)
{
    // The smallest record is two strings of 4 bytes each, a double of 8 and a flag byte, 17 bytes
    // in all. This has to agree with the limit the reader applies, otherwise readableEnd()
    // predicts a different stopping point in the truncation tests.
    f.count(static_cast<qint32>(programs.size()), 4 + 4 + 8 + 1, "program count");
    for (const Program& p : programs)
        f.str(p.code, "code").str(p.name, "name").f64(p.rate, "rate").i8(p.flag, "program");
}

// zeitanzeige up to the skipped byte behind endzeit, with two folder entries to read past.
void writeShared(OldFile& f, const Settings& s)
{
    // The number of folder entries is written with i32 and not count, so readableEnd() knows
    // nothing of it. The truncation tests can do without it: the nearest fields they check lie
    // before the entries or well behind them, so it makes no difference to them where inside the
    // entries a read ends.
    f.i32(s.zeitanzeige, "zeitanzeige").i32(s.autohide, "autohide").i32(2, "entry count");
    // The length 3 has to match the three raw bytes. They become a QByteArray from a plain C
    // string, which ends at the first zero byte, so none of them may be zero.
    for (int i = 0; i < 2; ++i)
        f.i32(3, "folder length").raw("\x01\x02\x03", "folder").str("Ordner", "entry string").i32(7, "entry");
    f.i32(s.datumsanzeige, "datumsanzeige")
        .i8(5, "skipped byte")
        .i8(s.rechnung, "rechnung")
        .str(s.geldvorher, "geldvorher")
        .str(s.geldnachher, "geldnachher")
        .i32(s.mwst, "mwst")
        .i8(s.startzeit, "startzeit")
        .i8(s.endzeit, "endzeit")
        .i8(9, "shared end");
}

OldFile file40(const std::vector<Profile>& profiles, const Settings& s = {})
{
    OldFile f;
    // A profile takes at least 8 bytes: 4 for its name and 4 for its program count. Two profiles
    // thus need 16 bytes behind the count before the reader accepts it.
    f.magic().str(kSetup, "page").count(static_cast<qint32>(profiles.size()), 4 + 4, "profile count");
    for (const Profile& p : profiles) {
        f.str(p.name, "profile name");
        writePrograms(f, p.programs);
    }
    writeShared(f, s);
    // In this layout the closing fields are not optional. WelchesProfil is the very last, so it
    // can be read only from a file that is complete.
    f.i32(s.savertime, "savertime")
        .f64(s.reserved, "reserved")
        .i8(s.details, "details")
        .i8(s.hideUnpaid, "hide")
        .i32(s.welchesProfil, "welches");
    return f;
}

// tailFields: how many of savertime, reserved, DetailsSpalte and HideUnpaidApps the file has.
OldFile fileShort(const std::vector<Program>& programs, const Settings& s = {}, int tailFields = 4)
{
    OldFile f;
    // Unlike the profile layout, the program count follows the page directly, with no profile
    // count or names. The importer puts these programs into the base profile.
    f.magic().str(kSetup, "page");
    writePrograms(f, programs);
    writeShared(f, s);
    // The fields are cumulative: a file with the third one also has the two before it. With 2, for
    // example, it ends behind reserved, which is still a complete file.
    if (tailFields > 0)
        f.i32(s.savertime, "savertime");
    if (tailFields > 1)
        f.f64(s.reserved, "reserved");
    if (tailFields > 2)
        f.i8(s.details, "details");
    if (tailFields > 3)
        f.i8(s.hideUnpaid, "hide");
    return f;
}

// The tests pick these by index and expect exactly three of them with these rates and codes, so a
// change of order or number reaches into many expectations. The codes cover both lengths, four
// characters and more, and the flags cover 0, 1 and 2.
const std::vector<Program> kPrograms = {
    {"ttxt", "TextEdit", 12.5, 0},
    {"com.example.mail", "Mail", 40, 1},
    {"MSWD", "Word", 19.99, 2},
};

// A Programm row joined with the name of its profile, so a program that landed in the wrong
// profile fails the comparison. The defaulted operator lets whole vectors be compared with
// EXPECT_EQ.
struct ProgramRow {
    QString profile;
    QString name;
    QString creator;
    QString bundleId;
    qint64 cents;
    bool ignore;
    bool operator==(const ProgramRow&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ProgramRow. Without it a failed comparison would print the rows as raw bytes.
void PrintTo(const ProgramRow& r, std::ostream* os)
{
    *os << r.profile.toStdString() << "/" << r.name.toStdString() << " creator=" << r.creator.toStdString()
        << " bundle=" << r.bundleId.toStdString() << " cents=" << r.cents << " ignore=" << r.ignore;
}

class PrefImport : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dbDir.isValid());
        auto db = std::make_unique<Database>();
        ASSERT_TRUE(db->createDatabaseFile(dbDir.filePath("test.db")));
        for (const QString& sql : Schema::createStatements())
            ASSERT_TRUE(db->execute(sql)) << qPrintable(db->errorMessage());
        // The truncation tests run thousands of inserts; durability is not what they test.
        ASSERT_TRUE(db->execute("PRAGMA synchronous = OFF"));
        // Ownership passes to the global only once the schema is complete; if an assertion above
        // fails, the half-made database is never installed.
        DBUtil::myDatabase = std::move(db);
        // The expected questions and messages are the German texts.
        LocalizationModule::SetLanguage("de");
    }
    void TearDown() override
    {
        // The language and the database are global, so they are put back for the tests that
        // follow. This runs before the members are destroyed, so the database is let go while its
        // folder in dbDir still exists.
        LocalizationModule::SetLanguage(QString());
        DBUtil::myDatabase.reset();
    }

    Database& db() { return *DBUtil::myDatabase; }
    QString path(const QString& name) const { return home.configHome() + "/" + name; }
    void write(const QString& name, const QByteArray& bytes)
    {
        QFile f(path(name));
        // An ASSERT leaves only this helper and not the test that called it; the test goes on with
        // the failure recorded.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    void write20(const QByteArray& bytes) { write("kalupter Preferences", bytes); }
    void write30(const QByteArray& bytes) { write("kalupter 3 Preferences", bytes); }
    void write40(const QByteArray& bytes) { write("kalupter 4.0 Preferences", bytes); }

    QString addProfile(const QString& name, int deleted = 0)
    {
        // An ASSERT needs a function that returns void, so the helpers that return something use
        // EXPECT. The row id comes back as text because AddImportedProgrammToProfil takes the
        // profile id as a string.
        EXPECT_TRUE(db().execute("INSERT INTO Profil (Name, Deleted) VALUES (?, ?)", {name, deleted}));
        return QString::number(db().lastRowId());
    }
    void addProgram(const QString& profileId, const QString& name)
    {
        EXPECT_TRUE(
            db().execute("INSERT INTO Programm (Ignore, AppBundleID, AppName, AppCreator, Stundenlohn, "
                         "ProfilID) VALUES (0, '', ?, 'XXXX', 100, ?)",
                         {name, profileId.toLongLong()}));
    }
    // Name and Deleted of every profile, in row order.
    QStringList profiles()
    {
        QStringList out;
        auto rs = db().select("SELECT Name, Deleted FROM Profil ORDER BY ROWID");
        for (; rs && !rs->eof(); rs->moveNext())
            out << rs->text(0) + (rs->boolean(1) ? " (deleted)" : "");
        return out;
    }
    std::vector<ProgramRow> programs()
    {
        std::vector<ProgramRow> out;
        // The LEFT JOIN keeps a program whose ProfilID matches no profile, so it shows up as an
        // unexpected row instead of dropping out unnoticed. Ordering by ROWID gives the order of
        // insertion, which the expected lists follow.
        auto rs = db().select("SELECT Profil.Name, AppName, AppCreator, AppBundleID, Stundenlohn, Ignore "
                              "FROM Programm LEFT JOIN Profil ON Profil.ROWID = Programm.ProfilID "
                              "ORDER BY Programm.ROWID");
        for (; rs && !rs->eof(); rs->moveNext())
            out.push_back({rs->text(0), rs->text(1), rs->text(2), rs->text(3), rs->int64(4), rs->boolean(5)});
        return out;
    }
    qint64 count(const char* table)
    {
        auto rs = db().select(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table)));
        // A failed query gives -1 and so cannot pass for an empty table where a test expects 0.
        return rs && !rs->eof() ? rs->int64(0) : -1;
    }
    // For tests that import several times in one loop: the database lives as long as the fixture,
    // and rows of the last round would spoil the counts and lead to renamed profiles in the next.
    void clearTables()
    {
        ASSERT_TRUE(db().execute("DELETE FROM Programm"));
        ASSERT_TRUE(db().execute("DELETE FROM Profil"));
    }

    // Runs the question and the import with the given answer.
    pref ask(Dialogs::Button answer = Dialogs::Button::Action)
    {
        // The answer has to be queued before AskImport runs, since the question is answered from
        // this list without a user.
        seams.dialogs->answers.push_back(answer);
        pref p;
        p.AskImport();
        return p;
    }
    QString askedVersion() const
    {
        if (seams.dialogs->questions.isEmpty())
            return {};
        const QString message = seams.dialogs->questions.last().message;
        // "kalupter " has 9 characters and the version 3, so "... von kalupter 2.0 importieren?"
        // gives "2.0".
        return message.mid(message.indexOf("kalupter ") + 9, 3);
    }

    TestHome home;
    SeamGuard seams;
    QTemporaryDir dbDir;
};

// Checks the settings that both layouts have up to endzeit, apart from the VAT. A stored byte or
// number stands for true only when it is exactly 1, hence the comparisons with 1 rather than a
// test for non-zero.
void expectShared(const pref& p, const Settings& s)
{
    EXPECT_EQ(p.page.setupString(), kSetup);
    EXPECT_EQ(p.zeitanzeige, s.zeitanzeige);
    EXPECT_EQ(p.autohide, s.autohide == 1);
    EXPECT_EQ(p.datumsanzeige, s.datumsanzeige);
    EXPECT_EQ(p.rechnung_mit_stundensatz, s.rechnung == 1);
    EXPECT_EQ(p.geldvorher, s.geldvorher);
    EXPECT_EQ(p.geldnachher, s.geldnachher);
    EXPECT_EQ(p.startzeit, s.startzeit == 1);
    EXPECT_EQ(p.endzeit, s.endzeit == 1);
}

} // namespace

// --- which file ----------------------------------------------------------------------------------------

struct ChoiceCase {
    const char* name;
    bool valid20, valid30, valid40;
    bool foreign30, foreign40; // present, but with another magic
    const char* asked;         // version named in the question
    const char* imported;      // version named in the message after the import; empty for none
    qint32 savertime;          // tells which file was read
};

class ImportChoice : public PrefImport, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(ImportChoice, NewestFileIsNamedAndReadable)
{
    const ChoiceCase& c = GetParam();
    const auto settings = [](qint32 savertime) {
        Settings s;
        s.savertime = savertime;
        return s;
    };
    // The replacement has the same length, so the length byte in front stays right and the file
    // differs in nothing but the text of its magic.
    const QByteArray foreign = fileShort(kPrograms).bytes().replace("1.0", "9.9");
    // Each file holds one different program and its own savertime: 220, 330 or 440. Reading two
    // files would leave two programs, and the savertime tells which one was used.
    if (c.valid20)
        write20(fileShort({kPrograms[0]}, settings(220)).bytes());
    if (c.valid30)
        write30(fileShort({kPrograms[1]}, settings(330)).bytes());
    if (c.foreign30)
        write30(foreign);
    if (c.valid40)
        write40(file40({{"Profil 4", {kPrograms[2]}}}, settings(440)).bytes());
    if (c.foreign40)
        write40(foreign);

    const pref p = ask();
    ASSERT_EQ(seams.dialogs->questions.size(), 1);
    const Dialogs::Question& q = seams.dialogs->questions.first();
    EXPECT_EQ(q.icon, Dialogs::Icon::Question);
    EXPECT_EQ(q.message, QStringLiteral("Möchten Sie die Einstellungen von kalupter %1 importieren?")
                             .arg(QLatin1String(c.asked)));
    EXPECT_EQ(q.explanation, "Es wurde keine Kalupter 5.0 Datei gefunden.");
    EXPECT_EQ(q.actionButton, "Importieren");
    EXPECT_EQ(q.cancelButton, "Nicht importieren");

    const QString imported = QLatin1String(c.imported);
    if (imported.isEmpty()) {
        EXPECT_TRUE(seams.dialogs->messages.isEmpty()) << qPrintable(seams.dialogs->messages.join('|'));
        EXPECT_EQ(count("Profil"), 0);
        EXPECT_EQ(count("Programm"), 0);
    } else {
        EXPECT_EQ(seams.dialogs->messages,
                  QStringList{QStringLiteral("Einstellungen von kalupter %1 importiert.").arg(imported)});
        EXPECT_EQ(count("Programm"), 1) << "only one file is read";
    }
    // Where nothing is imported the expected value is 300, the default.
    EXPECT_EQ(p.savertime, c.savertime);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ImportChoice,
    ::testing::Values(ChoiceCase{"only20", true, false, false, false, false, "2.0", "2.0", 220},
                      ChoiceCase{"both20and30", true, true, false, false, false, "3.0", "3.0", 330},
                      ChoiceCase{"all", true, true, true, false, false, "4.0", "4.0", 440},
                      ChoiceCase{"foreign40", false, true, false, false, true, "4.0", "3.0", 330},
                      ChoiceCase{"foreign30", true, false, false, true, false, "3.0", "", 300}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PrefImport, NoOlderFileAsksNothing)
{
    // A folder of the old name is no file.
    ASSERT_TRUE(QDir().mkpath(path("kalupter 3 Preferences")));
    // No answer is queued here, because no question may come.
    pref p;
    p.AskImport();
    EXPECT_TRUE(seams.dialogs->questions.isEmpty());
    EXPECT_TRUE(seams.log->contains(kNothingToImport));
    EXPECT_EQ(p.savertime, 300);
}

TEST_F(PrefImport, DeclinedImportReadsNothing)
{
    write30(fileShort(kPrograms).bytes());
    const pref p = ask(Dialogs::Button::Cancel);
    EXPECT_EQ(seams.dialogs->questions.size(), 1);
    EXPECT_TRUE(seams.dialogs->messages.isEmpty());
    EXPECT_EQ(count("Profil"), 0);
    EXPECT_EQ(count("Programm"), 0);
    // The file holds 3 and "CHF " for these two, so the defaults show that it was not read.
    EXPECT_EQ(p.zeitanzeige, 1);
    EXPECT_EQ(p.geldvorher, QString());
}

TEST_F(PrefImport, LoadWithoutPreferenceFileOffersTheImport)
{
    write20(fileShort(kPrograms).bytes());
    seams.dialogs->answers.push_back(Dialogs::Button::Action);
    pref p;
    p.load();
    EXPECT_EQ(askedVersion(), "2.0");
    EXPECT_EQ(p.savertime, 120);
    EXPECT_EQ(count("Programm"), 3);
}

// --- what is read ----------------------------------------------------------------------------------------

TEST_F(PrefImport, ShortLayoutFillsTheEmptyBaseProfile)
{
    // An empty profile of this name is already there, and the import has to use it: the list below
    // still has one entry, not a second "Basisprofil 1".
    addProfile("Basisprofil");
    const Settings s;
    write30(fileShort(kPrograms, s).bytes());
    const pref p = ask();

    EXPECT_EQ(profiles(), QStringList{"Basisprofil"});
    // A code of four characters is a creator code, a longer one a bundle identifier; rates are cents.
    const std::vector<ProgramRow> expected = {
        {"Basisprofil", "TextEdit", "ttxt", "", 1250, false},
        {"Basisprofil", "Mail", "", "com.example.mail", 4000, true},
        {"Basisprofil", "Word", "MSWD", "", 1999, false}, // flag 2 is not "ignored"
    };
    EXPECT_EQ(programs(), expected);

    expectShared(p, s);
    EXPECT_EQ(p.mwst, 16);
    EXPECT_EQ(p.savertime, 120);
    EXPECT_EQ(p.reserved, 2.5);
    EXPECT_TRUE(p.DetailsSpalte);
    EXPECT_TRUE(p.HideUnpaidApps);
    EXPECT_EQ(p.WelchesProfil, 0) << "the short layout has no WelchesProfil";
    EXPECT_EQ(seams.dialogs->messages, QStringList{"Einstellungen von kalupter 3.0 importiert."});
}

TEST_F(PrefImport, ShortLayoutWithoutProgramsStillMakesTheBaseProfile)
{
    write20(fileShort({}).bytes());
    ask();
    EXPECT_EQ(profiles(), QStringList{"Basisprofil"});
    EXPECT_EQ(count("Programm"), 0);
}

TEST_F(PrefImport, OptionalTailIsReadAsFarAsTheFileGoes)
{
    const Settings s;
    // Taken from a fresh object instead of written out, so the test stays right when a default
    // changes.
    const pref defaults;
    for (int tail = 0; tail <= 4; ++tail) {
        SCOPED_TRACE(tail);
        clearTables();
        seams.dialogs->messages.clear();
        write20(fileShort(kPrograms, s, tail).bytes());
        const pref p = ask();
        EXPECT_EQ(p.savertime, tail > 0 ? s.savertime : defaults.savertime);
        EXPECT_EQ(p.reserved, tail > 1 ? s.reserved : defaults.reserved);
        EXPECT_EQ(p.DetailsSpalte, tail > 2 ? s.details == 1 : defaults.DetailsSpalte);
        EXPECT_EQ(p.HideUnpaidApps, tail > 3 ? s.hideUnpaid == 1 : defaults.HideUnpaidApps);
        EXPECT_EQ(seams.dialogs->messages, QStringList{"Einstellungen von kalupter 2.0 importiert."});
    }
}

// Small values are whole percents and large ones hundredths: 99 stays 99, while 750 becomes 7.5.
// The programs are left out because only the settings matter here.
TEST_F(PrefImport, VatIsReadAsWholeOrHundredthsOfAPercent)
{
    const std::vector<std::pair<qint32, double>> cases = {{16, 16}, {1600, 16}, {750, 7.5}, {99, 99}, {0, 0}};
    for (const auto& [stored, percent] : cases) {
        Settings s;
        s.mwst = stored;
        write20(fileShort({}, s).bytes());
        EXPECT_EQ(ask().mwst, percent) << "stored " << stored;
    }
}

TEST_F(PrefImport, ProfileLayoutMakesProfilesWithUniqueNames)
{
    addProfile("Basisprofil");                  // empty: filled
    addProgram(addProfile("Design"), "Photos"); // has programs: a new "Design 1"
    addProfile("Alt", 1);                       // deleted: stays deleted and empty
    const Settings s;
    write40(file40({{"Basisprofil", {kPrograms[0]}},
                    {"Design", {kPrograms[1]}},
                    {"Alt", {kPrograms[2]}},
                    {"Neu", {}}},
                   s)
                .bytes());
    const pref p = ask();

    // The first three are the profiles made above, in row order, and the new ones follow. "Design"
    // is taken by a profile with programs, so the import adds "Design 1". A deleted profile does
    // not block its name, so "Alt" appears a second time without a number. "Neu" is made although
    // it has no programs.
    EXPECT_EQ(profiles(), (QStringList{"Basisprofil", "Design", "Alt (deleted)", "Design 1", "Alt", "Neu"}));
    const std::vector<ProgramRow> expected = {
        {"Design", "Photos", "XXXX", "", 100, false},
        {"Basisprofil", "TextEdit", "ttxt", "", 1250, false},
        {"Design 1", "Mail", "", "com.example.mail", 4000, true},
        {"Alt", "Word", "MSWD", "", 1999, false},
    };
    EXPECT_EQ(programs(), expected);
    // The names alone cannot tell the two "Alt" profiles apart, so this makes sure that no program
    // went to the deleted one.
    auto deleted = db().select("SELECT COUNT(*) FROM Programm, Profil WHERE Profil.ROWID = Programm.ProfilID "
                               "AND Profil.Deleted");
    EXPECT_EQ(deleted->int64(0), 0);

    expectShared(p, s);
    EXPECT_EQ(p.savertime, 120);
    EXPECT_EQ(p.WelchesProfil, 2);
    EXPECT_TRUE(p.HideUnpaidApps);
    EXPECT_EQ(seams.dialogs->messages, QStringList{"Einstellungen von kalupter 4.0 importiert."});
}

TEST_F(PrefImport, ProfileCountZeroCreatesNoProfile)
{
    write40(file40({}).bytes());
    const pref p = ask();
    EXPECT_EQ(count("Profil"), 0);
    EXPECT_EQ(p.WelchesProfil, 2);
}

TEST_F(PrefImport, CodeLengthCountsCharactersNotBytes)
{
    const QString profile = addProfile("P");
    pref p;
    // "ÄÖÜß" has four characters but eight bytes in UTF-8, so a test of the byte length would take
    // it for a bundle identifier.
    p.AddImportedProgrammToProfil(profile, QStringLiteral("ÄÖÜß"), "Vier", 1, false);
    p.AddImportedProgrammToProfil(profile, QStringLiteral("ÄÖÜße"), "Fünf", 1, false);
    // An empty profile id and one that is not a number must both add no row; the expected list
    // holds just the first two programs.
    p.AddImportedProgrammToProfil(QString(), "ABCD", "No profile", 1, false);
    p.AddImportedProgrammToProfil("1 OR 1=1", "ABCD", "Bad id", 1, false);
    const std::vector<ProgramRow> expected = {
        {"P", "Vier", QStringLiteral("ÄÖÜß"), "", 100, false},
        {"P", "Fünf", "", QStringLiteral("ÄÖÜße"), 100, false},
    };
    EXPECT_EQ(programs(), expected);
}

TEST_F(PrefImport, RatesAreRoundedToCentsAndNonsenseBecomesZero)
{
    const QString profile = addProfile("P");
    const std::vector<std::pair<double, qint64>> cases = {
        // 19.99 is 1998.9999... cents in binary; truncation would lose a cent.
        {12.5, 1250}, {19.99, 1999},     {0.125, 13},
        {-3, -300},   {std::nan(""), 0}, {std::numeric_limits<double>::infinity(), 0},
        {1e300, 0},
    };
    pref p;
    for (const auto& [rate, cents] : cases) {
        // The log is searched as a whole, so a warning left over from an earlier rate would be
        // found again.
        seams.log->lines.clear();
        ASSERT_TRUE(db().execute("DELETE FROM Programm"));
        p.AddImportedProgrammToProfil(profile, "ABCD", "App", rate, false);
        ASSERT_EQ(programs().size(), 1u);
        EXPECT_EQ(programs()[0].cents, cents) << "rate " << rate;
        // None of the rates is a real zero, so a result of 0 always means a refused amount, and
        // the warning has to appear for exactly those. A negative rate such as -3 is kept.
        EXPECT_EQ(seams.log->contains("not a usable amount"), cents == 0) << "rate " << rate;
    }
}

TEST_F(PrefImport, WithoutDatabaseTheSettingsStillCome)
{
    // From here on db() and the helpers that use it must not be called, because they dereference
    // the global pointer. Resetting it again in TearDown does no harm.
    DBUtil::myDatabase.reset();
    write30(fileShort(kPrograms).bytes());
    const pref p = ask();
    EXPECT_EQ(p.savertime, 120);
    EXPECT_TRUE(seams.log->contains("No database is open"));
}

// --- damaged files -----------------------------------------------------------------------------------------

// Every cut of a valid file: what lies before the cut is imported, nothing after it, and the user learns
// whether the file was complete.
TEST_F(PrefImport, EveryTruncationOfA40FileKeepsWhatCameBefore)
{
    const Settings s;
    const OldFile full = file40({{"Eins", {kPrograms[0], kPrograms[1]}}, {"Zwei", {kPrograms[2]}}}, s);
    const QByteArray bytes = full.bytes();
    const pref defaults;
    // Runs from the empty file to the whole one, both included. An empty file still brings up the
    // question, but without a whole magic it counts as no preference file and there is no message
    // at all.
    for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        clearTables();
        seams.dialogs->messages.clear();
        write40(bytes.left(cut));
        const pref p = ask();

        // Can be smaller than the cut. With fewer than 16 bytes behind the profile count of 2,
        // reading stops at the count, and no profile is expected, whatever there is of the first
        // one.
        const qsizetype read = full.readableEnd(cut);
        EXPECT_EQ(count("Programm"), full.completeBefore("program", read));
        // A profile is created as soon as its name has been read, even when the cut falls before
        // its program count or the count is refused.
        EXPECT_EQ(count("Profil"), full.completeBefore("profile name", read));
        EXPECT_EQ(p.zeitanzeige, read >= full.end("zeitanzeige") ? s.zeitanzeige : defaults.zeitanzeige);
        EXPECT_EQ(p.geldvorher, read >= full.end("geldvorher") ? s.geldvorher : defaults.geldvorher);
        EXPECT_EQ(p.WelchesProfil, cut == bytes.size() ? s.welchesProfil : defaults.WelchesProfil);
        QStringList expected;
        if (cut == bytes.size())
            expected << "Einstellungen von kalupter 4.0 importiert.";
        else if (cut >= full.end("magic"))
            expected
                << "Die Einstellungen von kalupter 4.0 sind beschädigt und wurden nur teilweise importiert.";
        EXPECT_EQ(seams.dialogs->messages, expected);
    }
}

TEST_F(PrefImport, EveryTruncationOfA30FileKeepsWhatCameBefore)
{
    const Settings s;
    const OldFile full = fileShort(kPrograms, s);
    const QByteArray bytes = full.bytes();
    const pref defaults;
    for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        clearTables();
        seams.dialogs->messages.clear();
        write30(bytes.left(cut));
        const pref p = ask();

        const bool magic = cut >= full.end("magic");
        const qsizetype read = full.readableEnd(cut);
        // The base profile is made after the page and before the program count is read, so it
        // exists even when that count is cut off or refused.
        EXPECT_EQ(count("Profil"), read >= full.end("page") ? 1 : 0) << "the base profile";
        EXPECT_EQ(count("Programm"), full.completeBefore("program", read));
        EXPECT_EQ(p.mwst, read >= full.end("mwst") ? 16 : defaults.mwst);
        EXPECT_EQ(p.savertime, read >= full.end("savertime") ? s.savertime : defaults.savertime);
        // The tail is optional field by field: a file that ends between two of its fields is complete.
        const bool complete = cut >= full.end("shared end") && full.isFieldEnd(cut);
        QStringList expected;
        if (complete)
            expected << "Einstellungen von kalupter 3.0 importiert.";
        else if (magic)
            expected
                << "Die Einstellungen von kalupter 3.0 sind beschädigt und wurden nur teilweise importiert.";
        EXPECT_EQ(seams.dialogs->messages, expected);
    }
}

TEST_F(PrefImport, CountsBeyondTheDataStopTheImport)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        bool is40;
    };
    // Counts placed where the reader meets them, in files that are otherwise fine.
    const auto shortWithCount = [](qint32 programs) {
        OldFile f;
        f.magic().str(kSetup, "page").i32(programs, "count");
        writeShared(f, Settings());
        return f.bytes();
    };
    const auto profilesWithCount = [](qint32 profiles) {
        OldFile f;
        f.magic().str(kSetup, "page").i32(profiles, "count");
        writeShared(f, Settings());
        return f.bytes();
    };
    const auto profileWithProgramCount = [](qint32 programs) {
        OldFile f;
        f.magic().str(kSetup, "page").i32(1, "profiles").str("P", "name").i32(programs, "count");
        writeShared(f, Settings());
        return f.bytes();
    };
    // No profiles and two valid settings come first, so the reader gets as far as the folder
    // entries; the 40 bytes behind the count are far too few for the number claimed.
    const auto folderEntries = [](qint32 entries) {
        OldFile f;
        f.magic().str(kSetup, "page").i32(0, "profiles").i32(3, "zeit").i32(1, "autohide").i32(entries, "n");
        f.raw(QByteArray(40, '\0'), "rest");
        return f.bytes();
    };
    // Negative counts are tested beside the huge ones because a check for "too many" alone would
    // let them through. In the profile case 0x10000000 programs of 17 bytes come to 4,563,402,752
    // bytes, which no longer fits into 32 bits.
    const std::vector<Case> cases = {
        {"huge program count", shortWithCount(std::numeric_limits<qint32>::max()), false},
        {"negative program count", shortWithCount(-1), false},
        {"huge profile count", profilesWithCount(std::numeric_limits<qint32>::max()), true},
        {"negative profile count", profilesWithCount(-5), true},
        {"huge program count in a profile", profileWithProgramCount(0x10000000), true},
        {"huge folder entry count", folderEntries(std::numeric_limits<qint32>::max()), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearTables();
        seams.log->lines.clear();
        seams.dialogs->messages.clear();
        // Both files have to go before each case: a 4.0 file left from an earlier one would be
        // chosen over the 3.0 file under test.
        QFile::remove(path("kalupter 4.0 Preferences"));
        QFile::remove(path("kalupter 3 Preferences"));
        if (c.is40)
            write40(c.bytes);
        else
            write30(c.bytes);
        const pref p = ask();
        EXPECT_TRUE(seams.log->contains("the import stops there"));
        EXPECT_EQ(count("Programm"), 0);
        EXPECT_EQ(p.datumsanzeige, 0) << "nothing after the count is read";
        // An ASSERT, because the next line reads the first message and must not run on an empty
        // list.
        ASSERT_EQ(seams.dialogs->messages.size(), 1);
        EXPECT_TRUE(seams.dialogs->messages[0].contains("beschädigt"));
    }
}
