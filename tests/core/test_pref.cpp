// The preference record and file, and the page setup string stored in it.
#include "core/pref.h"
#include "framework/binarystream.h"
#include "tests/support/specialfiles.h"
#include "tests/support/tempdir.h"
#include "tests/support/testdoubles.h"
#include "unprivileged.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPageSize>
#include <QSizeF>

#include "fullfolder.h"
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <unistd.h>
#include <vector>

namespace {

// Pins down the bytes of the preference record, then loading and saving the file that holds it,
// then the page setup string inside it. A Layout lists the record's fields in file order, each
// with its bytes and a reader for the matching model value. Tests join a Layout into a record,
// often after swapping one field with replaced(), pass it through readBytes() or a file, and
// compare with expectLayout() or expectValues(). defaultLayout() has to agree with pref() and
// customLayout() with customPref(). The file tests work in a home folder of their own and check
// failures through the captured log.
const QString kAskImportLine = QStringLiteral("No preference file to import");
const QString kDefaultSetup =
    QStringLiteral("kalupter-page 1;size=A4;orientation=portrait;margins=36,36,36,36");
// Size, orientation and margins all differ from the default, and the four margins differ from each
// other, so a mix-up between them shows.
const QString kLetterSetup =
    QStringLiteral("kalupter-page 1;size=Letter;orientation=landscape;margins=20,30,40,50");

// Big-endian bytes built by hand, independent of BinaryWriter, so a fault in the writer cannot hide itself.
struct Bytes {
    QByteArray data;
    // Keeps only the low eight bits, so -1 and 255 both give FF. Like the other appenders it
    // returns the object itself, which lets calls be chained in file order.
    Bytes& i8(int v)
    {
        data.append(static_cast<char>(v & 0xff));
        return *this;
    }
    // Takes 64 bits and wraps to 32, so negative lengths can be written as well: -1 becomes FF FF
    // FF FF, and 1900 becomes 00 00 07 6C.
    Bytes& i32(qint64 v)
    {
        const auto u = static_cast<quint32>(v);
        for (int shift = 24; shift >= 0; shift -= 8)
            data.append(static_cast<char>((u >> shift) & 0xff));
        return *this;
    }
    Bytes& f64(double v)
    {
        quint64 u = 0;
        std::memcpy(&u, &v, sizeof u);
        for (int shift = 56; shift >= 0; shift -= 8)
            data.append(static_cast<char>((u >> shift) & 0xff));
        return *this;
    }
    // Adds the bytes as they are, with no length in front; callers write the length themselves,
    // which lets tests make it wrong on purpose.
    Bytes& raw(const QByteArray& bytes)
    {
        data.append(bytes);
        return *this;
    }
    // A text is its length in bytes, a four-byte encoding code and the UTF-8 bytes. The length
    // counts bytes, not characters: a space and a euro sign give 4. An empty text is the zero
    // length alone, with no encoding code after it.
    Bytes& utf8(const QString& text)
    {
        const QByteArray b = text.toUtf8();
        i32(b.size());
        if (!b.isEmpty())
            i32(0x08000100).raw(b);
        return *this;
    }
    // Lets a finished chain stand directly where a QByteArray is expected, as in the layout
    // tables.
    operator QByteArray() const { return data; }
};

// One field of the record: its bytes and how to show the model value it lands in (empty for reserved bytes).
struct Field {
    QString name;
    QByteArray bytes;
    // Works on any pref, so one reader can fetch both the actual and the expected value of a
    // field.
    std::function<QString(const pref&)> value;
};
using Layout = std::vector<Field>;

QString flagText(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}
// Gives the same empty text for every pref, so fields without a model value compare equal in
// expectValues().
QString none(const pref&)
{
    return {};
}

// The magic is a length byte of 24 and then 24 characters, 25 bytes in all. PrefFile tests that
// cut off or replace the magic depend on that total.
QByteArray magicBytes()
{
    return Bytes().i8(24).raw("Kalupter Preferences 5.0");
}

// Readers of every model field, in file order.
const auto kPage = [](const pref& p) { return p.page.setupString(); };
const auto kZeit = [](const pref& p) { return QString::number(p.zeitanzeige); };
const auto kAutohide = [](const pref& p) { return flagText(p.autohide); };
const auto kDatum = [](const pref& p) { return QString::number(p.datumsanzeige); };
const auto kRechnung = [](const pref& p) { return flagText(p.rechnung_mit_stundensatz); };
const auto kVorher = [](const pref& p) { return p.geldvorher; };
const auto kNachher = [](const pref& p) { return p.geldnachher; };
// 17 significant digits tell any two different doubles apart, so a tiny change in the rate is not
// hidden by formatting.
const auto kMwst = [](const pref& p) { return QString::number(p.mwst, 'g', 17); };
const auto kStart = [](const pref& p) { return flagText(p.startzeit); };
const auto kEnd = [](const pref& p) { return flagText(p.endzeit); };
const auto kSaver = [](const pref& p) { return QString::number(p.savertime); };
const auto kReserved = [](const pref& p) { return QString::number(p.reserved, 'g', 17); };
const auto kDetails = [](const pref& p) { return flagText(p.DetailsSpalte); };
const auto kHide = [](const pref& p) { return flagText(p.HideUnpaidApps); };
const auto kWelches = [](const pref& p) { return QString::number(p.WelchesProfil); };
const auto kFenster = [](const pref& p) { return flagText(p.FensterSpalte); };
const auto kUser = [](const pref& p) { return flagText(p.UserNameSpalte); };
const auto kProfil = [](const pref& p) { return flagText(p.ProfilSpalte); };
const auto kTitle = [](const pref& p) { return flagText(p.RecordTitle); };

// The expected record of an untouched pref. Widths are part of the format: autohide takes four
// bytes although it is a flag, the other flags take one, and the tax rate is kept in hundredths,
// so 19 is stored as 1900.
Layout defaultLayout()
{
    // Arrays with zero bytes in them are given an explicit size, since a plain C string would end
    // at the first zero. The 12 bytes of geldnachher are 4 for the length, 4 for the encoding code
    // and 4 for the text.
    return {
        {"magic", magicBytes(), none},
        {"page", Bytes().utf8(kDefaultSetup), kPage},
        {"zeitanzeige", Bytes().i32(1), kZeit},
        {"autohide", Bytes().i32(1), kAutohide},
        {"datumsanzeige", Bytes().i32(0), kDatum},
        {"reserved byte 6", Bytes().i8(0), none},
        {"rechnung_mit_stundensatz", Bytes().i8(1), kRechnung},
        {"geldvorher", QByteArray(4, '\0'), kVorher},
        {"geldnachher", QByteArray("\x00\x00\x00\x04\x08\x00\x01\x00\x20\xE2\x82\xAC", 12), kNachher},
        {"mwst", Bytes().i32(1900), kMwst},
        {"startzeit", Bytes().i8(1), kStart},
        {"endzeit", Bytes().i8(1), kEnd},
        {"reserved byte 13", Bytes().i8(0), none},
        {"savertime", Bytes().i32(300), kSaver},
        {"reserved double", QByteArray(8, '\0'), kReserved},
        {"DetailsSpalte", Bytes().i8(0), kDetails},
        {"HideUnpaidApps", Bytes().i8(0), kHide},
        {"WelchesProfil", Bytes().i32(0), kWelches},
        {"FensterSpalte", Bytes().i8(0), kFenster},
        {"UserNameSpalte", Bytes().i8(0), kUser},
        {"ProfilSpalte", Bytes().i8(0), kProfil},
        {"RecordTitle", Bytes().i8(0), kTitle},
    };
}

// Every stored field differs from its default (FensterSpalte and UserNameSpalte differ from each other, so a
// swap of the two shows).
pref customPref()
{
    pref p;
    // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void.
    EXPECT_TRUE(p.page.setSetupString(kLetterSetup));
    p.zeitanzeige = 3;
    p.autohide = false;
    p.datumsanzeige = 2;
    p.rechnung_mit_stundensatz = false;
    p.geldvorher = QStringLiteral("CHF ");
    // The default is a space and a euro sign, so the empty text is the changed value here; it is
    // stored as a bare zero length.
    p.geldnachher = QString();
    p.mwst = 7.7;
    p.startzeit = false;
    p.endzeit = false;
    p.savertime = 600;
    p.reserved = 2.5;
    p.DetailsSpalte = true;
    p.HideUnpaidApps = true;
    p.WelchesProfil = 2;
    p.FensterSpalte = true;
    p.UserNameSpalte = false;
    p.ProfilSpalte = true;
    p.RecordTitle = true;
    return p;
}

Layout customLayout()
{
    return {
        {"magic", magicBytes(), none},
        {"page", Bytes().utf8(kLetterSetup), kPage},
        {"zeitanzeige", Bytes().i32(3), kZeit},
        {"autohide", Bytes().i32(0), kAutohide},
        {"datumsanzeige", Bytes().i32(2), kDatum},
        {"reserved byte 6", Bytes().i8(0), none},
        {"rechnung_mit_stundensatz", Bytes().i8(0), kRechnung},
        {"geldvorher", Bytes().i32(4).i32(0x08000100).raw("CHF "), kVorher},
        {"geldnachher", Bytes().i32(0), kNachher},
        {"mwst", Bytes().i32(770), kMwst},
        {"startzeit", Bytes().i8(0), kStart},
        {"endzeit", Bytes().i8(0), kEnd},
        {"reserved byte 13", Bytes().i8(0), none},
        {"savertime", Bytes().i32(600), kSaver},
        {"reserved double", QByteArray("\x40\x04\x00\x00\x00\x00\x00\x00", 8), kReserved},
        {"DetailsSpalte", Bytes().i8(1), kDetails},
        {"HideUnpaidApps", Bytes().i8(1), kHide},
        {"WelchesProfil", Bytes().i32(2), kWelches},
        {"FensterSpalte", Bytes().i8(1), kFenster},
        {"UserNameSpalte", Bytes().i8(0), kUser},
        {"ProfilSpalte", Bytes().i8(1), kProfil},
        {"RecordTitle", Bytes().i8(1), kTitle},
    };
}

// The record has neither separators nor offsets. A field's position follows from the lengths
// before it, so one field of the wrong size shifts all that come after.
QByteArray join(const Layout& layout)
{
    QByteArray all;
    for (const Field& f : layout)
        all.append(f.bytes);
    return all;
}

// Works on a copy, so the caller's layout stays as it was. A name that matches no field changes
// nothing and raises no error, so the spelling has to match the tables exactly.
Layout replaced(Layout layout, const QString& name, const QByteArray& bytes)
{
    for (Field& f : layout)
        if (f.name == name)
            f.bytes = bytes;
    return layout;
}

// Compares field by field so that a layout fault names the field where it starts.
void expectLayout(const QByteArray& actual, const Layout& layout)
{
    qsizetype offset = 0;
    for (const Field& f : layout) {
        // mid() returns fewer bytes when the record is too short, so a missing field fails here
        // too. ASSERT stops at the first difference because the fields after it would be shifted
        // and only add noise; it leaves this helper, not the calling test.
        ASSERT_EQ(actual.mid(offset, f.bytes.size()).toHex(' '), f.bytes.toHex(' '))
            << "field " << f.name.toStdString() << " at byte " << offset;
        offset += f.bytes.size();
    }
    // The loop sees only the bytes the layout accounts for; this catches a record that goes on
    // after its last field.
    EXPECT_EQ(actual.size(), offset) << "bytes after the last field";
}

// The layout only chooses which fields to compare; its bytes are not used. Passing a slice of a
// layout therefore checks just that part of the record.
void expectValues(const pref& actual, const pref& expected, const Layout& layout)
{
    for (const Field& f : layout)
        EXPECT_EQ(f.value(actual), f.value(expected)) << "field " << f.name.toStdString();
}

// Reads into a fresh pref, so a field the record does not deliver shows its default. The optional
// flag receives the result of readRecord(), which is false when the magic is another one.
pref readBytes(const QByteArray& bytes, bool* ours = nullptr)
{
    pref p;
    BinaryReader in(bytes);
    const bool result = p.readRecord(in);
    if (ours)
        *ours = result;
    return p;
}

} // namespace

