// Pictures: text drawn into a drawing context lands where measuring says, in the style's colour, with the
// glyph outlines the outline walk hands out; rotation, flushing and highlighting move or change the pixels.
#include "platform/sys/fontregistry.h"
#include "textlibrary.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kWidth = 200, kHeight = 60;
// A point's image row is the height minus its y, so the baseline at y 20 of a 60-row image lies at
// row 40.
constexpr double kX = 20, kY = 20; // drawing origin, y up

// Each test puts the style and layout it made into the two fields, and TearDown gives them back.
// The fields hold one pair at a time, so a test that needs a second pair has to dispose of the
// first before it overwrites them.
class TextDrawing : public testing::Test {
protected:
    void TearDown() override
    {
        // The layout goes before the style it was made with. A test that skips early leaves both
        // fields at 0, so these calls then receive 0.
        TEXT_FN(ATSUDisposeTextLayout)(layout);
        TEXT_FN(ATSUDisposeStyle)(style);
    }
    // "Pause" at 16 points bold in 224/0/122, drawn at (kX, kY).
    void drawPause(ContextImage& context, const StyleSpec& spec = {16, true, 224, 0, 122})
    {
        style = makeStyle(spec);
        layout = makeLayout(text, style);
        // A failed ASSERT here returns from drawPause only, not from the calling test, which goes
        // on to its own checks.
        ASSERT_EQ(attachContext(layout, context.id), kTextOK);
        // Coordinates are 16.16 fixed point: 20 becomes 20 * 65536 = 1310720.
        ASSERT_EQ(TEXT_FN(ATSUDrawText)(layout, kTextFromBeginning, kTextToEnd, TextFixed(kX * 65536),
                                        TextFixed(kY * 65536)),
                  kTextOK);
    }
    // The pictures are for the eye only: the results of creating the directory and saving are
    // ignored, so an unwritable temporary directory fails no test.
    void saveForLooking(const ContextImage& context, const char* name)
    {
        const QString dir = QDir::temp().filePath("kalupter-textlayout");
        QDir().mkpath(dir);
        context.image.save(dir + "/" + name + ".png");
    }
    const std::u16string text = u"Pause";
    TextStyleRef style = 0;
    TextLayoutRef layout = 0;
};

TEST_F(TextDrawing, PauseLandsBetweenTheMeasuredEdgesInItsColourWithQtsAdvance)
{
    ContextImage context(kWidth, kHeight);
    drawPause(context);
    saveForLooking(context, "pause");
    const Measured m = measure(layout);
    ASSERT_EQ(m.status, kTextOK);

    // Qt's own advance for the same face at the same size.
    FontRegistry& fonts = FontRegistry::instance();
    const std::uint32_t face = fonts.defaultFont(true);
    ASSERT_NE(face, 0u);
    // The size matches the 16 points of drawPause. Without hinting the advances stay fractional
    // instead of being fitted to whole pixels.
    QRawFont raw(fonts.fileName(face), 16, QFont::PreferNoHinting);
    ASSERT_TRUE(raw.isValid());
    const QList<quint32> glyphs = raw.glyphIndexesForString(QStringLiteral("Pause"));
    double qtAdvance = 0;
    for (const QPointF& advance : raw.advancesForGlyphIndexes(glyphs))
        qtAdvance += advance.x();
    // Qt's sum takes the glyphs one by one and applies no kerning between them, so the comparison
    // allows a whole unit.
    EXPECT_NEAR(m.after, qtAdvance, 1.0);

    const QRect ink = context.inkBox();
    // An empty box has no meaningful edges, so the bounds below are worth checking only once there
    // is ink.
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GE(ink.left(), kX - 1);
    // QRect's right() is the last column inside the box, not the one after it; the extra unit
    // leaves room for antialiasing.
    EXPECT_LE(ink.right(), kX + m.after + 1);
    // The box counts y upwards: top() is the lowest row with ink, bottom() the highest.
    EXPECT_GE(ink.top(), kY - m.descent - 1);
    EXPECT_LE(ink.bottom(), kY + m.ascent + 1);
    EXPECT_GT(ink.bottom(), kY + 8) << "capital P reaches well above the baseline";

    // Fully covered pixels have exactly the style's colour.
    int solid = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const QRgb p = context.image.pixel(x, y);
            // Pixels at a glyph's edge are only partly covered, so just those with full alpha are
            // compared.
            if (qAlpha(p) != 255)
                continue;
            ++solid;
            EXPECT_EQ(qRed(p), 224);
            EXPECT_EQ(qGreen(p), 0);
            EXPECT_EQ(qBlue(p), 122);
        }
    }
    // Without this count the loop would pass on a picture that has no solid pixel at all.
    EXPECT_GT(solid, 100);
}

