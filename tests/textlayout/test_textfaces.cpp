// A font id names one face: what the text functions measure, walk and draw for it is that face's own file,
// as FreeType and HarfBuzz read it directly from the same file and face index; bold and italic only add a
// style the face lacks. The family's faces by style follow fontconfig's weight, slant and width.
#include "platform/sys/fontregistry.h"
#include "platform/sys/textlayout/textfontsapi.h"
#include "tests/textlayout/referenceface.h"
#include "textlibrary.h"

#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// An outline as a list of steps: the kind and its points, end point last.
struct Step {
    char kind; // M move, L line, Q quadratic, C cubic, Z close
    std::vector<float> points;
};
using Steps = std::vector<Step>;

struct OutlineSink {
    Steps steps;
    float scale;
};

int addStep(void* user, char kind, std::initializer_list<const FT_Vector*> points)
{
    auto* s = static_cast<OutlineSink*>(user);
    if (kind == 'M' && !s->steps.empty())
        s->steps.push_back({'Z', {}});
    Step step{kind, {}};
    for (const FT_Vector* p : points) {
        step.points.push_back(float(p->x) * s->scale);
        step.points.push_back(float(p->y) * s->scale);
    }
    s->steps.push_back(std::move(step));
    return 0;
}

// FreeType's own decomposition of the glyph in points, unhinted; each contour ends with a close.
Steps freeTypeOutline(FT_Face face, FT_UInt glyph, double size)
{
    OutlineSink sink{{}, float(size / face->units_per_EM)};
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
        face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return {};
    FT_Outline_Funcs funcs{};
    funcs.move_to = [](const FT_Vector* to, void* user) { return addStep(user, 'M', {to}); };
    funcs.line_to = [](const FT_Vector* to, void* user) { return addStep(user, 'L', {to}); };
    funcs.conic_to = [](const FT_Vector* c, const FT_Vector* to, void* user) {
        return addStep(user, 'Q', {c, to});
    };
    funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
        return addStep(user, 'C', {c1, c2, to});
    };
    if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &sink) != 0)
        return {};
    if (!sink.steps.empty())
        sink.steps.push_back({'Z', {}});
    return sink.steps;
}

// The same outline as cubic steps: a quadratic is the cubic with its controls two thirds of the way from
// each end towards the quadratic's control point.
Steps asCubics(const Steps& steps)
{
    Steps out;
    float x = 0, y = 0;
    for (const Step& s : steps) {
        if (s.kind == 'Q') {
            const float cx = s.points[0], cy = s.points[1], ex = s.points[2], ey = s.points[3];
            out.push_back({'C',
                           {x + 2.0f / 3 * (cx - x), y + 2.0f / 3 * (cy - y), ex + 2.0f / 3 * (cx - ex),
                            ey + 2.0f / 3 * (cy - ey), ex, ey}});
        } else {
            out.push_back(s);
        }
        if (!s.points.empty()) {
            x = s.points[s.points.size() - 2];
            y = s.points.back();
        }
    }
    return out;
}

TextStatus recordMove(const TextPoint32* p, void* data)
{
    static_cast<Steps*>(data)->push_back({'M', {p->x, p->y}});
    return kTextOK;
}
TextStatus recordLine(const TextPoint32* p, void* data)
{
    static_cast<Steps*>(data)->push_back({'L', {p->x, p->y}});
    return kTextOK;
}
TextStatus recordCubic(const TextPoint32* a, const TextPoint32* b, const TextPoint32* p, void* data)
{
    static_cast<Steps*>(data)->push_back({'C', {a->x, a->y, b->x, b->y, p->x, p->y}});
    return kTextOK;
}
TextStatus recordClose(void* data)
{
    static_cast<Steps*>(data)->push_back({'Z', {}});
    return kTextOK;
}
// The quadratic walk names each segment's start; the comparison keeps what FreeType hands out.
TextStatus recordNewPath(void*)
{
    return kTextOK;
}
TextStatus recordQuadLine(const TextPoint32* a, const TextPoint32* b, void* data)
{
    auto* steps = static_cast<Steps*>(data);
    if (steps->empty() || steps->back().kind == 'Z')
        steps->push_back({'M', {a->x, a->y}});
    steps->push_back({'L', {b->x, b->y}});
    return kTextOK;
}
TextStatus recordQuadCurve(const TextPoint32* a, const TextPoint32* c, const TextPoint32* b, void* data)
{
    auto* steps = static_cast<Steps*>(data);
    if (steps->empty() || steps->back().kind == 'Z')
        steps->push_back({'M', {a->x, a->y}});
    steps->push_back({'Q', {c->x, c->y, b->x, b->y}});
    return kTextOK;
}

