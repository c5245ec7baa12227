// The font classes and globals of the ATS library against a private font configuration of two DejaVu faces:
// what they report is compared with fc-query and FreeType reading the same files.
#include "atsfontfixture.h"
#include "framework/builtins_fs.h"
#include "platform/sys/atsfont.h"
#include "platform/sys/fontregistry.h"
#include <QFile>
#include <QProcess>
#include <QStringDecoder>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_TABLES_H
#include <map>
#include <set>

namespace {
using namespace AtsFontFixture;
using namespace Qt::StringLiterals;

// Runs the font classes and globals through the plug-in host and checks their answers against
// fc-query and FreeType reading the same font files. Globals and Members bind by declaration text
// while the fixture is built, so a declaration that no longer matches fails the test that needed
// it. Objects the calls return are held in Object, which gives back one reference, and their state
// is read straight from memory by offset. The tests share one process, and with it the font
// registry and the changes() counters, so a test that activates a face has to deactivate it before
// the next one counts two fonts.
struct FcFace {
    QString family, fullName, postscriptName;
};

// fc-query's reading of a file: family, full name and PostScript name in the first language.
FcFace fcQuery(const QString& file)
{
    QProcess process;
    // The index [0] takes the first entry where a face lists its family or full name in several
    // languages. The bar separates the three values, so a name that itself held a bar would give
    // more than three parts.
    process.start(u"fc-query"_s, {u"-f"_s, u"%{family[0]}|%{fullname[0]}|%{postscriptname}\n"_s, file});
    EXPECT_TRUE(process.waitForFinished(30000));
    const QStringList parts = QString::fromUtf8(process.readAllStandardOutput()).trimmed().split(u'|');
    EXPECT_EQ(parts.size(), 3) << file.toStdString();
    // A failed or silent fc-query leaves empty output, which splits into one empty part and not
    // three. The check above then fails the test, and the empty face returned here keeps the
    // indexing within the list.
    return parts.size() == 3 ? FcFace{parts[0], parts[1], parts[2]} : FcFace{};
}

QString installed(const char* file)
{
    // The folder is known only once main() has copied the faces and stored the path, so this has
    // to be called from running tests and not from a static initializer.
    return privateFontFolder() + u'/' + QLatin1String(file);
}

QString systemFace(const char* file)
{
    // Used for the face that main() does not copy. The private configuration does not name this
    // folder, so the face stays unknown to the font service until a test activates it.
    return QLatin1String(kSystemFolder) + u'/' + QLatin1String(file);
}

// The globals, bound by their declaration texts in the module.
struct Globals {
    // These initializers run for every test, since a new fixture object is built each time.
    // member() reports a text that does not bind but still returns the empty method, so look at
    // the first failure before those that follow from it.
    PluginMethod<std::int32_t()> generation =
        member<std::int32_t()>(u"ATSFontGlobalsQVX.ATSFontGenerationQVX as integer"_s);
    PluginMethod<std::int32_t()> count =
        member<std::int32_t()>(u"ATSFontGlobalsQVX.ATSFontCountQVX as integer"_s);
    PluginMethod<ZorvaObject(ZorvaString)> findFont = member<ZorvaObject(ZorvaString)>(
        u"ATSFontGlobalsQVX.ATSFontFindFromNameQVX(name as String) as ATSFontQVX"_s);
    PluginMethod<ZorvaObject(ZorvaString)> findPostscript = member<ZorvaObject(ZorvaString)>(
        u"ATSFontGlobalsQVX.ATSFontFindFromPostScriptNameQVX(name as string) as ATSFontQVX"_s);
    PluginMethod<ZorvaObject(ZorvaString)> findFamily = member<ZorvaObject(ZorvaString)>(
        u"ATSFontGlobalsQVX.ATSFontFamilyFindFromNameQVX(name as String) as ATSFontFamilyQVX"_s);
    PluginMethod<ZorvaObject(ZorvaString)> findQuickDraw = member<ZorvaObject(ZorvaString)>(
        u"ATSFontGlobalsQVX.ATSFontFamilyFindFromQuickDrawNameQVX(qdname as string) as ATSFontFamilyQVX"_s);
    // Finds a font's ID from one name-table entry: the raw name bytes, then the name ID, platform,
    // script and language. The tests pass 4, 3, 1, 0x409 for the English full name on the Windows
    // platform.
    PluginMethod<std::int32_t(ZorvaString, std::int32_t, std::int32_t, std::int32_t, std::int32_t)> findId =
        member<std::int32_t(ZorvaString, std::int32_t, std::int32_t, std::int32_t, std::int32_t)>(
            u"ATSFontGlobalsQVX.ATSUFindFontFromNameQVX(name as string, code as integer, platform as "
            u"integer, "
            "script as integer, language as integer) as integer"_s);
    // The reverse of findId, with the same four selectors after the font ID. The string it returns
    // belongs to the caller, and text() releases it after converting.
    PluginMethod<ZorvaString(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t)> findName =
        member<ZorvaString(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t)>(
            u"ATSFontGlobalsQVX.ATSUFindFontNameQVX(FontID as integer, code as integer, platform as integer, "
            "script as integer, language as integer) as string"_s);
    // The byref integer is bound as a pointer and receives the container number, while the
    // function's own result is the status. Deactivation needs that container number and not a
    // font's Handle.
    PluginMethod<std::int32_t(ZorvaObject, bool, std::int32_t, std::int32_t*)> activateFile =
        member<std::int32_t(ZorvaObject, bool, std::int32_t, std::int32_t*)>(
            u"ATSFontGlobalsQVX.ATSFontActivateFileQVX(File as FolderItem, OnlyLocal as boolean, Options as "
            "integer, byref FontHandle as integer) as integer"_s);
    PluginMethod<std::int32_t(ZorvaString, bool, std::int32_t, std::int32_t*)> activateString = member<
        std::int32_t(ZorvaString, bool, std::int32_t, std::int32_t*)>(
        u"ATSFontGlobalsQVX.ATSFontActivateStringQVX(FontData as string, OnlyLocal as boolean, Options as "
        "integer, byref FontHandle as integer) as integer"_s);
    PluginMethod<std::int32_t(std::int32_t, std::int32_t)> deactivate = member<std::int32_t(std::int32_t,
                                                                                            std::int32_t)>(
        u"ATSFontGlobalsQVX.ATSFontDeactivateQVX(FontHandle as integer, Options as integer) as integer"_s);
    PluginMethod<std::int32_t(std::int32_t)> notify = member<std::int32_t(std::int32_t)>(
        u"ATSFontGlobalsQVX.ATSFontNotifyQVX(Action as integer) as integer"_s);
};

// Instance members take the object as their first argument, and property accessors are bound with
// .Get or .Set after the property's name. The signature given to member() has to match the
// declaration text beside it in argument order and type.
struct Members {
    PluginMethod<ZorvaString(ZorvaObject)> fontName =
        member<ZorvaString(ZorvaObject)>(u"ATSFontQVX.Name.Get"_s);
    PluginMethod<ZorvaString(ZorvaObject)> postscriptName =
        member<ZorvaString(ZorvaObject)>(u"ATSFontQVX.PostscriptName.Get"_s);
    PluginMethod<std::int32_t(ZorvaObject)> fontGeneration =
        member<std::int32_t(ZorvaObject)>(u"ATSFontQVX.GenerationCount.Get"_s);
    PluginMethod<ZorvaObject(ZorvaObject)> file =
        member<ZorvaObject(ZorvaObject)>(u"ATSFontQVX.File as folderitem"_s);
    PluginMethod<ZorvaObject(ZorvaObject, std::int32_t)> horizontal =
        member<ZorvaObject(ZorvaObject, std::int32_t)>(
            u"ATSFontQVX.HorizontalMetrics(Optionflags as integer = 0) as ATSFontMetricsQVX"_s);
    PluginMethod<ZorvaObject(ZorvaObject, std::int32_t)> vertical =
        member<ZorvaObject(ZorvaObject, std::int32_t)>(
            u"ATSFontQVX.VerticalMetrics(Optionflags as integer = 0) as ATSFontMetricsQVX"_s);
    PluginMethod<ZorvaString(ZorvaObject)> familyResource =
        member<ZorvaString(ZorvaObject)>(u"ATSFontQVX.FontFamilyResource as string"_s);
    PluginMethod<ZorvaString(ZorvaObject)> quickDrawName =
        member<ZorvaString(ZorvaObject)>(u"ATSFontFamilyQVX.QuickDrawName.Get"_s);
    PluginMethod<std::int32_t(ZorvaObject)> encoding =
        member<std::int32_t(ZorvaObject)>(u"ATSFontFamilyQVX.Encoding.Get"_s);
    PluginMethod<std::int32_t(ZorvaObject)> familyGeneration =
        member<std::int32_t(ZorvaObject)>(u"ATSFontFamilyQVX.GenerationCount.Get"_s);
    PluginMethod<ZorvaObject(ZorvaObject, std::int32_t)> font =
        member<ZorvaObject(ZorvaObject, std::int32_t)>(
            u"ATSFontFamilyQVX.Font(QuickDrawStyle as integer) as ATSFontQVX"_s);
    PluginMethod<ZorvaObject(ZorvaObject)> nextFamily =
        member<ZorvaObject(ZorvaObject)>(u"ATSFontFamilyIteratorQVX.NextFontFamily as ATSFontFamilyQVX"_s);
    PluginMethod<void(ZorvaObject)> resetFamilies =
        member<void(ZorvaObject)>(u"ATSFontFamilyIteratorQVX.Reset"_s);
    PluginMethod<ZorvaObject(ZorvaObject)> nextFont =
        member<ZorvaObject(ZorvaObject)>(u"ATSFontIteratorQVX.NextFont as ATSFontQVX"_s);
    PluginMethod<void(ZorvaObject)> resetFonts = member<void(ZorvaObject)>(u"ATSFontIteratorQVX.Reset"_s);
    PluginMethod<void(ZorvaObject)> update = member<void(ZorvaObject)>(u"ATSFontListQVX.Update"_s);
    PluginMethod<void(ZorvaObject)> closeList = member<void(ZorvaObject)>(u"ATSFontListQVX.Close"_s);
    PluginMethod<std::int32_t(ZorvaObject, std::int32_t)> fontId =
        member<std::int32_t(ZorvaObject, std::int32_t)>(
            u"ATSFontListQVX.FontID(index as integer) as integer"_s);
    PluginMethod<std::int32_t(ZorvaObject, std::int32_t)> nameCount =
        member<std::int32_t(ZorvaObject, std::int32_t)>(
            u"ATSFontListQVX.FontNameCount(index as integer) as integer"_s);
    PluginMethod<ZorvaObject(ZorvaObject, std::int32_t, std::int32_t)> listName =
        member<ZorvaObject(ZorvaObject, std::int32_t, std::int32_t)>(
            u"ATSFontListQVX.FontName(index as integer, fontnameindex as integer) as ATSFontNameQVX"_s);
    // Bound without an object argument, unlike the other entries here, so it is called on the
    // class and needs no ATSFontNameQVX instance.
    PluginMethod<std::int32_t(std::int32_t, std::int32_t, std::int32_t)> findEncoding =
        member<std::int32_t(std::int32_t, std::int32_t, std::int32_t)>(
            u"ATSFontNameQVX.FindEncoding(platform as integer, script as integer, language as integer) as "
            "integer"_s);
    PluginMethod<float(ZorvaObject)> ascent = member<float(ZorvaObject)>(u"ATSFontMetricsQVX.Ascent.Get"_s);
    PluginMethod<void(ZorvaObject, float)> setAscent =
        member<void(ZorvaObject, float)>(u"ATSFontMetricsQVX.Ascent.Set"_s);
    PluginMethod<float(ZorvaObject)> descent = member<float(ZorvaObject)>(u"ATSFontMetricsQVX.Descent.Get"_s);
    PluginMethod<float(ZorvaObject)> xHeight = member<float(ZorvaObject)>(u"ATSFontMetricsQVX.XHeight.Get"_s);
    PluginMethod<void(ZorvaObject, std::int32_t)> create =
        member<void(ZorvaObject, std::int32_t)>(u"ATSFontNotificationQVX.Create(flags as integer)"_s);
    PluginMethod<void(ZorvaObject)> closeNotification =
        member<void(ZorvaObject)>(u"ATSFontNotificationQVX.Close"_s);
};

// Reference-holding classes: Release at 0, Lasterror at 4, Handle at 8.
bool releaseOf(ZorvaObject object)
{
    return field<bool>(object, 0);
}
// Not for ATSFontListQVX, which has Count at 4 and Lasterror at 8. The list tests therefore read
// those fields directly by offset.
std::int32_t lasterrorOf(ZorvaObject object)
{
    return field<std::int32_t>(object, 4);
}
// Two look-ups of one font may return different objects, so the tests compare this number, not the
// object references, to tell whether both name the same font or family.
std::int32_t handleOf(ZorvaObject object)
{
    return field<std::int32_t>(object, 8);
}

ZorvaString string(const QString& value)
{
    return PluginHost::newString(value);
}

// Changed events of the notification subclass the tests declare, by object.
std::map<ZorvaObject, int>& changes()
{
    // Entries are keyed by object address and are not removed when an object goes away. A later
    // object may get the same address, so a test sets its watcher's count to 0 before it relies on
    // it.
    static std::map<ZorvaObject, int> counts;
    return counts;
}

class AtsFontTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The suite's set-up can run more than once in a process, for example when the tests are
        // repeated, while the host keeps its classes. The flag keeps the subclass from being
        // declared twice.
        static bool declared = false;
        if (!declared) {
            declared = true;
            // The host calls the handler with the object that received the event, so several
            // watchers are counted apart. The map starts a missing entry at 0, so the first event
            // makes it 1.
            host()
                .Subclass(u"TestFontNotification"_s, u"ATSFontNotificationQVX"_s)
                .event<void()>(u"Changed()"_s, [](ZorvaObject object) { ++changes()[object]; });
        }
    }
    Globals g;
    Members m;
};