// --- the record ------------------------------------------------------------------------------------------

TEST(Pref, Defaults)
{
    const pref p;
    EXPECT_EQ(p.page.setupString(), kDefaultSetup);
    EXPECT_EQ(p.zeitanzeige, 1);
    EXPECT_TRUE(p.autohide);
    EXPECT_EQ(p.datumsanzeige, 0);
    EXPECT_TRUE(p.rechnung_mit_stundensatz);
    // Has no entry in the layouts because it is not part of the record, so expectValues() does not
    // cover it.
    EXPECT_FALSE(p.programmliste);
    EXPECT_TRUE(p.geldvorher.isEmpty());
    EXPECT_EQ(p.geldnachher, QString::fromUtf8(" \xE2\x82\xAC"));
    EXPECT_EQ(p.mwst, 19.0);
    EXPECT_TRUE(p.startzeit);
    EXPECT_TRUE(p.endzeit);
    EXPECT_EQ(p.savertime, 300);
    EXPECT_EQ(p.reserved, 0.0);
    EXPECT_FALSE(p.DetailsSpalte || p.HideUnpaidApps || p.UserNameSpalte || p.FensterSpalte ||
                 p.ProfilSpalte || p.RecordTitle);
    EXPECT_EQ(p.WelchesProfil, 0);
}

