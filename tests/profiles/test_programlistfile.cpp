// The program list file: lines read into entries, entries written into lines, and the round trip.
#include "profiles/programlistfile.h"
#include <gtest/gtest.h>

namespace {
using ProgramListFile::parse;

// The expected fields have defaults, so a rejected line needs only its text and false. Rates are
// whole cents: "25.5" is expected as 2550.
struct LineCase {
    const char* line;
    bool used;
    const char* name = "";
    const char* creator = "";
    qint64 cents = 0;
    bool ignore = false;
    const char* bundle = "";
};

TEST(ProgramListFile, LinesBecomeEntriesByTheFieldRules)
{
    // The sign alone does not ignore an entry: -3.5 does, -0 gives a plain 0. The last cases need
    // exact arithmetic: 92233720368547758.07 is the largest qint64 in cents, which a double could
    // not hold to the last digit, and one cent more drops the line instead of wrapping or being
    // clamped.
    const LineCase cases[] = {
        {"Editor\tEDIT\t25.5\torg.example.editor", true, "Editor", "EDIT", 2550, false, "org.example.editor"},
        {"Editor\t\t12\tx.desktop", true, "Editor", "", 1200, false, "x.desktop"}, // no creator: kept
        {"Editor\tEDIT\t7", true, "Editor", "EDIT", 700},                          // three fields
        {"Editor\tEDIT\t7\tb\textra\tmore", true, "Editor", "EDIT", 700, false, "b"},
        {"Editor\tEDIT", false},
        {"\tEDIT\t7\tb", false}, // no name
        {"0:Editor\t0:EDIT\t1", true, "Editor", "EDIT", 100},
        {"12:Editor\tE\t1", true, "Editor", "E", 100},
        {"00:Editor\tE\t1", true, "00:Editor", "E", 100},
        {"Notes:Work\tE\t1", true, "Notes:Work", "E", 100},
        {"0:\tE\t1", false},                     // name empty after prefix
        {"Ed\tE\t0", true, "Ed", "E", 0, false}, // paid at nothing
        {"Ed\tE\t", true, "Ed", "E", 0, true},   // empty: ignored
        {"Ed\tE\tabc", true, "Ed", "E", 0, true},
        {"Ed\tE\t-3.5", true, "Ed", "E", -350, true},
        {"Ed\tE\t-0", true, "Ed", "E", 0, false},
        {"Ed\tE\t0.295", true, "Ed", "E", 30}, // nearest cent
        {"Ed\tE\t0.294", true, "Ed", "E", 29},
        {"Ed\tE\t12.50 EUR", true, "Ed", "E", 1250},
        {"Ed\tE\t92233720368547758.07", true, "Ed", "E", 9223372036854775807},
        {"Ed\tE\t92233720368547758.08", false}, // beyond Int64
        {"Ed\tE\t99999999999999999999999", false},
    };
    for (const LineCase& c : cases) {
        const auto entry = ProgramListFile::parseLine(QString::fromUtf8(c.line));
        // This comes before entry is dereferenced; a mismatch leaves the whole test, so later
        // cases do not run.
        ASSERT_EQ(entry.has_value(), c.used) << c.line;
        if (!entry)
            continue;
        EXPECT_EQ(entry->name, QString::fromUtf8(c.name)) << c.line;
        EXPECT_EQ(entry->creator, QString::fromUtf8(c.creator)) << c.line;
        EXPECT_EQ(entry->cents, c.cents) << c.line;
        EXPECT_EQ(entry->ignore, c.ignore) << c.line;
        EXPECT_EQ(entry->bundleId, QString::fromUtf8(c.bundle)) << c.line;
    }
}

TEST(ProgramListFile, EveryLineEndAndAByteOrderMarkAreRead)
{
    // The byte order mark has a literal of its own because a hex escape takes in the hex digits
    // after it: written together, \xBF and A would be one escape. That case also has no final line
    // end, so the last line must count without one.
    const QByteArray cases[] = {
        "A\t\t1\ta\nB\t\t2\tb\n",
        "A\t\t1\ta\r\nB\t\t2\tb\r\n",
        "A\t\t1\ta\rB\t\t2\tb\r",
        "\xEF\xBB\xBF"
        "A\t\t1\ta\nB\t\t2\tb",
        "A\t\t1\ta\n\n\r\nB\t\t2\tb\n", // empty lines skipped
    };
    for (const QByteArray& bytes : cases) {
        const auto entries = parse(bytes);
        ASSERT_EQ(entries.size(), 2u) << bytes.toStdString();
        EXPECT_EQ(entries[0].name, "A");
        EXPECT_EQ(entries[0].bundleId, "a");
        EXPECT_EQ(entries[1].name, "B");
        EXPECT_EQ(entries[1].cents, 200);
    }
}

TEST(ProgramListFile, HostileBytesAreSkippedOrRepairedNeverTrusted)
{
    // Five bytes stand before the filler, so the line is five over kMaxLineBytes and is dropped
    // whole; parsing goes on with the next.
    QByteArray longLine = "X\t\t1\t" + QByteArray(ProgramListFile::kMaxLineBytes, 'b');
    const QByteArray bytes =
        longLine + "\nBad\xff\xfe\t\t1\tb\n" + "Long\t\t1\t" + QByteArray(5000, 'c') + "\n";
    const auto entries = parse(bytes);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, QString("Bad") + QChar(0xFFFD) + QChar(0xFFFD));
    // An overlong value is cut and its entry kept, unlike an overlong line.
    EXPECT_EQ(entries[1].bundleId.size(), ProgramListFile::kMaxValueLength);
}