TEST_F(AtsFontTest, CountsAndNamesAgreeWithFcQuery)
{
    // Two, because main() copies two single-face files into the only folder its configuration
    // names.
    EXPECT_EQ(g.count(), 2);
    Object list(host().newInstance(u"ATSFontListQVX"));
    ASSERT_TRUE(list);
    EXPECT_EQ(field<std::int32_t>(list, 4), 2); // Count
    EXPECT_EQ(field<std::int32_t>(list, 8), 0); // Lasterror

    // Sets make the comparison independent of the order in which fonts are listed. They still
    // catch a repeated font: the same face returned twice would leave one entry where two are
    // expected.
    std::set<QString> expectedFull, expectedPostscript, expectedFamilies;
    for (const char* file : {kSansFile, kSerifFile}) {
        const FcFace face = fcQuery(installed(file));
        expectedFull.insert(face.fullName);
        expectedPostscript.insert(face.postscriptName);
        expectedFamilies.insert(face.family);
    }
    std::set<QString> full, postscript, families;
    Object fonts(host().newInstance(u"ATSFontIteratorQVX"));
    ASSERT_TRUE(fonts);
    // Release differs by kind of object: iterators and families carry true, while font objects
    // from an iterator or a look-up carry false.
    EXPECT_TRUE(releaseOf(fonts));
    EXPECT_EQ(lasterrorOf(fonts), 0);
    for (int i = 0; i < 2; ++i) {
        Object font(m.nextFont(fonts));
        ASSERT_TRUE(font) << i;
        EXPECT_FALSE(releaseOf(font));
        full.insert(text(m.fontName(font)));
        postscript.insert(text(m.postscriptName(font)));
        EXPECT_EQ(lasterrorOf(font), 0);
    }
    // The call after the last font returns nil and leaves a status of its own in Lasterror, so a
    // caller can tell the end of the list from a failure.
    EXPECT_FALSE(Object(m.nextFont(fonts)));
    EXPECT_EQ(lasterrorOf(fonts), kATSIterationCompleted);
    EXPECT_EQ(full, expectedFull);
    EXPECT_EQ(postscript, expectedPostscript);

    Object familyIterator(host().newInstance(u"ATSFontFamilyIteratorQVX"));
    // The second round proves Reset. Without it the iterator would still stand at its end, and the
    // first NextFontFamily of round 1 would return nil.
    for (int round = 0; round < 2; ++round) {
        families.clear();
        for (int i = 0; i < 2; ++i) {
            Object family(m.nextFamily(familyIterator));
            ASSERT_TRUE(family) << round << i;
            EXPECT_TRUE(releaseOf(family));
            families.insert(text(m.quickDrawName(family)));
            EXPECT_EQ(m.encoding(family), 0);
            EXPECT_EQ(lasterrorOf(family), 0);
        }
        EXPECT_FALSE(Object(m.nextFamily(familyIterator)));
        EXPECT_EQ(lasterrorOf(familyIterator), kATSIterationCompleted);
        EXPECT_EQ(families, expectedFamilies);
        m.resetFamilies(familyIterator); // the second round starts again
        EXPECT_EQ(lasterrorOf(familyIterator), 0);
    }

    // Look-ups by each kind of name, and misses.
    const FcFace sans = fcQuery(installed(kSansFile));
    Object byName(g.findFont(string(sans.fullName)));
    ASSERT_TRUE(byName);
    EXPECT_FALSE(releaseOf(byName));
    Object byPostscript(g.findPostscript(string(sans.postscriptName)));
    ASSERT_TRUE(byPostscript);
    // The full name and the PostScript name are different strings for one face, so both look-ups
    // have to end at the same Handle.
    EXPECT_EQ(handleOf(byName), handleOf(byPostscript));
    Object family(g.findFamily(string(sans.family)));
    ASSERT_TRUE(family);
    EXPECT_TRUE(releaseOf(family));
    Object byQuickDraw(g.findQuickDraw(string(sans.family)));
    ASSERT_TRUE(byQuickDraw);
    EXPECT_EQ(handleOf(byQuickDraw), handleOf(family));
    // Family handles stay within 16 bits. The last test relies on this when it uses 70000 as a
    // family that cannot exist.
    EXPECT_LT(handleOf(family), 65536);
    // An unknown name, a nil string, a name of 300 letters and an empty one all have to give nil.
    // Object accepts the null result and then has nothing to release.
    EXPECT_FALSE(Object(g.findFont(string(u"No Such Font"_s))));
    EXPECT_FALSE(Object(g.findFont(nullptr)));
    EXPECT_FALSE(Object(g.findQuickDraw(string(QString(300, u'D')))));
    EXPECT_FALSE(Object(g.findQuickDraw(string(QString()))));

    // The family's regular face, whose Lasterror stays -1; its File is the installed file.
    Object regular(m.font(family, 0));
    ASSERT_TRUE(regular);
    EXPECT_EQ(handleOf(regular), handleOf(byName));
    EXPECT_EQ(lasterrorOf(family), -1);
    Object item(m.file(regular));
    ASSERT_TRUE(item);
    EXPECT_EQ(BuiltinsFs::folderItemPath(item), installed(kSansFile));
    EXPECT_EQ(host().propertyText(item, u"NativePath"), installed(kSansFile));
    // No family resource exists here.
    EXPECT_EQ(m.familyResource(regular), nullptr);
    EXPECT_NE(lasterrorOf(regular), 0);
}