TEST(Pref, RecordLayoutOfDefaultsAndCustomValues)
{
    expectLayout(pref().recordBytes(), defaultLayout());
    expectLayout(customPref().recordBytes(), customLayout());
}

TEST(Pref, ReadThenWriteGivesTheSameBytes)
{
    for (const Layout& layout : {defaultLayout(), customLayout()}) {
        const QByteArray bytes = join(layout);
        // Starts as the opposite of the expected result, so the check passes only if readRecord()
        // returned true.
        bool ours = false;
        const pref p = readBytes(bytes, &ours);
        EXPECT_TRUE(ours);
        EXPECT_EQ(p.recordBytes().toHex(), bytes.toHex());
    }
    // The byte comparison alone would pass if reading and writing swapped the same two fields;
    // comparing the values rules that out.
    expectValues(readBytes(join(customLayout())), customPref(), customLayout());
}

TEST(Pref, ProgrammlisteIsNotStored)
{
    pref p;
    p.programmliste = true;
    EXPECT_EQ(p.recordBytes(), pref().recordBytes());
}

TEST(Pref, MwstIsStoredRoundedAndReadInBothForms)
{
    // From 100 upwards the stored number is hundredths of a percent, below 100 it is whole
    // percent: 750 reads as 7.5 and 100 as 1, but 99 reads as 99.
    const struct {
        qint32 stored;
        double percent;
    } reads[] = {{1900, 19}, {750, 7.5}, {100, 1}, {99, 99}, {50, 50}, {0, 0}, {1999, 19.99}};
    for (const auto& c : reads) {
        const pref p = readBytes(join(replaced(defaultLayout(), "mwst", Bytes().i32(c.stored))));
        EXPECT_DOUBLE_EQ(p.mwst, c.percent) << "stored " << c.stored;
    }

    // 19.99 * 100 is just below 1999 in binary; truncation would lose a hundredth of a percent per save.
    const struct {
        double percent;
        qint32 stored;
    } writes[] = {{19.99, 1999}, {7.7, 770}, {0.07, 7}, {16, 1600}};
    for (const auto& c : writes) {
        pref p;
        p.mwst = c.percent;
        const Layout expected = replaced(defaultLayout(), "mwst", Bytes().i32(c.stored));
        EXPECT_EQ(p.recordBytes().toHex(), join(expected).toHex()) << "percent " << c.percent;
    }
}

