// Pictures drawn through the text plug-in: the overlay's "Pause" lands where measuring says, in the context's
// fill colour; the outline events of its glyphs, filled by the test, cover what DrawText drew; a rotation
// turns the ink.
#include "atsfixture.h"
#include "platform/sys/cgcontext.h"
#include <QDir>
#include <QPainter>

using namespace ats;

namespace {

// Draws text through the plug-in into small images and judges the pixels. ContextImage pairs an
// image with a drawing context, and drawInto points a layout at that context before it draws.
// Positions are in points with y upwards while image rows count downwards, so ink boxes and
// outlines are flipped before they are compared. The outline tests also use the process-wide
// recorder, which the path-event subclasses fill and whose answer steers the walk; it is cleared
// before each walk that is checked on its own.
constexpr int kWidth = 200, kHeight = 60;
// The pen position for drawing. kBase is the descent line in the first test and the baseline in
// the outline comparison.
constexpr double kX = 20, kBase = 20;

// The context keeps the address of the image member, so an object of this class must stay where it
// was built. The destructor releases the context before the image member goes away.
class ContextImage {
public:
    ContextImage() : image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied)
    {
        // A new QImage has undefined pixels. Clearing them is what lets any alpha above 0 count as
        // ink.
        image.fill(Qt::transparent);
        id = CGContext::create(&image);
    }
    ~ContextImage() { CGContext::release(id); }
    // The ink's box in y-up points.
    QRect inkBox() const
    {
        // The box starts empty, and uniting it with the first ink pixel gives just that pixel. Row
        // 59 becomes y 0 and row 0 becomes y 59, so top() of the result is the lowest ink and
        // bottom() the highest.
        QRect box;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 0)
                    box |= QRect(x, image.height() - 1 - y, 1, 1);
        return box;
    }
    QImage image;
    std::uint32_t id = 0;
};

class AtsPictures : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(loadPlugin());
        // The recorder is shared by the whole process, so events or a nonzero answer left by
        // another test must be cleared.
        recorder() = PathRecorder{};
        style = boldStyle();
    }
    void drawInto(ContextImage& context, ZorvaObject layout, double x, double y)
    {
        bind<void(ZorvaObject, std::int32_t)>(decl::setContext)(layout, std::int32_t(context.id));
        // The length is fixed at 5, so this helper fits the word "Pause" and is used only with it.
        bind<void(ZorvaObject, std::int32_t, std::int32_t, double, double)>(decl::drawText)(layout, 0, 5, x,
                                                                                            y);
        EXPECT_EQ(fields(layout).lasterror, 0);
    }
    static void save(const QImage& image, const char* name)
    {
        // The pictures go to the temporary folder for looking at. Whether the write worked is not
        // checked, so a full or locked folder does not fail the test.
        const QString dir = QDir::temp().filePath(QStringLiteral("kalupter-atsplugin"));
        QDir().mkpath(dir);
        image.save(dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
    }
    Obj style;
};

TEST_F(AtsPictures, PauseLandsInsideItsMeasuresInTheContextsFillColour)
{
    ContextImage context;
    // The colour belongs to the context, so it is set there before the layout draws.
    CGContext::find(context.id)->setFillColor(QColor(224, 0, 122));
    Obj layout = layoutOver(QStringLiteral("Pause"), style);
    const Measures m = measure(layout, 0, 5);
    // DrawText takes the baseline. Raising it by the descent puts the bottom of the line box at
    // kBase, which the checks below rely on.
    drawInto(context, layout, kX, kBase + m.descent);
    save(context.image, "pause");

    const QRect ink = context.inkBox();
    ASSERT_FALSE(ink.isEmpty());
    // The extra point on each side allows for antialiased edge pixels.
    EXPECT_GE(ink.left(), kX - 1);
    EXPECT_LE(ink.right(), kX + m.after + 1);
    EXPECT_GE(ink.top(), kBase - 1) << "nothing below the descent line";
    EXPECT_LE(ink.bottom(), kBase + m.descent + m.ascent + 1);
    int solid = 0, wrong = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const QColor c = QColor::fromRgba(context.image.pixel(x, y));
            // Only fully opaque pixels are compared, since premultiplied edge pixels can lose
            // colour precision through rounding.
            if (c.alpha() == 255) {
                ++solid;
                wrong += c != QColor(224, 0, 122);
            }
        }
    EXPECT_GT(solid, 50);
    EXPECT_EQ(wrong, 0);
}