// Empty when equal; else where the first difference lies.
std::string difference(const Steps& walked, const Steps& expected)
{
    if (walked.size() != expected.size())
        return "steps " + std::to_string(walked.size()) + " instead of " + std::to_string(expected.size());
    for (std::size_t i = 0; i < walked.size(); ++i) {
        if (walked[i].kind != expected[i].kind || walked[i].points.size() != expected[i].points.size())
            return "step " + std::to_string(i) + " is " + walked[i].kind + " instead of " + expected[i].kind;
        for (std::size_t k = 0; k < walked[i].points.size(); ++k)
            if (std::abs(walked[i].points[k] - expected[i].points[k]) > 1e-3f)
                return "step " + std::to_string(i) + " point " + std::to_string(k) + " is " +
                       std::to_string(walked[i].points[k]) + " instead of " +
                       std::to_string(expected[i].points[k]);
    }
    return {};
}

// A style of the size with the font id set, and Bold and Italic as given (unset when false).
TextStyleRef styleFor(std::uint32_t font, double size, bool bold = false, bool italic = false)
{
    TextStyleRef style = 0;
    EXPECT_EQ(TEXT_FN(ATSUCreateStyle)(&style), kTextOK);
    const TextFixed fixedSize = TextFixed(size * 65536);
    const std::uint8_t on = 1;
    std::vector<TextTag> tags{kTextSizeTag, kTextFontTag};
    std::vector<std::size_t> sizes{4, 4};
    std::vector<const void*> values{&fixedSize, &font};
    if (bold) {
        tags.push_back(kTextBoldTag);
        sizes.push_back(1);
        values.push_back(&on);
    }
    if (italic) {
        tags.push_back(kTextItalicTag);
        sizes.push_back(1);
        values.push_back(&on);
    }
    EXPECT_EQ(TEXT_FN(ATSUSetAttributes)(style, std::uint32_t(tags.size()), tags.data(), sizes.data(),
                                         values.data()),
              kTextOK);
    return style;
}

// The installed face of that PostScript name; 0 when it is not installed.
std::uint32_t installedFace(const char* postscriptName)
{
    return FontRegistry::instance().findByPostscriptName(QString::fromLatin1(postscriptName));
}

double measuredAdvance(TextStyleRef style, const std::u16string& text)
{
    const TextLayoutRef layout = makeLayout(text, style);
    const Measured m = measure(layout);
    EXPECT_EQ(m.status, kTextOK);
    TEXT_FN(ATSUDisposeTextLayout)(layout);
    return m.after;
}