TEST(Pref, FlagsAreTrueOnlyWhenOne)
{
    Layout layout = defaultLayout();
    // Each replacement keeps the width of its field, so the fields after it stay in place. The
    // first four flags are true by default and must be turned off by the odd value; DetailsSpalte
    // and RecordTitle are false by default and must not be turned on by it.
    for (Field& f : layout) {
        if (f.name == "autohide")
            f.bytes = Bytes().i32(2);
        else if (f.name == "rechnung_mit_stundensatz" || f.name == "startzeit")
            f.bytes = Bytes().i8(2);
        else if (f.name == "endzeit")
            f.bytes = Bytes().i8(-1);
        else if (f.name == "DetailsSpalte" || f.name == "RecordTitle")
            f.bytes = Bytes().i8(2);
    }
    const pref p = readBytes(join(layout));
    EXPECT_FALSE(p.autohide);
    EXPECT_FALSE(p.rechnung_mit_stundensatz);
    EXPECT_FALSE(p.startzeit);
    EXPECT_FALSE(p.endzeit);
    EXPECT_FALSE(p.DetailsSpalte);
    EXPECT_FALSE(p.RecordTitle);
}

TEST(Pref, TextsOfOtherEncodingsAreDecoded)
{
    SeamGuard seams;
    Layout layout = customLayout();
    // The code after the length selects the decoding: the two Latin-1 bytes E4 DF must come out as
    // two characters.
    layout = replaced(layout, "geldvorher", Bytes().i32(2).i32(0x0201).raw("\xE4\xDF"));    // Latin-1
    // With an unknown code the readable characters survive and FF, which is not valid UTF-8,
    // becomes the replacement character U+FFFD.
    layout = replaced(layout, "geldnachher", Bytes().i32(3).i32(0x00ABCDEF).raw("x\xFFy")); // unknown
    const pref p = readBytes(join(layout));
    EXPECT_EQ(p.geldvorher, QString::fromUtf8("\xC3\xA4\xC3\x9F"));
    EXPECT_EQ(p.geldnachher, QString::fromUtf8("x\xEF\xBF\xBDy"));
    EXPECT_TRUE(seams.log->contains("Unknown text encoding"));
    EXPECT_EQ(p.savertime, 600) << "the fields after the strings are read";
}

TEST(Pref, HostileLengthsEndTheRecordWithoutCrash)
{
    SeamGuard seams;
    const Layout layout = customLayout();
    // Positions count from 0 with the magic first. The iterator stays valid throughout because
    // replaced() changes only copies; the assertion below it notices when a field is inserted
    // earlier in the table.
    const auto geldvorher = layout.begin() + 7;
    ASSERT_EQ(geldvorher->name, "geldvorher");
    // The first length is the largest signed 32-bit number; the second looks harmless but still
    // exceeds what is left of the record.
    for (const qint64 length : {qint64(0x7fffffff), qint64(1000)}) {
        // Without this, a message logged in the first round would satisfy the check in the second.
        seams.log->lines.clear();
        bool ours = false;
        const pref p = readBytes(
            join(replaced(layout, "geldvorher", Bytes().i32(length).i32(0x08000100).raw("CHF "))), &ours);
        EXPECT_TRUE(ours);
        // Fields before the bad length keep the values from the file; the damaged text and
        // everything behind it stay at their defaults.
        expectValues(p, customPref(), Layout(layout.begin(), geldvorher));
        expectValues(p, pref(), Layout(geldvorher, layout.end()));
        EXPECT_TRUE(seams.log->contains("geldvorher")) << seams.log->lines.join('\n').toStdString();
    }

    // A negative length is an empty text with nothing after it; the record goes on.
    const pref p = readBytes(join(replaced(layout, "geldvorher", Bytes().i32(-1))));
    EXPECT_TRUE(p.geldvorher.isEmpty());
    expectValues(p, customPref(), Layout(geldvorher + 1, layout.end()));
}