TEST_F(TextDrawing, TextWithoutAColourTakesTheContextsFillColour)
{
    ContextImage context(kWidth, kHeight);
    // The colour must be set before drawPause draws. Its three channels all differ, so a mix-up of
    // red, green and blue would show.
    CGContext::find(context.id)->setFillColor(QColor(129, 126, 128));
    // The -1 where red would be leaves the style without a colour of its own.
    drawPause(context, {16, true, -1});
    int solid = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (const QRgb p = context.image.pixel(x, y); qAlpha(p) == 255) {
                ++solid;
                EXPECT_EQ(QColor(p), QColor(129, 126, 128));
            }
    EXPECT_GT(solid, 100);
}

// The handlers of both walks get a pointer to one of these as their untyped data. Moves counts
// contours in either walk, since cubicMove and quadraticNew each add one; lines go into the path
// uncounted.
struct PathSink {
    QPainterPath path;
    int moves = 0, curves = 0, closes = 0;
};

// Like the other recording handlers it returns kTextOK so that the walk goes on; any other status
// would end it, as stopAtFirstClose shows.
TextStatus cubicMove(const TextPoint32* p, void* data)
{
    auto* s = static_cast<PathSink*>(data);
    s->path.moveTo(p->x, p->y);
    ++s->moves;
    return kTextOK;
}
TextStatus cubicLine(const TextPoint32* p, void* data)
{
    static_cast<PathSink*>(data)->path.lineTo(p->x, p->y);
    return kTextOK;
}
// Two control points come first, then the end point. The start is not passed: it is wherever the
// path stands after the previous handler, so a contour has to begin with cubicMove.
TextStatus cubicCurve(const TextPoint32* a, const TextPoint32* b, const TextPoint32* p, void* data)
{
    auto* s = static_cast<PathSink*>(data);
    s->path.cubicTo(a->x, a->y, b->x, b->y, p->x, p->y);
    ++s->curves;
    return kTextOK;
}
TextStatus cubicClose(void* data)
{
    auto* s = static_cast<PathSink*>(data);
    s->path.closeSubpath();
    ++s->closes;
    return kTextOK;
}