TEST(TextFaces, EveryFaceChosenByItsIdWalksItsOwnFilesOutlines)
{
    FontRegistry& fonts = FontRegistry::instance();
    constexpr double kSize = 20;
    int compared = 0, styled = 0;
    for (std::uint32_t id : fonts.activeFonts()) {
        ReferenceFace reference(id);
        ASSERT_NE(reference.face(), nullptr) << fonts.fileName(id).toStdString();
        const FT_UInt glyph = FT_Get_Char_Index(reference.face(), 'g');
        if (!glyph)
            continue;
        const Steps expected = freeTypeOutline(reference.face(), glyph, kSize);
        if (expected.empty())
            continue;
        const std::string face =
            fonts.fileName(id).toStdString() + " #" + std::to_string(fonts.faceIndex(id));
        const TextStyleRef style = styleFor(id, kSize);
        Steps cubic, quadratic;
        ASSERT_EQ(TEXT_FN(ATSUGlyphGetCubicPaths)(style, TextGlyphID(glyph), recordMove, recordLine,
                                                  recordCubic, recordClose, &cubic, nullptr),
                  kTextOK)
            << face;
        EXPECT_EQ(difference(cubic, asCubics(expected)), "") << face;
        const bool hasCubics =
            std::any_of(expected.begin(), expected.end(), [](const Step& s) { return s.kind == 'C'; });
        if (!hasCubics) {
            // Quadratic outlines come out of the quadratic walk as they are in the file.
            ASSERT_EQ(TEXT_FN(ATSUGlyphGetQuadraticPaths)(style, TextGlyphID(glyph), recordNewPath,
                                                          recordQuadLine, recordQuadCurve, recordClose,
                                                          &quadratic, nullptr),
                      kTextOK)
                << face;
            EXPECT_EQ(difference(quadratic, expected), "") << face;
        }
        TEXT_FN(ATSUDisposeStyle)(style);
        ++compared;
        styled += fonts.isBold(id) || fonts.isItalic(id);
    }
    EXPECT_GT(compared, 0);
    EXPECT_GT(styled, 0) << "no bold or italic face installed (fonts-dejavu-extra)";
}

TEST(TextFaces, MeasuringKernedTextGivesHarfBuzzsAdvancesForTheFaceNamed)
{
    const std::u16string text = u"AVATAR Wa To";
    constexpr double kSize = 24;
    // The face asked for by id, with the style flags a program may set on top.
    const struct {
        const char* face;
        bool bold, italic;
        const char* expected;
    } cases[] = {
        {"DejaVuSans", false, false, "DejaVuSans"},
        {"DejaVuSans-Bold", false, false, "DejaVuSans-Bold"},
        {"DejaVuSans-Oblique", false, false, "DejaVuSans-Oblique"},
        {"DejaVuSans-BoldOblique", false, false, "DejaVuSans-BoldOblique"},
        {"DejaVuSans-ExtraLight", false, false, "DejaVuSans-ExtraLight"},
        {"DejaVuSansCondensed-Bold", false, false, "DejaVuSansCondensed-Bold"},
        // Flags add the style the face lacks and keep the rest of it.
        {"DejaVuSans", true, false, "DejaVuSans-Bold"},
        {"DejaVuSans-Bold", true, false, "DejaVuSans-Bold"},
        {"DejaVuSans-Bold", false, true, "DejaVuSans-BoldOblique"},
        {"DejaVuSansCondensed", true, true, "DejaVuSansCondensed-BoldOblique"},
        {"DejaVuSans-ExtraLight", false, true, "DejaVuSans-Oblique"},
    };
    for (const auto& c : cases) {
        const std::uint32_t asked = installedFace(c.face), expected = installedFace(c.expected);
        ASSERT_NE(asked, 0u) << c.face << " is not installed (fonts-dejavu-core, fonts-dejavu-extra)";
        ASSERT_NE(expected, 0u) << c.expected;
        ReferenceFace reference(expected);
        const double kerned = reference.advance(text, kSize);
        ASSERT_GT(std::abs(reference.advance(text, kSize, false) - kerned), 1.0)
            << c.expected << ": the sample is kerned in this face";
        const TextStyleRef style = styleFor(asked, kSize, c.bold, c.italic);
        EXPECT_NEAR(measuredAdvance(style, text), kerned, 0.01)
            << c.face << (c.bold ? " bold" : "") << (c.italic ? " italic" : "") << " measures as "
            << c.expected;
        TEXT_FN(ATSUDisposeStyle)(style);
    }
}

