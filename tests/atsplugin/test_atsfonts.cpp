// Fonts through the text plug-in on the installed faces: a family's font for each QuickDraw style is the
// face fontconfig weighs nearest, and a style object's FontID measures the face it names, as HarfBuzz shapes
// that face's own file.
#include "atsfixture.h"
#include "platform/sys/fontregistry.h"
#include "tests/textlayout/referenceface.h"

using namespace ats;

namespace {

// Checks that a font reached through a family and style, or through an id set on a style object,
// is the installed face it should be. SetUp loads the plug-in first, because the tests bind its
// members by name. The two helpers go opposite ways: one turns a PostScript name into a registry
// id, with 0 for a face that is not installed, and the other asks a plug-in font object for its
// name. The first test compares names, while the second compares widths with a separate shaping of
// the same face.
class AtsFonts : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(loadPlugin()); }
    static std::uint32_t installedFace(const char* postscriptName)
    {
        return FontRegistry::upToDate().findByPostscriptName(QString::fromLatin1(postscriptName));
    }
    static QString postscriptName(ZorvaObject font)
    {
        // The getter hands over a string reference, so it is released once its text has been read
        // into value.
        ZorvaString name =
            bind<ZorvaString(ZorvaObject)>(QStringLiteral("ATSFontQVX.PostscriptName.Get"))(font);
        const QString value = PluginHost::text(name);
        Sys::release(name);
        return value;
    }
};

TEST_F(AtsFonts, AFamilysFontForEachStyleIsItsRegularBoldAndObliqueFace)
{
    // With the light face installed, style 0 has a wrong neighbour to choose from, so getting the
    // regular face below proves a real choice by weight.
    ASSERT_NE(installedFace("DejaVuSans-ExtraLight"), 0u) << "the family's light face (fonts-dejavu-extra)";
    ZorvaString familyName = PluginHost::newString(QStringLiteral("DejaVu Sans"));
    Obj family(bind<ZorvaObject(ZorvaString)>(QStringLiteral(
        "ATSFontGlobalsQVX.ATSFontFamilyFindFromNameQVX(name as String) as ATSFontFamilyQVX"))(familyName));
    Sys::release(familyName);
    ASSERT_TRUE(family);
    auto font = bind<ZorvaObject(ZorvaObject, std::int32_t)>(
        QStringLiteral("ATSFontFamilyQVX.Font(QuickDrawStyle as integer) as ATSFontQVX"));
    // Bit 0 asks for bold and bit 1 for oblique, so 3 asks for both. In the last row 0x10000 &
    // 0xFFFF is 0, which is the regular face again.
    const struct {
        std::int32_t style;
        const char* face;
    } cases[] = {{0, "DejaVuSans"},
                 {1, "DejaVuSans-Bold"},
                 {2, "DejaVuSans-Oblique"},
                 {3, "DejaVuSans-BoldOblique"},
                 {0x10000, "DejaVuSans"}}; // only the low 16 bits are the style
    for (const auto& c : cases) {
        Obj face(font(family, c.style));
        ASSERT_TRUE(face) << c.style;
        EXPECT_EQ(postscriptName(face), QString::fromLatin1(c.face)) << c.style;
        // The family's lasterror stays at -1 even after a successful call, so the returned object
        // is what shows success here.
        EXPECT_EQ(fields(family).lasterror, -1);
    }
}

TEST_F(AtsFonts, AStylesFontIdMeasuresThatFaceWithItsKerning)
{
    // Pairs such as AV, Wa and To are usually kerned, so a plain sum of glyph widths would miss
    // the reference.
    const QString text = QStringLiteral("AVATAR Wa To");
    constexpr double kSize = 24;
    // The last row names the regular face by id and then turns Bold on, so the width must be that
    // of the bold face.
    const struct {
        const char* face;
        bool bold;
        const char* measuredAs;
    } cases[] = {{"DejaVuSans-Oblique", false, "DejaVuSans-Oblique"},
                 {"DejaVuSans-Bold", false, "DejaVuSans-Bold"},
                 {"DejaVuSans", true, "DejaVuSans-Bold"}};
    for (const auto& c : cases) {
        const std::uint32_t id = installedFace(c.face);
        ASSERT_NE(id, 0u) << c.face;
        Obj style = make("ATSUStyleQVX");
        bind<void(ZorvaObject)>(QStringLiteral("ATSUStyleQVX.Create"))(style);
        bind<void(ZorvaObject, double)>(QStringLiteral("ATSUStyleQVX.Size as double.Set"))(style, kSize);
        // The property takes a signed integer, so the unsigned registry id is passed through a
        // cast.
        bind<void(ZorvaObject, std::int32_t)>(QStringLiteral("ATSUStyleQVX.FontID as integer.Set"))(
            style, std::int32_t(id));
        EXPECT_EQ(fields(style).lasterror, 0);
        if (c.bold)
            bind<void(ZorvaObject, bool)>(QStringLiteral("ATSUStyleQVX.Bold as boolean.Set"))(style, true);
        Obj layout = layoutOver(text, style);
        const Measures m = measure(layout, 0, std::int32_t(text.size()));
        EXPECT_EQ(fields(layout).lasterror, 0);
        const ReferenceFace reference(installedFace(c.measuredAs));
        EXPECT_NEAR(m.after, reference.advance(text.toStdU16String(), kSize), 0.01) << c.face;
    }
}

} // namespace
