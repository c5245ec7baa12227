// The reference-counted strings, arrays, booleans and numbers that plug-in code reaches by 32-bit ids.
#include "platform/sys/corefoundation.h"
#include "platform/sys/objecttable.h"
#include "platform/sys/syshandles.h"
#include <gtest/gtest.h>
#include <vector>

namespace {

struct BytesCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    CFStringEncoding encoding;
    // With true, UTF-16 or UTF-32 without a byte order mark is read as big-endian; with false,
    // UTF-16 is read in the machine's own order.
    bool external;
    const char16_t* expected; // nullptr: no string
};

class StringFromBytes : public ::testing::TestWithParam<BytesCase> {};

// A null expected asks for id 0 and stops there, as there is no string to release. Otherwise the
// id must carry the string type and the text must match.
TEST_P(StringFromBytes, DecodesOrRefuses)
{
    const BytesCase& c = GetParam();
    const CFStringRef string = CFStringCreateWithBytes(
        nullptr, c.bytes.data(), static_cast<CFIndex>(c.bytes.size()), c.encoding, c.external);
    if (!c.expected) {
        EXPECT_EQ(string, 0u);
        return;
    }
    ASSERT_NE(string, 0u);
    EXPECT_EQ(CFGetTypeID(string), CFStringGetTypeID());
    EXPECT_EQ(Sys::qString(string), QString::fromUtf16(c.expected));
    CFRelease(string);
}

const bool littleHost = QSysInfo::ByteOrder == QSysInfo::LittleEndian;

