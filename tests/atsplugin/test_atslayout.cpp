// ATSUTextLayoutQVX through the host: the layout and its text, controls, tabs, soft breaks, measuring and
// glyph information, with Lasterror telling whether the library was reached and what it said.
#include "atsfixture.h"
#include "framework/exceptions.h"
#include "platform/sys/cgcontext.h"
#include <QImage>

using namespace ats;

namespace {

// Drives one layout object per scenario through the plug-in's bound members and checks results
// together with the lasterror field. In these tests -1 marks calls that ended without a library
// status, while 0 and the kText codes are what the library answered. SetUp loads the plug-in
// before it builds the shared style, since the style is itself a plug-in object. The tests call
// through m, which adds the class name to a declaration, and setText, which wraps the string
// argument. A layout that was made but never created serves as the failing case in several tests.
class AtsLayout : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(loadPlugin());
        style = boldStyle();
    }

    static QString member(const QString& declaration)
    {
        return QStringLiteral("ATSUTextLayoutQVX.") + declaration;
    }
    template <typename Signature> static PluginMethod<Signature> m(const char* declaration)
    {
        return bind<Signature>(member(QString::fromLatin1(declaration)));
    }
    // The test's string reference is dropped right after the call, so a layout that is to read the
    // text later has to hold its own.
    static void setText(ZorvaObject layout, const QString& text, std::int32_t offset, std::int32_t length,
                        std::int32_t total)
    {
        ZorvaString string = PluginHost::newString(text);
        bind<void(ZorvaObject, ZorvaString, std::int32_t, std::int32_t, std::int32_t)>(decl::setText)(
            layout, string, offset, length, total);
        Sys::release(string);
    }
    // Each test gets a new style, since GoogleTest builds a fixture object per test. It outlives
    // the layouts declared in the test bodies, which go first.
    Obj style;
};

TEST_F(AtsLayout, CreateTwiceDisposesTheFirstLayoutAndATextIsKeptOnlyWhenTheLibraryTookIt)
{
    Obj layout = make("ATSUTextLayoutQVX");
    // Before Create the library refuses the text, and none is kept.
    setText(layout, QStringLiteral("Pause"), -1, -1, 5);
    EXPECT_EQ(fields(layout).lasterror, kTextInvalidLayoutErr);
    EXPECT_EQ(host().propertyText(layout, u"Text"), QString());

    auto create = m<void(ZorvaObject)>("Create");
    create(layout);
    // The fields are copied out now because the second Create overwrites the handle, and the old
    // one is needed below.
    const Fields first = fields(layout);
    EXPECT_TRUE(first.release);
    EXPECT_EQ(first.lasterror, 0);
    create(layout);
    EXPECT_NE(fields(layout).handle, first.handle);
    // Disposing the first handle directly in the library gives the invalid-layout status, which
    // proves that the second Create had already disposed it.
    EXPECT_EQ(libraryFunction<ATSUDisposeTextLayoutFn>("ATSUDisposeTextLayout")(first.handle),
              kTextInvalidLayoutErr);

    // No text: -1 and nothing else changes.
    bind<void(ZorvaObject, ZorvaString, std::int32_t, std::int32_t, std::int32_t)>(decl::setText)(
        layout, nullptr, -1, -1, 0);
    EXPECT_EQ(fields(layout).lasterror, -1);

    // An offset and length of -1 select the whole text, here 13 UTF-16 units: 5 for the first
    // word, a space and 7 for the second.
    setText(layout, QStringLiteral("Umbau Rathaus"), -1, -1, 13);
    EXPECT_EQ(fields(layout).lasterror, 0);
    EXPECT_EQ(host().propertyText(layout, u"Text"), QStringLiteral("Umbau Rathaus"));
    EXPECT_EQ(m<std::int32_t(ZorvaObject)>("TextTotalLength as Integer")(layout), 13);

    // Numbers the library refuses, and a total reaching past the text, keep the text the layout reads.
    setText(layout, QStringLiteral("Pause"), 7, 3, 5);
    EXPECT_EQ(fields(layout).lasterror, kTextInvalidRangeErr);
    setText(layout, QStringLiteral("Pause"), -1, -1, 500);
    EXPECT_EQ(fields(layout).lasterror, kTextInvalidRangeErr);
    EXPECT_EQ(host().propertyText(layout, u"Text"), QStringLiteral("Umbau Rathaus"));
    EXPECT_EQ(m<std::int32_t(ZorvaObject)>("TextTotalLength as Integer")(layout), 13);
    // Measuring all 13 units shows that the library still reads the earlier text, not just that
    // the property still reports it.
    EXPECT_GT(measure(layout, 0, 13).after, 0);
}

