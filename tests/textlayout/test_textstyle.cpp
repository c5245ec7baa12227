// Styles through the library's exported functions: number conversions at the boundary, attributes by tag,
// the not-set answer, merging and comparing, and ids that are gone.
#include "platform/sys/textlayout/textnumbers.h"
#include "textlibrary.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Wraps a single value into the arrays ATSUSetAttributes expects and hands its status back, so
// tests can check a refusal as well as a success. The size is given apart from the value, which
// lets a test state a wrong one.
TextStatus setOne(TextStyleRef style, TextTag tag, std::size_t size, const void* value)
{
    const TextTag tags[] = {tag};
    const std::size_t sizes[] = {size};
    const void* values[] = {value};
    return TEXT_FN(ATSUSetAttributes)(style, 1, tags, sizes, values);
}

TEST(TextNumbers, FixedAndFractRoundTripAndRefuseWhatDoesNotFit)
{
    // The fract flag picks the format: 30 fraction bits if true, 16 if false. In rows with an
    // error status raw and back are placeholders and are not compared.
    struct Case {
        double value;
        bool fract;
        TextStatus status;
        std::int32_t raw;
        double back;
    };
    // A Fixed is the value times 65536: 12.5 gives 819200, and a third gives 21845.33, cut to
    // 21845. Its negative is cut to -21845, where rounding down would give -21846. The ranges are
    // lopsided: -32768 is exactly the lowest 32-bit number, while 32768 is one above the highest;
    // for Fract the same holds at -2 and 2. NaN needs care because its comparisons are false and
    // converting it to an integer is undefined.
    const Case cases[] = {
        {16.0, false, kTextOK, 16 << 16, 16.0},
        {12.5, false, kTextOK, 819200, 12.5},
        {-0.5, false, kTextOK, -32768, -0.5},
        {1.0 / 3, false, kTextOK, 21845, 21845 / 65536.0}, // truncated toward zero
        {-1.0 / 3, false, kTextOK, -21845, -21845 / 65536.0},
        {32767.99999, false, kTextOK, 2147483647, 2147483647 / 65536.0},
        {-32768.0, false, kTextOK, INT32_MIN, -32768.0},
        {32768.0, false, kTextParamErr, 0, 0},
        {-32768.5, false, kTextParamErr, 0, 0},
        {0.5, true, kTextOK, 1 << 29, 0.5},
        {1.0, true, kTextOK, 1 << 30, 1.0},
        {-2.0, true, kTextOK, INT32_MIN, -2.0},
        {2.0, true, kTextParamErr, 0, 0},
        {std::nan(""), false, kTextParamErr, 0, 0},
        {std::nan(""), true, kTextParamErr, 0, 0},
        {std::numeric_limits<double>::infinity(), false, kTextParamErr, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << (c.fract ? " as Fract" : " as Fixed"));
        std::int32_t raw = 77;
        const TextStatus status = c.fract ? textnumbers::fractFromDouble(c.value, &raw)
                                          : textnumbers::fixedFromDouble(c.value, &raw);
        EXPECT_EQ(status, c.status);
        // A refused value has no number to convert back, so the remaining checks are skipped for
        // that row.
        if (c.status != kTextOK) {
            EXPECT_EQ(raw, 77) << "a refused value writes nothing";
            continue;
        }
        EXPECT_EQ(raw, c.raw);
        // Every 32-bit integer divided by a power of two is exact in a double, so converting back
        // adds no error; what was lost is only the truncation on the way in.
        EXPECT_DOUBLE_EQ(c.fract ? textnumbers::doubleFromFract(raw) : textnumbers::doubleFromFixed(raw),
                         c.back);
    }
}