TEST_F(TextDrawing, CubicOutlinesOfTheGlyphsCoverWhatDrawingPainted)
{
    ContextImage context(kWidth, kHeight);
    drawPause(context);
    std::size_t size = 0;
    // The first call has no buffer and only asks for the size in bytes; the second fills a buffer
    // of that size.
    ASSERT_EQ(TEXT_FN(ATSUGetGlyphInfo)(layout, kTextFromBeginning, kTextToEnd, &size, nullptr), kTextOK);
    std::vector<char> buffer(size);
    auto* info = reinterpret_cast<TextGlyphInfoArray*>(buffer.data());
    ASSERT_EQ(TEXT_FN(ATSUGetGlyphInfo)(layout, kTextFromBeginning, kTextToEnd, &size, info), kTextOK);

    QImage filled(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    filled.fill(Qt::transparent);
    QPainter painter(&filled);
    painter.setRenderHint(QPainter::Antialiasing);
    // Outlines count y upwards and image rows downwards. The transform sends (x, y) to (x, 60 -
    // y), the same flip the drawn text has.
    painter.setTransform(QTransform(1, 0, 0, -1, 0, kHeight));
    for (std::uint32_t i = 0; i < info->numGlyphs; ++i) {
        TextGlyphInfo g;
        // The records follow the header back to back. Copying each one out by bytes works whatever
        // its alignment in the char buffer.
        std::memcpy(&g, buffer.data() + kTextGlyphInfoHeaderSize + i * sizeof g, sizeof g);
        // A fresh sink for each glyph keeps the counts and the path from running on into the next
        // one.
        PathSink sink;
        ASSERT_EQ(TEXT_FN(ATSUGlyphGetCubicPaths)(style, g.glyphID, cubicMove, cubicLine, cubicCurve,
                                                  cubicClose, &sink, nullptr),
                  kTextOK);
        EXPECT_GT(sink.moves, 0);
        EXPECT_EQ(sink.moves, sink.closes) << "every contour is closed";
        // A path's default odd-even rule would turn overlapping contours of one glyph into holes.
        // The winding rule fills them and still leaves open the counters that run the other way.
        sink.path.setFillRule(Qt::WindingFill);
        // An outline is given relative to its glyph's own origin, so it is moved to the drawing
        // origin plus the glyph's place in the line.
        painter.fillPath(sink.path.translated(kX + g.idealX, kY + g.deltaY), Qt::black);
    }
    // Painting has to be finished before the image's pixels are read.
    painter.end();

    int drawn = 0, covered = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (qAlpha(context.image.pixel(x, y)) >= 128) {
                ++drawn;
                // Drawn pixels count from half coverage, while the filled outline need only touch
                // them, so small differences in antialiasing do not matter. With 300 drawn pixels
                // at least 297 must be touched.
                covered += qAlpha(filled.pixel(x, y)) > 0;
            }
    ASSERT_GT(drawn, 100);
    EXPECT_GE(covered, 0.99 * drawn) << covered << " of " << drawn;
}

// A new path comes without a point, so only the contour is counted here; the first segment brings
// the starting point.
TextStatus quadraticNew(void* data)
{
    ++static_cast<PathSink*>(data)->moves;
    return kTextOK;
}
TextStatus quadraticLine(const TextPoint32* a, const TextPoint32* b, void* data)
{
    auto* s = static_cast<PathSink*>(data);
    // Each segment names its own start. A moveTo is added only when that differs from where the
    // path stands, which happens at the first segment and at a contour that starts elsewhere;
    // adding one every time would break the contour into separate pieces.
    if (s->path.elementCount() == 0 || s->path.currentPosition() != QPointF(a->x, a->y))
        s->path.moveTo(a->x, a->y);
    s->path.lineTo(b->x, b->y);
    return kTextOK;
}
// The control point is the middle argument, between start and end.
TextStatus quadraticCurve(const TextPoint32* a, const TextPoint32* c, const TextPoint32* b, void* data)
{
    auto* s = static_cast<PathSink*>(data);
    if (s->path.elementCount() == 0 || s->path.currentPosition() != QPointF(a->x, a->y))
        s->path.moveTo(a->x, a->y);
    s->path.quadTo(c->x, c->y, b->x, b->y);
    ++s->curves;
    return kTextOK;
}
// The value differs from the library statuses this test expects, so finding it in the result shows
// that it came from the handler.
TextStatus stopAtFirstClose(void*)
{
    return 1234;
}

TEST_F(TextDrawing, QuadraticWalkDrawsTheSameShapeAndAHandlersStatusEndsTheWalk)
{
    style = makeStyle();
    // "o": a glyph made of curves only.
    const std::u16string o = u"o";
    layout = makeLayout(o, style);
    // One character gives one glyph here, so the size is worked out directly: the header and a
    // single record.
    std::size_t size = kTextGlyphInfoHeaderSize + sizeof(TextGlyphInfo);
    std::vector<char> buffer(size);
    auto* info = reinterpret_cast<TextGlyphInfoArray*>(buffer.data());
    ASSERT_EQ(TEXT_FN(ATSUGetGlyphInfo)(layout, 0, 1, &size, info), kTextOK);
    const TextGlyphID glyph = info->glyphs[0].glyphID;

    PathSink cubic, quadratic;
    ASSERT_EQ(TEXT_FN(ATSUGlyphGetCubicPaths)(style, glyph, cubicMove, cubicLine, cubicCurve, cubicClose,
                                              &cubic, nullptr),
              kTextOK);
    ASSERT_EQ(TEXT_FN(ATSUGlyphGetQuadraticPaths)(style, glyph, quadraticNew, quadraticLine, quadraticCurve,
                                                  cubicClose, &quadratic, nullptr),
              kTextOK);
    EXPECT_GT(quadratic.curves, 0);
    EXPECT_EQ(quadratic.moves, cubic.moves) << "one new path per contour";
    // The boxes enclose the curves themselves, not their control points, so the cubic and
    // quadratic forms can be compared although their controls differ.
    const QRectF a = cubic.path.boundingRect(), b = quadratic.path.boundingRect();
    EXPECT_NEAR(a.left(), b.left(), 0.05);
    EXPECT_NEAR(a.right(), b.right(), 0.05);
    EXPECT_NEAR(a.top(), b.top(), 0.05);
    EXPECT_NEAR(a.bottom(), b.bottom(), 0.05);
    EXPECT_GT(a.height(), 5) << "16 points: an o is more than 5 points high";

    TextStatus last = 0;
    PathSink stopped;
    EXPECT_EQ(TEXT_FN(ATSUGlyphGetCubicPaths)(style, glyph, cubicMove, cubicLine, cubicCurve,
                                              stopAtFirstClose, &stopped, &last),
              1234);
    // The handler's status comes back twice: as the walk's result and through the last argument,
    // which the other calls leave null.
    EXPECT_EQ(last, 1234);
    // Going on would have called cubicMove again for the next contour.
    EXPECT_EQ(stopped.moves, 1) << "the walk ended at the first contour's end";
    EXPECT_EQ(TEXT_FN(ATSUGlyphGetCubicPaths)(style, glyph, nullptr, cubicLine, cubicCurve, cubicClose,
                                              &stopped, nullptr),
              kTextParamErr);
    // No glyph has this index in the style's face; the walk answers with an error of its own
    // rather than an empty outline.
    EXPECT_EQ(TEXT_FN(ATSUGlyphGetCubicPaths)(style, 0xFFFF, cubicMove, cubicLine, cubicCurve, cubicClose,
                                              &stopped, nullptr),
              kTextInvalidGlyphErr);
}

TEST_F(TextDrawing, CubicOutlinesWalkedAsQuadraticsSplitEachCurveInTwoAndKeepTheShape)
{
    FontRegistry& fonts = FontRegistry::instance();
    auto cubicO = [&](std::uint32_t id) {
        // A face that cannot be had counts as lacking the letter, and so does glyph index 0,
        // FreeType's answer for a character the font has no glyph for.
        FT_Face face = fonts.face(id);
        const FT_UInt o = face ? FT_Get_Char_Index(face, 'o') : 0;
        if (!o)
            return false;
        const auto& elements = fonts.outline(id, o).elements;
        return std::any_of(elements.begin(), elements.end(),
                           [](const auto& e) { return e.kind == FontRegistry::OutlineElement::Cubic; });
    };
    std::uint32_t cff = 0;
    // Ids run from 1 to count(), which leaves 0 free to mean that none was found. The first match
    // ends the loop.
    for (std::uint32_t id = 1; id <= fonts.count() && !cff; ++id)
        if (cubicO(id))
            cff = id;
    if (!cff)
        GTEST_SKIP() << "no font with cubic outlines installed";
    // Not bold: the style must walk the face it names, whatever that face's weight.
    style = makeStyle({16, false});
    const TextTag tags[] = {kTextFontTag};
    // The size is that of the 32-bit font id in bytes.
    const std::size_t sizes[] = {4};
    const void* values[] = {&cff};
    ASSERT_EQ(TEXT_FN(ATSUSetAttributes)(style, 1, tags, sizes, values), kTextOK);
    // A glyph index holds only within its face, so it is looked up in the face the style now
    // names.
    const TextGlyphID glyph = TextGlyphID(FT_Get_Char_Index(fonts.face(cff), 'o'));
    PathSink cubic, quadratic;
    ASSERT_EQ(TEXT_FN(ATSUGlyphGetCubicPaths)(style, glyph, cubicMove, cubicLine, cubicCurve, cubicClose,
                                              &cubic, nullptr),
              kTextOK);
    // The walk is that face's: its file, read by FreeType apart from the library, has as many curves.
    FT_Library library = nullptr;
    FT_Face own = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    // The face index matters for collections, where one file holds several faces.
    ASSERT_EQ(
        FT_New_Face(library, QFile::encodeName(fonts.fileName(cff)).constData(), fonts.faceIndex(cff), &own),
        0);
    // Unscaled loading gives the points in font units and needs no size to be set first.
    ASSERT_EQ(FT_Load_Glyph(own, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING), 0);
    int ownCurves = 0;
    // FreeType tags both control points of a cubic curve as cubic, so an outline with 8 such tags
    // has 4 curves.
    for (short i = 0; i < own->glyph->outline.n_points; ++i)
        ownCurves += FT_CURVE_TAG(own->glyph->outline.tags[i]) == FT_CURVE_TAG_CUBIC;
    // The glyph's outline belongs to the face, so the counting comes first; then the face goes
    // before its library.
    FT_Done_Face(own);
    FT_Done_FreeType(library);
    EXPECT_EQ(2 * cubic.curves, ownCurves)
        << fonts.fileName(cff).toStdString() << ": two off-curve points a curve";
    ASSERT_EQ(TEXT_FN(ATSUGlyphGetQuadraticPaths)(style, glyph, quadraticNew, quadraticLine, quadraticCurve,
                                                  cubicClose, &quadratic, nullptr),
              kTextOK);
    // With no curves at all the comparison below would hold as 0 equals 0.
    ASSERT_GT(cubic.curves, 0);
    EXPECT_EQ(quadratic.curves, 2 * cubic.curves);
    // The two shapes cover the same pixels but for a sliver along the edges.
    QImage a(64, 64, QImage::Format_ARGB32_Premultiplied), b(64, 64, QImage::Format_ARGB32_Premultiplied);
    a.fill(Qt::transparent);
    b.fill(Qt::transparent);
    // Each painter ends with its turn of the loop, before the pixels are read. Three pixels a
    // point, flipped, with the origin at column 5 and row 50: the point (10, 8) lands at column
    // 35, row 26.
    for (auto [image, sink] : {std::pair{&a, &cubic}, std::pair{&b, &quadratic}}) {
        QPainter painter(image);
        painter.setTransform(QTransform(3, 0, 0, -3, 5, 50));
        sink->path.setFillRule(Qt::WindingFill);
        painter.fillPath(sink->path, Qt::black);
    }
    int inA = 0, differ = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            inA += qAlpha(a.pixel(x, y)) > 0;
            differ += (qAlpha(a.pixel(x, y)) > 0) != (qAlpha(b.pixel(x, y)) > 0);
        }
    ASSERT_GT(inA, 100);
    // The limit is two percent of the shape: for 700 pixels fewer than 14 may differ.
    EXPECT_LT(differ, inA / 50) << differ << " of " << inA;
}

