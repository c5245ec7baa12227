// The converter-output reader on small Latin-1 files: which structures and entries it keeps, how values
// convert, and that broken, hostile or incomplete files are refused.
#include "preferences/importer.h"
#include "tests/support/tempdir.h"
#include "tests/support/testdoubles.h"
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>

namespace {

// The value goes in without escaping. Cases use this to place references such as &lt; or &x;
// inside a field.
QByteArray field(const char* n, const QByteArray& value)
{
    return QByteArray("<Field n=\"") + n + "\">" + value + "</Field>";
}

QByteArray record(const QByteArray& fields)
{
    return "<Record>" + fields + "</Record>";
}

QByteArray object(const char* name, const QByteArray& records)
{
    return QByteArray("<BaseObjectData Name=\"") + name + "\">" + records + "</BaseObjectData>";
}

// Declares ISO-8859-1, so a single byte such as \xfc in the data stands for one letter.
QByteArray document(const QByteArray& data)
{
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Database><DatabaseData>" + data +
           "</DatabaseData></Database>\n";
}

// The settings object. Most cases include it because a file with entries alone is refused, so
// without it a case about entries would fail for the wrong reason.
const QByteArray kSet =
    object("set", record(field("budget", "12.5") + field("budgetstatus", "6") + field("windowtop", "40") +
                         field("windowleft", "10") + field("windowwidth", "800") +
                         field("windowheight", "600") + field("profile", "B\xfcro")));
// The smallest usual entry: it has a program name and a positive time, either of which is enough
// to keep it.
const QByteArray kEntry = record(field("appl", "TextEdit") + field("numticks", "600"));

class ImporterTest : public ::testing::Test {
protected:
    // Each call takes a new number, so the files of one test do not overwrite each other. The file
    // is closed when f goes out of scope, which puts the bytes on disk before the caller parses
    // it.
    QString write(const QByteArray& bytes)
    {
        const QString path = home.path() + QStringLiteral("/out%1.xml").arg(++files);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    TestHome home;
    // Gives the tests the log whose lines they look at.
    SeamGuard seams;
    int files = 0;
};

// One input file with the expected return value and number of entries. A negative count means that
// the number is left open, as for a file cut off at a place where it is not worth fixing how many
// entries came through.
struct Case {
    const char* name;
    QByteArray xml;
    bool result;
    int records;
    std::function<void(const Importer&)> check; // optional
};

TEST_F(ImporterTest, StructureEntriesAndValues)
{
    // A case passes when the return value, the entry count and the optional check agree. The count
    // is separate from the result: a file may be refused although entries were read from it, as
    // with entries but no settings, or with junk after a complete document.
    const QList<Case> cases = {
        {"settings and entries", document(kSet + object("rec", kEntry + kEntry)), true, 2,
         [](const Importer& i) {
             EXPECT_EQ(i.projectbudget, 12.5);
             EXPECT_EQ(i.projectbudgetstatus, 6);
             EXPECT_EQ(i.windowtop, 40);
             EXPECT_EQ(i.windowleft, 10);
             EXPECT_EQ(i.windowwidth, 800);
             EXPECT_EQ(i.windowheight, 600);
             EXPECT_EQ(i.projectprofile, QString::fromUtf8("Büro"));
             EXPECT_EQ(i.records[0].Appl, "TextEdit");
             EXPECT_EQ(i.records[0].numticks, 600);
         }},
        {"entries before the settings", document(object("rec", kEntry) + kSet), true, 1, nullptr},
        {"only entries: read but refused", document(object("rec", kEntry + kEntry)), false, 2, nullptr},
        {"only the first settings record",
         document(object("set", record(field("budget", "1")) + record(field("budget", "2")))), true, 0,
         [](const Importer& i) { EXPECT_EQ(i.projectbudget, 1); }},
        {"settings without a record keep defaults", document(object("set", "")), true, 0,
         [](const Importer& i) {
             // An empty settings element is enough for the file to be accepted. The fields then
             // keep zero and empty text.
             EXPECT_EQ(i.projectbudget, 0);
             EXPECT_EQ(i.projectbudgetstatus, 0);
             EXPECT_EQ(i.windowwidth, 0);
             EXPECT_TRUE(i.projectprofile.isEmpty());
         }},
        {"a later settings element wins",
         document(object("set", record(field("budget", "1") + field("windowtop", "5"))) +
                  object("set", record(field("budget", "2")))),
         true, 0,
         [](const Importer& i) {
             // Settings are merged field by field across elements: the second one replaces budget
             // 1 by 2 but has no windowtop, so the 5 from the first stays. Within one element it
             // is different, as the case above shows: its second record is ignored.
             EXPECT_EQ(i.projectbudget, 2);
             EXPECT_EQ(i.windowtop, 5);
         }},
        {"other objects, names and elements are passed over",
         document(object("other", kEntry) + "<BaseObjectData>" + kEntry + "</BaseObjectData><Else Name=\"rec\">" +
                  kEntry + "</Else>" + object("rec", "<Other>" + kEntry + "</Other>") + kSet),
         true, 0, nullptr},
        {"only the first DatabaseData counts",
         "<Database><DatabaseData>" + kSet + "</DatabaseData><DatabaseData>" + object("rec", kEntry) +
             "</DatabaseData></Database>",
         true, 0, nullptr},
        {"no DatabaseData", "<Database>" + kSet + "</Database>", false, 0, nullptr},
        {"another root element", "<Daten><DatabaseData>" + kSet + "</DatabaseData></Daten>", false, 0, nullptr},
        {"names in any ASCII letter case",
         "<DATABASE><databasedata><baseobjectdata NAME=\"SET\"><RECORD><f N=\"Budget\">3</f></RECORD>"
         "</baseobjectdata><BaseObjectData name=\"Rec\"><record><f n=\"APPL\">x</f><f n=\"deleted\">1</f>"
         "</record></BaseObjectData></databasedata></DATABASE>",
         true, 1,
         [](const Importer& i) {
             // The fields here are called f and not Field, so it is the n attribute that
             // identifies a field and not the element's name.
             EXPECT_EQ(i.projectbudget, 3);
             EXPECT_TRUE(i.records[0].deleted);
         }},
        {"a long s is not an s", document(object("&#383;et", record(field("budget", "3")))), false, 0,
         nullptr},
        {"keep and drop rules",
         document(kSet + object("rec",
                                record(field("numticks", "0") + field("appl", "")) +           // dropped
                                    record(field("numticks", "0") + field("kommentar", "k")) + // kept
                                    record(field("lohn", "-5")) +                              // dropped
                                    record(field("numticks", "-60")) +                         // dropped
                                    record(field("spesen", "0.01")) +                          // kept
                                    record(field("lohn", "0.5")) +                             // kept
                                    record(field("numticks", "1")) +                           // kept
                                    record(field("RecID", "9") + field("saved", "1")) +        // dropped
                                    record(field("appl", "A") + field("Deleted", "1") + field("pause", "1") +
                                           field("ignore", "1")))), // kept
         true, 5,
         [](const Importer& i) {
             // An entry stays if it has a text such as appl or kommentar, or a positive time or
             // amount. Zero, negative numbers, RecID and saved do not count. Five of the nine
             // records stay, so index 0 is the second one written.
             EXPECT_EQ(i.records[0].kommentar, "k");
             // The fifth record written, since the first, third and fourth were dropped. One
             // hundredth is already enough to keep it.
             EXPECT_EQ(i.records[1].spesen, 0.01);
             // A deleted mark does not drop an entry; it is read and passed on with the others.
             EXPECT_TRUE(i.records[4].deleted && i.records[4].pause && i.records[4].ignore);
         }},
        {"only 1 is true",
         document(kSet + object("rec", record(field("appl", "A") + field("ignore", "true") +
                                              field("pause", "2") + field("Deleted", " 1")))),
         true, 1,
         [](const Importer& i) {
             // The text has to be exactly "1". The word true, the number 2 and a 1 with a blank
             // before it all read as false.
             EXPECT_FALSE(i.records[0].ignore);
             EXPECT_FALSE(i.records[0].pause);
             EXPECT_FALSE(i.records[0].deleted);
         }},
        {"field values: first text only, later fields win, Latin-1 text",
         document(kSet + object("rec", record("<f n=\"appl\">A<b>x</b>B</f><f n=\"document\"></f>"
                                              "<f n=\"kommentar\"><i>nur Element</i></f>"
                                              "<f n=\"creator\">ttxt</f><f n=\"creator\">R\xe9" "d!</f>"
                                              "<f n=\"profile\">K\xf6ln</f>"))),
         true, 1,
         [](const Importer& i) {
             const ImportedRecord& r = i.records[0];
             // Text ends at the first child element, so neither the x inside it nor the B after it
             // is taken.
             EXPECT_EQ(r.Appl, "A");
             EXPECT_EQ(r.document, "");
             // Here the child element comes first, so no text stands before it and the field is
             // empty.
             EXPECT_EQ(r.kommentar, "");
             // The field occurs twice and the second value replaces "ttxt".
             EXPECT_EQ(r.Creator, QString::fromUtf8("Réd!"));
             EXPECT_EQ(r.profile, QString::fromUtf8("Köln"));
         }},
        {"a UTF-8 declaration still reads as Latin-1",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Database><DatabaseData>" + kSet +
             object("rec", record(field("appl", "M\xe4rz"))) + "</DatabaseData></Database>",
         true, 1, [](const Importer& i) { EXPECT_EQ(i.records[0].Appl, QString::fromUtf8("März")); }},
        {"dates and times as parts",
         document(kSet + object("rec", record(field("appl", "A") + field("date", "7.2.1999") +
                                              field("time", "14:05:09")) +
                                           record(field("appl", "B") + field("date", "7.2") +
                                                  field("time", "25:61")) +
                                           record(field("appl", "C")))),
         true, 3,
         [](const Importer& i) {
             // The text is only split into its numbers, in the order written: 7.2.1999 gives 7, 2
             // and 1999, and the leading zeros of 14:05:09 are lost.
             const LegacyParts d = i.records[0].date, t = i.records[0].time;
             EXPECT_TRUE(d.present && d.a == 7 && d.b == 2 && d.c == 1999);
             EXPECT_TRUE(t.present && t.a == 14 && t.b == 5 && t.c == 9);
             const LegacyParts d2 = i.records[1].date, t2 = i.records[1].time;
             // A part that is not given is 0. The present flag is still set, which keeps a short
             // date apart from a field that is absent.
             EXPECT_TRUE(d2.present && d2.a == 7 && d2.b == 2 && d2.c == 0);
             // Ranges are not checked at this stage: 25:61 comes through as it stands, so whoever
             // uses the parts has to expect impossible times.
             EXPECT_TRUE(t2.present && t2.a == 25 && t2.b == 61 && t2.c == 0);
             EXPECT_FALSE(i.records[2].date.present);
             EXPECT_FALSE(i.records[2].time.present);
         }},
        {"a DTD without entities is fine",
         "<?xml version=\"1.0\"?><!DOCTYPE Database [<!ELEMENT Database ANY>]>" +
             document(kSet).mid(document(kSet).indexOf("<Database>")),
         true, 0, nullptr},
        {"references, character data and line ends read as text; a comment ends the text",
         document(kSet + object("rec", record("<f n=\"appl\">A&amp;B&#228;&#x20AC;<![CDATA[<x>]]>\r\nC</f>"
                                              "<f n=\"kommentar\">vor<!-- c -->nach</f>"))),
         true, 1,
         [](const Importer& i) {
             // Named and numeric references, the CDATA section and the plain letters join into one
             // text. XML turns the line end \r\n into \n. The euro sign shows that a numeric
             // reference can reach beyond Latin-1.
             EXPECT_EQ(i.records[0].Appl, QString::fromUtf8("A&Bä€<x>\nC"));
             EXPECT_EQ(i.records[0].kommentar, "vor");
         }},
        {"texts keep their first 1,000 characters",
         document(kSet + object("rec", record(field("appl", QByteArray(50000, 'a')) +
                                              field("document", QByteArray(999, 'd') + "\xe4\xe4") +
                                              field("kommentar", "&lt;" + QByteArray(2000, 'k'))))),
         true, 1,
         [](const Importer& i) {
             EXPECT_EQ(i.records[0].Appl, QString(1000, 'a'));
             // The field has 999 letters and two umlauts, 1,001 characters in all, so one umlaut
             // is cut off. The limit falls between characters.
             EXPECT_EQ(i.records[0].document, QString(999, 'd') + QString::fromUtf8("ä"));
             // The reference &lt; counts as the one character it stands for, not as four, which
             // leaves room for 999 of the letters after it.
             EXPECT_EQ(i.records[0].kommentar, "<" + QString(999, 'k'));
         }},
        // Refused files.
        {"an end tag that does not match", document(kSet + "<x></y>"), false, 0, nullptr},
        {"an attribute given twice", document(kSet + "<x a=\"1\" a=\"2\"/>"), false, 0, nullptr},
        {"a control character", document(kSet + object("rec", record(field("appl", "A\x01")))), false, 0,
         nullptr},
        {"a second XML declaration", document(kSet) + "<?xml version=\"1.0\"?>", false, 0, nullptr},
        // One element with 100,000 attributes and nesting 100,000 deep: refused at once, not read to the end.
        {"too many attributes", document(kSet + object("rec", [] {
                                             // The attributes are named a0, a1 and so on. With
                                             // equal names the file would already be refused for a
                                             // repeated attribute and the limit would go untested.
                                             // The nesting case that follows turns 300,000 letters
                                             // into 100,000 start tags by replacing every three of
                                             // them.
                                             QByteArray e = "<Record";
                                             for (int i = 0; i < 100000; ++i)
                                                 e += " a" + QByteArray::number(i) + "=\"x\"";
                                             return e + "/>";
                                         }())),
         false, 0, nullptr},
        {"nested too deep", document(kSet + QByteArray(100000 * 3, 'x').replace("xxx", "<a>")), false, 0,
         nullptr},
        {"empty", "", false, 0, nullptr},
        {"blanks only", "   \n\t ", false, 0, nullptr},
        {"garbage", "Fehler: Datei beschädigt\n", false, 0, nullptr},
        {"cut off after entries", document(kSet + object("rec", kEntry + kEntry)).left(300), false, -1, nullptr},
        {"junk after the document", document(kSet + object("rec", kEntry)) + "<Database/>", false, 1, nullptr},
        {"text after the document", document(kSet) + "Ende", false, 0, nullptr},
        {"entity bomb",
         "<?xml version=\"1.0\"?><!DOCTYPE Database [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;"
         "&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;"
         "&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
         "]><Database><DatabaseData>" +
             kSet + object("rec", record(field("appl", "&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;"))) +
             "</DatabaseData></Database>",
         false, 0, nullptr},
        {"external entity",
         "<?xml version=\"1.0\"?><!DOCTYPE Database [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><Database>"
         "<DatabaseData>" +
             kSet + object("rec", record(field("appl", "&x;"))) + "</DatabaseData></Database>",
         false, 0, nullptr},
        // Below the reader's own expansion limit, repeated many times, entities still blow up: none is taken.
        {"a harmless-looking entity",
         "<?xml version=\"1.0\"?><!DOCTYPE Database [<!ENTITY n \"Name\">]><Database><DatabaseData>" + kSet +
             object("rec", record(field("appl", "&n;"))) + "</DatabaseData></Database>",
         false, 0, nullptr},
        {"undeclared entity", document(kSet + object("rec", record(field("appl", "&x;")))), false, -1, nullptr},
    };
    // Each case gets a new importer and a new file, so nothing carries over from one to the next.
    // The trace names the case in a failure message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Importer importer;
        importer.records.append(ImportedRecord{}); // a second parse must start empty
        QElapsedTimer timer;
        timer.start();
        // For a refused file the entries read before the fault may still be in records, so a
        // caller has to go by this result and not by whether the list is empty.
        EXPECT_EQ(importer.ParseFile(write(c.xml)), c.result);
        EXPECT_LT(timer.elapsed(), 5000); // a bomb must not expand
        if (c.records >= 0) {
            EXPECT_EQ(importer.records.size(), c.records);
        }
        // The checks index into records without looking at its size. This condition keeps them
        // from reading past the end when too few entries came through; the count above has then
        // already reported the failure.
        if (c.check && importer.records.size() >= c.records)
            c.check(importer);
    }
}

TEST_F(ImporterTest, MissingAndEmptyFilesSaySoInTheLog)
{
    Importer importer;
    EXPECT_FALSE(importer.ParseFile(home.path() + "/fehlt.xml"));
    // The two faults have different messages, each with the path: a file that is not there cannot
    // be opened, while an empty one opens but gives nothing to read.
    EXPECT_TRUE(seams.log->contains("Failed to open file " + home.path() + "/fehlt.xml"));
    const QString empty = write("");
    EXPECT_FALSE(importer.ParseFile(empty));
    EXPECT_TRUE(seams.log->contains("Failed to read file " + empty));
}

TEST_F(ImporterTest, AProjectLargerThanOnePieceIsReadWhole)
{
    QByteArray entries;
    const int count = 40000; // about 2.4 MB: several pieces, with elements cut at their borders
    // The time counts up from 1 to make every entry different, so a lost or repeated piece shows
    // in the count or in the last value.
    for (int n = 1; n <= count; ++n)
        entries += record(field("appl", "Programm \xe4") + field("numticks", QByteArray::number(n)));
    Importer importer;
    ASSERT_TRUE(importer.ParseFile(write(document(kSet + object("rec", entries)))));
    ASSERT_EQ(importer.records.size(), count);
    EXPECT_EQ(importer.records.last().numticks, count);
    // An entry from the middle, far from the start of the file, whose umlaut has to survive as
    // well.
    EXPECT_EQ(importer.records[12345].Appl, QString::fromUtf8("Programm ä"));
    // The trace names the first entries and the count, not every line of a large project.
    EXPECT_LT(seams.log->lines.size(), 1000);
    EXPECT_TRUE(seams.log->contains(QStringLiteral("Records: %1").arg(count)));
}

TEST_F(ImporterTest, OnlyARegularFileOfBoundedSizeIsRead)
{
    // A plain open for reading on a pipe waits until somebody writes to it, and here nobody does.
    // The importer has to turn it down without such a wait.
    const QString fifo = home.path() + "/fifo.xml";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zero = home.path() + "/zero.xml";
    // This device never ends, so reading it to the end would not return.
    ASSERT_TRUE(QFile::link("/dev/zero", zero));
    const QString link = home.path() + "/link.xml";
    // The target is a complete, valid project. The refusal is therefore due to the link itself and
    // not to what it points to.
    ASSERT_TRUE(QFile::link(write(document(kSet + object("rec", kEntry))), link));
    const QString huge = home.path() + "/huge.xml";
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(document(kSet + object("rec", kEntry)));
        // 300 shifted by 20 bits is 314,572,800 bytes. The file starts with a valid document, so
        // that its size is the reason for the refusal.
        ASSERT_TRUE(f.resize(qint64(300) << 20)); // sparse: no time spent writing it
    }
    for (const QString& path : {fifo, zero, link, huge}) {
        SCOPED_TRACE(path.toStdString());
        Importer importer;
        QElapsedTimer timer;
        timer.start();
        EXPECT_FALSE(importer.ParseFile(path));
        EXPECT_LT(timer.elapsed(), 2000);
        // The list stays empty even for the link and the huge file, which both hold an entry: they
        // are refused before any parsing.
        EXPECT_TRUE(importer.records.isEmpty());
    }
    EXPECT_TRUE(seams.log->contains("not a regular file"));
    // The wording for the file that is too large; the message before it is for what is not a
    // regular file.
    EXPECT_TRUE(seams.log->contains("more than the"));
}