TEST(Pref, UnreadablePageSetupKeepsTheDefaultPage)
{
    SeamGuard seams;
    // Only the content of the text is bad, its length is right, so reading can go on with the next
    // field.
    const pref p = readBytes(join(replaced(customLayout(), "page", Bytes().utf8("garbage"))));
    EXPECT_EQ(p.page.setupString(), kDefaultSetup);
    EXPECT_EQ(p.zeitanzeige, 3);
    EXPECT_TRUE(seams.log->contains("page setup"));

    // An empty page setup string (as older files have) keeps the default page silently.
    const pref q = readBytes(join(replaced(customLayout(), "page", Bytes().i32(0))));
    EXPECT_EQ(q.page.setupString(), kDefaultSetup);
    EXPECT_EQ(q.savertime, 600);
}

TEST(Pref, OtherMagicIsNotOurs)
{
    const Layout layout = customLayout();
    // Everything after the magic is a valid record, so custom values would show up if reading went
    // on in spite of a wrong magic.
    const QByteArray rest = join(Layout(layout.begin() + 1, layout.end()));
    // In turn: another version, a text one character short, a zero length, a length of 255 that
    // runs past the end, and no magic at all. In the last case the record starts with the page
    // setup's length, whose first byte is 0.
    const QByteArray magics[] = {
        Bytes().i8(24).raw("Kalupter Preferences 1.0"),
        Bytes().i8(23).raw("Kalupter Preferences 5."),
        Bytes().i8(0),
        Bytes().i8(0xff).raw("Kalupter Preferences 5.0"),
        QByteArray(),
    };
    for (const QByteArray& m : magics) {
        // Starts as true so that the check below fails unless readRecord() returned false.
        bool ours = true;
        const pref p = readBytes(m + rest, &ours);
        EXPECT_FALSE(ours) << m.toHex().toStdString();
        expectValues(p, pref(), defaultLayout());
    }
}

// --- the file -------------------------------------------------------------------------------------------

class PrefFile : public ::testing::Test {
protected:
    QString path6() const { return home.configHome() + "/kalupter 6.0 Preferences"; }
    QString path5() const { return home.configHome() + "/kalupter 5.0 Preferences"; }

    // Returns void because ASSERT needs that; a failed ASSERT ends this helper but not the test
    // that called it. The file is closed on return, so the bytes can be read at once.
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    // A file that cannot be opened gives an empty array, the same as an empty file; tests that
    // care about the difference check existence separately.
    static QByteArray readFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Each test gets a new fixture and so a home folder and log of its own. Members are built in
    // this order and destroyed in reverse, so the home outlasts the seams.
    TestHome home;
    SeamGuard seams;
};

TEST_F(PrefFile, SaveThenLoad)
{
    const pref custom = customPref();
    pref saved = custom;
    saved.save();
    // The file is the bare record, with nothing in front of it or behind it.
    EXPECT_EQ(readFile(path6()).toHex(), join(customLayout()).toHex());

    pref loaded;
    loaded.load();
    expectValues(loaded, custom, customLayout());
    EXPECT_FALSE(seams.log->contains(kAskImportLine));

    // A second save replaces the file.
    loaded.savertime = 120;
    loaded.save();
    pref again;
    again.load();
    EXPECT_EQ(again.savertime, 120);
}

TEST_F(PrefFile, OnlyTheOlderFileIsReadAndTheNextSaveWritesTheNewOne)
{
    const QByteArray older = join(customLayout());
    writeFile(path5(), older);
    pref p;
    p.load();
    expectValues(p, customPref(), customLayout());
    // Loading must not copy the settings across; only a save creates the newer file.
    EXPECT_FALSE(QFile::exists(path6()));

    p.save();
    // The record's magic still reads 5.0 under the 6.0 file name, so the new file equals the older
    // one byte for byte.
    EXPECT_EQ(readFile(path6()), older);
    EXPECT_EQ(readFile(path5()), older);
}

TEST_F(PrefFile, NewFileWithOtherMagicDoesNotFallBack)
{
    writeFile(path5(), join(customLayout()));
    // mid(25) drops the length byte and the 24 characters of the good magic, so the file differs
    // from a valid one in its magic alone.
    writeFile(path6(), Bytes().i8(24).raw("Kalupter Preferences 1.0").raw(join(customLayout()).mid(25)));
    pref p;
    p.load();
    // The older file holds valid custom settings; finding defaults here proves it was not read in
    // place of the newer one.
    expectValues(p, pref(), defaultLayout());
    EXPECT_TRUE(seams.log->contains(kAskImportLine));
}