TEST_F(TextDrawing, RotationByNinetyDegreesTurnsTheInkBox)
{
    // Both images are square, so the line fits whether it runs across or upwards.
    ContextImage flat(kWidth, kWidth);
    drawPause(flat);
    const QRect flatInk = flat.inkBox();
    // The first pair is given back here because the fields are about to be reused and TearDown
    // sees only what they hold last.
    TEXT_FN(ATSUDisposeTextLayout)(layout);
    TEXT_FN(ATSUDisposeStyle)(style);

    ContextImage turned(kWidth, kWidth);
    style = makeStyle({16, true, 224, 0, 122});
    layout = makeLayout(text, style);
    // Degrees are 16.16 fixed point as well.
    const TextFixed ninety = 90 << 16;
    ASSERT_EQ(setControl(layout, kTextLineRotationTag, 4, &ninety), kTextOK);
    ASSERT_EQ(attachContext(layout, turned.id), kTextOK);
    ASSERT_EQ(TEXT_FN(ATSUDrawText)(layout, kTextFromBeginning, kTextToEnd, 100 << 16, 50 << 16), kTextOK);
    saveForLooking(turned, "pause-rotated");
    const QRect turnedInk = turned.inkBox();
    EXPECT_NEAR(turnedInk.width(), flatInk.height(), 1);
    EXPECT_NEAR(turnedInk.height(), flatInk.width(), 1);
    EXPECT_GE(turnedInk.top(), 49) << "counterclockwise: the text runs upwards from the origin";
    // After a quarter turn, what stood above the baseline lies to its left, so the ink ends at the
    // origin's column.
    EXPECT_LE(turnedInk.right(), 101);

    // The image box that measuring reports turns with it (its frame counts y downwards).
    TextRect rect{};
    ASSERT_EQ(
        TEXT_FN(ATSUMeasureTextImage)(layout, kTextFromBeginning, kTextToEnd, 100 << 16, 50 << 16, &rect),
        kTextOK);
    EXPECT_NEAR(rect.right - rect.left, turnedInk.width(), 2);
    EXPECT_NEAR(rect.bottom - rect.top, turnedInk.height(), 2);
    EXPECT_LE(rect.right, 101);
    EXPECT_LE(rect.bottom, 51);
}