TEST_F(ImporterTest, ProgressIsReportedAndCancelStopsTheReading)
{
    QByteArray entries;
    for (int n = 1; n <= 60000; ++n)
        entries += record(field("appl", "Programm") + field("numticks", QByteArray::number(n)));
    const QString path = write(document(kSet + object("rec", entries)));
    const qint64 size = QFileInfo(path).size();

    Importer importer;
    QList<qint64> seen;
    // Returning true lets the reading go on. The total has to be the file's size at every call, so
    // that a display can work out a share from the first call on.
    importer.progress = [&](qint64 done, qint64 total) {
        EXPECT_EQ(total, size);
        seen.append(done);
        return true;
    };
    ASSERT_TRUE(importer.ParseFile(path));
    EXPECT_FALSE(importer.cancelled);
    // At least two calls are needed for the order to mean anything. Sorted allows equal values, so
    // the position may stand still but never go back.
    ASSERT_GE(seen.size(), 2);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_LE(seen.last(), size);

    // Refuses at the first call. The result is false as for a bad file, and cancelled is what
    // tells the two apart.
    importer.progress = [](qint64, qint64) { return false; };
    EXPECT_FALSE(importer.ParseFile(path));
    EXPECT_TRUE(importer.cancelled);
    // The same importer held all 60,000 entries after the first run, so a smaller number shows
    // both that the list was started afresh and that the reading ended early.
    EXPECT_LT(importer.records.size(), 60000);
}