TEST_F(AtsLayout, MeasureGivesTheWholeWidthAndAPositiveDescentAndZerosWithoutALayout)
{
    Obj layout = layoutOver(QStringLiteral("Pause"), style);
    const Measures whole = measure(layout, 0, 5);
    EXPECT_EQ(fields(layout).lasterror, 0);
    // The limits are loose lower bounds for five bold 16-point letters, so small differences
    // between font releases do not matter.
    EXPECT_GT(whole.after, 30);
    EXPECT_GT(whole.ascent, 10);
    EXPECT_GT(whole.descent, 2);
    const Measures part = measure(layout, 0, 2);
    EXPECT_LT(part.after, whole.after);

    // A name with an emoji counts UTF-16 units: measured whole, wider than without it.
    Obj emoji = layoutOver(QStringLiteral("Pause \U0001F600"), style);
    // The emoji is a surrogate pair: "Pause " takes units 0 to 5 and the emoji 6 and 7, so length
    // 8 includes it and length 6 stops just before it.
    EXPECT_GT(measure(emoji, 0, 8).after, measure(emoji, 0, 6).after);

    Obj none = make("ATSUTextLayoutQVX");
    const Measures zero = measure(none, 0, 5);
    EXPECT_NE(fields(none).lasterror, 0);
    EXPECT_EQ(zero.after, 0);
    EXPECT_EQ(zero.descent, 0);

    // Outside the text: the range status, nothing measured.
    const Measures outside = measure(layout, 3, 10);
    EXPECT_EQ(fields(layout).lasterror, kTextInvalidRangeErr);
    EXPECT_EQ(outside.after, 0);
}

TEST_F(AtsLayout, ControlsConvertTheirNumbersAndLinesFallBackToTheLayout)
{
    Obj layout = layoutOver(QStringLiteral("Pause Ende"), style);
    auto flush = m<double(ZorvaObject)>("FlushFactor as double");
    auto setFlush = m<void(ZorvaObject, double)>("FlushFactor as double.Set");
    auto ascent = m<double(ZorvaObject)>("Ascent as double");
    auto setAscent = m<void(ZorvaObject, double)>("Ascent as double.Set");
    auto lineRotation = m<double(ZorvaObject, std::int32_t)>("LineRotation(offset as integer) as double");
    auto lineWidth = m<double(ZorvaObject, std::int32_t)>("LineWidth(offset as integer) as double");
    // A per-line setter takes the line's offset before the value.
    auto setLineRotation =
        m<void(ZorvaObject, std::int32_t, double)>("LineRotation(offset as integer) as double.Set");
    auto setLineWidth =
        m<void(ZorvaObject, std::int32_t, double)>("LineWidth(offset as integer) as double.Set");

    // Never set: success and the library's default.
    EXPECT_EQ(flush(layout), 0.0);
    EXPECT_EQ(fields(layout).lasterror, 0);
    EXPECT_EQ(lineRotation(layout, 0), 0.0);
    EXPECT_EQ(fields(layout).lasterror, 0);

    // 0.5 and 12.5 are exact binary fractions, so they pass through fixed-point numbers without
    // rounding and can be compared as equal doubles.
    setFlush(layout, 0.5);
    EXPECT_DOUBLE_EQ(flush(layout), 0.5);
    setAscent(layout, 12.5);
    EXPECT_DOUBLE_EQ(ascent(layout), 12.5);
    setLineRotation(layout, 0, 90);
    EXPECT_DOUBLE_EQ(lineRotation(layout, 0), 90.0);

    // This setter works on the whole layout by tag. The line at offset 0 has no width of its own
    // yet, so its getter answers 300.
    m<void(ZorvaObject, double, std::int32_t)>(
        "SetFixedLayoutControl(value as double, AttributeTag as integer)")(layout, 300, kTextLineWidthTag);
    EXPECT_DOUBLE_EQ(lineWidth(layout, 0), 300.0);
    // A line's own control comes before the layout's, and each line keeps its own.
    setLineWidth(layout, 0, 150);
    EXPECT_EQ(fields(layout).lasterror, 0);
    // Offset 6 is where "Ende" starts. Setting 200 there must leave the 150 of the line at offset
    // 0 alone.
    setLineWidth(layout, 6, 200);
    EXPECT_DOUBLE_EQ(lineWidth(layout, 0), 150.0);
    EXPECT_DOUBLE_EQ(lineWidth(layout, 6), 200.0);
    // A signed 2.30 number runs from -2 to just under 2, so 3.0 cannot be stored. The refusal must
    // leave the earlier 0.5 in place.
    setFlush(layout, 3.0); // beyond the 2.30 format
    EXPECT_EQ(fields(layout).lasterror, kTextParamErr);
    EXPECT_DOUBLE_EQ(flush(layout), 0.5);

    auto language = m<std::int32_t(ZorvaObject)>("Language as integer");
    // The value is kept as a signed 16-bit number, so 0xFFFF is read back as -1.
    m<void(ZorvaObject, std::int32_t)>("Language as integer.Set")(layout, 0xFFFF);
    EXPECT_EQ(language(layout), -1);

    // Without a layout the getters return at once.
    Obj none = make("ATSUTextLayoutQVX");
    EXPECT_EQ(flush(none), 0.0);
    // Here 0.0 is also the default of a working layout, so only lasterror tells the two cases
    // apart.
    EXPECT_EQ(fields(none).lasterror, -1);
}