TEST_F(TextDrawing, MeasuredImageBoxMatchesTheInk)
{
    ContextImage context(kWidth, kHeight);
    drawPause(context);
    const QRect ink = context.inkBox();
    TextRect rect{};
    ASSERT_EQ(TEXT_FN(ATSUMeasureTextImage)(layout, kTextFromBeginning, kTextToEnd, TextFixed(kX * 65536),
                                            TextFixed(kY * 65536), &rect),
              kTextOK);
    // In the rectangle's frame y counts downwards from the location: top is kY minus the ink's height above.
    EXPECT_NEAR(rect.left, ink.left(), 1);
    // The ink's last column is inside its box while the rectangle's right edge lies beyond it,
    // hence the added 1.
    EXPECT_NEAR(rect.right, ink.right() + 1, 1);
    // Ink whose highest row is 31 has its upper edge at 32, which is 12 above the baseline at 20;
    // counted downwards that is 20 - 12 = 8, or 40 - 32.
    EXPECT_NEAR(rect.top, 2 * kY - (ink.bottom() + 1), 1);
    EXPECT_NEAR(rect.bottom, 2 * kY - ink.top(), 1);
    EXPECT_EQ(TEXT_FN(ATSUMeasureTextImage)(layout, kTextFromBeginning, kTextToEnd, 0, 0, nullptr),
              kTextParamErr);
}

