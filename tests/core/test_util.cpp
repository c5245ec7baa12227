// Duration texts, exception reports and the string form of the binary files.
#include "core/app.h"
#include "core/pref.h"
#include "core/util.h"
#include "framework/binarystream.h"
#include "framework/exceptions.h"
#include "tests/support/testdoubles.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

namespace {

// Durations are counted in ticks, 60 to the second, so a minute is 3600 ticks and an hour 216000.
// The raw counts in the tables follow from this: 1:02:03 is 216000 + 7200 + 180 = 223380.
constexpr qint64 kSecond = 60;
constexpr qint64 kMinute = 60 * kSecond;
constexpr qint64 kHour = 60 * kMinute;

// Switches the process-wide default locale for one scope. FormatDauer takes no locale argument, so
// a test that expects a decimal comma or point has to set the default first.
class LocaleGuard {
public:
    explicit LocaleGuard(const QLocale& locale) { QLocale::setDefault(locale); }
    // Runs on an early return from a failed ASSERT too, so the changed default does not reach
    // later tests.
    ~LocaleGuard() { QLocale::setDefault(saved_); }

private:
    // Default construction copies the default locale in force. Members are built before the
    // constructor body runs, so this holds the old locale, not the one being set.
    QLocale saved_;
};

} // namespace

// --- durations -------------------------------------------------------------------------------------------