TEST_F(AtsLayout, TabsGoInAndComeBackAsTabObjects)
{
    Obj layout = layoutOver(QStringLiteral("a\tb\tc"), style);
    auto getTabs =
        m<ZorvaArray(ZorvaObject, std::int32_t)>("GetTabs(iMaxTabCount as integer = 100) as ATSUTabQVX()");
    auto setTabs = m<void(ZorvaObject, ZorvaArray)>("SetTabs(tabs() as ATSUTabQVX)");

    // A layout without tabs gives an empty array, with upper bound -1, and the status is success.
    // The caller releases the array.
    ZorvaArray none = getTabs(layout, 3);
    EXPECT_EQ(fields(layout).lasterror, 0);
    EXPECT_EQ(Sys::arrayUpperBound(none), -1);
    Sys::release(none);

    // An upper bound of -1 makes an array with no elements; the inserts below let it grow.
    ZorvaArray tabs = Sys::newArray(kZorvaArrayOfObjects, -1);
    // Positions are 16.16 fixed-point numbers, so 40 * 65536 means 40 points. The middle entry is
    // the expected reading of the missing tab: position 0 and type 0.
    const std::int32_t positions[] = {40 * 65536, 0, 120 * 65536};
    const std::int32_t types[] = {1, 0, 2};
    for (int i = 0; i < 3; ++i) {
        Obj tab = make("ATSUTabQVX");
        // The tab's values are written straight into its data: the position in the first 32 bits
        // and the type in the next, starting at the class's own data offset.
        auto* values = reinterpret_cast<std::int32_t*>(
            Sys::objectData(tab) + static_cast<const PluginClass*>(Sys::classOf(tab))->dataOffset);
        values[0] = positions[i];
        values[1] = types[i];
        // The array needs its own reference to the tab, because Obj gives up this one at the end
        // of the pass, before SetTabs reads the array.
        Sys::arrayInsert(tabs, i, i == 1 ? nullptr : tab.get()); // a missing tab reads as 0, left
    }
    setTabs(layout, tabs);
    EXPECT_EQ(fields(layout).lasterror, 0);
    Sys::release(tabs);

    ZorvaArray back = getTabs(layout, 3); // asks for at least 10
    ASSERT_EQ(Sys::arrayUpperBound(back), 2);
    for (int i = 0; i < 3; ++i) {
        // The element is borrowed from the array and so not wrapped in Obj, which would release a
        // reference the test does not own.
        auto tab = static_cast<ZorvaObject>(Sys::arrayAt(back, i));
        ASSERT_NE(tab, nullptr);
        // Tabs come back in the order they were given, 40, 0, 120, and are not sorted by position.
        EXPECT_EQ(host().propertyInteger(tab, u"Position"), positions[i]);
        EXPECT_EQ(host().propertyInteger(tab, u"Type"), types[i]);
    }
    Sys::release(back);

    setTabs(layout, nullptr); // no array: no tabs
    ZorvaArray cleared = getTabs(layout, 100);
    EXPECT_EQ(Sys::arrayUpperBound(cleared), -1);
    Sys::release(cleared);
}