TEST_F(PrefFile, NoFileOffersTheImport)
{
    pref p;
    p.load();
    expectValues(p, pref(), defaultLayout());
    EXPECT_TRUE(seams.log->contains(kAskImportLine));
}

TEST_F(PrefFile, EveryTruncationKeepsTheFieldsBeforeTheCut)
{
    const Layout layout = customLayout();
    const QByteArray full = join(layout);
    const pref custom = customPref();
    const pref defaults;
    // Runs from an empty file up to and including the full length, so the last round is the intact
    // record.
    for (qsizetype cut = 0; cut <= full.size(); ++cut) {
        writeFile(path6(), full.left(cut));
        seams.log->lines.clear();
        pref p;
        p.load();
        qsizetype end = 0;
        for (const Field& f : layout) {
            end += f.bytes.size();
            // A field counts only if all its bytes were kept. The page setup ends at byte 102: a
            // cut at 101 leaves the default page, a cut at 102 gives the Letter page.
            const pref& expected = end <= cut ? custom : defaults;
            EXPECT_EQ(f.value(p), f.value(expected))
                << "cut at " << cut << ", field " << f.name.toStdString();
        }
        const bool magicComplete = cut >= layout[0].bytes.size();
        // The import is offered when the magic itself is incomplete, which means a cut before byte
        // 25. From there on the file is ours, only shortened.
        EXPECT_EQ(seams.log->contains(kAskImportLine), !magicComplete) << "cut at " << cut;
        // Any shortened file must leave something in the log, and the complete one must leave
        // nothing.
        EXPECT_EQ(seams.log->lines.isEmpty(), cut == full.size()) << "cut at " << cut;
    }
}

TEST_F(PrefFile, AbsurdlyLargeFileIsNotRead)
{
    // The file begins with a valid record, so custom values would appear if loading ignored the
    // size and just read the start.
    writeFile(path6(), join(customLayout()) + QByteArray(2 * 1024 * 1024, 'x'));
    pref p;
    p.load();
    expectValues(p, pref(), defaultLayout());
    EXPECT_TRUE(seams.log->contains("too large"));
    EXPECT_TRUE(seams.log->contains(kAskImportLine));
}

