// Text nobody planned for: each is measured and drawn with a status and never a crash, and what cannot be
// shown draws nothing.
#include "textlibrary.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace {

// Sends difficult text through the layout functions and checks statuses, measurements and pixels.
// Each entry of the table is measured, drawn into an image and broken into a line, and then ranges
// outside the text must be refused without drawing. A second test reads the glyph records of one
// layout with font matching on and off, to see whether another face helped out. The last test
// starts this program again with an empty font configuration and repeats the calls there. Layouts
// are disposed before the style they were made with.
std::u16string u16(const QString& s)
{
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), s.size());
}

// A text without ink still has to measure and draw with kTextOK; only the pixel check differs.
struct BadText {
    const char* name;
    std::u16string text;
    bool ink; // whether anything visible is drawn
};

std::vector<BadText> badTexts()
{
    return {
        {"empty", u"", false},
        {"thousand characters", u16(QString(1000, u'W')), true},
        {"emoji", u"Projekt \U0001F600 \U0001F468\u200D\U0001F469\u200D\U0001F467", true},
        {"right to left", u"\u05E4\u05E8\u05D5\u05D9\u05E7\u05D8 \u0645\u0634\u0631\u0648\u0639", true},
        {"combining marks", u"e\u0301\u0308\u0323 a\u030A", true},
        {"tabs", u"a\tb\t\tc", true},
        {"control characters only", u"\n\r\u0001\u001B\u007F\u2028", false},
        {"lone surrogates", u"x\xD800y\xDC00", true},
        {"characters no font has", u"\U000F0000\uE000\U0010FFFD", true}, // private use: drawn as boxes
    };
}

class TextBadInput : public testing::TestWithParam<bool> // transient font matching on or off
{};

TEST_P(TextBadInput, EveryTextMeasuresAndDrawsWithAStatus)
{
    // One style serves every layout of the loop and is disposed only after the last of them.
    const TextStyleRef style = makeStyle({16, true, 224, 0, 122});
    for (const BadText& bad : badTexts()) {
        SCOPED_TRACE(bad.name);
        const TextLayoutRef layout = makeLayout(bad.text, style);
        ASSERT_EQ(TEXT_FN(ATSUSetTransientFontMatching)(layout, GetParam()), kTextOK);
        const Measured m = measure(layout);
        EXPECT_EQ(m.status, kTextOK);
        EXPECT_GE(m.after, 0);
        EXPECT_GT(m.ascent, 0) << "even an empty line has the font's height";
        ContextImage context(454, 60);
        ASSERT_EQ(attachContext(layout, context.id), kTextOK);
        // Positions are 16.16 fixed point: 10 << 16 is 10 and 20 << 16 is 20, which puts the text
        // inside the 454 by 60 image.
        EXPECT_EQ(TEXT_FN(ATSUDrawText)(layout, kTextFromBeginning, kTextToEnd, 10 << 16, 20 << 16), kTextOK);
        // The thousand letters run far past the image's width, so the test asks for some ink and
        // not for an amount.
        EXPECT_EQ(context.inkPixels() > 0, bad.ink);
        std::size_t size = 0;
        // Without a buffer the call only reports the size it would need.
        EXPECT_EQ(TEXT_FN(ATSUGetGlyphInfo)(layout, kTextFromBeginning, kTextToEnd, &size, nullptr), kTextOK);
        TextOffset lineBreak = 0;
        const TextStatus broken =
            TEXT_FN(ATSUBreakLine)(layout, kTextFromBeginning, 100 << 16, 1, &lineBreak);
        EXPECT_TRUE(broken == kTextOK || broken == kTextLineBreakInWord) << broken;
        // The end of the text is allowed, for a text that fits as a whole.
        EXPECT_LE(lineBreak, bad.text.size());
        TextRect rect{};
        EXPECT_EQ(TEXT_FN(ATSUMeasureTextImage)(layout, kTextFromBeginning, kTextToEnd, 0, 0, &rect),
                  kTextOK);
        // Out of the text: a range status and no pixels.
        ContextImage untouched(100, 40);
        // The first image already has ink from the valid drawing; in a new one any pixel must come
        // from the refused calls.
        attachContext(layout, untouched.id);
        const auto n = TextOffset(bad.text.size());
        // With the empty text n is 0, so this asks for a start of 1, and the next call for one
        // character where there is none.
        EXPECT_EQ(TEXT_FN(ATSUDrawText)(layout, n + 1, 1, 0, 10 << 16), kTextInvalidRangeErr);
        EXPECT_EQ(TEXT_FN(ATSUDrawText)(layout, 0, n + 1, 0, 10 << 16), kTextInvalidRangeErr);
        // In 32 bits this start plus 5 wraps round to 3, which would look like a valid end in a
        // longer text if the two were simply added.
        EXPECT_EQ(TEXT_FN(ATSUDrawText)(layout, 0xFFFFFFFEu, 5, 0, 10 << 16), kTextInvalidRangeErr);
        EXPECT_EQ(untouched.inkPixels(), 0);
        TEXT_FN(ATSUDisposeTextLayout)(layout);
    }
    TEXT_FN(ATSUDisposeStyle)(style);
}

