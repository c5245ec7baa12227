// Layouts through the library's exported functions: the text pointer, controls, tabs, soft breaks, line
// breaking, measuring, glyph information and copies.
#include "textlibrary.h"

#include <cstring>
#include <deque>
#include <vector>

namespace {

// The tests share one style and collect their layouts here for disposal. A layout made without
// layout() has to be pushed into layouts by the test, or disposed by it, because TearDown knows
// only the ids in that vector.
class TextLayoutFunctions : public testing::Test {
protected:
    void SetUp() override { style = makeStyle(); }
    void TearDown() override
    {
        // Each id is disposed once and its status is ignored, so a test that disposes a layout
        // itself must keep that id out of the vector. The style goes last, after the layouts whose
        // runs use it.
        for (TextLayoutRef l : layouts)
            TEXT_FN(ATSUDisposeTextLayout)(l);
        TEXT_FN(ATSUDisposeStyle)(style);
    }
    // The layout reads the text where it lies, so the fixture keeps a copy for the test's duration.
    TextLayoutRef layout(const std::u16string& text)
    {
        // A deque leaves its existing elements in place on push_back. In a growing vector the
        // strings would move, and with them the characters of short texts stored inside the string
        // object, leaving earlier layouts with dangling pointers.
        texts.push_back(text);
        layouts.push_back(makeLayout(texts.back(), style));
        return layouts.back();
    }
    TextStyleRef style = 0;
    std::deque<std::u16string> texts;
    std::vector<TextLayoutRef> layouts;
};

TEST_F(TextLayoutFunctions, TextPointerTakesStartAndEndMarkersAndRefusesRangesOutsideTheText)
{
    const std::u16string text = u"Pause";
    const TextLayoutRef l = layout(text);
    // The outputs start at 9, which none of the expected values equals, so a call that returns
    // kTextOK without writing would be noticed.
    TextOffset offset = 9, length = 9, total = 9;
    // Outputs that are not wanted may be null; the other three are still filled in.
    ASSERT_EQ(TEXT_FN(ATSUGetTextLocation)(l, nullptr, nullptr, &offset, &length, &total), kTextOK);
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(total, 5u);

    // An accepted call below points the layout at this local string instead of the fixture's copy,
    // so measuring has to happen inside this test body.
    const auto* units = reinterpret_cast<const TextUnit*>(text.data());
    struct Case {
        TextOffset offset, length, total;
        TextStatus status;
    };
    // An offset past the end is refused even with length 0 (6 of 5), as is an end past the total
    // (2 + 4 = 6). The length 0xFFFFFFF0 checks that a huge unsigned number is not taken for a
    // small or negative one. kTextFromBeginning counts as offset 0.
    const Case cases[] = {
        {1, 3, 5, kTextOK},
        {6, 0, 5, kTextInvalidRangeErr},
        {2, 4, 5, kTextInvalidRangeErr},
        {0, 0xFFFFFFF0u, 5, kTextInvalidRangeErr},
        {kTextFromBeginning, 2, 5, kTextOK},
    };
    // The rows run in order on one layout and each accepted row replaces the text location. The
    // last row therefore decides what is read back below; adding an accepted row after it changes
    // those expectations.
    for (const Case& c : cases)
        EXPECT_EQ(TEXT_FN(ATSUSetTextPointerLocation)(l, units, c.offset, c.length, c.total), c.status)
            << c.offset << "/" << c.length;
    // A refused call kept the last good text: offset 0, length 2.
    TEXT_FN(ATSUGetTextLocation)(l, nullptr, nullptr, &offset, &length, &total);
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(TEXT_FN(ATSUSetTextPointerLocation)(l, nullptr, 0, 0, 3), kTextParamErr);
    EXPECT_EQ(TEXT_FN(ATSUSetTextPointerLocation)(0, units, 0, 5, 5), kTextInvalidLayoutErr);

    // Measuring outside the laid-out part is a range error, not a guess.
    EXPECT_EQ(measure(l, 0, 5).status, kTextInvalidRangeErr);
    // Only units 0 and 1 are laid out now. The range 0 to 5 runs past them and the range 3 to 4
    // lies wholly behind them, although both are inside the five units of the text.
    EXPECT_EQ(measure(l, 3, 1).status, kTextInvalidRangeErr);
}

TEST_F(TextLayoutFunctions, MeasuringGivesWidthAndPositiveAscentAndDescentThatGrowWithTheText)
{
    const TextLayoutRef l = layout(u"Pause Ende");
    const Measured all = measure(l);
    ASSERT_EQ(all.status, kTextOK);
    // Because before is exactly 0, after alone serves as the width in the comparisons that follow.
    EXPECT_EQ(all.before, 0);
    // The bounds are loose since the exact width depends on the face; they catch a wrong scale,
    // such as raw Fixed numbers taken for points.
    EXPECT_GT(all.after, 40);
    EXPECT_LT(all.after, 160);
    EXPECT_GT(all.ascent, 10);
    EXPECT_GT(all.descent, 2);
    const Measured part = measure(l, 0, 5);
    EXPECT_LT(part.after, all.after);
    EXPECT_GT(part.after, 0);
    EXPECT_EQ(measure(l, 0, 0).after, 0);

    // Style attributes with an effect change the width as they promise.
    const TextFixed tracking = 2 << 16;
    // Attributes travel as parallel arrays of tags, sizes and pointers to values. The sizes array
    // is used again for the imposed width, which also takes 4 bytes.
    const TextTag tags[] = {kTextTrackingTag};
    const std::size_t sizes[] = {4};
    const void* values[] = {&tracking};
    // The style is changed after the layout was built, and the next measurement has to show it. A
    // layout that kept widths from an earlier measurement would fail here.
    ASSERT_EQ(TEXT_FN(ATSUSetAttributes)(style, 1, tags, sizes, values), kTextOK);
    ASSERT_EQ(measure(l).status, kTextOK);
    EXPECT_NEAR(measure(l).after, all.after + 2 * 10, 0.01) << "2 points more for each of 10 glyphs";
    const TextFixed imposed = 7 << 16;
    const TextTag imposedTag[] = {kTextImposedWidthTag};
    const void* imposedValue[] = {&imposed};
    ASSERT_EQ(TEXT_FN(ATSUSetAttributes)(style, 1, imposedTag, sizes, imposedValue), kTextOK);
    // The imposed width replaces each glyph's own advance, while the tracking set before stays in
    // the style and is added on top: 10 * (7 + 2) = 90 points.
    EXPECT_NEAR(measure(l).after, 10 * (7 + 2), 0.01);
}

TEST_F(TextLayoutFunctions, ControlsAnswerNotSetWithDefaultsAndLineControlsAreTheirLinesOwn)
{
    const TextLayoutRef l = layout(u"one two three");
    // A control that was not set answers with an error status and still writes its default.
    // Starting from 77 tells a written 0 from an untouched variable.
    for (TextTag tag :
         {kTextLineFlushFactorTag, kTextLineAscentTag, kTextLineRotationTag, kTextLineWidthTag}) {
        std::int32_t value = 77;
        EXPECT_EQ(TEXT_FN(ATSUGetLayoutControl)(l, tag, 4, &value, nullptr), kTextNotSetErr) << tag;
        EXPECT_EQ(value, 0) << tag;
    }
    // Fract has 30 fraction bits, so 1 << 29 is 0.5. Fixed has 16, so 12.5 becomes 819200. Both
    // are 4 bytes wide, and the tag alone decides how they are read.
    const TextFract half = 1 << 29;
    const TextFixed ascent = TextFixed(12.5 * 65536);
    ASSERT_EQ(setControl(l, kTextLineFlushFactorTag, 4, &half), kTextOK);
    ASSERT_EQ(setControl(l, kTextLineAscentTag, 4, &ascent), kTextOK);
    std::int32_t value = 0;
    EXPECT_EQ(TEXT_FN(ATSUGetLayoutControl)(l, kTextLineFlushFactorTag, 4, &value, nullptr), kTextOK);
    EXPECT_EQ(value, half);
    EXPECT_EQ(TEXT_FN(ATSUGetLayoutControl)(l, kTextLineAscentTag, 4, &value, nullptr), kTextOK);
    EXPECT_EQ(value, ascent);
    // The control is in Fixed and the measurement in points; 819200 / 65536 gives 12.5 again.
    EXPECT_NEAR(measure(l).ascent, 12.5, 1e-4) << "an ascent control replaces the font's";

    const TextFixed rotation = 90 << 16;
    const TextTag tags[] = {kTextLineRotationTag};
    const std::size_t sizes[] = {4};
    const void* values[] = {&rotation};
    // Line controls belong to the offset given for the line, here 4, where "two" begins. No soft
    // break has been set there, and the call is accepted all the same.
    ASSERT_EQ(TEXT_FN(ATSUSetLineControls)(l, 4, 1, tags, sizes, values), kTextOK);
    EXPECT_EQ(TEXT_FN(ATSUGetLineControl)(l, 4, kTextLineRotationTag, 4, &value, nullptr), kTextOK);
    EXPECT_EQ(value, rotation);
    // The rotation at 4 does not show at offset 0, which answers as not set. Offset 99 is outside
    // the 13 units of text and is a range error instead.
    EXPECT_EQ(TEXT_FN(ATSUGetLineControl)(l, 0, kTextLineRotationTag, 4, &value, nullptr), kTextNotSetErr);
    EXPECT_EQ(TEXT_FN(ATSUGetLineControl)(l, 99, kTextLineRotationTag, 4, &value, nullptr),
              kTextInvalidRangeErr);

    // This is the smallest negative Fixed, -1/65536, so even a width barely below zero is refused.
    const TextFixed negativeWidth = -1;
    EXPECT_EQ(setControl(l, kTextLineWidthTag, 4, &negativeWidth), kTextInvalidValueErr);
    // The direction control does not take 4 bytes, so the size is what gets refused here, whatever
    // the value is.
    EXPECT_EQ(setControl(l, kTextLineDirectionTag, 4, &rotation), kTextInvalidSizeErr);

    // Copying controls carries the layout-wide ones over.
    const TextLayoutRef other = layout(u"x");
    // The source comes first and the destination second. The last check of this test gives a valid
    // source and the id 0 as destination, so both ids have to be checked.
    ASSERT_EQ(TEXT_FN(ATSUCopyLayoutControls)(l, other), kTextOK);
    EXPECT_EQ(TEXT_FN(ATSUGetLayoutControl)(other, kTextLineFlushFactorTag, 4, &value, nullptr), kTextOK);
    EXPECT_EQ(value, half);
    EXPECT_EQ(TEXT_FN(ATSUCopyLayoutControls)(l, 0), kTextInvalidLayoutErr);
}

TEST_F(TextLayoutFunctions, TabsReadBackAndMoveTheTextAfterThemToTheirStops)
{
    const TextLayoutRef l = layout(u"a\tb");
    std::uint32_t count = 5;
    TextTab none[10];
    ASSERT_EQ(TEXT_FN(ATSUGetTabArray)(l, 10, none, &count), kTextOK);
    EXPECT_EQ(count, 0u);
    // Without stops of its own the tab goes to the next default stop.
    const double plain = measure(l).after;
    // The b is measured alone at offset 2. Taking its width from the whole leaves the place where
    // the tab ended, 36 points.
    EXPECT_NEAR(plain, 36 + measure(l, 2, 1).after, 0.01);

    // Positions are Fixed, here 100 and 200 points. Type 0 behaves as a left stop and type 2 as a
    // right stop, as the widths below show.
    const TextTab tabs[] = {{100 << 16, 0}, {200 << 16, 2}};
    ASSERT_EQ(TEXT_FN(ATSUSetTabArray)(l, tabs, 2), kTextOK);
    TextTab back[10] = {};
    // The third argument of this call receives the stops and the fourth the number of them; the 10
    // is the room in the array.
    ASSERT_EQ(TEXT_FN(ATSUGetTabArray)(l, 10, back, &count), kTextOK);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(back[1].position, 200 << 16);
    EXPECT_EQ(back[1].type, 2);
    const double bWidth = measure(l, 2, 1).after;
    EXPECT_NEAR(measure(l).after, 100 + bWidth, 0.01) << "left stop: b starts at 100";

    // The first tab goes to the left stop at 100, the second to the right stop at 200. Text at a
    // right stop ends there, so the total is 200 however wide the b is.
    const std::u16string twoTabs = u"a\t\tb";
    const TextLayoutRef right = layout(twoTabs);
    ASSERT_EQ(TEXT_FN(ATSUSetTabArray)(right, tabs, 2), kTextOK);
    EXPECT_NEAR(measure(right).after, 200, 0.01) << "right stop: b ends at 200";

    const TextTab bad[] = {{10 << 16, 3}};
    EXPECT_EQ(TEXT_FN(ATSUSetTabArray)(l, bad, 1), kTextInvalidValueErr);
    // A null array is accepted together with a count of 0 and removes the two stops set earlier,
    // which the read below confirms by the count going from 2 to 0.
    EXPECT_EQ(TEXT_FN(ATSUSetTabArray)(l, nullptr, 0), kTextOK) << "no tabs at all";
    ASSERT_EQ(TEXT_FN(ATSUGetTabArray)(l, 10, back, &count), kTextOK);
    EXPECT_EQ(count, 0u);
}

TEST_F(TextLayoutFunctions, SoftBreaksAreCountedInTheirRangeAndCleared)
{
    const TextLayoutRef l = layout(u"one two three four");
    std::uint32_t count = 9;
    // With room for 0 breaks and a null array the call only counts, which is how a caller learns
    // what size of array it needs.
    ASSERT_EQ(TEXT_FN(ATSUGetSoftLineBreaks)(l, kTextFromBeginning, kTextToEnd, 0, nullptr, &count), kTextOK);
    EXPECT_EQ(count, 0u);
    // The breaks are set out of order and have to come back ascending: 4, 8, 14. Each is the start
    // of a word in the 18 units of text.
    for (TextOffset at : {14u, 4u, 8u})
        ASSERT_EQ(TEXT_FN(ATSUSetSoftLineBreak)(l, at), kTextOK);
    EXPECT_EQ(TEXT_FN(ATSUSetSoftLineBreak)(l, 0), kTextInvalidRangeErr) << "no line before the text";
    EXPECT_EQ(TEXT_FN(ATSUSetSoftLineBreak)(l, 18), kTextInvalidRangeErr) << "no line after it";
    TextOffset breaks[3] = {};
    ASSERT_EQ(TEXT_FN(ATSUGetSoftLineBreaks)(l, kTextFromBeginning, kTextToEnd, 3, breaks, &count), kTextOK);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(breaks[0], 4u);
    EXPECT_EQ(breaks[1], 8u);
    EXPECT_EQ(breaks[2], 14u);
    // The second number is a length, not an end: offset 5 with length 5 covers 5 up to 10, which
    // holds the break at 8 only.
    ASSERT_EQ(TEXT_FN(ATSUGetSoftLineBreaks)(l, 5, 5, 0, nullptr, &count), kTextOK);
    EXPECT_EQ(count, 1u);
    // Clearing 0 up to 10 removes the breaks at 4 and 8 and must leave the one at 14.
    ASSERT_EQ(TEXT_FN(ATSUClearSoftLineBreaks)(l, 0, 10), kTextOK);
    ASSERT_EQ(TEXT_FN(ATSUGetSoftLineBreaks)(l, kTextFromBeginning, kTextToEnd, 3, breaks, &count), kTextOK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(breaks[0], 14u);
    // The range would end at 10 + 20 = 30, past the 18 units, and is refused rather than cut to
    // the text.
    EXPECT_EQ(TEXT_FN(ATSUGetSoftLineBreaks)(l, 10, 20, 0, nullptr, &count), kTextInvalidRangeErr);
}

TEST_F(TextLayoutFunctions, BreakLineBreaksBetweenWordsThatFitAndInsideAWordOnlyWhenNothingElseFits)
{
    const std::u16string text = u"Pause Ende Pause";
    const TextLayoutRef l = layout(text);
    // The widths to break at are derived from measurements of the same layout, so the cases hold
    // whatever face and size the style has.
    const double firstWord = measure(l, 0, 5).after;
    const double twoWords = measure(l, 0, 10).after;
    TextOffset at = 0;
    struct Case {
        double width;
        TextOffset expected;
        TextStatus status;
    };
    // A break is the offset where the next line starts, so the space stays with the line it ends:
    // 6 follows "Pause " and 11 follows "Pause Ende ". The extra point only covers rounding. With
    // a width halfway through "Ende" the break goes back to 6, and when everything fits it is the
    // end of the text, 16.
    const Case cases[] = {
        {twoWords + 1, 11, kTextOK},
        {firstWord + 1, 6, kTextOK},
        {(firstWord + twoWords) / 2, 6, kTextOK},
        {10000, 16, kTextOK},
    };
    for (const Case& c : cases) {
        // The width is passed as Fixed, so points are multiplied by 65536; even 10000 gives
        // 655360000, which fits in 32 bits. The 0 after it asks for the answer without keeping it
        // as a soft break.
        EXPECT_EQ(TEXT_FN(ATSUBreakLine)(l, 0, TextFixed(c.width * 65536), 0, &at), c.status) << c.width;
        EXPECT_EQ(at, c.expected) << c.width;
    }
    // No space lies within half of the first word, so the break falls inside it and a status of
    // its own says so. The offset must be above 0, or a caller that breaks line after line would
    // stay at the same place.
    EXPECT_EQ(TEXT_FN(ATSUBreakLine)(l, 0, TextFixed(firstWord / 2 * 65536), 0, &at), kTextLineBreakInWord);
    EXPECT_GT(at, 0u);
    EXPECT_LT(at, 5u);

    // Used as a soft break, the answer becomes one; the next line starts there.
    ASSERT_EQ(TEXT_FN(ATSUBreakLine)(l, 0, TextFixed((firstWord + 1) * 65536), 1, &at), kTextOK);
    std::uint32_t count = 0;
    TextOffset breaks[2] = {};
    ASSERT_EQ(TEXT_FN(ATSUGetSoftLineBreaks)(l, kTextFromBeginning, kTextToEnd, 2, breaks, &count), kTextOK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(breaks[0], 6u);
    // The second line starts at the offset the first one returned. The width holds "Ende" but not
    // "Ende Pause", which puts the break at 11.
    ASSERT_EQ(TEXT_FN(ATSUBreakLine)(l, 6, TextFixed((firstWord + 1) * 65536), 0, &at), kTextOK);
    EXPECT_EQ(at, 11u);

    // A hard line break ends the line whatever the width.
    const std::u16string hard = u"ab\ncd";
    // The line feed is unit 2 and belongs to the line it ends, so the next line starts at 3.
    ASSERT_EQ(TEXT_FN(ATSUBreakLine)(layout(hard), 0, 10000 << 16, 0, &at), kTextOK);
    EXPECT_EQ(at, 3u);
}

TEST_F(TextLayoutFunctions, GlyphInfoListsTheGlyphsOfTheRangeInOrder)
{
    const std::u16string text = u"Pause";
    const TextLayoutRef l = layout(text);
    std::size_t size = 0;
    // A null buffer asks for the number of bytes needed: the header plus one record for each of
    // the five glyphs.
    ASSERT_EQ(TEXT_FN(ATSUGetGlyphInfo)(l, kTextFromBeginning, kTextToEnd, &size, nullptr), kTextOK);
    ASSERT_EQ(size, kTextGlyphInfoHeaderSize + 5 * sizeof(TextGlyphInfo));
    // The buffer is 16 bytes larger than needed. The size goes in as capacity and comes out as
    // bytes used, and only with spare room do the two differ enough to be told apart.
    std::vector<char> buffer(size + 16);
    std::size_t bufferSize = buffer.size();
    auto* info = reinterpret_cast<TextGlyphInfoArray*>(buffer.data());
    ASSERT_EQ(TEXT_FN(ATSUGetGlyphInfo)(l, kTextFromBeginning, kTextToEnd, &bufferSize, info), kTextOK);
    EXPECT_EQ(bufferSize, size);
    EXPECT_EQ(info->layout, l);
    ASSERT_EQ(info->numGlyphs, 5u);
    std::vector<TextGlyphInfo> glyphs(5);
    // The records start right behind the header in raw bytes. Copying them into a vector of the
    // record type gives properly typed objects to read from.
    std::memcpy(glyphs.data(), buffer.data() + kTextGlyphInfoHeaderSize, 5 * sizeof(TextGlyphInfo));
    // Each letter of this text gives one glyph, so glyph i belongs to character i. A text with
    // ligatures would not satisfy this check.
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        EXPECT_EQ(glyphs[i].charIndex, i);
        EXPECT_EQ(glyphs[i].style, style);
        EXPECT_NE(glyphs[i].glyphID, 0) << "every letter of Pause is in the default face";
        if (i > 0) {
            EXPECT_GT(glyphs[i].idealX, glyphs[i - 1].idealX);
        }
    }

    // Metrics of the listed glyphs, read with the record stride.
    std::vector<TextGlyphIdealMetrics> ideal(5);
    std::vector<TextGlyphScreenMetrics> screen(5);
    // The id is read at the very start of each record, and the record size passed as stride leads
    // from one id to the next. Moving glyphID away from the front of TextGlyphInfo would break
    // these calls.
    const auto* ids = reinterpret_cast<const TextGlyphID*>(buffer.data() + kTextGlyphInfoHeaderSize);
    ASSERT_EQ(TEXT_FN(ATSUGlyphGetIdealMetrics)(style, 5, ids, sizeof(TextGlyphInfo), ideal.data()), kTextOK);
    ASSERT_EQ(TEXT_FN(ATSUGlyphGetScreenMetrics)(style, 5, ids, sizeof(TextGlyphInfo), 1, 1, screen.data()),
              kTextOK);
    // The loop stops one short because the last glyph has no follower to measure the distance to.
    for (std::size_t i = 0; i + 1 < glyphs.size(); ++i)
        EXPECT_NEAR(ideal[i].advance.x, glyphs[i + 1].idealX - glyphs[i].idealX, 1.0) << "kerning aside";
    for (const TextGlyphScreenMetrics& m : screen) {
        EXPECT_GT(m.width, 0u);
        EXPECT_GT(m.height, 0u);
        EXPECT_GT(m.topLeft.y, 0) << "letters reach above the baseline";
    }
    // A font holds at most 65535 glyphs, numbered from 0, so 0xFFFF is not the id of any glyph.
    const TextGlyphID missing = 0xFFFF;
    EXPECT_EQ(TEXT_FN(ATSUGlyphGetIdealMetrics)(style, 1, &missing, 0, ideal.data()), kTextInvalidGlyphErr);
    EXPECT_EQ(TEXT_FN(ATSUGlyphGetIdealMetrics)(0, 1, ids, 0, ideal.data()), kTextInvalidStyleErr);

    // An empty range has no glyphs, but a header.
    ASSERT_EQ(TEXT_FN(ATSUGetGlyphInfo)(l, 2, 0, &size, nullptr), kTextOK);
    EXPECT_EQ(size, kTextGlyphInfoHeaderSize);
    // A buffer too small for all records gets the ones that fit, counted.
    bufferSize = kTextGlyphInfoHeaderSize + 2 * sizeof(TextGlyphInfo);
    ASSERT_EQ(TEXT_FN(ATSUGetGlyphInfo)(l, kTextFromBeginning, kTextToEnd, &bufferSize, info), kTextOK);
    EXPECT_EQ(info->numGlyphs, 2u);
}

TEST_F(TextLayoutFunctions, ACopyKeepsTextRunsAndControlsAndOutlivesItsSource)
{
    const std::u16string text = u"Pause";
    // The source is made without the fixture because this test disposes it itself; in layouts it
    // would be disposed a second time. The characters stay alive throughout, so what the copy
    // outlives is the source layout, not the text.
    const TextLayoutRef source = makeLayout(text, style);
    const TextFixed width = 300 << 16;
    ASSERT_EQ(setControl(source, kTextLineWidthTag, 4, &width), kTextOK);
    ASSERT_EQ(TEXT_FN(ATSUSetTextLayoutRefCon)(source, 77), kTextOK);
    TextLayoutRef copy = 0;
    ASSERT_EQ(TEXT_FN(ATSUCreateAndCopyTextLayout)(source, &copy), kTextOK);
    // Registered before any further check, the copy is disposed even when a later assertion ends
    // the test.
    layouts.push_back(copy);
    // This has to be read before the source is disposed; afterwards measuring it gives only an
    // error status.
    const double before = measure(source).after;
    ASSERT_EQ(TEXT_FN(ATSUDisposeTextLayout)(source), kTextOK);
    EXPECT_EQ(measure(source).status, kTextInvalidLayoutErr);

    EXPECT_DOUBLE_EQ(measure(copy).after, before);
    TextFixed copiedWidth = 0;
    EXPECT_EQ(TEXT_FN(ATSUGetLayoutControl)(copy, kTextLineWidthTag, 4, &copiedWidth, nullptr), kTextOK);
    EXPECT_EQ(copiedWidth, width);
    std::uint32_t refCon = 0;
    EXPECT_EQ(TEXT_FN(ATSUGetTextLayoutRefCon)(copy, &refCon), kTextOK);
    EXPECT_EQ(refCon, 77u);
    // Drawing goes into a small image attached to the copy, so that the ink can be counted. More
    // than 50 pixels shows that glyphs were drawn, without tying the test to exact shapes.
    ContextImage context(200, 40);
    ASSERT_EQ(attachContext(copy, context.id), kTextOK);
    EXPECT_EQ(TEXT_FN(ATSUDrawText)(copy, kTextFromBeginning, kTextToEnd, 5 << 16, 10 << 16), kTextOK);
    EXPECT_GT(context.inkPixels(), 50);
}

TEST_F(TextLayoutFunctions, ALayoutMadeWithItsTextAndRunsUsesEachRunsStyle)
{
    const std::u16string text = u"PausePause";
    const TextStyleRef small = makeStyle({.size = 8, .bold = false});
    // The run lengths and run styles are parallel arrays, and the lengths add up to the 10 units
    // of text.
    const std::uint32_t lengths[] = {5, 5};
    const TextStyleRef runStyles[] = {style, small};
    TextLayoutRef l = 0;
    ASSERT_EQ(TEXT_FN(ATSUCreateTextLayoutWithTextPtr)(reinterpret_cast<const TextUnit*>(text.data()), 0, 10,
                                                       10, 2, lengths, runStyles, &l),
              kTextOK);
    layouts.push_back(l);
    // Doubling the size alone roughly doubles the width of the same word, so a factor of 1.7
    // leaves a margin and still fails if both runs got the same style.
    EXPECT_GT(measure(l, 0, 5).after, 1.7 * measure(l, 5, 5).after) << "16-point bold against 8-point plain";

    // One bad style among the runs refuses the whole layout. The output starts at 99 so that the 0
    // read afterwards is known to have been written.
    const TextStyleRef gone[] = {style, 0};
    TextLayoutRef none = 99;
    EXPECT_EQ(TEXT_FN(ATSUCreateTextLayoutWithTextPtr)(reinterpret_cast<const TextUnit*>(text.data()), 0, 10,
                                                       10, 2, lengths, gone, &none),
              kTextInvalidStyleErr);
    EXPECT_EQ(none, 0u);
    // A disposed style stays in use by the runs that already have it.
    TEXT_FN(ATSUDisposeStyle)(small);
    // The second run belongs to the style just disposed and still measures, so runs must not
    // depend on the style's id staying valid.
    EXPECT_GT(measure(l, 5, 5).after, 0);
}

TEST_F(TextLayoutFunctions, StaleAndInventedLayoutIdsGetAStatusFromEveryFunction)
{
    TextLayoutRef stale = 0;
    ASSERT_EQ(TEXT_FN(ATSUCreateTextLayout)(&stale), kTextOK);
    ASSERT_EQ(TEXT_FN(ATSUDisposeTextLayout)(stale), kTextOK);
    TextFixed f = 0;
    TextRect rect{};
    std::uint32_t count = 0;
    std::size_t size = 0;
    std::uint8_t flag = 0;
    // Four kinds of wrong id are tried: one already disposed, zero, a number not handed out, and a
    // live style, which must not pass for a layout.
    for (TextLayoutRef id : {stale, 0u, 0x7FFFFFFFu, style}) {
        SCOPED_TRACE(id);
        // The one variable f takes all four results, since only the status matters. Ranges are
        // empty and the pointers that are passed are valid, which leaves the id as the reason for
        // the refusal.
        EXPECT_EQ(TEXT_FN(ATSUMeasureText)(id, 0, 0, &f, &f, &f, &f), kTextInvalidLayoutErr);
        EXPECT_EQ(TEXT_FN(ATSUMeasureTextImage)(id, 0, 0, 0, 0, &rect), kTextInvalidLayoutErr);
        EXPECT_EQ(TEXT_FN(ATSUDrawText)(id, 0, 0, 0, 0), kTextInvalidLayoutErr);
        EXPECT_EQ(TEXT_FN(ATSUGetGlyphInfo)(id, 0, 0, &size, nullptr), kTextInvalidLayoutErr);
        EXPECT_EQ(TEXT_FN(ATSUGetSoftLineBreaks)(id, 0, 0, 0, nullptr, &count), kTextInvalidLayoutErr);
        EXPECT_EQ(TEXT_FN(ATSUSetRunStyle)(id, style, 0, 0), kTextInvalidLayoutErr);
        EXPECT_EQ(TEXT_FN(ATSUGetTransientFontMatching)(id, &flag), kTextInvalidLayoutErr);
        EXPECT_EQ(TEXT_FN(ATSUIdle)(id), kTextInvalidLayoutErr);
        EXPECT_EQ(TEXT_FN(ATSUDisposeTextLayout)(id), kTextInvalidLayoutErr);
    }
}

} // namespace