TEST_F(PrefFile, UnreadableFileIsLikeAnotherMagic)
{
    writeFile(path6(), join(customLayout()));
    // Root reads files whatever their mode.
    UnprivilegedFiles unprivileged({home.path()});
    ASSERT_TRUE(unprivileged.failure().isEmpty()) << unprivileged.failure().toStdString();
    // An empty permission set allows nobody to read. The content behind it is valid, so the
    // defaults found below show that it was not reached.
    ASSERT_TRUE(QFile::setPermissions(path6(), QFileDevice::Permissions()));
    pref p;
    p.load();
    expectValues(p, pref(), defaultLayout());
    EXPECT_TRUE(seams.log->contains(kAskImportLine));
    QFile::setPermissions(path6(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TEST_F(PrefFile, FolderInPlaceOfTheFile)
{
    ASSERT_TRUE(QDir().mkpath(path6()));
    pref p = customPref();
    p.save();
    EXPECT_TRUE(seams.log->contains("could not be saved"));
    // A failed save must leave the folder standing and not clear it away to make room for the
    // file.
    EXPECT_TRUE(QFileInfo(path6()).isDir());

    pref loaded;
    loaded.load();
    expectValues(loaded, pref(), defaultLayout());
    EXPECT_TRUE(seams.log->contains(kAskImportLine));
}

TEST_F(PrefFile, SpecialFilesInPlaceOfThePreferenceFileAreNeitherWaitedOnNorReplaced)
{
    const QString scratch = home.path() + "/scratch";
    for (const SpecialFile& special : specialFiles()) {
        SCOPED_TRACE(special.name);
        // Clears what the previous round left behind. Both calls on the preference path are
        // needed, one for a file or link and one for a folder.
        QDir(scratch).removeRecursively();
        QDir().mkpath(scratch);
        QFile::remove(path6());
        QDir(path6()).removeRecursively();
        // A kind that make() reports as not created is passed over and does not fail the test.
        if (!special.make(path6(), scratch))
            continue;
        const QFileInfo before(path6());
        seams.log->lines.clear();

        // Starts from custom values so that two results can be told apart: 600 for savertime means
        // load() left the settings alone, 300 would mean it reset them.
        pref loaded = customPref();
        loaded.load();
        // Treated like a file that cannot be opened: no settings read, the import offered. (A dangling
        // link is a file that does not exist; the older file would be read then.)
        EXPECT_EQ(loaded.savertime, customPref().savertime);
        EXPECT_TRUE(seams.log->contains(kAskImportLine));

        loaded.save();
        EXPECT_TRUE(seams.log->contains("could not be saved")) << seams.log->lines.join('|').toStdString();
        const QFileInfo after(path6());
        EXPECT_EQ(after.isSymLink(), before.isSymLink());
        // The special file must not have been replaced by a regular one, which a save that renames
        // a finished file into place would do.
        EXPECT_EQ(after.isFile(), false);
        // A refused save must not leave its temporary file next to the preference file either.
        EXPECT_TRUE(QDir(home.configHome()).entryList({"kalupter 6.0 Preferences.*"}, QDir::Files).isEmpty());
    }
}

TEST_F(PrefFile, ALinkToARegularFileIsWrittenThroughAndStaysALink)
{
    const QString dotfiles = home.path() + "/dotfiles";
    ASSERT_TRUE(QDir().mkpath(dotfiles));
    const QString target = dotfiles + "/kalupter.prefs";
    // Old content shorter than a record and without the magic, so the comparison after the save
    // can match only if the new bytes reached the target.
    writeFile(target, "old");
    ASSERT_TRUE(QFile::link(target, path6()));
    pref p = customPref();
    p.save();
    // Replacing the link with a regular file would save the settings too, but the target would
    // then no longer be updated.
    EXPECT_TRUE(QFileInfo(path6()).isSymLink());
    EXPECT_EQ(readFile(target).toHex(), join(customLayout()).toHex());
    pref loaded;
    loaded.load();
    expectValues(loaded, customPref(), customLayout());
}

// The file lies on a full disk (reached through a link, as a dotfile repository keeps it): a save leaves it
// as it was and says so, where a buffered writer left an empty file behind.
TEST_F(PrefFile, ASaveOnAFullDiskKeepsTheOldFileAndSaysSo)
{
    FullFolder full;
    // Where the full disk cannot be set up the test is skipped with the reason, not failed.
    if (!full.ready())
        GTEST_SKIP() << full.reason().toStdString();
    // The old file holds the defaults and the save tries to write custom values, so old and new
    // content cannot be confused.
    const QByteArray old = join(defaultLayout());
    // The old file has to be written while there is still room, before the folder is filled.
    ASSERT_TRUE(full.putBeforeFilling("kalupter.prefs", old));
    ASSERT_TRUE(QFile::link(full.path() + "/kalupter.prefs", path6()));
    pref p = customPref();
    p.save();
    EXPECT_EQ(readFile(full.path() + "/kalupter.prefs").toHex(), old.toHex());
    EXPECT_TRUE(seams.log->contains("The preferences could not be saved")) << seams.log->lines.join('\n').toStdString();
}

TEST_F(PrefFile, TemporaryFilesOfASaveCutShortGoAtTheNextSave)
{
    struct Leftover {
        QString name;
        bool removed;
    };
    // Only names made of the current file name, a dot and exactly six characters are removed. Five
    // or eight characters, a .bak copy and the older file's name are left alone.
    const QList<Leftover> leftovers = {
        {"kalupter 6.0 Preferences.aB3xY9", true},  {"kalupter 6.0 Preferences.Qw1234", true},
        {"kalupter 6.0 Preferences.short", false},  {"kalupter 6.0 Preferences.toolong7", false},
        {"kalupter 5.0 Preferences.aB3xY9", false}, {"kalupter 6.0 Preferences.bak", false},
    };
    for (const Leftover& l : leftovers)
        writeFile(home.configHome() + "/" + l.name, "half");
    // A link of that form is not ours to remove, nor is what it leads to.
    const QString elsewhere = home.path() + "/keep";
    writeFile(elsewhere, "keep");
    ASSERT_TRUE(QFile::link(elsewhere, home.configHome() + "/kalupter 6.0 Preferences.zzzzzz"));

    pref p;
    // The clean-up is expected from save() alone; nothing is loaded first.
    p.save();
    for (const Leftover& l : leftovers)
        EXPECT_EQ(QFile::exists(home.configHome() + "/" + l.name), !l.removed) << l.name.toStdString();
    EXPECT_TRUE(QFileInfo(home.configHome() + "/kalupter 6.0 Preferences.zzzzzz").isSymLink());
    EXPECT_EQ(readFile(elsewhere), "keep");
    // Clearing the leftovers must not disturb the save itself, which still writes a complete
    // record.
    EXPECT_EQ(readFile(path6()).toHex(), join(defaultLayout()).toHex());
    EXPECT_TRUE(seams.log->contains("did not finish"));
}

// --- the page setup string -------------------------------------------------------------------------------

TEST(PageSetup, DefaultIsA4PortraitWithHalfInchMargins)
{
    const PageSetup setup;
    EXPECT_EQ(setup.setupString(), kDefaultSetup);
    EXPECT_EQ(setup.layout().pageSize().id(), QPageSize::A4);
    EXPECT_EQ(setup.layout().orientation(), QPageLayout::Portrait);
    // A point is 1/72 inch, so 36 points are half an inch.
    EXPECT_EQ(setup.layout().margins(QPageLayout::Point), QMarginsF(36, 36, 36, 36));
}

TEST(PageSetup, SetupStringRoundTrips)
{
    // Covers a standard size in each orientation, margins of zero, a size of its own with
    // fractional margins, and margins in another unit. ExactMatch keeps the 300 by 400 page from
    // being taken for a standard size close to it.
    const QPageLayout layouts[] = {
        QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Landscape, QMarginsF(20, 30, 40, 50)),
        QPageLayout(QPageSize(QPageSize::A5), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)),
        QPageLayout(QPageSize(QSizeF(300, 400), QPageSize::Point, QString(), QPageSize::ExactMatch),
                    QPageLayout::Portrait, QMarginsF(10.5, 12.25, 10.5, 12.25)),
        // Millimetre margins are stored in points.
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10),
                    QPageLayout::Millimeter),
    };
    for (const QPageLayout& layout : layouts) {
        PageSetup source;
        source.setLayout(layout);
        const QString text = source.setupString();
        PageSetup copy;
        ASSERT_TRUE(copy.setSetupString(text)) << text.toStdString();
        // Writing the parsed layout must give the same text again, so repeated loading and saving
        // does not make the setting drift.
        EXPECT_EQ(copy.setupString(), text);
        // Equivalence and not equality: the dimensions must agree, while the name or unit of a
        // size read back from text may differ.
        EXPECT_TRUE(copy.layout().pageSize().isEquivalentTo(layout.pageSize())) << text.toStdString();
        EXPECT_EQ(copy.layout().orientation(), layout.orientation());
        // Both sides are compared in points, because the last layout keeps millimetres: its 10 mm
        // are about 28.35 points.
        const QMarginsF a = copy.layout().margins(QPageLayout::Point);
        const QMarginsF b = layout.margins(QPageLayout::Point);
        EXPECT_NEAR(a.left(), b.left(), 1e-6);
        EXPECT_NEAR(a.top(), b.top(), 1e-6);
        EXPECT_NEAR(a.right(), b.right(), 1e-6);
        EXPECT_NEAR(a.bottom(), b.bottom(), 1e-6);
    }
}