// One bad spot refuses the whole input: the valid 'a' before a cut-off 0xC3 is not returned. Empty
// input is a string of length 0, not a refusal. A byte order mark settles the order and is left
// out of the text; for UTF-16 it does so even with external false. UTF-16 takes two bytes a unit
// and UTF-32 four, so three bytes fit neither. 0x110000 is one past the last code point, 0x10FFFF,
// and 0xD800 is half of a pair and no character by itself.
INSTANTIATE_TEST_SUITE_P(
    Codes, StringFromBytes,
    ::testing::Values(
        BytesCase{"MacRomanAccents",
                  {'c', 'a', 'f', 0x8E, ' ', 0xE9},
                  kCFStringEncodingMacRoman,
                  true,
                  u"caf\u00E9 \u00C8"},
        BytesCase{"MacRomanEuroAndLogo", {0xDB, 0xF0}, kCFStringEncodingMacRoman, true, u"\u20AC\uF8FF"},
        BytesCase{"Latin1", {'A', 0xE9, 0xFF}, kCFStringEncodingISOLatin1, true, u"A\u00E9\u00FF"},
        BytesCase{"WindowsLatin1Euro", {0x80, 0xE4}, kCFStringEncodingWindowsLatin1, true, u"\u20AC\u00E4"},
        BytesCase{"WindowsLatin1Undefined", {'a', 0x81}, kCFStringEncodingWindowsLatin1, true, nullptr},
        BytesCase{"Ascii", {'a', 'b', 'c'}, kCFStringEncodingASCII, true, u"abc"},
        BytesCase{"AsciiHighByte", {'a', 0xE9}, kCFStringEncodingASCII, true, nullptr},
        BytesCase{"Utf8",
                  {0xC3, 0x84, 'r', 0xF0, 0x9F, 0x98, 0x80},
                  kCFStringEncodingUTF8,
                  true,
                  u"\u00C4r\U0001F600"},
        BytesCase{"Utf8BomDropped", {0xEF, 0xBB, 0xBF, 'x'}, kCFStringEncodingUTF8, true, u"x"},
        BytesCase{"Utf8Truncated", {'a', 0xC3}, kCFStringEncodingUTF8, true, nullptr},
        BytesCase{"Utf8Overlong", {0xC0, 0x80}, kCFStringEncodingUTF8, true, nullptr},
        BytesCase{"Utf8EncodedSurrogate", {0xED, 0xA0, 0x80}, kCFStringEncodingUTF8, true, nullptr},
        BytesCase{"Utf8Empty", {}, kCFStringEncodingUTF8, true, u""},
        BytesCase{
            "Utf16ExternalIsBigEndian", {0x00, 'A', 0x00, 0xE9}, kCFStringEncodingUnicode, true, u"A\u00E9"},
        BytesCase{"Utf16LittleEndianBom", {0xFF, 0xFE, 'A', 0x00}, kCFStringEncodingUnicode, true, u"A"},
        BytesCase{"Utf16BigEndianBom", {0xFE, 0xFF, 0x00, 'A'}, kCFStringEncodingUnicode, false, u"A"},
        BytesCase{"Utf16InternalIsMachineOrder",
                  littleHost ? std::vector<std::uint8_t>{'A', 0x00} : std::vector<std::uint8_t>{0x00, 'A'},
                  kCFStringEncodingUnicode, false, u"A"},
        BytesCase{"Utf16OddLength", {0x00, 'A', 0x00}, kCFStringEncodingUnicode, true, nullptr},
        BytesCase{"Utf32ExternalIsBigEndian",
                  {0, 0, 0, 'A', 0, 0x01, 0xF6, 0x00},
                  kCFStringEncodingUTF32,
                  true,
                  u"A\U0001F600"},
        BytesCase{
            "Utf32LittleEndianBom", {0xFF, 0xFE, 0, 0, 'B', 0, 0, 0}, kCFStringEncodingUTF32, true, u"B"},
        BytesCase{"Utf32BeyondUnicode", {0, 0x11, 0, 0}, kCFStringEncodingUTF32, true, nullptr},
        BytesCase{"Utf32Surrogate", {0, 0, 0xD8, 0}, kCFStringEncodingUTF32, true, nullptr},
        BytesCase{"Utf32Ragged", {0, 0, 0}, kCFStringEncodingUTF32, true, nullptr},
        BytesCase{"UnknownCode", {'a'}, 0x1234, true, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// A negative length, or a null pointer with a length above zero, gives id 0. Length 0 is no error:
// in the Utf8Empty case, where the empty vector's data() may be null, an empty string comes out.
TEST(CFString, RefusesBadLengths)
{
    const std::uint8_t byte = 'a';
    EXPECT_EQ(CFStringCreateWithBytes(nullptr, &byte, -1, kCFStringEncodingUTF8, true), 0u);
    EXPECT_EQ(CFStringCreateWithBytes(nullptr, nullptr, 3, kCFStringEncodingUTF8, true), 0u);
    EXPECT_EQ(CFStringCreateWithCharacters(nullptr, nullptr, 2), 0u);
    EXPECT_EQ(CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar*>(u"ab"), -2), 0u);
}

TEST(CFString, UnitsLengthAndRanges)
{
    // 0xD83D and 0xDE00 are the two halves of one character, U+1F600. Lengths and ranges count
    // UTF-16 units, so the length is 4 though the text has three characters.
    const UniChar units[] = {'A', 0xD83D, 0xDE00, 'z'};
    const CFStringRef string = CFStringCreateWithCharacters(nullptr, units, 4);
    ASSERT_NE(string, 0u);
    EXPECT_EQ(CFStringGetLength(string), 4);
    EXPECT_EQ(Sys::qString(string), QString::fromUtf16(u"A\U0001F600z"));

    UniChar buffer[4] = {0, 0, 0, 0};
    CFStringGetCharacters(string, CFRange{1, 2}, buffer);
    EXPECT_EQ(buffer[0], 0xD83D);
    EXPECT_EQ(buffer[1], 0xDE00);
    // A range reaching past the end copies nothing rather than reading beyond the text.
    UniChar untouched[3] = {7, 7, 7};
    // {2, 3} would end at 5, past the length of 4, and {-1, 1} starts before the text. The 7 must
    // survive both.
    CFStringGetCharacters(string, CFRange{2, 3}, untouched);
    CFStringGetCharacters(string, CFRange{-1, 1}, untouched);
    EXPECT_EQ(untouched[0], 7);
    CFRelease(string);
}

struct CStringCase {
    const char* name;
    const char16_t* text;
    CFStringEncoding encoding;
    CFIndex bufferSize;
    const char* expected; // nullptr: false
};

class StringToCString : public ::testing::TestWithParam<CStringCase> {};

TEST_P(StringToCString, EncodesIntoTheBuffer)
{
    const CStringCase& c = GetParam();
    const CFStringRef string = Sys::cfString(QString::fromUtf16(c.text));
    ASSERT_NE(string, 0u);
    // The buffer is four bytes longer than the size passed on and filled with X, so a write just
    // past the offered end lands in owned memory and shows in the last check.
    std::vector<char> buffer(static_cast<std::size_t>(c.bufferSize) + 4, 'X');
    const Boolean ok = CFStringGetCString(string, buffer.data(), c.bufferSize, c.encoding);
    if (c.expected) {
        ASSERT_TRUE(ok);
        EXPECT_STREQ(buffer.data(), c.expected);
    } else {
        EXPECT_FALSE(ok);
        // Failure leaves an empty string, not a cut-off one. This needs room for one byte, which
        // every case has.
        EXPECT_EQ(buffer[0], '\0');
    }
    // Nothing is written past the buffer the caller offered.
    EXPECT_EQ(buffer[static_cast<std::size_t>(c.bufferSize)], 'X');
    CFRelease(string);
}

// The text of the two Utf8 cases has five letters, the first of them two bytes long: 6 bytes and
// the closing zero make 7, so a size of 6 must fail. The ASCII and Latin-1 cases offer 20 bytes,
// so only the character that has no code there can make them fail.
INSTANTIATE_TEST_SUITE_P(
    Buffers, StringToCString,
    ::testing::Values(CStringCase{"Utf8Fits", u"\u00C4rger", kCFStringEncodingUTF8, 7, "\xC3\x84rger"},
                      CStringCase{"Utf8NoRoomForTheZero", u"\u00C4rger", kCFStringEncodingUTF8, 6, nullptr},
                      CStringCase{"MacRoman", u"caf\u00E9", kCFStringEncodingMacRoman, 5, "caf\x8E"},
                      CStringCase{"WindowsLatin1", u"\u20AC", kCFStringEncodingWindowsLatin1, 2, "\x80"},
                      CStringCase{"AsciiCannotHoldAccent", u"caf\u00E9", kCFStringEncodingASCII, 20, nullptr},
                      CStringCase{"Latin1CannotHoldEmoji", u"\U0001F600", kCFStringEncodingISOLatin1, 20,
                                  nullptr},
                      CStringCase{"Empty", u"", kCFStringEncodingUTF8, 1, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CFString, CStringOfNoStringIsFalse)
{
    char buffer[8] = "junk";
    EXPECT_FALSE(CFStringGetCString(0, buffer, sizeof buffer, kCFStringEncodingUTF8));
    EXPECT_EQ(buffer[0], '\0');
    // kCFBooleanTrue is a live object of another type and is refused like id 0. A size of 0, next,
    // has no room even for the closing zero.
    EXPECT_FALSE(CFStringGetCString(kCFBooleanTrue, buffer, sizeof buffer, kCFStringEncodingUTF8));
    EXPECT_FALSE(CFStringGetCString(Sys::cfConstantString("x"), buffer, 0, kCFStringEncodingUTF8));
}

TEST(CFArray, RetainsItsValuesAndReleasesThemWhenItGoes)
{
    // Taken before the first object is made and compared at the end, so a reference left over in
    // between shows.
    const std::size_t start = Sys::liveHandles();
    const CFStringRef a = Sys::cfString("a");
    const CFStringRef b = Sys::cfString("b");
    const CFTypeRef values[] = {a, b, a};
    const CFArrayRef array = CFArrayCreate(nullptr, values, 3, nullptr);
    ASSERT_NE(array, 0u);
    EXPECT_EQ(CFGetTypeID(array), CFArrayGetTypeID());
    EXPECT_EQ(CFArrayGetCount(array), 3);
    EXPECT_EQ(CFArrayGetValueAtIndex(array, 2), a);
    // Valid indexes run from 0 to 2 here; outside them the answer is id 0.
    EXPECT_EQ(CFArrayGetValueAtIndex(array, 3), 0u);
    EXPECT_EQ(CFArrayGetValueAtIndex(array, -1), 0u);
    // The test holds one reference to each string, and the array adds one for each place, even
    // with null callbacks: a stands in two places, 1 + 2 = 3, and b in one, 1 + 1 = 2.
    EXPECT_EQ(CFGetRetainCount(a), 3);
    EXPECT_EQ(CFGetRetainCount(b), 2);

    // Values outlive the caller's references while the array holds them.
    CFRelease(a);
    CFRelease(b);
    EXPECT_EQ(Sys::qString(CFArrayGetValueAtIndex(array, 0)), "a");
    // A fixed array takes no more values.
    CFArrayAppendValue(array, kCFBooleanTrue);
    EXPECT_EQ(CFArrayGetCount(array), 3);

    CFRelease(array);
    EXPECT_EQ(CFGetTypeID(a), 0u);
    EXPECT_EQ(CFGetTypeID(b), 0u);
    EXPECT_EQ(Sys::liveHandles(), start);
}

TEST(CFArray, MutableArrayAppendsAndNests)
{
    const std::size_t start = Sys::liveHandles();
    const CFMutableArrayRef outer = CFArrayCreateMutable(nullptr, 0, nullptr);
    const CFMutableArrayRef inner = CFArrayCreateMutable(nullptr, 0, nullptr);
    const CFStringRef text = Sys::cfString("x");
    CFArrayAppendValue(inner, text);
    CFArrayAppendValue(outer, inner);
    CFArrayAppendValue(outer, kCFBooleanFalse);
    // Without the test's own references, text lives only through inner, and inner only through
    // outer. Releasing outer must then free all three.
    CFRelease(text);
    CFRelease(inner);
    EXPECT_EQ(CFArrayGetCount(outer), 2);
    EXPECT_EQ(Sys::qString(CFArrayGetValueAtIndex(CFArrayGetValueAtIndex(outer, 0), 0)), "x");
    CFRelease(outer);
    EXPECT_EQ(Sys::liveHandles(), start);
}

TEST(CFTypes, StaleAndInventedIdsReadAsNone)
{
    const CFStringRef string = Sys::cfString("gone");
    CFRelease(string);
    // One id already released, one made up, and zero. Each function must answer with its empty
    // value instead of following the id to an object.
    for (const CFTypeRef id : {CFTypeRef{string}, CFTypeRef{0xDEADBEEF}, CFTypeRef{0}}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(CFGetTypeID(id), 0u);
        EXPECT_EQ(CFGetRetainCount(id), 0);
        EXPECT_EQ(CFRetain(id), 0u);
        EXPECT_EQ(CFStringGetLength(id), 0);
        EXPECT_TRUE(Sys::qString(id).isEmpty());
        EXPECT_EQ(CFArrayGetCount(id), 0);
        CFRelease(id); // harmless
    }
    // The slot is used again under another id, which the old one never reaches.
    const CFStringRef next = Sys::cfString("next");
    EXPECT_NE(next, string);
    EXPECT_EQ(CFGetTypeID(string), 0u);
    CFRelease(next);
}

TEST(CFTypes, ReferenceOfAnotherTypeIsNotTakenForAString)
{
    const std::int32_t seven = 7;
    const CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt32Type, &seven);
    EXPECT_EQ(CFStringGetLength(number), 0);
    EXPECT_TRUE(Sys::qString(number).isEmpty());
    EXPECT_EQ(CFArrayGetCount(number), 0);
    // The number is 7, not 0, so false here comes from the wrong type and not from the value.
    EXPECT_FALSE(CFBooleanGetValue(number));
    CFRelease(number);
}

// Releases both constants without a matching retain, one by its id and the other through the
// object table, as both ways must spare them. Other tests use the same constants and rely on this.
TEST(CFBoolean, ConstantsSurviveAnyNumberOfReleases)
{
    for (int i = 0; i < 5; ++i) {
        CFRelease(kCFBooleanTrue);
        Sys::release(ObjectTable::instance().lookup(kCFBooleanFalse));
    }
    EXPECT_EQ(CFGetTypeID(kCFBooleanTrue), CFBooleanGetTypeID());
    EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
    EXPECT_FALSE(CFBooleanGetValue(kCFBooleanFalse));
    EXPECT_EQ(CFGetTypeID(kCFBooleanFalse), CFBooleanGetTypeID());
    EXPECT_EQ(CFRetain(kCFBooleanTrue), kCFBooleanTrue);
}

TEST(CFTypes, TheLastReleaseThroughTheHandleFunctionsFreesAValue)
{
    const std::size_t start = Sys::liveHandles();
    const CFStringRef string = Sys::cfString("held by a field");
    std::uint32_t field = 0;
    // storeId() puts the id in field and holds a reference for it: the count goes from 1 to 2, the
    // release below makes it 1, and storing null drops the last one.
    Sys::storeId(&field, ObjectTable::instance().lookup(string));
    CFRelease(string);
    EXPECT_EQ(Sys::qString(field), "held by a field");
    Sys::storeId(&field, nullptr);
    EXPECT_EQ(CFGetTypeID(string), 0u);
    EXPECT_EQ(Sys::liveHandles(), start);
}

struct NumberCase {
    const char* name;
    CFIndex createType;
    double createValue; // stored as createType
    CFIndex readType;
    // The expected answer of CFNumberGetValue(): whether the value came through the conversion
    // unchanged.
    bool exact;
    // Checked when exact is false too, as a value is written then as well.
    double readValue;
};

class NumberConversion : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberConversion, ReadsAndSaysWhetherItFits)
{
    const NumberCase& c = GetParam();
    // CFNumberCreate() reads raw memory in the layout of createType, so createValue is converted
    // first and then copied in. Eight bytes hold the widest type used.
    unsigned char in[8] = {};
    switch (c.createType) {
    case kCFNumberSInt32Type: {
        const auto v = static_cast<std::int32_t>(c.createValue);
        std::memcpy(in, &v, sizeof v);
        break;
    }
    case kCFNumberSInt64Type: {
        const auto v = static_cast<std::int64_t>(c.createValue);
        std::memcpy(in, &v, sizeof v);
        break;
    }
    // Takes the two double types. A case created from another type, a float for instance, needs
    // its own branch, or its bytes would be in the wrong layout.
    default: {
        std::memcpy(in, &c.createValue, sizeof c.createValue);
    }
    }
    const CFNumberRef number = CFNumberCreate(nullptr, c.createType, in);
    ASSERT_NE(number, 0u);
    EXPECT_EQ(CFGetTypeID(number), CFNumberGetTypeID());
    unsigned char out[8] = {};
    EXPECT_EQ(CFNumberGetValue(number, c.readType, out) != 0, c.exact);
    double read = 0;
    switch (c.readType) {
    case kCFNumberSInt32Type: {
        std::int32_t v;
        std::memcpy(&v, out, sizeof v);
        read = v;
        break;
    }
    case kCFNumberSInt64Type: {
        std::int64_t v;
        std::memcpy(&v, out, sizeof v);
        read = static_cast<double>(v);
        break;
    }
    case kCFNumberFloat32Type: {
        float v;
        std::memcpy(&v, out, sizeof v);
        read = v;
        break;
    }
    default:
        std::memcpy(&read, out, sizeof read);
    }
    EXPECT_EQ(read, c.readValue);
    CFRelease(number);
}

// What does not fit is still written, cut down: 5000000000 keeps its low 32 bits, 5000000000 -
// 4294967296 = 705032704, and 1.5 loses its fraction and gives 1. 0.1 has no exact float, so the
// nearest float is expected; 0.5 is a power of two and passes unchanged.
INSTANTIATE_TEST_SUITE_P(
    Types, NumberConversion,
    ::testing::Values(NumberCase{"Int32ToInt64", kCFNumberSInt32Type, -42, kCFNumberSInt64Type, true, -42},
                      NumberCase{"Int64TooBigForInt32", kCFNumberSInt64Type, 5e9, kCFNumberSInt32Type, false,
                                 static_cast<double>(static_cast<std::int32_t>(5000000000LL))},
                      NumberCase{"WholeDoubleToInt32", kCFNumberFloat64Type, 2.0, kCFNumberSInt32Type, true,
                                 2},
                      NumberCase{"FractionToInt32", kCFNumberFloat64Type, 1.5, kCFNumberSInt32Type, false, 1},
                      NumberCase{"DoubleToFloatLoses", kCFNumberFloat64Type, 0.1, kCFNumberFloat32Type, false,
                                 static_cast<double>(0.1f)},
                      NumberCase{"HalfToFloat", kCFNumberDoubleType, 0.5, kCFNumberFloat32Type, true, 0.5},
                      NumberCase{"IntToDouble", kCFNumberSInt32Type, 7, kCFNumberFloat64Type, true, 7}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CFNumber, UnknownTypeMakesNoNumber)
{
    const int value = 1;
    EXPECT_EQ(CFNumberCreate(nullptr, 99, &value), 0u);
    EXPECT_EQ(CFNumberCreate(nullptr, kCFNumberIntType, nullptr), 0u);
    const CFNumberRef number = CFNumberCreate(nullptr, kCFNumberIntType, &value);
    int out = 5;
    EXPECT_FALSE(CFNumberGetValue(number, 99, &out));
    // Unlike a value that does not fit, an unknown type writes nothing, so the 5 stays.
    EXPECT_EQ(out, 5);
    CFRelease(number);
}

} // namespace