TEST(FormatDauer, AllForms)
{
    // The guard needs a name: an unnamed temporary would restore the old locale at the end of this
    // statement, before the table is checked.
    const LocaleGuard german(QLocale(QLocale::German, QLocale::Germany));
    const struct {
        qint64 ticks;
        // 0 gives raw ticks, 1 hours:minutes:seconds, 2 hours:minutes, 3 minutes:seconds, 4
        // seconds, and 5 hours with four decimals. Any other number falls back to the seconds with
        // a question mark.
        qint32 form;
        const char* text;
    } cases[] = {
        // 0 ticks: the count in form 0, nothing elsewhere.
        {0, 0, "0"},
        {0, 1, ""},
        {0, 2, ""},
        {0, 3, ""},
        {0, 4, ""},
        {0, 5, ""},
        {0, 7, ""},
        // Less than one second.
        {59, 0, "59"},
        {59, 1, "00:00:00"},
        {59, 2, "< 00:01"},
        {59, 3, "00:00"},
        {59, 4, "0"},
        {59, 5, "0,0000"},
        {59, 7, "0?"},
        // One minute, and one minute plus 59 ticks (the ticks are dropped, not rounded).
        {kMinute, 0, "3600"},
        {kMinute, 1, "00:01:00"},
        {kMinute, 2, "00:01"},
        {kMinute, 3, "01:00"},
        {kMinute, 4, "60"},
        {kMinute, 5, "0,0167"},
        {kMinute + 59, 1, "00:01:00"},
        {kMinute + 59, 2, "00:01"},
        {kMinute + 59, 3, "01:00"},
        {kMinute + 59, 4, "60"},
        {kMinute + 59, 5, "0,0167"},
        // 59:59 and 59 ticks: seconds are dropped in form 2, not rounded up to the hour.
        {59 * kMinute + 59 * kSecond + 59, 1, "00:59:59"},
        {59 * kMinute + 59 * kSecond + 59, 2, "00:59"},
        {59 * kMinute + 59 * kSecond + 59, 3, "59:59"},
        {59 * kMinute + 59 * kSecond + 59, 4, "3599"},
        {59 * kMinute + 59 * kSecond + 59, 5, "0,9997"},
        // 1:02:03: minutes do not wrap in form 3; an unknown form gives the seconds and a question mark.
        {kHour + 2 * kMinute + 3 * kSecond, 0, "223380"},
        {kHour + 2 * kMinute + 3 * kSecond, 1, "01:02:03"},
        {kHour + 2 * kMinute + 3 * kSecond, 2, "01:02"},
        {kHour + 2 * kMinute + 3 * kSecond, 3, "62:03"},
        {kHour + 2 * kMinute + 3 * kSecond, 4, "3723"},
        {kHour + 2 * kMinute + 3 * kSecond, 5, "1,0342"},
        {kHour + 2 * kMinute + 3 * kSecond, 7, "3723?"},
        {kHour + 2 * kMinute + 3 * kSecond, -1, "3723?"},
        // Hours do not wrap at 24 and take as many digits as they need; no group separators.
        {100 * kHour, 1, "100:00:00"},
        {100 * kHour, 2, "100:00"},
        {100 * kHour, 3, "6000:00"},
        {100 * kHour, 4, "360000"},
        {100 * kHour, 5, "100,0000"},
        {10000 * kHour, 5, "10000,0000"},
        // A negative duration (a damaged row) keeps one sign in front.
        {-(kHour + 2 * kMinute + 3 * kSecond), 0, "-223380"},
        {-(kHour + 2 * kMinute + 3 * kSecond), 1, "-01:02:03"},
        {-(kHour + 2 * kMinute + 3 * kSecond), 3, "-62:03"},
        {-(kHour + 2 * kMinute + 3 * kSecond), 4, "-3723"},
        {-(kHour + 2 * kMinute + 3 * kSecond), 5, "-1,0342"},
        {std::numeric_limits<qint64>::max(), 1, "42700796466920:15:30"},
        {std::numeric_limits<qint64>::min(), 1, "-42700796466920:15:30"},
        // Decimal hours keep every digit at the ends of the range, and a negative second is no "-0".
        {std::numeric_limits<qint64>::max(), 5, "42700796466920,2583"},
        {std::numeric_limits<qint64>::min(), 5, "-42700796466920,2583"},
        {std::numeric_limits<qint64>::max(), 0, "9223372036854775807"},
        {std::numeric_limits<qint64>::min(), 4, "-153722867280912930"},
        {-kSecond, 5, "-0,0003"},
        {-59, 5, "0,0000"},
    };
    // Form 5 works from whole seconds: 3723 s / 3600 = 1.03417, shown as 1,0342, while 59 ticks
    // count as 0 s and give 0,0000, although 59 / 216000 would round to 0,0003. At the top of the
    // range, 9223372036854775807 ticks are 153722867280912930 s, or 42700796466920 h and 930 s:
    // 15:30, or ,2583 as a fraction. The lowest value has no positive counterpart in 64 bits, so
    // its sign cannot be removed by plain negation.
    for (const auto& c : cases)
        EXPECT_EQ(Util::FormatDauer(c.ticks, c.form), QString::fromUtf8(c.text))
            << c.ticks << " ticks in form " << c.form;
}