// Raw name-table bytes decoded the way their platform says, for the comparison with the plug-in's strings.
QString decodeName(const FT_SfntName& name)
{
    // The length has to be passed, because the name in the font is not null-terminated, and UTF-16
    // text holds zero bytes within it.
    const QByteArray bytes(reinterpret_cast<const char*>(name.string), qsizetype(name.string_len));
    // Platforms 0 (Unicode) and 3 (Windows) store their names as big-endian UTF-16, whatever the
    // byte order of the machine.
    if (name.platform_id == 0 || name.platform_id == 3)
        return QStringDecoder(QStringDecoder::Utf16BE).decode(bytes);
    return QString::fromLatin1(bytes); // the names of these faces are ASCII on the Macintosh platform
}

TEST_F(AtsFontTest, NameTableEntriesAreFreeTypesBytesInTheirEncodings)
{
    Object list(host().newInstance(u"ATSFontListQVX"));
    ASSERT_EQ(field<std::int32_t>(list, 4), 2);
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FontRegistry& registry = FontRegistry::instance();
    for (std::int32_t index = 0; index < 2; ++index) {
        // The ID the list reports is also the key the registry takes, so the test can ask the
        // registry for the file and open the very same face with FreeType.
        const std::int32_t id = m.fontId(list, index);
        ASSERT_NE(id, 0);
        FT_Face face = nullptr;
        ASSERT_EQ(FT_New_Face(library, QFile::encodeName(registry.fileName(std::uint32_t(id))).constData(), 0,
                              &face),
                  0);
        const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
        ASSERT_GT(count, 0u);
        // The list counts the raw entries of the name table, one for each platform and language
        // version of a name, and not just the distinct names.
        EXPECT_EQ(m.nameCount(list, index), std::int32_t(count));
        for (FT_UInt i = 0; i < count; ++i) {
            FT_SfntName expected{};
            ASSERT_EQ(FT_Get_Sfnt_Name(face, i, &expected), 0);
            // FontName's second index follows the table's own order, so entry i has to equal
            // FreeType's entry i in all four numbers and in the decoded text.
            Object name(m.listName(list, index, std::int32_t(i)));
            ASSERT_TRUE(name) << i;
            // The object's fields lie four bytes apart from offset 4: name ID, platform, encoding
            // and language. Moving one of them in the class breaks these reads without a compiler
            // error.
            EXPECT_EQ(field<std::int32_t>(name, 4), expected.name_id);
            EXPECT_EQ(field<std::int32_t>(name, 8), expected.platform_id);
            EXPECT_EQ(field<std::int32_t>(name, 12), expected.encoding_id);
            EXPECT_EQ(field<std::int32_t>(name, 16), expected.language_id);
            EXPECT_EQ(host().propertyText(name, u"Name"), decodeName(expected)) << i;
        }
        // The full name (id 4) in English on the Windows platform, found both ways.
        const QString full = text(g.findName(id, 4, 3, 1, 0x409));
        EXPECT_EQ(full, registry.fullName(std::uint32_t(id)));
        const QByteArray utf16 = QByteArray(reinterpret_cast<const char*>(full.utf16()), full.size() * 2);
        QByteArray bigEndian(utf16.size(), 0);
        // findId is given the bytes as the Windows entries of the table store them, but utf16()
        // returns them in machine order, taken here as little-endian. Each pair is swapped: the
        // letter D, 0x0044, lies in memory as 44 00 and becomes 00 44.
        for (qsizetype b = 0; b + 1 < utf16.size(); b += 2) {
            bigEndian[b] = utf16[b + 1];
            bigEndian[b + 1] = utf16[b];
        }
        EXPECT_EQ(g.findId(PluginHost::newString(QString()), 4, 3, 1, 0x409), 0);
        // Built from a pointer and a length because every ASCII letter in UTF-16 brings a zero
        // byte, at which a null-terminated string would end.
        ZorvaString raw =
            Sys::newString(bigEndian.constData(), std::size_t(bigEndian.size()), kZorvaEncodingUnknown);
        EXPECT_EQ(g.findId(raw, 4, 3, 1, 0x409), id);
        Sys::release(raw);
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);

    // Out of range: nothing, and Lasterror says why.
    EXPECT_EQ(m.fontId(list, -1), 0);
    // Valid indexes run from 0 to Count - 1, so with two fonts 2 is the first one past the end.
    // Both misses return 0, which is never the ID of a listed font in the loop above.
    EXPECT_EQ(m.fontId(list, 2), 0);
    EXPECT_FALSE(Object(m.listName(list, 0, 100000)));
    EXPECT_NE(field<std::int32_t>(list, 8), 0);
    EXPECT_EQ(g.findName(0x7FFFFFFF, 4, 3, 1, 0x409), nullptr);
    // Close empties the list but leaves the object usable: Count reads 0, FontName returns nil
    // with Lasterror -1, and Update fills the list again.
    m.closeList(list);
    EXPECT_EQ(field<std::int32_t>(list, 4), 0);
    EXPECT_FALSE(Object(m.listName(list, 0, 0)));
    EXPECT_EQ(field<std::int32_t>(list, 8), -1);
    m.update(list);
    EXPECT_EQ(field<std::int32_t>(list, 4), 2);
}