TEST_F(ImporterTest, NumbersReadTheSameInEveryLocale)
{
    // A text with its value as a double, its value as a whole number, and whether reading it as a
    // double writes a log line.
    struct NumberCase {
        const char* text;
        double value;
        qint32 whole;
        bool logged;
    };
    const qint32 max = std::numeric_limits<qint32>::max();
    const qint32 min = std::numeric_limits<qint32>::min();
    // Halves round away from zero: 12.5 gives 13 and -3.5 gives -4. Whole numbers beyond 32 bits
    // stop at the nearest limit and do not wrap. Empty text is 0 without a log line, while a
    // comma, infinity, nan or an overflow such as 1e400 is 0 with one.
    const QList<NumberCase> cases = {
        {"12.5", 12.5, 13, false},
        {" 0.29 ", 0.29, 0, false},
        {"-3.5", -3.5, -4, false},
        {"1e3", 1000, 1000, false},
        {"", 0, 0, false},
        {"12,5", 0, 0, true},
        {"1,250", 0, 0, true},
        {"inf", 0, 0, true},
        {"nan", 0, 0, true},
        {"-infinity", 0, 0, true},
        {"1e400", 0, 0, true},
        {"abc", 0, 0, true},
        {"99999999999", 99999999999.0, max, false},
        {"-99999999999", -99999999999.0, min, false},
    };
    // German writes 12,5 for twelve and a half. Qt's default locale and the C library's are both
    // switched, since a conversion could depend on either, and the results must not change.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Copied into a string because the next setlocale call may overwrite the text behind the
    // returned pointer.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    // Gives null if the system lacks this locale; the C library part of the test would then prove
    // nothing, hence the check.
    const bool german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    EXPECT_TRUE(german) << "locales-all is missing";
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.text);
        // Emptied for each case so that the line count below belongs to this text alone.
        seams.log->lines.clear();
        EXPECT_EQ(Importer::number(c.text, "lohn"), c.value);
        // Counted before int32 is called, so that lines it may write do not enter into the number.
        EXPECT_EQ(seams.log->lines.size(), c.logged ? 1 : 0);
        EXPECT_EQ(Importer::int32(c.text, "numticks"), c.whole);
    }
    // The C locale belongs to the whole process, so later tests would otherwise run with the
    // German one.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// The converter's plain forms are read without QLocale; every value must come out as QLocale reads it, to the