// Runs the whole table twice, with matching off and on: it may change which glyphs are drawn, but
// no status and no ink expectation.
INSTANTIATE_TEST_SUITE_P(FontMatching, TextBadInput, testing::Bool());

TEST(TextFallback, TransientFontMatchingDrawsCharactersTheStylesFaceLacksFromAnotherFace)
{
    // Mathematical sans-serif letters are in the regular face of the usual sans-serif family, not in its bold
    // one; the CJK character is in no face of a plain installation and stays a box either way.
    const TextStyleRef style = makeStyle();
    // Four characters in six UTF-16 units, as each of the two mathematical letters takes a
    // surrogate pair.
    const std::u16string text = u"A\U0001D5A0\U0001D5A1\u4E00";
    const TextLayoutRef layout = makeLayout(text, style);
    std::size_t size = 0;
    // Matching is switched on the same layout between the two readings, so an existing layout has
    // to take up the change.
    ASSERT_EQ(TEXT_FN(ATSUSetTransientFontMatching)(layout, 1), kTextOK);
    // Glyph records are fetched in two calls: the first gives the size, the second fills a buffer
    // of that size.
    ASSERT_EQ(TEXT_FN(ATSUGetGlyphInfo)(layout, kTextFromBeginning, kTextToEnd, &size, nullptr), kTextOK);
    std::vector<char> on(size);
    ASSERT_EQ(TEXT_FN(ATSUGetGlyphInfo)(layout, kTextFromBeginning, kTextToEnd, &size,
                                        reinterpret_cast<TextGlyphInfoArray*>(on.data())),
              kTextOK);
    ASSERT_EQ(TEXT_FN(ATSUSetTransientFontMatching)(layout, 0), kTextOK);
    // Starts at 1, so the 0 expected below must have been written by the call.
    std::uint8_t flag = 1;
    ASSERT_EQ(TEXT_FN(ATSUGetTransientFontMatching)(layout, &flag), kTextOK);
    EXPECT_EQ(flag, 0);
    // The size is asked again, since another choice of faces may give another number of glyphs.
    ASSERT_EQ(TEXT_FN(ATSUGetGlyphInfo)(layout, kTextFromBeginning, kTextToEnd, &size, nullptr), kTextOK);
    std::vector<char> off(size);
    ASSERT_EQ(TEXT_FN(ATSUGetGlyphInfo)(layout, kTextFromBeginning, kTextToEnd, &size,
                                        reinterpret_cast<TextGlyphInfoArray*>(off.data())),
              kTextOK);
    // Counts one of two things in the records: glyphs with the lowest layout flag set, taken as
    // coming from another face, or glyphs with id 0, the boxes.
    auto count = [](const std::vector<char>& buffer, bool fallback) {
        const auto* info = reinterpret_cast<const TextGlyphInfoArray*>(buffer.data());
        int n = 0;
        for (std::uint32_t i = 0; i < info->numGlyphs; ++i) {
            TextGlyphInfo g;
            // Record i lies at the header size plus i times the record size. It is copied out, so
            // the byte buffer need not be aligned for the struct.
            std::memcpy(&g, buffer.data() + kTextGlyphInfoHeaderSize + i * sizeof g, sizeof g);
            n += fallback ? (g.layoutFlags & 1) != 0 : g.glyphID == 0;
        }
        return n;
    };
    const int missingWithout = count(off, false);
    EXPECT_EQ(count(off, true), 0) << "without matching no other face is asked";
    // With nothing missing, matching has nothing to replace, and no count could be below 0 in the
    // last check.
    if (missingWithout == 0)
        GTEST_SKIP() << "the default face has every character of the sample";
    EXPECT_GT(count(on, true), 0);
    // Fewer and not none, because the CJK character may remain a box.
    EXPECT_LT(count(on, false), missingWithout) << "fewer boxes with matching on";
    TEXT_FN(ATSUDisposeTextLayout)(layout);
    TEXT_FN(ATSUDisposeStyle)(style);
}

} // namespace