TEST_F(AtsFontTest, FindEncodingFollowsPlatformAndScript)
{
    // Platforms 0 and 3 give 256 whatever the script, even 99. Platform 1 gives 0 for the scripts
    // listed, and the other platforms, a negative one included, give 65535.
    const struct {
        std::int32_t platform, script, language, encoding;
    } cases[] = {
        {0, 3, 0, 256},   {0, 99, 12, 256}, {3, 1, 0x409, 256}, {3, 10, 0, 256},
        {1, 0, 0, 0},     {1, 0, 2, 0},     {1, 1, 11, 0},      {1, 25, 33, 0},
        {2, 0, 0, 65535}, {7, 0, 0, 65535}, {-1, 0, 0, 65535},
    };
    for (const auto& c : cases)
        EXPECT_EQ(m.findEncoding(c.platform, c.script, c.language), c.encoding)
            << c.platform << " " << c.script << " " << c.language;
}

TEST_F(AtsFontTest, MetricsAreTheFacesTablesInEmFractions)
{
    const FcFace sans = fcQuery(installed(kSansFile));
    Object font(g.findFont(string(sans.fullName)));
    ASSERT_TRUE(font);
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(library, QFile::encodeName(installed(kSansFile)).constData(), 0, &face), 0);
    // FreeType owns both tables, and the pointers last only as long as the face. FT_Done_Face
    // therefore comes after the last use of os2 in the vertical check.
    const auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    const auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    ASSERT_TRUE(hhea && os2);
    // A float, so that the divisions below are not integer ones. An Ascender of 1536 in an em of
    // 2048 units would read 0.75, where integer division would give 0.
    const float em = face->units_per_EM;

    Object metrics(m.horizontal(font, 0));
    ASSERT_TRUE(metrics);
    EXPECT_EQ(lasterrorOf(font), 0);
    EXPECT_FLOAT_EQ(m.ascent(metrics), hhea->Ascender / em);
    EXPECT_FLOAT_EQ(m.descent(metrics), hhea->Descender / em);
    // Descent keeps the sign of the font table and is negative below the baseline, so a line's
    // height is ascent minus descent, not their sum.
    EXPECT_LT(m.descent(metrics), 0.0f);
    EXPECT_FLOAT_EQ(m.xHeight(metrics), os2->sxHeight / em);
    // A setter changes its own value only.
    const float descent = m.descent(metrics);
    m.setAscent(metrics, 1.5f);
    EXPECT_FLOAT_EQ(m.ascent(metrics), 1.5f);
    EXPECT_FLOAT_EQ(m.descent(metrics), descent);

    // DejaVu Sans has no vertical header: the vertical values it does not carry read 0.
    ASSERT_FALSE(FT_HAS_VERTICAL(face));
    Object vertical(m.vertical(font, 0));
    ASSERT_TRUE(vertical);
    EXPECT_EQ(m.ascent(vertical), 0.0f);
    // The x-height comes from the OS/2 table and not from a vertical header, so it is still
    // reported when the vertical ascent is 0.
    EXPECT_FLOAT_EQ(m.xHeight(vertical), os2->sxHeight / em);
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    // A font object whose Handle is 0 (or overwritten with nonsense): nil and the service's status.
    for (std::int32_t handle : {0, -5, 0x7FFFFFFF}) {
        // Overwrites the Handle inside a living object, as a script could. The members have to
        // check the number on each call, and the loop expects an empty name and a nil file as well
        // as the status.
        setField<std::int32_t>(font, 8, handle);
        EXPECT_FALSE(Object(m.vertical(font, 0))) << handle;
        EXPECT_EQ(lasterrorOf(font), kATSInvalidFontAccess) << handle;
        EXPECT_EQ(text(m.fontName(font)), QString());
        EXPECT_FALSE(Object(m.file(font)));
    }
}