TEST(TextStyle, EachCreateGivesAFreshStyleAndADisposedOneIsGone)
{
    TextStyleRef first = 0, second = 0;
    ASSERT_EQ(TEXT_FN(ATSUCreateStyle)(&first), kTextOK);
    ASSERT_EQ(TEXT_FN(ATSUCreateStyle)(&second), kTextOK);
    EXPECT_NE(first, 0u);
    EXPECT_NE(first, second);
    // The attribute is set on the first style only, so the second one turns out non-empty if the
    // two share storage.
    const std::uint8_t on = 1;
    ASSERT_EQ(setOne(first, kTextBoldTag, 1, &on), kTextOK);
    std::uint8_t empty = 0;
    ASSERT_EQ(TEXT_FN(ATSUStyleIsEmpty)(second, &empty), kTextOK);
    EXPECT_EQ(empty, 1) << "styles share no attributes";

    EXPECT_EQ(TEXT_FN(ATSUDisposeStyle)(first), kTextOK);
    EXPECT_EQ(TEXT_FN(ATSUDisposeStyle)(first), kTextInvalidStyleErr);
    // A style that is gone leaves the output alone, so the 9 survives. This differs from an
    // attribute that is merely not set, where the default is written.
    std::uint8_t bold = 9;
    EXPECT_EQ(TEXT_FN(ATSUGetAttribute)(first, kTextBoldTag, 1, &bold, nullptr), kTextInvalidStyleErr);
    EXPECT_EQ(bold, 9);
    EXPECT_EQ(setOne(first, kTextBoldTag, 1, &on), kTextInvalidStyleErr);
    // The numbers tried are zero, a large one, and one far beyond the id just handed out; none may
    // be taken for a live style.
    for (TextStyleRef invented : {0u, 0xDEADBEEFu, second + 1000})
        EXPECT_EQ(TEXT_FN(ATSUClearStyle)(invented), kTextInvalidStyleErr) << invented;
    TEXT_FN(ATSUDisposeStyle)(second);
}