TEST(PageSetup, ForeignOrDamagedStringsAreRefusedAndChangeNothing)
{
    // Most entries spoil one detail of a valid string. The one with size twice and no orientation
    // still has the right number of parts, so counting them is not enough. Margins of 300 left and
    // right add up to 600 points, more than the roughly 595 of an A4 page.
    const QString rejected[] = {
        "",
        "garbage",
        "kalupter-page 2;size=A4;orientation=portrait;margins=36,36,36,36",
        "kalupter-page 1;size=A4;orientation=portrait",
        "kalupter-page 1;size=A4;orientation=portrait;margins=36,36,36,36;",
        "kalupter-page 1;size=A4;size=A4;margins=36,36,36,36",
        "kalupter-page 1;size=A4;orientation=portrait;colour=36",
        "kalupter-page 1;size=Foo;orientation=portrait;margins=36,36,36,36",
        "kalupter-page 1;size=A4;orientation=upright;margins=36,36,36,36",
        "kalupter-page 1;size=A4;orientation=portrait;margins=36,36,36",
        "kalupter-page 1;size=A4;orientation=portrait;margins=-1,36,36,36",
        "kalupter-page 1;size=A4;orientation=portrait;margins=nan,36,36,36",
        "kalupter-page 1;size=A4;orientation=portrait;margins=1e300,36,36,36",
        "kalupter-page 1;size=A4;orientation=portrait;margins= 36,36,36,36",
        "kalupter-page 1;size=A4;orientation=portrait;margins=36,36,36,36,",
        "kalupter-page 1;size=A4;orientation=portrait;margins=300,36,300,36", // no printable width
        "kalupter-page 1;size=0x400;orientation=portrait;margins=0,0,0,0",
        "kalupter-page 1;size=300x400x5;orientation=portrait;margins=0,0,0,0",
        "kalupter-page 1;size=1e9x400;orientation=portrait;margins=0,0,0,0",
        "kalupter-page 1;orientation=portrait;margins=36,36,36,36;size=A4;size=A4",
    };
    PageSetup setup;
    // Starts from a setup that is not the default, so a refused string that reset the page would
    // be noticed as well as one that was partly applied.
    ASSERT_TRUE(setup.setSetupString(kLetterSetup));
    for (const QString& text : rejected) {
        EXPECT_FALSE(setup.setSetupString(text)) << text.toStdString();
        EXPECT_EQ(setup.setupString(), kLetterSetup) << text.toStdString();
    }
    // The keys may come in any order.
    EXPECT_TRUE(setup.setSetupString("kalupter-page 1;margins=1,2,3,4;orientation=portrait;size=A4"));
    // Whatever order was read, the string is written as size, orientation, margins.
    EXPECT_EQ(setup.setupString(), "kalupter-page 1;size=A4;orientation=portrait;margins=1,2,3,4");
}