TEST_F(AtsLayout, SoftBreaksComeBackAsABlockAndNoneAsNil)
{
    const QString text = QStringLiteral("Umbau Rathaus Nordflügel Treppenhaus Fassade");
    Obj layout = layoutOver(text, style);
    auto get = m<ZorvaObject(ZorvaObject, std::int32_t, std::int32_t)>(
        "GetSoftLineBreaks(iRangeStart as integer, iRangeLength as integer) as memoryblock");
    auto setBreak = m<void(ZorvaObject, std::int32_t)>("SetSoftLineBreak(iLineBreak as integer)");

    // With no breaks set the result is nil and lasterror is -1, not an empty block with success.
    Obj none(get(layout, 0, std::int32_t(text.size())));
    EXPECT_FALSE(none);
    EXPECT_EQ(fields(layout).lasterror, -1);

    // Each offset is the start of a word: "Umbau " ends at 6, "Rathaus " at 14 and "Nordflügel "
    // at 25, the ü counting as one unit.
    for (std::int32_t at : {6, 14, 25})
        setBreak(layout, at);
    Obj breaks(get(layout, 0, std::int32_t(text.size())));
    ASSERT_TRUE(breaks);
    EXPECT_EQ(fields(layout).lasterror, 0);
    // Three breaks take four bytes each. The block holds bare 32-bit offsets with no count in
    // front, so its size is what gives the number of breaks.
    ASSERT_EQ(MemoryBlock::size(breaks), 12);
    const auto* offsets = static_cast<const std::uint32_t*>(MemoryBlock::bytes(breaks));
    EXPECT_EQ(offsets[0], 6u);
    EXPECT_EQ(offsets[1], 14u);
    EXPECT_EQ(offsets[2], 25u);

    // BreakLine finds a break between words for a narrow width.
    const std::int32_t at = m<std::int32_t(ZorvaObject, std::int32_t, double, bool)>(
        "BreakLine(iLineStart as integer, iLineWidth as double, iUseAsSoftLineBreak as boolean) as integer")(
        layout, 0, 80, false);
    EXPECT_EQ(fields(layout).lasterror, 0);
    EXPECT_GT(at, 0);
    EXPECT_LT(at, text.size());
    // The offset returned is where the next line starts, so the space stays at the end of the line
    // before it.
    EXPECT_EQ(text[at - 1], QLatin1Char(' '));
}

TEST_F(AtsLayout, MeasureTextImageGivesWidthAndHeightOfTheInk)
{
    Obj layout = layoutOver(QStringLiteral("Pause"), style);
    // The signature has to match the declaration text: the layout comes first, and each byref
    // integer becomes a pointer.
    auto image = m<bool(ZorvaObject, std::int32_t, std::int32_t, double, double, std::int32_t*, std::int32_t*,
                        std::int32_t*, std::int32_t*)>("MeasureTextImage(iLineOffset as integer, iLineLength "
                                                       "as integer, iLocationX as double, iLocationY as "
                                                       "double, byref left as integer, byref top as integer, "
                                                       "byref width as integer, byref height as integer) as "
                                                       "boolean");
    std::int32_t left = -5, top = -5, width = -5, height = -5;
    ASSERT_TRUE(image(layout, 0, 5, 10, 50, &left, &top, &width, &height));
    const Measures m = measure(layout, 0, 5);
    // Ink does not start exactly at the pen position nor end at the advance width, because letters
    // have side bearings. Hence the tolerances of 3 and 4.
    EXPECT_NEAR(left, 10, 3);
    EXPECT_NEAR(width, m.after, 4);
    EXPECT_GT(height, 8);
    EXPECT_LT(top, 50); // the ink reaches above the baseline, y counting downwards

    Obj none = make("ATSUTextLayoutQVX");
    // The four variables still hold the numbers of the successful call, so zeros afterwards show
    // that the failing call wrote them.
    EXPECT_FALSE(image(none, 0, 5, 10, 50, &left, &top, &width, &height));
    EXPECT_EQ(left | top | width | height, 0);
}

