// Without the text library the plug-in still loads: every member that would reach the library leaves
// Lasterror -1 and its failure value, and the break overlay draws no text and keeps its base width. The
// library is looked for again at the next call, so it is used as soon as it is there.
#include "framework/pluginhost.h"
#include "platform/sys/cfbundle.h"
#include "platform/sys/syshandles.h"
#include "tests/tracking/trackingfixture.h"
#include "tracking/pausenoverlay.h"
#include "tracking/pausenoverlaytext.h"
#include <QTemporaryDir>

namespace {

// The part of a style's or layout's instance data that these tests look at: whether the object
// owns its handle, the last status and the handle itself.
struct Fields {
    bool release;
    std::int32_t lasterror;
    std::uint32_t handle;
};

// Reads the plug-in's own data straight from the object's memory. The class says where its part
// begins; in it the ownership flag is byte 0, the status bytes 4 to 7 and the handle bytes 8 to
// 11. A change to that layout in the plug-in has to be repeated here.
Fields fieldsOf(ZorvaObject object)
{
    const unsigned char* data =
        Sys::objectData(object) + static_cast<const PluginClass*>(Sys::classOf(object))->dataOffset;
    Fields f{data[0] != 0, 0, 0};
    std::memcpy(&f.lasterror, data + 4, 4);
    std::memcpy(&f.handle, data + 8, 4);
    return f;
}

// Loads the plug-in into the one host of the process while the frameworks folder is an empty
// directory. The tests then call members by their declarations and read the outcome from the
// objects' data.
class NoTextLibrary : public TrackingFixture {
protected:
    void SetUp() override
    {
        TrackingFixture::SetUp();
        static QTemporaryDir emptyFrameworks;
        // The host is shared by all tests of the process, so loading and freezing happen once. A
        // failed load is remembered, and each later test then stops at the assertion below.
        static const bool loaded = [] {
            // A frameworks folder without the ApplicationServices bundle.
            Sys::setFrameworksFolderForTesting(emptyFrameworks.path());
            PluginHost& host = PluginHost::instance();
            const bool ok =
                host.loadLibrary(PluginHost::pluginFolder() + QStringLiteral("/QVX_ATS_Plugin.so"));
            host.freeze();
            return ok;
        }();
        ASSERT_TRUE(loaded);
        // Set again for every test, not just at loading, because the folder is a global setting
        // that a test may have changed.
        Sys::setFrameworksFolderForTesting(emptyFrameworks.path());
    }
    static PluginHost& host() { return PluginHost::instance(); }
    // Finds a member by its full declaration text. A misspelt declaration is reported with that
    // text.
    template <typename Signature> static PluginMethod<Signature> bind(const char* qualified)
    {
        auto method = host().Method<Signature>(QString::fromLatin1(qualified));
        EXPECT_TRUE(method) << qualified;
        return method;
    }
    // Releases the object when the scope ends, also when a failed assertion leaves the test early.
    struct Owned {
        explicit Owned(ZorvaObject o) : h(o) {}
        ~Owned() { Sys::release(h); }
        ZorvaObject h;
    };
};

TEST_F(NoTextLibrary, StyleMembersLeaveMinusOneAndTheirFailureValues)
{
    Owned style(host().newInstance(QStringLiteral("ATSUStyleQVX")));
    ASSERT_NE(style.h, nullptr);
    bind<void(ZorvaObject)>("ATSUStyleQVX.Create")(style.h);
    EXPECT_EQ(fieldsOf(style.h).lasterror, -1);
    EXPECT_EQ(fieldsOf(style.h).handle, 0u);
    EXPECT_FALSE(fieldsOf(style.h).release);
    // The setter has no result to fail with, so only the status tells the caller that the size was
    // not stored.
    bind<void(ZorvaObject, double)>("ATSUStyleQVX.Size as double.Set")(style.h, 16);
    EXPECT_EQ(fieldsOf(style.h).lasterror, -1);
    EXPECT_EQ(bind<double(ZorvaObject)>("ATSUStyleQVX.Size as double")(style.h), 0.0);
    EXPECT_EQ(bind<std::uint32_t(ZorvaObject)>("ATSUStyleQVX.TextColor as Color")(style.h), 0u);
    // The failure value here is true, unlike the zeros of the other getters: a style that cannot
    // be examined counts as empty.
    EXPECT_TRUE(bind<bool(ZorvaObject)>("ATSUStyleQVX.IsEmpty as boolean")(style.h));
    EXPECT_EQ(fieldsOf(style.h).lasterror, -1);

    // An owned style that cannot be disposed is still let go of.
    unsigned char* data =
        Sys::objectData(style.h) + static_cast<const PluginClass*>(Sys::classOf(style.h))->dataOffset;
    // Forges a style that owns handle 77 by writing the flag and the handle into the instance
    // data. Create must drop the old handle before making a new one. Without the library neither
    // step can succeed, and the object must still end with handle 0 and no ownership, or it would
    // go on claiming a handle it cannot use.
    data[0] = 1;
    const std::uint32_t invented = 77;
    std::memcpy(data + 8, &invented, 4);
    bind<void(ZorvaObject)>("ATSUStyleQVX.Create")(style.h);
    EXPECT_EQ(fieldsOf(style.h).lasterror, -1);
    EXPECT_EQ(fieldsOf(style.h).handle, 0u);
    EXPECT_FALSE(fieldsOf(style.h).release);
}

TEST_F(NoTextLibrary, LayoutMembersLeaveMinusOneAndZeros)
{
    Owned layout(host().newInstance(QStringLiteral("ATSUTextLayoutQVX")));
    bind<void(ZorvaObject)>("ATSUTextLayoutQVX.Create")(layout.h);
    EXPECT_EQ(fieldsOf(layout.h).lasterror, -1);
    EXPECT_EQ(fieldsOf(layout.h).handle, 0u);
    // Four outputs left untouched would add up to 4, so the sum of 0 shows that the failing call
    // cleared them.
    double before = 1, after = 1, ascent = 1, descent = 1;
    bind<void(ZorvaObject, std::int32_t, std::int32_t, double*, double*, double*, double*)>(
        "ATSUTextLayoutQVX.MeasureText(iTextOffset as integer, iTextLength as integer, byref oTextBefore as "
        "double, byref oTextAfter as double, byref oAscent as double, byref oDescent as double)")(
        layout.h, 0, 5, &before, &after, &ascent, &descent);
    EXPECT_EQ(fieldsOf(layout.h).lasterror, -1);
    EXPECT_EQ(before + after + ascent + descent, 0.0);
    EXPECT_EQ(bind<std::int32_t(ZorvaObject)>("ATSUTextLayoutQVX.TextLength as Integer")(layout.h), 0);
    EXPECT_EQ(fieldsOf(layout.h).lasterror, -1);
}

TEST_F(NoTextLibrary, TheOverlayDrawsNoTextAndKeepsItsBaseWidth)
{
    // The project gets a long name, which would need room in the overlay if its text could be
    // measured. The width of 454 below is therefore the base width and not the result of a short
    // name.
    exec(
        QStringLiteral("UPDATE Projekt SET Name = ? WHERE ROWID = ?"),
        {QStringLiteral("Sanierung Rathaus Nordflügel, Treppenhaus und Fassade 2026"), project.toLongLong()});
    PausenOverlay::ShowPausenFenster();
    PausenOverlay* overlay = PausenOverlay::current();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->width(), 454);
    const QImage picture = overlay->picture();
    int coloured = 0;
    // The top right pixel serves as the sample of the plain panel. Its alpha of 204 is 80 percent
    // of 255.
    const QRgb panel = picture.pixel(picture.width() - 1, 0);
    EXPECT_EQ(QColor::fromRgba(panel).alpha(), 204);
    // The panel right of the clock holds nothing but its white.
    const int clockWidth = PausenOverlay::clockImage() ? PausenOverlay::clockImage()->width() : 0;
    // Compares each pixel right of the clock with the sample, over the full height. Without a
    // clock image the width is 0 and the whole picture is searched. Each differing pixel adds 1.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = clockWidth; x < picture.width(); ++x) {
            coloured += picture.pixel(x, y) != panel;
        }
    EXPECT_EQ(coloured, 0) << "no text on the white panel";
}