// Activates a third DejaVu face in one of two ways; the font is findable, Changed arrives once per change,
// and deactivation takes it away again.
void activationRoundTrip(Globals& g, Members& m, const std::function<std::int32_t(std::int32_t*)>& activate)
{
    const QString monoName = fcQuery(systemFace(kMonoFile)).fullName;
    Object watcher(host().newInstance(u"TestFontNotification"_s));
    ASSERT_TRUE(watcher);
    m.create(watcher, 0);
    ASSERT_EQ(lasterrorOf(watcher), 0);
    // Delivers what earlier activations may have left in the queue before the count is set to 0.
    // Otherwise a late event would be counted as one of this round's changes.
    deliverNotifications();
    changes()[watcher] = 0;
    const std::int32_t generation = g.generation();

    std::int32_t container = 0;
    ASSERT_EQ(activate(&container), 0);
    EXPECT_NE(container, 0);
    Object mono(g.findFont(string(monoName)));
    ASSERT_TRUE(mono);
    EXPECT_EQ(g.count(), 3);
    // Only growth is required, not a step of one, so the service may raise the generation more
    // than once for one activation.
    EXPECT_GT(g.generation(), generation);
    EXPECT_EQ(m.fontGeneration(mono), g.generation());
    // Changed arrives through the event loop and not during the activation call, so the count can
    // be checked only after events have been processed.
    deliverNotifications();
    EXPECT_EQ(changes()[watcher], 1);

    // An iterator made now meets the new family; deactivated meanwhile, it is skipped.
    Object families(host().newInstance(u"ATSFontFamilyIteratorQVX"));
    // The iterator was made while three families existed. Deactivating before the first
    // NextFontFamily shows that it checks each family when asked: two come back, and the third is
    // passed over without ending the walk.
    EXPECT_EQ(g.deactivate(container, 0), 0);
    int seen = 0;
    // The object is declared in the loop's condition, so each family is released at the end of its
    // pass, and the nil at the end of the list stops the loop.
    while (Object family{m.nextFamily(families)})
        ++seen;
    EXPECT_EQ(seen, 2);
    EXPECT_FALSE(Object(g.findFont(string(monoName))));
    EXPECT_EQ(g.count(), 2);
    EXPECT_EQ(text(m.fontName(mono)), QString()); // the kept object names a font that is gone
    deliverNotifications();
    EXPECT_EQ(changes()[watcher], 2);

    // Twice, or an unknown container: a status, nothing changes.
    EXPECT_NE(g.deactivate(container, 0), 0);
    EXPECT_NE(g.deactivate(987654, 0), 0);
    deliverNotifications();
    EXPECT_EQ(changes()[watcher], 2);
    // Ends the subscription, so that later activations in this process no longer queue events for
    // this watcher.
    m.closeNotification(watcher);
}