TEST_F(AtsLayout, GlyphInfoFillsGlyphObjectsWithMetricsOnlyWhenAStyleIsGiven)
{
    Obj layout = layoutOver(QStringLiteral("Pause"), style);
    auto info =
        bind<ZorvaObject(ZorvaObject, std::int32_t, std::int32_t, ZorvaObject, bool, bool)>(decl::glyphInfo);
    auto item = bind<ZorvaObject(ZorvaObject, std::int32_t)>(
        QStringLiteral("ATSFontGlyphListQVX.Item(index as integer) as ATSFontGlyphQVX"));

    Obj bare(info(layout, 0, 5, nullptr, false, false));
    ASSERT_TRUE(bare);
    EXPECT_EQ(fields(layout).lasterror, 0);
    // Five letters give five glyphs here, which lets the test use glyph indexes as character
    // indexes.
    ASSERT_EQ(host().propertyInteger(bare, u"Count"), 5);
    Obj glyph(item(bare, 1));
    ASSERT_TRUE(glyph);
    // Two flag bytes tell which metrics were filled in: byte 0 for the ideal values and byte 28
    // for the screen values. Without a style both stay 0, while the glyph id and character index
    // are still set.
    const unsigned char* data =
        Sys::objectData(glyph) + static_cast<const PluginClass*>(Sys::classOf(glyph))->dataOffset;
    EXPECT_EQ(data[0], 0) << "IdealValues";
    EXPECT_EQ(data[28], 0) << "ScreenValues";
    EXPECT_NE(host().propertyInteger(glyph, u"GlyphID"), 0);
    EXPECT_EQ(host().propertyInteger(glyph, u"CharIndex"), 1);

    Obj withMetrics(info(layout, 0, 5, style, true, true));
    ASSERT_TRUE(withMetrics);
    Obj measured(item(withMetrics, 0));
    const unsigned char* m =
        Sys::objectData(measured) + static_cast<const PluginClass*>(Sys::classOf(measured))->dataOffset;
    EXPECT_EQ(m[0], 1);
    EXPECT_EQ(m[28], 1);
    // The ideal advance is a float four bytes into the data, just after its flag. It is copied out
    // with memcpy because data is a plain byte pointer.
    float advance = 0;
    std::memcpy(&advance, m + 4, 4);
    EXPECT_GT(advance, 5.0f) << "the ideal advance of a 16-point P";

    // Outside the list: the out-of-bounds exception naming the parameter and the method.
    try {
        // Indexes start at 0, so with five glyphs 5 is the first one out of range.
        Obj beyond(item(withMetrics, 5));
        FAIL() << "no exception";
    } catch (const OutOfBoundsException& e) {
        EXPECT_EQ(
            e.message(),
            QStringLiteral("Parameter index to method Item is too big. Range is 0 to 4, but value is 5."));
    }
    // Close empties the list while the object lives on: the count drops to 0, and even index 0,
    // which worked before, throws.
    bind<void(ZorvaObject)>(QStringLiteral("ATSFontGlyphListQVX.Close"))(withMetrics);
    EXPECT_EQ(host().propertyInteger(withMetrics, u"Count"), 0);
    EXPECT_THROW(Obj(item(withMetrics, 0)), OutOfBoundsException);

    // A range of length 0 gives nil, not a list with no glyphs.
    Obj empty(info(layout, 2, 0, nullptr, false, false));
    EXPECT_FALSE(empty);
}