TEST_F(AtsPictures, TheCubicOutlineEventsCoverThePixelsDrawTextDrew)
{
    ContextImage context;
    Obj layout = layoutOver(QStringLiteral("Pause"), style);
    drawInto(context, layout, kX, kBase);

    // No style is passed, because the glyph ids and pen positions are enough here and are there
    // without one.
    Obj glyphs(bind<ZorvaObject(ZorvaObject, std::int32_t, std::int32_t, ZorvaObject, bool, bool)>(
        decl::glyphInfo)(layout, 0, 5, nullptr, false, false));
    ASSERT_TRUE(glyphs);
    auto item = bind<ZorvaObject(ZorvaObject, std::int32_t)>(
        QStringLiteral("ATSFontGlyphListQVX.Item(index as integer) as ATSFontGlyphQVX"));
    // IdealX: the glyph's pen position from the line start, a float at offset 80 of its data.
    const auto idealX = [](ZorvaObject glyph) {
        float value = 0;
        std::memcpy(&value,
                    Sys::objectData(glyph) +
                        static_cast<const PluginClass*>(Sys::classOf(glyph))->dataOffset + 80,
                    sizeof value);
        return value;
    };
    auto walk = bind<std::int32_t(ZorvaObject, ZorvaObject, std::int32_t)>(QStringLiteral(
        "ATSUStyleQVX.GlyphGetCubicPaths(pathEvents as ATSPathEventsQVX, glyphID as integer) as integer"));
    Obj events = make("RecordingPathEvents");
    ASSERT_TRUE(events);

    QPainterPath outline;
    for (int i = 0; i < 5; ++i) {
        Obj glyph(item(glyphs, i));
        // Each outline is given relative to its own glyph, so the pen position from the line start
        // is added to place it in the word.
        const double origin = kX + idealX(glyph);
        recorder().events.clear();
        ASSERT_EQ(walk(style, events, host().propertyInteger(glyph, u"GlyphID")), 0);
        // The walk reports through its return value, and the style's lasterror stays at -1 even
        // when it succeeds.
        EXPECT_EQ(fields(style).lasterror, -1);
        for (const PathEvent& e : recorder().events) {
            // The numbers are x and y pairs. A curve carries six: two control points and then the
            // end point.
            const auto& v = e.values;
            if (e.name == QLatin1String("CubicMoveTo"))
                outline.moveTo(origin + v[0], kBase + v[1]);
            else if (e.name == QLatin1String("CubicLineTo"))
                outline.lineTo(origin + v[0], kBase + v[1]);
            else if (e.name == QLatin1String("CubicCurveTo"))
                outline.cubicTo(origin + v[0], kBase + v[1], origin + v[2], kBase + v[3], origin + v[4],
                                kBase + v[5]);
            else if (e.name == QLatin1String("CubicClosePath"))
                outline.closeSubpath();
        }
    }
    ASSERT_FALSE(outline.isEmpty());
    QImage filled(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    filled.fill(Qt::transparent);
    {
        QPainter painter(&filled);
        painter.setRenderHint(QPainter::Antialiasing);
        // The transform maps y to 60 - y, so the baseline at 20 lands on row 40, as in the drawn
        // picture.
        painter.setTransform(QTransform(1, 0, 0, -1, 0, kHeight));
        painter.fillPath(outline, Qt::black);
    }
    save(filled, "outline");
    int drawn = 0, covered = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (qAlpha(context.image.pixel(x, y)) > 0) {
                ++drawn;
                covered += qAlpha(filled.pixel(x, y)) > 0;
            }
    ASSERT_GT(drawn, 100);
    // The check runs one way: pixels DrawText touched must be touched by the outline. The 1
    // percent slack covers faint edges where the two rasterizers differ; for 500 drawn pixels at
    // least 495 must match.
    EXPECT_GE(covered, drawn * 99 / 100);
}

TEST_F(AtsPictures, RotationNinetyTurnsTheInkBox)
{
    Obj layout = layoutOver(QStringLiteral("Pause"), style);
    ContextImage flat;
    drawInto(flat, layout, 60, 20);
    // The same layout is drawn again from the same origin into a second image, so the rotation is
    // the only difference between the two ink boxes.
    bind<void(ZorvaObject, double)>(QStringLiteral("ATSUTextLayoutQVX.Rotation as double.Set"))(layout, 90);
    EXPECT_EQ(fields(layout).lasterror, 0);
    ContextImage turned;
    drawInto(turned, layout, 60, 20);
    const QRect a = flat.inkBox(), b = turned.inkBox();
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());
    EXPECT_GT(a.width(), a.height());
    EXPECT_GT(b.height(), b.width());
    // In the flipped box bottom() is the highest ink. The word is more than 30 points long, so
    // when turned it must reach from y 20 to at least 50.
    EXPECT_GE(b.bottom(), 20 + 30) << "a counterclockwise turn writes upwards from the origin";
}