// The underline bar of each face is as thick as the face's own post table says, centred where it says.
TEST(TextFaces, TheUnderlineBarFollowsTheFacesOwnMetrics)
{
    constexpr double kSize = 100;
    constexpr int kWidth = 200, kHeight = 60, kBaseline = 40;
    std::vector<double> thicknesses;
    for (const char* name : {"DejaVuSans", "DejaVuSans-Bold", "DejaVuSans-ExtraLight"}) {
        const std::uint32_t id = installedFace(name);
        ASSERT_NE(id, 0u) << name;
        ReferenceFace reference(id);
        ASSERT_NE(reference.face(), nullptr);
        const double scale = kSize / reference.unitsPerEm();
        const double thickness = reference.face()->underline_thickness * scale;
        const double centre = reference.face()->underline_position * scale;
        thicknesses.push_back(thickness);

        const TextStyleRef style = styleFor(id, kSize);
        const std::uint8_t on = 1;
        const TextTag tags[] = {kTextUnderlineTag};
        const std::size_t sizes[] = {1};
        const void* values[] = {&on};
        ASSERT_EQ(TEXT_FN(ATSUSetAttributes)(style, 1, tags, sizes, values), kTextOK);
        const std::u16string blanks = u"  ";
        const TextLayoutRef layout = makeLayout(blanks, style);
        ContextImage context(kWidth, kHeight);
        ASSERT_EQ(attachContext(layout, context.id), kTextOK);
        ASSERT_EQ(TEXT_FN(ATSUDrawText)(layout, kTextFromBeginning, kTextToEnd, 10 << 16, kBaseline << 16),
                  kTextOK);
        // Coverage summed down one column is the bar's thickness; its weighted mean row is the bar's centre.
        const int column = 30;
        double coverage = 0, rows = 0;
        for (int y = 0; y < kHeight; ++y) {
            const double a = qAlpha(context.image.pixel(column, y)) / 255.0;
            coverage += a;
            rows += a * (kHeight - y - 0.5);
        }
        EXPECT_NEAR(coverage, thickness, 0.15) << name;
        ASSERT_GT(coverage, 0) << name;
        EXPECT_NEAR(rows / coverage, kBaseline + centre, 0.25) << name;
        TEXT_FN(ATSUDisposeTextLayout)(layout);
        TEXT_FN(ATSUDisposeStyle)(style);
    }
}

TEST(TextFaces, AFamilysFaceForEachStyleIsTheOneFontconfigWeighsNearest)
{
    FontRegistry& fonts = FontRegistry::upToDate();
    const std::uint32_t book = installedFace("DejaVuSans");
    ASSERT_NE(book, 0u);
    const FMFontFamily family = FMFontFamily(fonts.familyOf(book));
    ASSERT_NE(installedFace("DejaVuSans-ExtraLight"), 0u)
        << "the family's light face is needed (fonts-dejavu-extra)";
    const struct {
        FMFontStyle style;
        const char* face;
        FMFontStyle intrinsic;
    } cases[] = {{0, "DejaVuSans", 0},
                 {kTextFMBold, "DejaVuSans-Bold", kTextFMBold},
                 {kTextFMItalic, "DejaVuSans-Oblique", kTextFMItalic},
                 {kTextFMBold | kTextFMItalic, "DejaVuSans-BoldOblique", kTextFMBold | kTextFMItalic},
                 {4, "DejaVuSans", 0}}; // other bits are ignored
    for (const auto& c : cases) {
        FMFont font = 0;
        FMFontStyle intrinsic = -1;
        ASSERT_EQ(TEXT_FN(FMGetFontFromFontFamilyInstance)(family, c.style, &font, &intrinsic), kTextOK);
        EXPECT_EQ(fonts.postscriptName(font), QString::fromLatin1(c.face)) << c.style;
        EXPECT_EQ(intrinsic, c.intrinsic) << c.style;
    }
}

} // namespace
