// The text and data wrappers over a framework string, with the accessors of new frameworks and the direct
// reads of old ones.
#include "fakehost.h"
#include "plugins/support/registration.h"
#include "plugins/support/zvdata.h"
#include "plugins/support/zvtext.h"
#include <cstring>
#include <gtest/gtest.h>

namespace {
// Each test below runs once for every one of these framework versions.
const double versions[] = {2016.0, 2013.5, 2011.4};

class WrapperTest : public ::testing::TestWithParam<double> {
protected:
    // The host is one shared object, so names that an earlier test declared missing have to be
    // cleared here. Version and missing names are set before ZorvaPluginStart gets the resolver,
    // and the count of live strings is taken last, as the baseline for this test.
    void SetUp() override
    {
        host.missing.clear();
        host.version = GetParam();
        ZorvaPluginStart(FakeHost::resolve);
        liveStrings = host.liveStrings;
    }

    static std::uint16_t swapped(char16_t unit)
    {
        return static_cast<std::uint16_t>((unit << 8) | (unit >> 8));
    }

    FakeHost& host = FakeHost::instance();
    int liveStrings = 0;
};

// The expected results for one stored string. A null utf8 skips the UTF-8 checks for that case.
struct TextCase {
    const char* name;
    std::string bytes;
    std::uint32_t encoding;
    const char* utf8;
    std::u16string utf16;
};

// Copies the units in the machine's own byte order, so a case gets swapped text by giving swapped
// units.
std::string utf16Bytes(const std::u16string& units)
{
    return std::string(reinterpret_cast<const char*>(units.data()), units.size() * 2);
}

// The UTF-8 literals are split before the "e" because it would otherwise be read as a further
// digit of the \x escape. In the swapped case, the unit 0xFFFE is the byte order mark read the
// wrong way round, so 0x6800 has to come out as 0x0068, "h". The mark itself is not part of the
// text.
const TextCase textCases[] = {
    {"UnknownASCII", "abc", kZorvaEncodingUnknown, "abc", u"abc"},
    {"UnknownHighByteIsMacRoman", "caf\xE9", kZorvaEncodingUnknown, "caf\xC3\xA9", u"caf\u00E9"},
    {"UTF8",
     "Gr\xC3\xBC\xC3\x9F"
     "e",
     kZorvaEncodingUTF8,
     "Gr\xC3\xBC\xC3\x9F"
     "e",
     u"Gr\u00FC\u00DFe"},
    {"ASCII", "plain", kZorvaEncodingASCII, "plain", u"plain"},
    {"UTF16WithMark", utf16Bytes(u"\uFEFFhi"), kZorvaEncodingUTF16, "hi", u"hi"},
    {"UTF16Swapped", utf16Bytes({0xFFFE, 0x6800, 0x6900}), kZorvaEncodingUTF16, nullptr, u"hi"},
    {"Empty", "", kZorvaEncodingUTF8, "", u""},
};

TEST_P(WrapperTest, TextFormsOfEachKindOfString)
{
    for (const TextCase& c : textCases) {
        SCOPED_TRACE(c.name);
        ZorvaString string = FakeHost::makeString(c.bytes, c.encoding);
        {
            // The wrapper lives in its own block so that it is destroyed before the string's first
            // word is read below.
            zvText text(string);
            if (c.utf8) {
                EXPECT_EQ(std::string(text.GetUTF8()), c.utf8);
                EXPECT_EQ(text.utf8Length(), static_cast<std::int32_t>(std::strlen(c.utf8)));
            }
            const char16_t* units = text.GetUTF16();
            EXPECT_EQ(std::u16string(units, static_cast<std::size_t>(text.utf16Length())), c.utf16);
            // The length leaves out the closing zero, which still has to be there for callers that
            // read up to it.
            EXPECT_EQ(units[text.utf16Length()], 0);
            EXPECT_FALSE(text.failed());
            // The pointers stay valid and the forms are not made again.
            EXPECT_EQ(text.GetUTF16(), units);
        }
        EXPECT_EQ(reinterpret_cast<const ZorvaWord*>(string)[0], 1u) << "the wrapper gives its locks back";
        FakeHost::release(string);
    }
    // The count is back at the baseline, so strings made for conversions have been freed along
    // with the test's own.
    EXPECT_EQ(host.liveStrings, liveStrings);
}

TEST_P(WrapperTest, UnknownASCIIIsReadWithoutConversion)
{
    ZorvaString string = FakeHost::makeString("abc", kZorvaEncodingUnknown);
    const auto* storage = reinterpret_cast<const ZorvaStringLayout*>(string)->storage;
    zvText text(string);
    // The same address proves that the text is read in place, one byte into the storage, and not
    // from a copy.
    EXPECT_EQ(text.GetUTF8(), storage + 1);
    EXPECT_EQ(std::string(text.ConvertMacRoman()), "abc");
    // The one additional string is the one made above. A conversion kept by the wrapper would
    // count as another.
    EXPECT_EQ(host.liveStrings, liveStrings + 1);
}

TEST_P(WrapperTest, MacRomanIsMadeAtEveryCall)
{
    ZorvaString string = FakeHost::makeString("caf\xC3\xA9", kZorvaEncodingUTF8);
    zvText text(string);
    EXPECT_EQ(std::string(text.ConvertMacRoman()), "caf\xE9");
    // Five bytes of UTF-8 become four, since the accented letter takes two bytes there and one
    // here.
    EXPECT_EQ(text.macRomanLength(), 4);
    EXPECT_EQ(std::string(text.ConvertMacRoman()), "caf\xE9");
}

TEST_P(WrapperTest, NoStringAndFailedConversionsGiveTheEmptyText)
{
    // A null string gives readable, terminated empty text and not a null pointer.
    zvText none(nullptr);
    EXPECT_STREQ(none.GetUTF8(), "");
    EXPECT_EQ(none.utf8Length(), 0);
    EXPECT_EQ(none.GetUTF16()[0], 0);

    // The start has to be repeated after the names are taken away, so that the functions are
    // looked up again without them. The UTF-16 form then cannot be made, and failed() is what
    // tells this from a string that really is empty.
    host.missing = {"PluginGetStringData", "ZorvaConvertString"};
    ZorvaPluginStart(FakeHost::resolve);
    ZorvaString string = FakeHost::makeString("x\xC3\xA9", kZorvaEncodingUTF8);
    zvText text(string);
    EXPECT_EQ(text.GetUTF16()[0], 0);
    EXPECT_EQ(text.utf16Length(), 0);
    EXPECT_TRUE(text.failed());
}

TEST_P(WrapperTest, DataGivesTheRawBytesWhileLocked)
{
    // The explicit length of 4 keeps the zero byte inside the string; a plain literal would end at
    // "a".
    ZorvaString string = FakeHost::makeString(std::string("a\0b\xFF", 4), kZorvaEncodingUnknown);
    {
        zvData data(string);
        EXPECT_EQ(std::string(data.bytes(), static_cast<std::size_t>(data.length())),
                  std::string("a\0b\xFF", 4));
        // The first word is 2 while the wrapper holds the string and 1 again after the block.
        EXPECT_EQ(reinterpret_cast<const ZorvaWord*>(string)[0], 2u);
    }
    EXPECT_EQ(reinterpret_cast<const ZorvaWord*>(string)[0], 1u);
    zvData none(nullptr);
    EXPECT_EQ(none.length(), 0);
}

// Test names may hold no dot, so the version is multiplied by 100: 2013.5 becomes v201350.
INSTANTIATE_TEST_SUITE_P(Frameworks, WrapperTest, ::testing::ValuesIn(versions), [](const auto& info) {
    return "v" + std::to_string(static_cast<int>(info.param * 100));
});
} // namespace