namespace {

// A machine without any font: every text function that needs one answers with a status and draws nothing.
// The check runs in a child process whose fontconfig sees an empty configuration.
constexpr const char* kNoFontsVariable = "KALUPTER_TEST_NO_FONTS";

// The test plays two parts. Without the variable it is the parent, which prepares the
// configuration, runs itself as a child and judges the result; with it, it goes straight to the
// checks below.
TEST(TextWithoutFonts, EveryFunctionThatNeedsAFontAnswersWithAStatus)
{
    if (!qEnvironmentVariableIsSet(kNoFontsVariable)) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QFile config(dir.filePath("fonts.conf"));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        // Names no font directory, and keeps the cache inside the temporary directory so that it
        // goes away with it.
        config.write(QStringLiteral("<?xml version=\"1.0\"?><fontconfig><cachedir>%1</cachedir></fontconfig>")
                         .arg(dir.filePath("cache"))
                         .toUtf8());
        config.close();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Fontconfig reads this when it loads its configuration, which may already have happened
        // in this process; a new one starts with it in place.
        env.insert("FONTCONFIG_FILE", config.fileName());
        // Without this the child would take the parent's part and start a child of its own.
        env.insert(kNoFontsVariable, "1");
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=TextWithoutFonts.EveryFunctionThatNeedsAFontAnswersWithAStatus"});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QByteArray output = child.readAll();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.constData();
        EXPECT_EQ(child.exitCode(), 0) << output.constData();
        // The exit code alone is not enough: a filter that matches no test also ends with 0.
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
        return;
    }
    const TextStyleRef style = makeStyle();
    // Any value but 0 will do, so that the 0 expected below shows the call wrote it.
    std::uint32_t font = 99;
    EXPECT_EQ(TEXT_FN(ATSUGetAttribute)(style, kTextFontTag, 4, &font, nullptr), kTextNotSetErr);
    EXPECT_EQ(font, 0u) << "no default font to hand out";
    const std::u16string text = u"Pause";
    const TextLayoutRef layout = makeLayout(text, style);
    EXPECT_EQ(measure(layout).status, kTextNoFontErr);
    // An empty range fails as well, since its height would come from the font too.
    EXPECT_EQ(measure(layout, 0, 0).status, kTextNoFontErr);
    ContextImage context(100, 40);
    ASSERT_EQ(attachContext(layout, context.id), kTextOK);
    EXPECT_EQ(TEXT_FN(ATSUDrawText)(layout, kTextFromBeginning, kTextToEnd, 0, 10 << 16), kTextNoFontErr);
    EXPECT_EQ(context.inkPixels(), 0);
    std::size_t size = 0;
    EXPECT_EQ(TEXT_FN(ATSUGetGlyphInfo)(layout, kTextFromBeginning, kTextToEnd, &size, nullptr),
              kTextNoFontErr);
    TextOffset lineBreak = 0;
    EXPECT_EQ(TEXT_FN(ATSUBreakLine)(layout, 0, 100 << 16, 0, &lineBreak), kTextNoFontErr);
    TextRect rect{};
    EXPECT_EQ(TEXT_FN(ATSUMeasureTextImage)(layout, kTextFromBeginning, kTextToEnd, 0, 0, &rect),
              kTextNoFontErr);
    // This call asks the style directly, so the missing font has to be noticed without a layout.
    TextGlyphIdealMetrics metrics{};
    const TextGlyphID glyph = 1;
    EXPECT_EQ(TEXT_FN(ATSUGlyphGetIdealMetrics)(style, 1, &glyph, 0, &metrics), kTextNoFontErr);
    TEXT_FN(ATSUDisposeTextLayout)(layout);
    TEXT_FN(ATSUDisposeStyle)(style);
}

} // namespace
