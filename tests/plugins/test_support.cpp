// The shared plug-in routines: strings built in an encoding, UTF-32 for frameworks that cannot take it, and
// exceptions raised from plug-in code.
#include "fakehost.h"
#include "plugins/support/raiseexception.h"
#include "plugins/support/registration.h"
#include "plugins/support/unicodestring.h"
#include <QString>
#include <climits>
#include <gtest/gtest.h>
#include <new>
#include <stdexcept>
#include <typeinfo>

namespace {
class SupportTest : public ::testing::Test {
protected:
    void SetUp() override { start(2016.0); }

    void start(double version, std::set<std::string> missing = {})
    {
        host.missing = std::move(missing);
        host.version = version;
        host.raised.clear();
        ZorvaPluginStart(FakeHost::resolve);
    }

    FakeHost& host = FakeHost::instance();
};

struct BuildCase {
    const char* bytes;
    std::int64_t length;
    std::uint32_t encoding;
    std::uint32_t resultEncoding; // 0xFFFFFFFF: no string
};
constexpr std::uint32_t kNoString = 0xFFFFFFFF;

class BuildStringTest : public SupportTest, public ::testing::WithParamInterface<BuildCase> {};

TEST_P(BuildStringTest, MarksASCIIAndRefusesBadLengths)
{
    const BuildCase& c = GetParam();
    const int before = host.liveStrings;
    ZorvaString string = ZorvaBuildUnicodeString(c.bytes, c.length, c.encoding);
    if (c.resultEncoding == kNoString) {
        EXPECT_EQ(string, nullptr);
        EXPECT_EQ(host.liveStrings, before);
        return;
    }
    ASSERT_NE(string, nullptr);
    EXPECT_EQ(FakeHost::encoding(string), c.resultEncoding);
    EXPECT_EQ(FakeHost::text(string), std::string(c.bytes, static_cast<std::size_t>(c.length)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BuildStringTest,
    ::testing::Values(BuildCase{"abc", 3, kZorvaEncodingMacRoman, kZorvaEncodingASCII},
                      BuildCase{"abc", 3, kZorvaEncodingWindowsLatin1, kZorvaEncodingASCII},
                      BuildCase{"abc", 3, kZorvaEncodingUnknown, kZorvaEncodingASCII},
                      BuildCase{"ab\xE9", 3, kZorvaEncodingMacRoman, kZorvaEncodingMacRoman},
                      BuildCase{"ab\xE9", 3, kZorvaEncodingUnknown, kZorvaEncodingUnknown},
                      BuildCase{"abc", 3, kZorvaEncodingLatin1, kZorvaEncodingLatin1},
                      BuildCase{"a\xC3\xA9", 3, kZorvaEncodingUTF8, kZorvaEncodingUTF8},
                      BuildCase{"abc", 0, kZorvaEncodingUTF8, kNoString},
                      BuildCase{"abc", -1, kZorvaEncodingUTF8, kNoString},
                      BuildCase{"abc", std::int64_t(INT_MAX) + 1, kZorvaEncodingUTF8, kNoString},
                      BuildCase{nullptr, 3, kZorvaEncodingUTF8, kNoString}));

TEST(UTF32ToUTF16, DropsSurrogatesPairsTheAstralPlanesAndReplacesTheRest)
{
    const std::uint32_t codePoints[] = {0x41, 0xD800, 0x10000, 0x110000, 0x10FFFF, 0xFFFF};
    char16_t units[2 * 6 + 1];
    const std::size_t written = ZorvaUTF32ToUTF16(codePoints, sizeof codePoints, units);
    const std::u16string expected = {0x41, 0xD800, 0xDC00, 0xFFFD, 0xDBFF, 0xDFFF, 0xFFFF};
    EXPECT_EQ(std::u16string(units, written / 2), expected);
    EXPECT_EQ(units[written / 2], 0);
    // A length that is not a whole number of code points ends at the last whole one.
    EXPECT_EQ(ZorvaUTF32ToUTF16(codePoints, 7, units), 2u);
}

TEST_F(SupportTest, UTF32BecomesUTF8WithOldAndNewFrameworks)
{
    const std::u32string text = U"A\U00010000\u00E9";
    std::u32string long_;
    for (int i = 0; i < 300; ++i) // more than the converter's stack buffer
        long_ += text;
    for (double version : {2016.0, 2012.5, 2011.4}) {
        start(version);
        for (const std::u32string& input : {text, long_}) {
            ZorvaString string = ZorvaBuildUnicodeString(
                input.data(), static_cast<std::int64_t>(input.size() * 4), kZorvaEncodingUTF32);
            ASSERT_NE(string, nullptr) << version;
            EXPECT_EQ(FakeHost::encoding(string), kZorvaEncodingUTF8);
            EXPECT_EQ(FakeHost::text(string), QString::fromUcs4(input.data(), input.size()).toStdString())
                << version;
        }
    }
    // An old framework's string is built from the converted units, which drop the lone surrogate.
    start(2011.4);
    const std::u32string odd = {0x41, 0xD800, 0x110000};
    ZorvaString string = ZorvaBuildUnicodeString(odd.data(), 12, kZorvaEncodingUTF32);
    ASSERT_NE(string, nullptr);
    EXPECT_EQ(FakeHost::text(string), "A\xEF\xBF\xBD");
}

TEST_F(SupportTest, UTF16WithoutAnIntermediateIsNone)
{
    const std::u16string text = u"Gr\u00FC\u00DFe";
    for (double version : {2016.0, 2011.4}) {
        start(version);
        ZorvaString string =
            ZorvaBuildUnicodeStringUTF16(text.data(), static_cast<std::int64_t>(text.size() * 2));
        ASSERT_NE(string, nullptr);
        EXPECT_EQ(FakeHost::text(string), "Gr\xC3\xBC\xC3\x9F"
                                          "e");
        EXPECT_EQ(FakeHost::encoding(string), kZorvaEncodingUTF8);
    }
    start(2016.0, {"ZorvaBuildStringWithEncoding"});
    EXPECT_EQ(ZorvaBuildUnicodeStringUTF16(text.data(), 10), nullptr);
    start(2011.4, {"ZorvaBuildString"});
    EXPECT_EQ(ZorvaBuildUnicodeString(text.data(), 10, kZorvaEncodingUTF16), nullptr);
}

struct BoundsCase {
    std::int64_t value, lower, upper;
    const char* parameter;
    const char* method;
    const char* message;
};

class OutOfBoundsTest : public SupportTest, public ::testing::WithParamInterface<BoundsCase> {};

TEST_P(OutOfBoundsTest, NamesParameterMethodRangeAndValue)
{
    const BoundsCase& c = GetParam();
    RaiseOutOfBoundsException(c.value, c.lower, c.upper, c.parameter, c.method);
    ASSERT_EQ(host.raised.size(), 1u);
    EXPECT_EQ(host.raised[0].className, "OutOfBoundsException");
    EXPECT_EQ(host.raised[0].message, c.message);
    EXPECT_EQ(host.raised[0].errorNumber, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutOfBoundsTest,
    ::testing::Values(
        BoundsCase{5, 0, 4, "index", "Item",
                   "Parameter index to method Item is too big. Range is 0 to 4, but value is 5."},
        BoundsCase{-1, 0, 4, "index", nullptr,
                   "Parameter index  is too small. Range is 0 to 4, but value is -1."},
        BoundsCase{
            -2147483648LL, 0, 63, "signalIndex", "SignalStatus",
            "Parameter signalIndex to method SignalStatus is too small. Range is 0 to 63, but value is "
            "-2147483648."},
        BoundsCase{64, 0, 63, nullptr, "", "Parameter ?  is too big. Range is 0 to 63, but value is 64."}));

TEST_F(SupportTest, RaiseExceptionFallsBackToRuntimeExceptionAndGivesEverythingBack)
{
    const int strings = host.liveStrings;
    RaiseException("NoSuchException", "it failed", kZorvaEncodingASCII, 0);
    ASSERT_EQ(host.raised.size(), 1u);
    EXPECT_EQ(host.raised[0].className, "RuntimeException");
    EXPECT_EQ(host.raised[0].message, "it failed");
    EXPECT_EQ(host.raised[0].errorNumber, 0);
    EXPECT_EQ(host.liveStrings, strings);

    // Without a way to make the exception nothing is raised, and the message is still given back.
    start(2016.0, {"PluginNewInstance"});
    RaiseException("RuntimeException", "lost", kZorvaEncodingASCII, 0);
    EXPECT_TRUE(host.raised.empty());
    EXPECT_EQ(host.liveStrings, strings);

    // The older name of the integer setter serves when the newer one is missing.
    start(2016.0, {"ZorvaSetPropValueInteger"});
    RaiseException("OutOfBoundsException", "x", kZorvaEncodingASCII, 7);
    ASSERT_EQ(host.raised.size(), 1u);
    EXPECT_EQ(host.raised[0].errorNumber, 7);
}

TEST_F(SupportTest, AMessageWithHighBytesIsTakenAsUTF8)
{
    RaiseException("RuntimeException",
                   "Gr\xC3\xBC\xC3\x9F"
                   "e",
                   kZorvaEncodingASCII, 0);
    ASSERT_EQ(host.raised.size(), 1u);
    EXPECT_EQ(QString::fromStdString(host.raised[0].message), QStringLiteral(u"Grüße"));
}

struct StdCase {
    const char* name;
    void (*thrower)();
    const char* className;
    const char* message;
};

struct Odd : std::exception {
    const char* what() const noexcept override { return "odd"; }
};

class StdExceptionTest : public SupportTest, public ::testing::WithParamInterface<StdCase> {};

TEST_P(StdExceptionTest, BecomesTheMatchingFrameworkException)
{
    try {
        GetParam().thrower();
    } catch (...) {
        RaiseCurrentStdException();
    }
    ASSERT_EQ(host.raised.size(), 1u);
    EXPECT_EQ(host.raised[0].className, GetParam().className);
    EXPECT_EQ(host.raised[0].message, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StdExceptionTest,
    ::testing::Values(
        StdCase{"BadAlloc", [] { throw std::bad_alloc(); }, "OutOfMemoryException",
                "Failed to allocate memory."},
        StdCase{"OutOfRange", [] { throw std::out_of_range("range"); }, "OutOfBoundsException", "range"},
        StdCase{"Overflow", [] { throw std::overflow_error("over"); }, "OutOfBoundsException", "over"},
        StdCase{"RangeError", [] { throw std::range_error("rng"); }, "OutOfBoundsException", "rng"},
        StdCase{"Underflow", [] { throw std::underflow_error("under"); }, "OutOfBoundsException", "under"},
        StdCase{"Logic", [] { throw std::invalid_argument("arg"); }, "RuntimeException", "arg"},
        StdCase{"Runtime", [] { throw std::runtime_error("run"); }, "RuntimeException", "run"},
        StdCase{"BadCast", [] { throw std::bad_cast(); }, "IllegalCastException", "std::bad_cast"},
        StdCase{"Other", [] { throw Odd(); }, "RuntimeException", "odd"},
        StdCase{"NotAnException", [] { throw 42; }, "RuntimeException",
                "Sorry, but there was an unnamed C++ Exception."}),
    [](const auto& info) { return std::string(info.param.name); });
} // namespace