TEST_F(AtsFontTest, ActivatingAFileMakesItFindableUntilDeactivated)
{
    activationRoundTrip(g, m, [&](std::int32_t* container) {
        // The folder item is released when the lambda returns, before the font is looked up, so
        // the activation must not depend on the caller's object staying alive.
        Object item(BuiltinsFs::newFolderItem(systemFace(kMonoFile)));
        return g.activateFile(item, true, 0, container);
    });
}

TEST_F(AtsFontTest, ActivatingBytesMakesThemFindableUntilDeactivated)
{
    QFile file(systemFace(kMonoFile));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    // Passes false for OnlyLocal, where the file test passes true, so the round trip covers both
    // values.
    activationRoundTrip(g, m, [&](std::int32_t* container) {
        ZorvaString data =
            Sys::newString(bytes.constData(), std::size_t(bytes.size()), kZorvaEncodingUnknown);
        const std::int32_t status = g.activateString(data, false, 0, container);
        Sys::release(data);
        // The service keeps its own copy: the caller's bytes may change.
        bytes.fill('\0');
        return status;
    });
}

TEST_F(AtsFontTest, BadFontDataActivatesNothing)
{
    QFile file(systemFace(kMonoFile));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray face = file.readAll();
    Object watcher(host().newInstance(u"TestFontNotification"_s));
    m.create(watcher, 0);
    changes()[watcher] = 0;
    const std::int32_t generation = g.generation();

    // The cases are a face cut after 2000 bytes, one lacking its last 100, text without a font
    // signature, a bare OTTO header and a single byte. The two literals with zeros need their
    // explicit length, since they would otherwise end at the first zero.
    const QByteArray cases[] = {face.left(2000), face.left(face.size() - 100), QByteArray(64, 'x'),
                                QByteArray("OTTO\0\0\0\0", 8), QByteArray("\0", 1)};
    for (const QByteArray& bytes : cases) {
        // Starts at 77 so that the reset to 0 can be seen. A container already 0 would pass even
        // if the call never wrote to it.
        std::int32_t container = 77;
        ZorvaString data =
            Sys::newString(bytes.constData(), std::size_t(bytes.size()), kZorvaEncodingUnknown);
        EXPECT_NE(g.activateString(data, true, 0, &container), 0) << bytes.size();
        EXPECT_EQ(container, 0);
        Sys::release(data);
    }
    std::int32_t untouched = 77;
    // A nil string is refused before the container is touched: the status is -1 and 77 stays. Data
    // that is present but bad sets the container to 0 instead.
    EXPECT_EQ(g.activateString(nullptr, true, 0, &untouched), -1);
    EXPECT_EQ(untouched, 77);

    // A file that is no font, a font file cut short, a missing file, and a folder item that is none.
    const QString notAFont = privateFontFolder() + u"/../fonts.conf"_s;
    // Written beside the font folder and not into it. Inside, fontconfig's rescan could find the
    // file on its own and disturb the counts checked below.
    const QString truncated = privateFontFolder() + u"/../truncated.ttf"_s;
    QFile cut(truncated);
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(face.left(face.size() - 100));
    // Closing writes out the buffered bytes, so the activation below reads the whole shortened
    // file.
    cut.close();
    for (const QString& path : {notAFont, truncated, u"/nonexistent/font.ttf"_s}) {
        Object item(BuiltinsFs::newFolderItem(path));
        std::int32_t container = 77;
        EXPECT_NE(g.activateFile(item, true, 0, &container), 0) << path.toStdString();
        EXPECT_EQ(container, 0);
    }
    EXPECT_EQ(g.activateFile(nullptr, true, 0, &untouched), -1);
    EXPECT_EQ(untouched, 77);

    EXPECT_EQ(g.count(), 2);
    // Failed activations must leave no trace: the same count, the same generation and no Changed
    // event, so programs that cache by generation need not reload.
    EXPECT_EQ(g.generation(), generation);
    deliverNotifications();
    EXPECT_EQ(changes()[watcher], 0);
    m.closeNotification(watcher);
}