// last bit, in the forms around the edges of the fast reading too.
TEST_F(ImporterTest, PlainNumbersReadAsQLocaleReadsThem)
{
    QLocale c = QLocale::c();
    // Without this option the comparison reader would take "1,250" as 1250, which the importer
    // refuses.
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    // Edge forms: a negative zero, leading zeros, a point without digits on one side, doubled
    // signs, digits of another script and numbers too long for exact reading. 9007199254740993 is
    // 2^53 + 1, the first whole number a double cannot hold, so it has to be rounded just as
    // QLocale does.
    QStringList texts = {"0",
                         "-0",
                         "007",
                         "0.1",
                         "19.99",
                         "-12.50",
                         "9007199254740993",
                         "1.5",
                         "2.675",
                         "1e3",
                         ".5",
                         "5.",
                         "+5",
                         "--5",
                         "5-",
                         "1.2.3",
                         "0x10",
                         "1_000",
                         "١٢",
                         "99999999999999999999999999999999",
                         "0.30000000000000004",
                         "123456789012345678901234567890123"};
    // Random plain decimals up to 17 significant digits, as money, ticks and dates come.
    quint64 state = 20260101;
    // A linear congruential generator that relies on unsigned overflow wrapping round. The shift
    // drops the low bits, which repeat after short periods in such a generator, and leaves 31
    // bits, at most 2147483647.
    const auto next = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return state >> 33;
    };
    for (int i = 0; i < 20000; ++i) {
        QString text = next() % 4 == 0 ? QStringLiteral("-") : QString();
        text += QString::number(next() % 100000000000ULL);
        // About half the texts get a fraction. It is filled with zeros on the left to a width of 1
        // to 7, so 42 at width 5 becomes .00042. Ten digits before the point and seven after it
        // make the 17 at most.
        if (next() % 2 == 0)
            text += QLatin1Char('.') +
                    QString::number(next() % 1000000ULL).rightJustified(int(next() % 7) + 1, '0');
        texts << text;
    }
    for (const QString& text : texts) {
        bool ok = false;
        const double expected = c.toDouble(text, &ok);
        const double read = Importer::number(text, u"lohn");
        if (ok && std::isfinite(expected)) {
            // Compares the bytes because == would take -0.0 and 0.0 as equal and so miss a lost
            // sign.
            EXPECT_EQ(std::memcmp(&read, &expected, sizeof read), 0) << text.toStdString();
        } else {
            // What QLocale rejects, or reads as something not finite, has to come out as 0.
            EXPECT_EQ(read, 0) << text.toStdString();
        }
    }
}

} // namespace