// The font members that reach the library: the count, a family's font and the font list.
struct FontAnswers {
    std::int32_t count;
    bool familyFont;
    std::int32_t listCount, listLasterror;
};

// Asks the three kinds of font member once and returns plain values, so the same questions can be
// put with and without the library. The objects it gets are released before it returns.
FontAnswers askFontMembers()
{
    PluginHost& host = PluginHost::instance();
    FontAnswers answers{};
    answers.count =
        host.Method<std::int32_t()>(QStringLiteral("ATSFontGlobalsQVX.ATSFontCountQVX as integer"))();
    ZorvaString name = PluginHost::newString(QStringLiteral("DejaVu Sans"));
    ZorvaObject family = host.Method<ZorvaObject(ZorvaString)>(QStringLiteral(
        "ATSFontGlobalsQVX.ATSFontFamilyFindFromNameQVX(name as String) as ATSFontFamilyQVX"))(name);
    Sys::release(name);
    // Without a family the answer keeps its initial false, so familyFont is false both when no
    // family is found and when the family gives no font.
    if (family) {
        ZorvaObject font = host.Method<ZorvaObject(ZorvaObject, std::int32_t)>(
            QStringLiteral("ATSFontFamilyQVX.Font(QuickDrawStyle as integer) as ATSFontQVX"))(family, 0);
        answers.familyFont = font != nullptr;
        Sys::release(font);
        Sys::release(family);
    }
    ZorvaObject list = host.newInstance(QStringLiteral("ATSFontListQVX"));
    const unsigned char* data =
        Sys::objectData(list) + static_cast<const PluginClass*>(Sys::classOf(list))->dataOffset;
    // The list has a layout of its own: its count is at byte 4 and its status at byte 8, where a
    // style or layout keeps the status at 4 and the handle at 8.
    std::memcpy(&answers.listCount, data + 4, 4);
    std::memcpy(&answers.listLasterror, data + 8, 4);
    Sys::release(list);
    return answers;
}