TEST_F(TextDrawing, FlushAndJustificationUseTheLineWidth)
{
    // A line of 300 starting at 20 ends at 320, which fits into 400 columns.
    ContextImage left(400, kHeight), right(400, kHeight);
    drawPause(left);
    const QRect leftInk = left.inkBox();
    const TextFixed width = 300 << 16;
    // Fractions have 30 bits after the point, so this is exactly 1: all the spare width goes
    // before the text.
    const TextFract one = 1 << 30;
    // The controls are set after the first drawing, so the left image shows the same layout
    // without them.
    ASSERT_EQ(setControl(layout, kTextLineWidthTag, 4, &width), kTextOK);
    ASSERT_EQ(setControl(layout, kTextLineFlushFactorTag, 4, &one), kTextOK);
    ASSERT_EQ(attachContext(layout, right.id), kTextOK);
    ASSERT_EQ(TEXT_FN(ATSUDrawText)(layout, kTextFromBeginning, kTextToEnd, TextFixed(kX * 65536),
                                    TextFixed(kY * 65536)),
              kTextOK);
    const QRect rightInk = right.inkBox();
    const double after = measure(layout).after;
    // The line moves by the width it does not use: with an advance of 45 the ink shifts by 255.
    EXPECT_NEAR(rightInk.left() - leftInk.left(), 300 - after, 1.5)
        << "flush right moves the line to the end";
}