TEST_F(AtsFontTest, NotificationSubscriptionsFollowCreateAndClose)
{
    FontRegistry& registry = FontRegistry::instance();
    // Taken as a baseline because subscriptions from elsewhere in the process may exist. The
    // checks below look only at the difference.
    const std::size_t before = registry.subscriberCount();
    Object watcher(host().newInstance(u"TestFontNotification"_s));
    ASSERT_TRUE(watcher);
    EXPECT_EQ(handleOf(watcher), 0);
    m.create(watcher, 0);
    // A second Create on a subscribed object must not add a second subscription, or each change
    // would raise Changed twice.
    m.create(watcher, 0);
    EXPECT_EQ(registry.subscriberCount(), before + 1);
    EXPECT_TRUE(releaseOf(watcher));
    EXPECT_NE(handleOf(watcher), 0);

    changes()[watcher] = 0;
    EXPECT_EQ(g.notify(kATSFontNotifyActionFontsChanged), 0);
    // An unknown action is refused with a status and queues nothing, which is why only one event
    // is counted below although notify was called twice.
    EXPECT_NE(g.notify(99), 0);
    deliverNotifications();
    EXPECT_EQ(changes()[watcher], 1);

    // Close before the delivery: nothing arrives.
    EXPECT_EQ(g.notify(kATSFontNotifyActionFontsChanged), 0);
    // The event is already queued when Close runs, so delivery has to check that the subscription
    // still exists. The count staying at 1 shows that it does.
    m.closeNotification(watcher);
    EXPECT_EQ(handleOf(watcher), 0);
    EXPECT_FALSE(releaseOf(watcher));
    EXPECT_EQ(registry.subscriberCount(), before);
    deliverNotifications();
    EXPECT_EQ(changes()[watcher], 1);

    // An object that goes away subscribed (Release cleared by a script) is never called back.
    {
        Object orphan(host().newInstance(u"TestFontNotification"_s));
        m.create(orphan, 0);
        // With Release cleared, the object's end does not cancel the subscription, and the
        // registry still counts one more than before although the watcher is closed. Delivery
        // therefore must not use the object's address without knowing that it is still alive.
        setField<bool>(orphan, 0, false);
    }
    EXPECT_EQ(registry.subscriberCount(), before + 1);
    EXPECT_EQ(g.notify(kATSFontNotifyActionDirectoriesChanged), 0);
    deliverNotifications(); // must not reach the destroyed object
}
} // namespace