TEST_F(NoTextLibrary, FontMembersThatNeedTheLibraryGiveTheirFailureValues)
{
    const FontAnswers answers = askFontMembers();
    EXPECT_EQ(answers.count, 0);
    EXPECT_FALSE(answers.familyFont);
    EXPECT_EQ(answers.listCount, 0);
    EXPECT_EQ(answers.listLasterror, -1);
}

// Last: once the library is there again the next call finds it, the text functions and the font functions
// alike.
TEST_F(NoTextLibrary, TheLibraryIsSoughtAgainAtTheNextCall)
{
    // Both searches must fail first. Otherwise the answers further down would not show that a
    // failed search is repeated.
    EXPECT_EQ(PausenOverlayText::measure(QStringLiteral("Pause")).after, 0.0);
    EXPECT_EQ(askFontMembers().count, 0);
    // Ends the use of the empty folder. The plug-in is not loaded again, so the calls below
    // succeed only if the earlier failure was not kept as a final result.
    Sys::setFrameworksFolderForTesting(QString());
    // Any real measurement of the word is wider than 30, while a failed one gives 0. The exact
    // width is left open.
    EXPECT_GT(PausenOverlayText::measure(QStringLiteral("Pause")).after, 30.0);
    const FontAnswers answers = askFontMembers();
    EXPECT_GT(answers.count, 0);
    EXPECT_TRUE(answers.familyFont);
    EXPECT_GT(answers.listCount, 0);
    EXPECT_EQ(answers.listLasterror, 0);
}

} // namespace