TEST_F(TextDrawing, SoftBreaksDrawLinesBelowEachOther)
{
    const std::u16string twoLines = u"Pause Ende";
    style = makeStyle({16, true, 224, 0, 122});
    layout = makeLayout(twoLines, style);
    // Offset 6 is just behind "Pause" and its blank, so the second line starts with the E.
    ASSERT_EQ(TEXT_FN(ATSUSetSoftLineBreak)(layout, 6), kTextOK);
    ContextImage context(kWidth, 80);
    ASSERT_EQ(attachContext(layout, context.id), kTextOK);
    ASSERT_EQ(TEXT_FN(ATSUDrawText)(layout, kTextFromBeginning, kTextToEnd, 10 << 16, 60 << 16), kTextOK);
    saveForLooking(context, "two-lines");
    const Measured m = measure(layout, 0, 6);
    const QRect ink = context.inkBox();
    EXPECT_LT(ink.top(), 60 - m.ascent) << "the second line hangs below the first's baseline";
    // The bound is ten short of where a single line would end: with an advance of 80 one line from
    // x 10 would reach about 90, and the ink has to stop before 80.
    EXPECT_LT(ink.right(), 10 + measure(layout).after - 10) << "no line holds both words";
}

TEST_F(TextDrawing, HighlightingInvertsItsRangeAndUnhighlightingByInversionRestoresIt)
{
    ContextImage context(kWidth, kHeight);
    // An opaque background gives the inversion something to change around the glyphs too; it has
    // to be there before the text.
    context.image.fill(Qt::white);
    drawPause(context);
    // A separate copy, which later painting in the context leaves alone.
    const QImage plain = context.image.copy();
    // Offset 1 and length 2 select "au".
    ASSERT_EQ(TEXT_FN(ATSUHighlightText)(layout, TextFixed(kX * 65536), TextFixed(kY * 65536), 1, 2),
              kTextOK);
    EXPECT_NE(context.image, plain);
    // The first letter is outside the range and stays as it was.
    EXPECT_EQ(context.image.copy(0, 0, int(kX) + 3, kHeight), plain.copy(0, 0, int(kX) + 3, kHeight));
    // Inverting twice gives back the first value, 255 - (255 - v) = v, so the picture must match
    // exactly.
    ASSERT_EQ(TEXT_FN(ATSUUnhighlightText)(layout, TextFixed(kX * 65536), TextFixed(kY * 65536), 1, 2),
              kTextOK);
    EXPECT_EQ(context.image, plain);

    // Redraw unhighlighting paints the background colour, then the text again.
    const TextUnhighlightData white{0, 1, 1, 1, 1};
    ASSERT_EQ(TEXT_FN(ATSUSetHighlightingMethod)(layout, kTextRedrawHighlighting, &white), kTextOK);
    ASSERT_EQ(TEXT_FN(ATSUHighlightText)(layout, TextFixed(kX * 65536), TextFixed(kY * 65536), 1, 2),
              kTextOK);
    ASSERT_EQ(TEXT_FN(ATSUUnhighlightText)(layout, TextFixed(kX * 65536), TextFixed(kY * 65536), 1, 2),
              kTextOK);
    int differing = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            differing += context.image.pixel(x, y) != plain.pixel(x, y);
    // Drawing antialiased text afresh need not give the same edge pixels, so a few may differ
    // here, unlike after an inversion.
    EXPECT_LT(differing, 40) << "only antialiased edges at the range's border may differ";
    // Colour components run from 0 to 1, so the 2 is refused.
    const TextUnhighlightData bad{0, 2, 0, 0, 1};
    EXPECT_EQ(TEXT_FN(ATSUSetHighlightingMethod)(layout, kTextRedrawHighlighting, &bad),
              kTextInvalidValueErr);
}

TEST_F(TextDrawing, DrawingNeedsALiveContext)
{
    style = makeStyle();
    layout = makeLayout(text, style);
    EXPECT_EQ(TEXT_FN(ATSUDrawText)(layout, kTextFromBeginning, kTextToEnd, 0, 0), kTextNoContextErr);
    std::uint32_t gone = 0;
    {
        // The inner block ends the context's life while its id is kept.
        ContextImage context(10, 10);
        gone = context.id;
    }
    // Attaching accepts an id whose context is gone; the error appears only when drawing or
    // highlighting looks for the context.
    ASSERT_EQ(attachContext(layout, gone), kTextOK);
    EXPECT_EQ(TEXT_FN(ATSUDrawText)(layout, kTextFromBeginning, kTextToEnd, 0, 0), kTextNoContextErr);
    EXPECT_EQ(TEXT_FN(ATSUHighlightText)(layout, 0, 0, 0, 1), kTextNoContextErr);
}

} // namespace