TEST_F(AtsLayout, CopiesReadTheSharedTextAfterTheSourceIsGoneAlsoACopyOntoItself)
{
    auto copy = m<void(ZorvaObject, ZorvaObject)>("Copy(dest as ATSUTextLayoutQVX)");
    // Create is never called on the destination, so the layout it holds afterwards comes from Copy
    // alone.
    Obj destination = make("ATSUTextLayoutQVX");
    double width = 0;
    {
        // The inner block ends the source's life before the copy is measured, so the copy cannot
        // lean on anything the source alone owned.
        Obj source = layoutOver(QStringLiteral("Umbau Rathaus"), style);
        width = measure(source, 0, 13).after;
        copy(source, destination);
        EXPECT_EQ(fields(source).lasterror, 0);
        // The source takes another text: the copy still reads the old one.
        setText(source, QStringLiteral("x"), -1, -1, 1);
        ASSERT_EQ(fields(source).lasterror, 0);
    }
    // The release flag is set on the copy, so it is responsible for disposing its own layout.
    EXPECT_TRUE(fields(destination).release);
    EXPECT_DOUBLE_EQ(measure(destination, 0, 13).after, width);
    // Drawing the copy reads the shared text: ink where the text goes.
    QImage image(200, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // The context draws into the image through a pointer, so the image must stay alive until the
    // context is released.
    const std::uint32_t context = CGContext::create(&image);
    bind<void(ZorvaObject, std::int32_t)>(decl::setContext)(destination, std::int32_t(context));
    bind<void(ZorvaObject, std::int32_t, std::int32_t, double, double)>(decl::drawText)(destination, 0, 13, 5,
                                                                                        12);
    EXPECT_EQ(fields(destination).lasterror, 0);
    CGContext::release(context);
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ink += qAlpha(image.pixel(x, y)) > 0;
    EXPECT_GT(ink, 100);

    // With source and destination the same object, Copy must not let go of the old layout or text
    // before it has finished reading them.
    copy(destination, destination);
    EXPECT_EQ(fields(destination).lasterror, 0);
    EXPECT_DOUBLE_EQ(measure(destination, 0, 13).after, width);

    Obj empty = make("ATSUTextLayoutQVX");
    copy(empty, nullptr);
    EXPECT_EQ(fields(empty).lasterror, -1);
}

TEST_F(AtsLayout, CreateTextLayoutWithTextTakesRunsFromMemoryBlocksOrStaysEmpty)
{
    auto createWith = m<void(ZorvaObject, ZorvaString, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                             ZorvaObject, ZorvaObject)>(
        "CreateTextLayoutWithText(text as string, iTextOffset as integer, iTextLength as integer, "
        "iTextTotalLength "
        "as integer, iNumberOfRuns as integer, iRunLengths as memoryblock, iStyles as memoryblock)");
    Obj small = boldStyle(10);
    // Eight bytes hold two 32-bit entries, one for each run.
    Obj lengths(MemoryBlock::create(8)), styles(MemoryBlock::create(8));
    auto* runLengths = static_cast<std::uint32_t*>(MemoryBlock::bytes(lengths));
    auto* runStyles = static_cast<std::uint32_t*>(MemoryBlock::bytes(styles));
    runLengths[0] = 5; // "Pause" large, " Ende" small
    runLengths[1] = 5;
    // The block carries only the handle numbers. The style objects have to stay alive themselves,
    // which style and small do until the test ends.
    runStyles[0] = fields(style).handle;
    runStyles[1] = fields(small).handle;
    ZorvaString text = PluginHost::newString(QStringLiteral("Pause Ende"));

    Obj layout = make("ATSUTextLayoutQVX");
    createWith(layout, text, 0, 10, 10, 2, lengths, styles);
    Sys::release(text);
    EXPECT_EQ(fields(layout).lasterror, 0);
    EXPECT_TRUE(fields(layout).release);
    EXPECT_EQ(host().propertyText(layout, u"Text"), QStringLiteral("Pause Ende"));
    Obj large = layoutOver(QStringLiteral("Pause Ende"), style);
    const double mixed = measure(layout, 0, 10).after;
    // With the second run at 10 points instead of 16 the whole line must be narrower, while the
    // first five letters keep their width. Together these show that each style went to its own
    // run.
    EXPECT_LT(mixed, measure(large, 0, 10).after) << "the second run is smaller";
    EXPECT_NEAR(measure(layout, 0, 5).after, measure(large, 0, 5).after, 0.01);

    // Without the run blocks nothing is made, and what the object held is gone.
    ZorvaString again = PluginHost::newString(QStringLiteral("x"));
    createWith(layout, again, 0, 1, 1, 1, nullptr, styles);
    EXPECT_EQ(fields(layout).handle, 0u);
    EXPECT_FALSE(fields(layout).release);
    EXPECT_EQ(host().propertyText(layout, u"Text"), QString());

    // A run count the blocks cannot hold reads nothing past them: the library is not asked.
    Obj oneRun(MemoryBlock::create(4));
    static_cast<std::uint32_t*>(MemoryBlock::bytes(oneRun))[0] = 1;
    // Two runs need 8 bytes in each block. Three runs would need 12 of the 8 present, the next two
    // rows pair one full block with one of 4 bytes, and -1 is no valid count.
    const struct {
        std::int32_t runs;
        ZorvaObject lengths, styles;
    } refused[] = {{3, lengths, styles}, {2, oneRun, styles}, {2, lengths, oneRun}, {-1, lengths, styles}};
    for (const auto& c : refused) {
        createWith(layout, again, 0, 1, 1, c.runs, c.lengths, c.styles);
        EXPECT_EQ(fields(layout).lasterror, -1) << c.runs;
        EXPECT_EQ(fields(layout).handle, 0u) << c.runs;
        EXPECT_EQ(host().propertyText(layout, u"Text"), QString()) << c.runs;
    }
    // The styles block is longer than one run needs, which is accepted. The run length of 1 covers
    // the one-letter text exactly.
    createWith(layout, again, 0, 1, 1, 1, oneRun, styles);
    EXPECT_EQ(fields(layout).lasterror, 0) << "one run fits a block of four bytes";
    Sys::release(again);
}

} // namespace