TEST(ProgramListFile, RatesAreWrittenByIntegerArithmetic)
{
    // An ignored entry gives empty text whatever its cents, so a rate of zero must be written "0":
    // the reader takes an empty field as ignored. The smallest qint64 has no positive counterpart,
    // so its digits cannot come from negating it in that type.
    const struct {
        qint64 cents;
        bool ignore;
        const char* text;
    } cases[] = {
        {2550, false, "25.5"},
        {5, false, "0.05"},
        {0, false, "0"},
        {100, false, "1"},
        {2599, false, "25.99"},
        {-350, false, "-3.5"},
        {1, true, ""},
        {std::numeric_limits<qint64>::max(), false, "92233720368547758.07"},
        {std::numeric_limits<qint64>::min(), false, "-92233720368547758.08"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProgramListFile::rateText(c.cents, c.ignore), c.text) << c.cents;
}

TEST(ProgramListFile, WrittenEntriesComeBackUnchanged)
{
    const std::vector<ProgramListEntry> entries = {
        {"Editor", "", "org.example.Editor", 2550, false},
        {"Gimp", "GIMP", "gimp.desktop", 0, false},
        {"Spiel", "", "spiel", 0, true},
        {QString::fromUtf8("Bär\tmit\nTab"), "", "b\r", 1, false},
        {"12:Uhr", "", "", 999, false},
    };
    const QByteArray bytes = ProgramListFile::write(entries);
    // The file puts the rate before the bundle id, the reverse of the struct's order, and an empty
    // creator still keeps its tab.
    EXPECT_TRUE(bytes.startsWith("Editor\t\t25.5\torg.example.Editor\nGimp\tGIMP\t0\tgimp.desktop\n"));
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    const auto back = parse(bytes);
    ASSERT_EQ(back.size(), entries.size());
    // The last two entries are left out because their text changes on the way.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back[i].name, entries[i].name);
        EXPECT_EQ(back[i].creator, entries[i].creator);
        EXPECT_EQ(back[i].bundleId, entries[i].bundleId);
        EXPECT_EQ(back[i].cents, entries[i].cents);
        EXPECT_EQ(back[i].ignore, entries[i].ignore);
    }
    EXPECT_EQ(back[3].name, QString::fromUtf8("Bär mit Tab")); // one field, one line
    // The carriage return becomes a space too, and reading does not trim it.
    EXPECT_EQ(back[3].bundleId, "b ");
    EXPECT_EQ(back[4].name, "Uhr"); // a name with a number prefix is read by the prefix rule
}
} // namespace