TEST(TextStyle, UnsetAttributesAnswerNotSetWithTheDefault)
{
    // The size set here equals the default of 12 points, so after clearing it is the status, not
    // the number, that shows the attribute is gone.
    const TextStyleRef style = makeStyle({.size = 12, .bold = false});
    TEXT_FN(ATSUClearStyle)(style);
    struct Case {
        TextTag tag;
        std::size_t size;
        std::int32_t expected; // the default, read as a little-endian number of that size
    };
    // Besides the size, each of these defaults is zero. The colour takes 6 bytes, of which the
    // first 4 are compared. The bare number 4711 is answered like the named tags: not set, with as
    // many zero bytes as were asked for.
    const Case cases[] = {
        {kTextSizeTag, 4, 12 << 16},  {kTextBoldTag, 1, 0},         {kTextColorTag, 6, 0},
        {kTextTrackingTag, 4, 0},     {kTextLanguageTag, 2, 0},     {kTextLineFlushFactorTag, 4, 0},
        {kTextImposedWidthTag, 4, 0}, {kTextNoCaretAngleTag, 1, 0}, {4711, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        unsigned char buffer[8];
        // The fill makes unwritten bytes visible: a default that is not written, or only in part,
        // does not read back as the expected number.
        std::memset(buffer, 0xAB, sizeof buffer);
        std::size_t actual = 0;
        EXPECT_EQ(TEXT_FN(ATSUGetAttribute)(style, c.tag, c.size, buffer, &actual), kTextNotSetErr);
        EXPECT_EQ(actual, c.size);
        std::int32_t value = 0;
        // Starting from 0 keeps the upper bytes clear for values of 1 or 2 bytes. The limit of 4
        // keeps the 6-byte colour from writing past the integer.
        std::memcpy(&value, buffer, std::min<std::size_t>(c.size, 4));
        EXPECT_EQ(value, c.expected);
    }
    // The default font is a real face, so that a style without a font still draws.
    std::uint32_t font = 0;
    // The font has no fixed default to compare with, so only its being nonzero is checked.
    EXPECT_EQ(TEXT_FN(ATSUGetAttribute)(style, kTextFontTag, 4, &font, nullptr), kTextNotSetErr);
    EXPECT_NE(font, 0u);
    // Once set, the same tag answers plainly.
    const std::int32_t flush = 1 << 29;
    ASSERT_EQ(setOne(style, kTextLineFlushFactorTag, 4, &flush), kTextOK);
    std::int32_t read = 0;
    EXPECT_EQ(TEXT_FN(ATSUGetAttribute)(style, kTextLineFlushFactorTag, 4, &read, nullptr), kTextOK);
    EXPECT_EQ(read, flush);
    TEXT_FN(ATSUDisposeStyle)(style);
}

TEST(TextStyle, AttributesReadBackTheBitsWritten)
{
    const TextStyleRef style = makeStyle();
    // Colour channels are 16 bits each; an 8-bit channel c arrives as c * 257.
    const std::uint16_t rgb[3] = {0xFFFF, 0x8080, 0x0000};
    ASSERT_EQ(setOne(style, kTextColorTag, 6, rgb), kTextOK);
    // The channels start at 1 so that the expected 0 in the last one has to be written by the
    // call.
    std::uint16_t back[3] = {1, 1, 1};
    ASSERT_EQ(TEXT_FN(ATSUGetAttribute)(style, kTextColorTag, 6, back, nullptr), kTextOK);
    EXPECT_EQ(back[0], 0xFFFF);
    EXPECT_EQ(back[1], 0x8080);
    EXPECT_EQ(back[2], 0x0000);

    // The same 16 bits are a signed language and an unsigned vertical form: the reader decides the sign.
    const std::uint16_t allBits = 0xFFFF;
    // Both tags accept all sixteen bits set, so the bits are stored as they come, without a range
    // check.
    ASSERT_EQ(setOne(style, kTextLanguageTag, 2, &allBits), kTextOK);
    ASSERT_EQ(setOne(style, kTextVerticalCharacterTag, 2, &allBits), kTextOK);
    std::int16_t language = 0;
    std::uint16_t vertical = 0;
    EXPECT_EQ(TEXT_FN(ATSUGetAttribute)(style, kTextLanguageTag, 2, &language, nullptr), kTextOK);
    EXPECT_EQ(TEXT_FN(ATSUGetAttribute)(style, kTextVerticalCharacterTag, 2, &vertical, nullptr), kTextOK);
    EXPECT_EQ(language, -1);
    EXPECT_EQ(vertical, 65535);

    // Tracking may be negative, which pulls glyphs together; the size and the imposed width refuse
    // negative values in the next test.
    const TextFixed tracking = -32768; // -0.5 points
    ASSERT_EQ(setOne(style, kTextTrackingTag, 4, &tracking), kTextOK);
    TextFixed trackingBack = 0;
    EXPECT_EQ(TEXT_FN(ATSUGetAttribute)(style, kTextTrackingTag, 4, &trackingBack, nullptr), kTextOK);
    EXPECT_EQ(trackingBack, -32768);

    // A tag without an effect keeps whatever bytes it was given.
    const char blob[5] = {'a', 'b', 'c', 'd', 'e'};
    ASSERT_EQ(setOne(style, 9000, 5, blob), kTextOK);
    char blobBack[5] = {};
    std::size_t actual = 0;
    EXPECT_EQ(TEXT_FN(ATSUGetAttribute)(style, 9000, 5, blobBack, &actual), kTextOK);
    EXPECT_EQ(std::memcmp(blob, blobBack, 5), 0);
    EXPECT_EQ(actual, 5u);
    TEXT_FN(ATSUDisposeStyle)(style);
}

TEST(TextStyle, BadAttributeValuesAreRefusedAndChangeNothing)
{
    const TextStyleRef style = makeStyle({.size = 16});
    const TextFixed zero = 0, negative = -65536;
    // This number is not the id of an installed font. It has the right size for the tag, so the
    // refusal comes from looking up the value.
    const std::uint32_t noFont = 0xFFFFFF;
    const std::uint8_t byte = 1;
    struct Case {
        TextTag tag;
        std::size_t size;
        const void* value;
        TextStatus status;
    };
    // The size is checked before the value: a zero size attribute given as 4 bytes is a bad value,
    // but given as 2 bytes it is a bad size. For a tag without an effect, 0 bytes and more than
    // kTextMaxValueSize are refused. In that last row the pointer leads to a single byte, so the
    // refusal has to come before any copying.
    const Case cases[] = {
        {kTextSizeTag, 4, &zero, kTextInvalidValueErr},
        {kTextSizeTag, 4, &negative, kTextInvalidValueErr},
        {kTextSizeTag, 2, &zero, kTextInvalidSizeErr},
        {kTextBoldTag, 4, &zero, kTextInvalidSizeErr},
        {kTextFontTag, 4, &noFont, kTextInvalidValueErr},
        {kTextImposedWidthTag, 4, &negative, kTextInvalidValueErr},
        {kTextSizeTag, 4, nullptr, kTextParamErr},
        {0, 1, &byte, kTextInvalidTagErr},
        {9001, 0, &byte, kTextInvalidSizeErr},
        {9001, kTextMaxValueSize + 1, &byte, kTextInvalidSizeErr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(setOne(style, c.tag, c.size, c.value), c.status) << c.tag << " size " << c.size;

    // Several attributes at once are set all or none.
    const TextFixed twenty = 20 << 16;
    // The size is valid and comes first; the bold value is stated as 4 bytes where 1 is right. If
    // attributes were applied one after another, the style would be left at 20 points; reading 16
    // shows that all are checked before the first is set.
    const TextTag tags[] = {kTextSizeTag, kTextBoldTag};
    const std::size_t sizes[] = {4, 4};
    const void* values[] = {&twenty, &zero};
    EXPECT_EQ(TEXT_FN(ATSUSetAttributes)(style, 2, tags, sizes, values), kTextInvalidSizeErr);
    TextFixed size = 0;
    EXPECT_EQ(TEXT_FN(ATSUGetAttribute)(style, kTextSizeTag, 4, &size, nullptr), kTextOK);
    EXPECT_EQ(size, 16 << 16);
    // A buffer smaller than the value is refused instead of overrun.
    std::uint8_t small[2] = {};
    // The value needs 4 bytes and the buffer is stated as 2, so nothing may be copied, not even
    // the part that would fit.
    EXPECT_EQ(TEXT_FN(ATSUGetAttribute)(style, kTextSizeTag, 2, small, nullptr), kTextInvalidSizeErr);
    TEXT_FN(ATSUDisposeStyle)(style);
}

TEST(TextStyle, CopyCompareAndMergeWorkOnTheAttributeSets)
{
    const TextStyleRef big = makeStyle({.size = 16, .bold = true});
    TextStyleRef onlySize = 0;
    ASSERT_EQ(TEXT_FN(ATSUCreateStyle)(&onlySize), kTextOK);
    // The 16 matches the size of big. The comparison looks at values as well as tags, so with
    // another number neither set would contain the other.
    const TextFixed sixteen = 16 << 16, ten = 10 << 16;
    setOne(onlySize, kTextSizeTag, 4, &sixteen);

    auto compare = [](TextStyleRef a, TextStyleRef b) {
        // The checks inside are EXPECT because a fatal assertion needs a function returning void.
        // The 99 is returned if the call writes nothing, and then matches no expected relation.
        std::uint16_t result = 99;
        EXPECT_EQ(TEXT_FN(ATSUCompareStyles)(a, b, &result), kTextOK);
        return result;
    };
    // The answer is told from the first argument: big has the same size plus further attributes,
    // so it contains onlySize, and swapping the two turns the answer around.
    EXPECT_EQ(compare(big, onlySize), kTextStyleContains);
    EXPECT_EQ(compare(onlySize, big), kTextStyleContainedBy);
    EXPECT_EQ(compare(big, big), kTextStyleEquals);

    TextStyleRef copy = 0;
    // The reference value is set before copying because it has to travel with the copy although it
    // is not an attribute.
    ASSERT_EQ(TEXT_FN(ATSUSetStyleRefCon)(big, 4242), kTextOK);
    ASSERT_EQ(TEXT_FN(ATSUCreateAndCopyStyle)(big, &copy), kTextOK);
    EXPECT_EQ(compare(copy, big), kTextStyleEquals);
    std::uint32_t refCon = 0;
    EXPECT_EQ(TEXT_FN(ATSUGetStyleRefCon)(copy, &refCon), kTextOK);
    EXPECT_EQ(refCon, 4242u);

    // Underwriting keeps what the destination has; overwriting replaces it.
    setOne(copy, kTextSizeTag, 4, &ten);
    // The source comes first and the destination second. The copy has 10 points and big has 16:
    // underwriting leaves the 10, overwriting turns it into 16.
    TEXT_FN(ATSUUnderwriteAttributes)(big, copy);
    TextFixed size = 0;
    TEXT_FN(ATSUGetAttribute)(copy, kTextSizeTag, 4, &size, nullptr);
    EXPECT_EQ(size, ten);
    TEXT_FN(ATSUOverwriteAttributes)(big, copy);
    TEXT_FN(ATSUGetAttribute)(copy, kTextSizeTag, 4, &size, nullptr);
    EXPECT_EQ(size, sixteen);
    // Copying replaces the whole set.
    ASSERT_EQ(TEXT_FN(ATSUCopyAttributes)(onlySize, copy), kTextOK);
    EXPECT_EQ(compare(copy, onlySize), kTextStyleEquals);

    std::uint16_t result = 99;
    EXPECT_EQ(TEXT_FN(ATSUCompareStyles)(big, 0, &result), kTextInvalidStyleErr);
    EXPECT_EQ(TEXT_FN(ATSUCreateAndCopyStyle)(0, &copy), kTextInvalidStyleErr);
    EXPECT_EQ(copy, 0u) << "a failed copy hands out no id";
    for (TextStyleRef s : {big, onlySize})
        TEXT_FN(ATSUDisposeStyle)(s);
}

TEST(TextLibraryFiles, TheBundleExportsTheTextFunctionsAndAMissingBundleLoadsNothing)
{
    // The test stops here without a handle, since the lookups below depend on it; dlerror supplies
    // the loader's reason for the failure message.
    ASSERT_NE(TextLibrary::handle(), nullptr) << dlerror();
    // The lookup is by plain name, so the functions have to be exported with C linkage; a C++
    // mangled name would not be found. The link step alone would not reveal this for functions no
    // test calls.
    for (const char* name : {"ATSUCreateStyle", "ATSUGetAttribute", "ATSUCreateTextLayoutWithTextPtr",
                             "ATSUMeasureTextImage", "ATSUGetGlyphInfo", "ATSUGlyphGetQuadraticPaths",
                             "ATSUGlyphGetScreenMetrics", "ATSUBreakLine", "ATSUIdle"})
        EXPECT_NE(dlsym(TextLibrary::handle(), name), nullptr) << name;
    // The font functions are the library's too.
    for (const char* name : {"ATSUFontCount", "ATSUGetIndFontName", "FMGetFontFromFontFamilyInstance"})
        EXPECT_NE(dlsym(TextLibrary::handle(), name), nullptr) << name;

    // The directory is the configured one and only the bundle does not exist. The load has to
    // return null instead of falling back to a library already in memory.
    const std::string missing = std::string(KALUPTER_FRAMEWORKS_DIR) + "/NoSuchBundle.framework/NoSuchBundle";
    EXPECT_EQ(dlopen(missing.c_str(), RTLD_NOW | RTLD_LOCAL), nullptr);
}

} // namespace