// The locale is passed in here, so no LocaleGuard is needed and German and English rows can share
// one table.
TEST(FormatDatum, ThreeFormsInTheGivenLocaleAndShortForAnythingElse)
{
    // A single-digit day shows that form 1 writes it without a leading zero, and March has a
    // non-ASCII letter in German.
    const QDate date(2026, 3, 5);
    const QLocale german(QLocale::German, QLocale::Germany);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const struct {
        QLocale locale;
        qint32 form;
        // For the short and long forms the expected text is taken from Qt itself, because its
        // locale data may differ between versions. Form 1 is spelled out in full.
        QString text;
    } cases[] = {
        {german, 0, german.toString(date, QLocale::ShortFormat)},
        {german, 1, "Do., 5. März 2026"},
        {german, 2, german.toString(date, QLocale::LongFormat)},
        {english, 1, "Thu, 5. Mar 2026"},
        {german, 3, german.toString(date, QLocale::ShortFormat)},
        {german, -1, german.toString(date, QLocale::ShortFormat)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Util::FormatDatum(date, c.form, c.locale), c.text) << c.form;
    // The table would also pass if Qt's short and long texts were equal; this makes sure that
    // forms 0 and 2 can be told apart.
    EXPECT_NE(Util::FormatDatum(date, 0, german), Util::FormatDatum(date, 2, german));
}

TEST(FormatDauer, DecimalHoursFollowTheLocale)
{
    // The same duration as in the German table, now with a point. The 10000 hours show that no
    // group separator appears in a locale that would write 10,000.
    const LocaleGuard english(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(Util::FormatDauer(kHour + 2 * kMinute + 3 * kSecond, 5), "1.0342");
    EXPECT_EQ(Util::FormatDauer(10000 * kHour, 5), "10000.0000");
}

// Shares as the budget line and the set window show them: exact at every 64-bit value, rounded half away
// from zero, never "-0".
TEST(FormatPercent, ExactAtTheEndsOfTheRange)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // Multiplying this by 100 for a percentage no longer fits 64 bits, so the rows using it fail
    // if the intermediate product is kept in a qint64.
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    const struct {
        // The result is part / whole * 100. A whole of 0 gives zero instead of a division, and min
        // / -1 gives a positive quotient that is itself one too large for a qint64.
        qint64 part, whole;
        // Rounding happens at this many decimals: 1 / 200 is 0.5 %, which becomes 1 with none, and
        // -1 / 10000 is -0.01 %, which becomes 0,0 with one and so loses its sign.
        int decimals;
        const char* text;
    } cases[] = {
        {1, 3, 0, "33"},
        {2, 3, 1, "66,7"},
        {1, 200, 0, "1"},
        {-1, 200, 0, "-1"},
        {-1, 1000, 1, "-0,1"},
        {-1, 10000, 1, "0,0"},
        {-1, max, 0, "0"},
        {max, max, 1, "100,0"},
        {min, max, 0, "-100"},
        {max, 1, 1, "922337203685477580700,0"},
        {min, 1, 0, "-922337203685477580800"},
        {min, -1, 0, "922337203685477580800"},
        {min, min, 1, "100,0"},
        {5, 0, 0, "0"},
        {5, 0, 1, "0,0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Util::FormatPercent(c.part, c.whole, c.decimals, german), QString::fromUtf8(c.text))
            << c.part << " / " << c.whole << " to " << c.decimals;
    EXPECT_EQ(Util::FormatPercent(2, 3, 1, english), "66.7");
    // FormatFixed takes the sign apart from the digits, then the number of decimals: 5 with two
    // decimals is padded to 0,05, and 123456 with four is 12.3456.
    EXPECT_EQ(Util::FormatFixed(true, 5, 2, german), "-0,05");
    EXPECT_EQ(Util::FormatFixed(false, 123456, 4, english), "12.3456");
}

TEST(FormatDauer, FormComesFromThePreferencesAtEveryCall)
{
    const qint64 ticks = kHour + 2 * kMinute + 3 * kSecond;
    // An application object left over from another test would make the next check pass or fail for
    // the wrong reason, so the test stops here.
    ASSERT_EQ(App::instance(), nullptr);
    EXPECT_EQ(Util::FormatDauer(ticks), "01:02:03") << "without an application object";

    App app;
    EXPECT_EQ(Util::FormatDauer(ticks), "01:02:03") << "without preferences";
    // Until this line the preferences are absent and FormatDauer falls back to form 1, just as it
    // does without an application.
    app.pref = std::make_unique<pref>();
    app.pref->zeitanzeige = 3;
    EXPECT_EQ(Util::FormatDauer(ticks), "62:03");
    // A second change on the same object shows that the form is not cached. Zero is a real choice,
    // raw ticks, and must not be taken for "not set".
    app.pref->zeitanzeige = 0;
    EXPECT_EQ(Util::FormatDauer(ticks), "223380");
}

// --- exception reports -----------------------------------------------------------------------------------

namespace {

// Keeps the level beside each text, so the tests can check that an exception is logged as an error
// and not just that it is logged.
class LevelLog : public SystemLog {
public:
    void writeLine(Level level, const QString& text) override { lines.push_back({level, text}); }
    std::vector<std::pair<Level, QString>> lines;
};

class HandleExceptionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The counter is static and outlives a test; a count left by an earlier one would use up
        // the five message boxes. TearDown clears it again for tests outside this fixture.
        Util::HandleExceptionCount = 0;
        auto l = std::make_unique<LevelLog>();
        // The pointer has to be taken before the move, which leaves l empty.
        log = l.get();
        SystemLog::install(std::move(l)); // replaces the guard's log; the guard restores the real one
    }
    void TearDown() override { Util::HandleExceptionCount = 0; }

    // Built before SetUp and destroyed after TearDown, so the replacements are in place for the
    // whole test. Its dialogs record the messages instead of showing them.
    SeamGuard seams;
    // Borrowed: the installed log belongs to SystemLog, so this is valid only as long as that log
    // stays installed.
    LevelLog* log = nullptr;
};

} // namespace

TEST_F(HandleExceptionTest, KindMessageAndNumber)
{
    struct Case {
        // Held and passed on as the base class, so HandleException must find the kind at run time.
        // An exception from the standard library has no number and is reported with 0.
        std::shared_ptr<std::exception> e;
        const char* message;
    };
    const Case cases[] = {
        {std::make_shared<OutOfBoundsException>("Index 5", 12),
         "An Out of Bounds Exception was found in the method Programme.additem. Index 5 (12)"},
        {std::make_shared<IllegalCastException>("cast", 1),
         "An Illegal Cast Exception was found in the method Programme.additem. cast (1)"},
        {std::make_shared<StackOverflowException>("deep", 2),
         "An Stack Overflow Exception was found in the method Programme.additem. deep (2)"},
        {std::make_shared<TypeMismatchException>("type", 3),
         "An Type Mismatch Exception was found in the method Programme.additem. type (3)"},
        {std::make_shared<OutOfMemoryException>("full", -4),
         "An Out of Memory Exception was found in the method Programme.additem. full (-4)"},
        {std::make_shared<UnsupportedFormatException>(QString::fromUtf8("Format \xC3\xA4"), 5),
         "An Unsupported Format Exception was found in the method Programme.additem. Format \xC3\xA4 (5)"},
        {std::make_shared<NilObjectException>(),
         "An Nil Object Exception was found in the method Programme.additem.  (0)"},
        {std::make_shared<RuntimeException>("plain", 7),
         "An unknown Exception was found in the method Programme.additem. plain (7)"},
        {std::make_shared<std::runtime_error>("boom"),
         "An unknown Exception was found in the method Programme.additem. boom (0)"},
    };
    for (const Case& c : cases) {
        // There are nine cases but only the first five calls show a box, so without this reset the
        // sixth case would find no message.
        Util::HandleExceptionCount = 0;
        log->lines.clear();
        seams.dialogs->messages.clear();
        Util::HandleException(*c.e, "Programme.additem");
        const QString expected = QString::fromUtf8(c.message);
        // Stops the test before lines[0] is read from an empty list.
        ASSERT_EQ(log->lines.size(), 1u);
        EXPECT_EQ(log->lines[0].second, expected);
        EXPECT_EQ(log->lines[0].first, SystemLog::Level::Error);
        EXPECT_EQ(seams.dialogs->messages, QStringList{expected});
        EXPECT_EQ(Util::HandleExceptionCount, 1);
    }
}

TEST_F(HandleExceptionTest, OnlyTheFirstFiveCallsShowABox)
{
    for (int i = 1; i <= 8; ++i)
        Util::HandleException(NilObjectException(QString::number(i)), "Action");
    // The count and the log go on past the limit; only the boxes stop.
    EXPECT_EQ(Util::HandleExceptionCount, 8);
    EXPECT_EQ(log->lines.size(), 8u);
    ASSERT_EQ(seams.dialogs->messages.size(), 5);
    // The last box belongs to call 5, so it is the first five calls that are shown and not the
    // latest five.
    EXPECT_TRUE(seams.dialogs->messages.last().endsWith(". 5 (0)"));
}

// --- the string form -------------------------------------------------------------------------------------

TEST(StringForm, WrittenBytes)
{
    // A string is a big-endian 32-bit length, a 32-bit encoding code and the UTF-8 bytes. The
    // length counts bytes, not characters: a space and a euro sign are 1 + 3 = 4. An empty string
    // is the zero length alone, without a code. The array sizes are given because the data
    // contains zero bytes, where a plain C string would end.
    const struct {
        QString text;
        QByteArray bytes;
    } cases[] = {
        {QString(), QByteArray(4, '\0')},
        {QString::fromUtf8("\xC3\xA4"), QByteArray("\x00\x00\x00\x02\x08\x00\x01\x00\xC3\xA4", 10)},
        {" \u20AC", QByteArray("\x00\x00\x00\x04\x08\x00\x01\x00\x20\xE2\x82\xAC", 12)},
    };
    for (const auto& c : cases) {
        BinaryWriter out;
        Util::WriteString(out, c.text);
        EXPECT_EQ(out.data().toHex(' '), c.bytes.toHex(' ')) << c.text.toStdString();
    }
}

TEST(StringForm, RoundTrip)
{
    // Covers one to four bytes per character; the last text is 10000 characters but 30000 bytes.
    // The literal is split before the "e" because it would otherwise be read as another hex digit
    // of the escape.
    const QString texts[] = {
        QString(),
        "a",
        QString::fromUtf8("Gr\xC3\xBC\xC3\x9F"
                          "e \xE2\x82\xAC \xF0\x9F\x98\x80"),
        QString(10000, QChar(0x263A)),
    };
    BinaryWriter out;
    for (const QString& t : texts)
        Util::WriteString(out, t);
    // A marker behind the strings: it reads back as 77 only if each string consumed exactly the
    // bytes it was written with.
    out.writeInt32(77);

    BinaryReader in(out.data());
    for (const QString& t : texts) {
        // A preset text shows that reading an empty string really clears the variable.
        QString value = "untouched";
        ASSERT_TRUE(Util::ReadString(in, value));
        EXPECT_EQ(value, t);
    }
    qint32 tail = 0;
    ASSERT_TRUE(in.readInt32(tail));
    EXPECT_EQ(tail, 77);
    EXPECT_TRUE(in.atEnd());
}

TEST(StringForm, ReadsOtherEncodings)
{
    SeamGuard seams;
    const struct {
        quint32 code;
        QByteArray bytes;
        QString text;
        bool logged;
    } cases[] = {
        {0x0201, "\xE4\xDF", QString::fromUtf8("\xC3\xA4\xC3\x9F"), false}, // Latin-1
        {0x0000, "\x8A", QString::fromUtf8("\xC3\xA4"), false},             // MacRoman
        {0x00ABCDEF, "x\xC3\xA4", QString::fromUtf8("x\xC3\xA4"), true},    // unknown: read as UTF-8
        {0xFFFFFFFF, "a\xFF", QString::fromUtf8("a\xEF\xBF\xBD"), true},    // ... and repaired
    };
    for (const auto& c : cases) {
        // Without this, the warning from the third row would satisfy the check for the fourth.
        seams.log->lines.clear();
        BinaryWriter out;
        out.writeInt32(static_cast<qint32>(c.bytes.size()));
        // The cast keeps the bit pattern, so 0xFFFFFFFF is written as four FF bytes.
        out.writeInt32(static_cast<qint32>(c.code));
        out.writeBytes(c.bytes);
        BinaryReader in(out.data());
        EXPECT_EQ(Util::ReadString(in), c.text) << std::hex << c.code;
        EXPECT_EQ(seams.log->contains("Unknown text encoding"), c.logged) << std::hex << c.code;
        EXPECT_TRUE(in.atEnd());
    }
}

TEST(StringForm, ReadsAreBounded)
{
    const struct {
        const char* name;
        QByteArray data;
        bool ok;
        // A failed read must leave the caller's variable alone, while a zero or negative length
        // succeeds and sets it to an empty text.
        const char* value; // nullptr: untouched
        // Compared only for successful reads. Zero and negative lengths stop at 4: no code follows
        // them, and the bytes behind belong to the next value.
        qint64 position;
    } cases[] = {
        {"empty data", QByteArray(), false, nullptr, 0},
        {"short length", QByteArray("\x00\x00", 2), false, nullptr, 0},
        {"zero", QByteArray("\x00\x00\x00\x00zz", 6), true, "", 4},
        {"negative: nothing more is read", QByteArray("\xFF\xFF\xFF\xFFzzzz", 8), true, "", 4},
        {"no code", QByteArray("\x00\x00\x00\x02", 4), false, nullptr, 4},
        {"longer than the data",
         QByteArray("\x00\x00\x00\x05\x08\x00\x01\x00"
                    "abcd",
                    12),
         false, nullptr, 8},
        {"absurd length",
         QByteArray("\x7F\xFF\xFF\xFF\x08\x00\x01\x00"
                    "abcd",
                    12),
         false, nullptr, 8},
        {"exact",
         QByteArray("\x00\x00\x00\x04\x08\x00\x01\x00"
                    "abcd",
                    12),
         true, "abcd", 12},
    };
    // A length is measured against what is left: 5 bytes claimed with 4 remaining fails just as
    // 2147483647 does, and exactly 4 succeeds and ends at 12.
    for (const auto& c : cases) {
        BinaryReader in(c.data);
        QString value = "untouched";
        EXPECT_EQ(Util::ReadString(in, value), c.ok) << c.name;
        EXPECT_EQ(value, c.value ? QString::fromUtf8(c.value) : QString("untouched")) << c.name;
        if (c.ok) {
            EXPECT_EQ(in.position(), c.position) << c.name;
        }
        // The first reader has already moved, so the other overload gets a fresh one. It returns
        // an empty text on failure, which its caller cannot tell from a stored empty string.
        BinaryReader again(c.data);
        EXPECT_EQ(Util::ReadString(again), c.ok ? QString::fromUtf8(c.value) : QString()) << c.name;
    }
}

TEST(StringForm, SkippingStringsAndFolderReferences)
{
    // A string carries an encoding code; a folder reference is a block of raw bytes without one.
    BinaryWriter out;
    // The skips below must follow the order of these writes, because the two kinds of block differ
    // by the four bytes of the code: this string takes 4 + 4 + 7 bytes, the reference after it 4 +
    // 3.
    Util::WriteString(out, "skipped");
    out.writeInt32(3);
    out.writeBytes("ref");
    out.writeInt32(-7); // a negative block length holds nothing
    // Read as a string: a zero length has no code behind it, so SkipString must stop after four
    // bytes or it would swallow the 77.
    out.writeInt32(0);
    out.writeInt32(77);
    BinaryReader in(out.data());
    EXPECT_TRUE(Util::SkipString(in));
    EXPECT_TRUE(Util::readfolderitem(in));
    EXPECT_TRUE(Util::readfolderitem(in));
    EXPECT_TRUE(Util::SkipString(in));
    qint32 tail = 0;
    ASSERT_TRUE(in.readInt32(tail));
    EXPECT_EQ(tail, 77);

    // Blocks longer than the data end the read.
    for (const QByteArray& data : {QByteArray("\x7F\xFF\xFF\xFF"
                                              "abc",
                                              7),
                                   QByteArray("\x00\x00", 2)}) {
        // The first block claims 2147483647 bytes and has 3; the second is too short to hold even
        // its length.
        BinaryReader block(data);
        EXPECT_FALSE(Util::readfolderitem(block));
    }
    for (const QByteArray& data : {QByteArray("\x00\x00\x00\x09\x08\x00\x01\x00"
                                              "abc",
                                              11),
                                   QByteArray("\x00\x00\x00\x01", 4)}) {
        // The first string has its length and code but 3 of its 9 bytes; the second ends where its
        // code should begin.
        BinaryReader str(data);
        EXPECT_FALSE(Util::SkipString(str));
    }
}