TEST_F(AtsPictures, OutlineWalksRaiseTheEventsTheSubclassAnswersInTheLibrarysOrder)
{
    auto cubic = bind<std::int32_t(ZorvaObject, ZorvaObject, std::int32_t)>(QStringLiteral(
        "ATSUStyleQVX.GlyphGetCubicPaths(pathEvents as ATSPathEventsQVX, glyphID as integer) as integer"));
    auto quadratic = bind<std::int32_t(ZorvaObject, ZorvaObject, std::int32_t)>(
        QStringLiteral("ATSUStyleQVX.GlyphGetQuadraticPaths(pathEvents as ATSPathEventsQVX, glyphID as "
                       "integer) as integer"));
    Obj layout = layoutOver(QStringLiteral("O"), style);
    Obj glyphs(bind<ZorvaObject(ZorvaObject, std::int32_t, std::int32_t, ZorvaObject, bool, bool)>(
        decl::glyphInfo)(layout, 0, 1, nullptr, false, false));
    ASSERT_TRUE(glyphs);
    Obj glyph(bind<ZorvaObject(ZorvaObject, std::int32_t)>(
        QStringLiteral("ATSFontGlyphListQVX.Item(index as integer) as ATSFontGlyphQVX"))(glyphs, 0));
    const std::int32_t id = host().propertyInteger(glyph, u"GlyphID");

    // Without an events object the walk answers -1 and raises nothing.
    EXPECT_EQ(cubic(style, nullptr, id), -1);
    EXPECT_TRUE(recorder().events.empty());

    Obj events = make("RecordingPathEvents");
    ASSERT_EQ(quadratic(style, events, id), 0);
    ASSERT_FALSE(recorder().events.empty());
    EXPECT_EQ(recorder().events.front().name, QStringLiteral("QuadraticNewPath"));
    EXPECT_EQ(recorder().events.back().name, QStringLiteral("QuadraticClosePath"));
    bool curve = false;
    for (const PathEvent& e : recorder().events)
        if (e.name == QLatin1String("QuadraticCurve")) {
            curve = true;
            // A quadratic curve event also carries six numbers, three points, so the start point
            // is passed along with the control and end points.
            EXPECT_EQ(e.values.size(), 6u);
        }
    EXPECT_TRUE(curve) << "an O is made of curves";

    // The glyph id is taken as its low 16 bits.
    const std::size_t count = recorder().events.size();
    recorder().events.clear();
    // Adding 0x10000 leaves the low 16 bits as they were, so the same glyph is walked and the
    // event count must match.
    ASSERT_EQ(quadratic(style, events, id + 0x10000), 0);
    EXPECT_EQ(recorder().events.size(), count);

    // A nonzero answer ends the walk with that status.
    recorder().events.clear();
    recorder().answer = 7;
    EXPECT_EQ(cubic(style, events, id), 7);
    // The first handler already answers 7, so exactly one event is recorded before the walk stops.
    EXPECT_EQ(recorder().events.size(), 1u);
    // The answer is shared with the next subclass, so it goes back to 0 before that walk;
    // otherwise the walk could end at its first move.
    recorder().answer = 0;

    // Events the subclass does not answer count as 0: the walk goes on, only the moves arrive.
    recorder().events.clear();
    Obj movesOnly = make("MoveToOnlyPathEvents");
    EXPECT_EQ(cubic(style, movesOnly, id), 0);
    // Each contour starts with one move, so the count of moves is the count of contours.
    ASSERT_GE(recorder().events.size(), 2u) << "an O has an outer and an inner contour";
    for (const PathEvent& e : recorder().events)
        EXPECT_EQ(e.name, QStringLiteral("CubicMoveTo"));
}

} // namespace