namespace {
// The Core Foundation object class of the framework as far as the family's Name needs it: Handle (one
// retain), Lasterror and the tag "ZVCF". Registered here only when the host does not have it.
void cfObjectConstructor(ZorvaObject object)
{
    // The four bytes spell the tag: 5A is Z, 56 is V, 43 is C and 46 is F.
    setField<std::uint32_t>(object, 8, 0x5A564346);
}
void cfObjectDestructor(ZorvaObject object)
{
    // Gives back the one retain the object holds. A Handle of 0 means that nothing was stored, and
    // CFRelease must not be called with it.
    if (const auto handle = field<std::uint32_t>(object, 0))
        CFRelease(handle);
}
// Kept at namespace scope because the host is given its address, so the record has to outlive the
// test that registers it.
ZorvaclassDefinition cfStringStandIn = [] {
    ZorvaclassDefinition record{};
    record.layout = 13;
    record.name = "CFStringQVX";
    // Three fields of four bytes: Handle at 0, Lasterror at 4 and the tag at 8.
    record.dataSize = 12;
    record.constructor = cfObjectConstructor;
    record.destructor = cfObjectDestructor;
    return record;
}();

TEST_F(AtsFontTest, FamilyNameIsACFStringObjectHoldingItsOwnRetain)
{
    // Registered before Name is called, because the getter returns an object of this class. Asking
    // first also avoids a second registration when the test is repeated.
    if (!host().findClass(u"CFStringQVX"))
        host().registerClass(&cfStringStandIn);
    const FcFace serif = fcQuery(installed(kSerifFile));
    Object family(g.findFamily(string(serif.family)));
    ASSERT_TRUE(family);
    auto name = member<ZorvaObject(ZorvaObject)>(u"ATSFontFamilyQVX.Name.Get"_s);
    Object cf(name(family));
    ASSERT_TRUE(cf);
    EXPECT_EQ(lasterrorOf(family), 0);
    const auto handle = field<std::uint32_t>(cf, 0);
    EXPECT_EQ(Sys::qString(handle), serif.family);
    // The service hands over one reference and the new object adds its own, which makes two.
    // Returning the service's leaves 1, while a count of 2 would mean a string leaked by each
    // call.
    EXPECT_EQ(CFGetRetainCount(handle), 1) << "the service's reference is given back, the object keeps one";
    EXPECT_EQ(field<std::uint32_t>(cf, 8), 0x5A564346u);

    // Above the 16-bit range of family handles, so no family can have it. Each getter then has to
    // fail in its own way: nil objects for Name and Font, an empty QuickDraw name.
    setField<std::int32_t>(family, 8, 70000); // no such family
    EXPECT_FALSE(Object(name(family)));
    EXPECT_EQ(lasterrorOf(family), kATSInvalidFontFamilyAccess);
    EXPECT_FALSE(Object(m.font(family, 0)));
    EXPECT_EQ(text(m.quickDrawName(family)), QString());
}
} // namespace
