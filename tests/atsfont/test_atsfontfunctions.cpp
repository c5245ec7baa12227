// The font service's C functions on input a caller gets wrong, the change fontconfig reports by itself, and
// the host's conversions between FolderItem objects and FSSpec records.
#include "atsfontfixture.h"
#include "framework/builtins_fs.h"
#include "framework/pluginentrypoints_fs.h"
#include "platform/sys/atsfont.h"
#include "platform/sys/fontregistry.h"
#include "platform/sys/textlayout/textfontsapi.h"
#include <QFile>
#include <QThread>
#include <dlfcn.h>
#include <memory>
#include <string>

namespace {
using namespace AtsFontFixture;
using namespace Qt::StringLiterals;

// Looks a function up by name in the text library's executable inside the frameworks folder, so
// the tests call the exported C function itself. The handle is a static of the template: each
// function type opens the library once and keeps it open until the process ends. A name that is
// not found is reported with that name as a failed expectation.
template <typename Fn> Fn textFunction(const char* name)
{
    static void* library = dlopen(
        (std::string(KALUPTER_FRAMEWORKS_DIR) + "/" + kTextLayoutBundleName + "/" + kTextLayoutExecutableName)
            .c_str(),
        RTLD_NOW | RTLD_LOCAL);
    void* address = library ? dlsym(library, name) : nullptr;
    EXPECT_NE(address, nullptr) << name;
    return reinterpret_cast<Fn>(address);
}

TEST(AtsFontFunctions, ReferencesThatAreNoneGiveAStatusAndNothingElse)
{
    // The values sit at the edges of the ranges: zero, the largest 16-bit number, the first above
    // it, the largest signed 32-bit number and all bits set. SCOPED_TRACE adds the current value
    // to every failure message in the loop.
    for (const std::uint32_t bad : {0u, 65535u, 65536u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(bad);
        // Outputs start with a value that is not the failure value. The 77 must turn into 0, which
        // proves that the failing call wrote the output and did not just leave it alone.
        CFStringRef name = 77;
        EXPECT_NE(ATSFontGetName(bad, 0, &name), 0);
        EXPECT_EQ(name, 0u);
        EXPECT_NE(ATSFontFamilyGetName(bad, 0, &name), 0);
        EXPECT_EQ(name, 0u);
        unsigned char quickDraw[256];
        // The first byte of a QuickDraw name is its length. After a failure it must be 0, so that
        // a caller who ignores the status reads an empty name and not nine stray bytes.
        quickDraw[0] = 9;
        EXPECT_NE(ATSFontFamilyGetQuickDrawName(bad, quickDraw), 0);
        EXPECT_EQ(quickDraw[0], 0);
        ATSFontMetrics metrics{};
        EXPECT_NE(ATSFontGetHorizontalMetrics(bad, 0, &metrics), 0);
        auto spec = std::make_unique<FSSpec>();
        EXPECT_NE(ATSFontGetFileSpecification(bad, spec.get()), 0);
        EXPECT_EQ(ATSFontGetGeneration(bad), 0u);
        EXPECT_EQ(ATSFontFamilyGetGeneration(bad), 0u);
        std::uint32_t reference = 5;
        EXPECT_NE(ATSFontIteratorNext(bad, &reference), 0);
        EXPECT_EQ(reference, 0u);
        // Release takes the iterator by address, so the constant loop value needs a variable of
        // its own.
        ATSFontIterator iterator = bad;
        EXPECT_NE(ATSFontIteratorRelease(&iterator), 0);
        EXPECT_NE(ATSFontNotificationUnsubscribe(bad), 0);
        EXPECT_NE(ATSFontDeactivate(bad, nullptr, 0), 0);
        // A family handle above 65535 reaches the font manager with its low 16 bits only.
        FMFont font = 1;
        const auto fromFamily =
            textFunction<FMGetFontFromFontFamilyInstanceFn>("FMGetFontFromFontFamilyInstance");
        // After the mask the five values are only two: 0 and 65536 give 0, the other three give
        // 65535. Both must be refused as a family.
        EXPECT_NE(fromFamily(static_cast<FMFontFamily>(bad & 0xFFFF), 0, &font, nullptr), 0);
        EXPECT_EQ(font, 0u);
        EXPECT_EQ(textFunction<FMGetATSFontRefFromFontFn>("FMGetATSFontRefFromFont")(bad), 0u);
        std::uint32_t count = 9;
        EXPECT_NE(textFunction<ATSUCountFontNamesFn>("ATSUCountFontNames")(bad, &count), 0);
        EXPECT_EQ(count, 0u);
    }
    // Missing outputs.
    EXPECT_NE(ATSFontGetName(1, 0, nullptr), 0);
    EXPECT_NE(ATSFontIteratorCreate(0, nullptr, nullptr, 0, nullptr), 0);
    EXPECT_NE(ATSFontNotificationSubscribe(nullptr, 0, nullptr, nullptr), 0);
    EXPECT_NE(textFunction<ATSUFontCountFn>("ATSUFontCount")(nullptr), 0);
    EXPECT_NE(GetTextEncodingFromScriptInfo(0, 0, -128, nullptr), 0);
    // An unknown context or format.
    ATSFontIterator iterator = 0;
    EXPECT_NE(ATSFontIteratorCreate(7, nullptr, nullptr, 0, &iterator), 0);
    ATSFontContainerRef container = 3;
    // One byte of data is given with format 5. The container starts as 3 and must be 0 afterwards,
    // as for the other outputs.
    EXPECT_NE(ATSFontActivateFromMemory("x", 1, 0, 5, nullptr, 0, &container), 0);
    EXPECT_EQ(container, 0u);
}

TEST(AtsFontFunctions, NamesAndFSSpecsThatCannotBeMeantFindNothing)
{
    const QString huge(10 * 1024, u'N');
    // 10 * 1024 makes a name of 10240 letters. The CFString belongs to the test and is released
    // once the lookups are done.
    const CFStringRef name = Sys::cfString(huge);
    EXPECT_EQ(ATSFontFindFromName(name, 0), 0u);
    EXPECT_EQ(ATSFontFamilyFindFromName(name, 0), 0u);
    EXPECT_EQ(ATSFontFindFromName(0, 0), 0u);
    CFRelease(name);
    const QByteArray bytes = huge.toUtf8();
    std::uint32_t font = 1;
    // The same name as UTF-8, one byte per letter and thus 10240 bytes, goes in with an explicit
    // length.
    EXPECT_NE(textFunction<ATSUFindFontFromNameFn>("ATSUFindFontFromName")(
                  bytes.constData(), std::size_t(bytes.size()), kTextFontNoName, kTextFontNoName,
                  kTextFontNoName, kTextFontNoName, &font),
              0);
    EXPECT_EQ(font, 0u);
    // A QuickDraw name compares all 255 bytes it can hold.
    unsigned char quickDraw[256] = {255};
    // The length byte is 255 and the letters fill bytes 1 to 255, so the array is full and has no
    // terminating zero. The lookup must go by the length byte.
    std::memset(quickDraw + 1, 'D', 255);
    EXPECT_EQ(ATSFontFamilyFindFromQuickDrawName(quickDraw), 0u);
    EXPECT_EQ(ATSFontFamilyFindFromQuickDrawName(nullptr), 0u);

    // Relative, empty and unterminated paths make no FSSpec record.
    auto spec = std::make_unique<FSSpec>();
    ATSFontContainerRef container = 4;
    std::strcpy(spec->path, "fonts/DejaVuSans.ttf");
    EXPECT_NE(ATSFontActivateFromFileSpecification(spec.get(), 0, 0, nullptr, 0, &container), 0);
    spec->path[0] = 0;
    EXPECT_NE(ATSFontActivateFromFileSpecification(spec.get(), 0, 0, nullptr, 0, &container), 0);
    // Slashes over the whole field leave no terminating zero. The path does begin with a slash, so
    // it cannot be turned away as relative, and only the missing end is left as the reason.
    std::memset(spec->path, '/', kFSSpecPathSize);
    EXPECT_NE(ATSFontActivateFromFileSpecification(spec.get(), 0, 0, nullptr, 0, &container), 0);
    EXPECT_EQ(container, 0u);

    // Script 0 gives status 0 and encoding 0. The scripts on either side of it, 1 and -1, give the
    // error and still write an encoding, 65535, over the preset 12345.
    const struct {
        ScriptCode script;
        OSStatus status;
        TextEncoding encoding;
    } scripts[] = {
        {0, 0, 0}, {1, kATSTextEncodingUnsupportedErr, 65535}, {-1, kATSTextEncodingUnsupportedErr, 65535}};
    for (const auto& s : scripts) {
        TextEncoding encoding = 12345;
        EXPECT_EQ(GetTextEncodingFromScriptInfo(s.script, 0, -128, &encoding), s.status) << s.script;
        EXPECT_EQ(encoding, s.encoding) << s.script;
    }
}

TEST(AtsFontFunctions, AFaceCopiedIntoTheFontFolderAppearsOnceFontconfigSeesIt)
{
    FontRegistry& registry = FontRegistry::instance();
    int changes = 0;
    // The callback only counts. It runs when notifications are delivered, so each check of the
    // counter below comes after deliverNotifications.
    const std::uint32_t subscription = registry.subscribe([&changes] { ++changes; });
    std::uint32_t count = 0;
    const auto fontCount = textFunction<ATSUFontCountFn>("ATSUFontCount");
    ASSERT_EQ(fontCount(&count), 0);
    // The fixture's two faces are the base of all later counts: 3 while the copied file is there,
    // 2 once it is removed.
    ASSERT_EQ(count, 2u);
    const ATSGeneration generation = ATSGetGeneration();

    const QString copy = privateFontFolder() + u"/"_s + QLatin1String(kMonoFile);
    // fontconfig looks at the folder's time stamp, in whole seconds, once a second.
    QThread::msleep(1100);
    ASSERT_TRUE(QFile::copy(QLatin1String(kSystemFolder) + u'/' + QLatin1String(kMonoFile), copy));
    // Nobody tells the service about the copy. Asking for the generation again and again is what
    // lets it notice, and a number other than the remembered one ends the wait.
    ASSERT_TRUE(pollUntilTrue([&] { return ATSGetGeneration() != generation; }, 5000));
    EXPECT_EQ(fontCount(&count), 0);
    EXPECT_EQ(count, 3u);
    deliverNotifications();
    // One copied file must arrive as exactly one change, however often the generation was asked
    // for while polling.
    EXPECT_EQ(changes, 1);

    const ATSGeneration afterAdding = ATSGetGeneration();
    // The removal needs a time stamp in a later second than the copy, or the folder would look
    // unchanged. 1100 ms is just over that one second.
    QThread::msleep(1100);
    ASSERT_TRUE(QFile::remove(copy));
    ASSERT_TRUE(pollUntilTrue([&] { return ATSGetGeneration() != afterAdding; }, 5000));
    EXPECT_EQ(fontCount(&count), 0);
    EXPECT_EQ(count, 2u);
    deliverNotifications();
    EXPECT_EQ(changes, 2);

    // Told that the folders changed, the service reads them at once.
    QThread::msleep(1100);
    ASSERT_TRUE(QFile::copy(QLatin1String(kSystemFolder) + u'/' + QLatin1String(kMonoFile), copy));
    EXPECT_EQ(ATSFontNotify(kATSFontNotifyActionDirectoriesChanged, nullptr), 0);
    // There is no polling here: the count must be right in the first call after the notification.
    EXPECT_EQ(fontCount(&count), 0);
    EXPECT_EQ(count, 3u);
    QThread::msleep(1100);
    ASSERT_TRUE(QFile::remove(copy));
    EXPECT_EQ(ATSFontNotify(kATSFontNotifyActionDirectoriesChanged, nullptr), 0);
    EXPECT_EQ(fontCount(&count), 0);
    EXPECT_EQ(count, 2u);
    deliverNotifications();
    // The copy and the removal were each announced, and both are delivered by the single call
    // above. They are not merged into one: the counter goes from 2 to 4.
    EXPECT_EQ(changes, 4);
    // The callback refers to a local variable of this test, so it has to be gone before the test
    // returns.
    registry.unsubscribe(subscription);
}

TEST(HostFolderItems, SpecificationsAndFolderItemsConvertBothWays)
{
    const QString path = privateFontFolder() + u"/"_s + QLatin1String(kSansFile);
    Object item(BuiltinsFs::newFolderItem(path));
    ASSERT_TRUE(item);
    auto spec = std::make_unique<FSSpec>();
    ASSERT_TRUE(hostFSSpecFromFolderItem(spec.get(), item));
    // The record holds the path as bytes in the file system's encoding, hence decodeName before
    // comparing.
    EXPECT_EQ(QFile::decodeName(spec->path), path);
    Object back(hostFolderItemFromFSSpec(spec.get()));
    ASSERT_TRUE(back);
    EXPECT_EQ(host().propertyText(back, u"NativePath"), path);

    // A relative path becomes absolute; nothing, another class's object and a relative FSSpec record do not
    // convert.
    Object relative(BuiltinsFs::newFolderItem(u"some/file.ttf"_s));
    EXPECT_TRUE(BuiltinsFs::folderItemPath(relative).startsWith(u'/'));
    EXPECT_FALSE(Object(BuiltinsFs::newFolderItem(QString())));
    EXPECT_FALSE(hostFSSpecFromFolderItem(spec.get(), nullptr));
    // The record still held the path of the successful conversion above. A failed one must empty
    // it, so that no old path is taken for the result.
    EXPECT_EQ(spec->path[0], 0);
    Object other(host().newInstance(u"ATSFontMetricsQVX"));
    // A valid object is not enough: its class is checked too, and a font metrics object is
    // refused.
    EXPECT_FALSE(hostFSSpecFromFolderItem(spec.get(), other));
    EXPECT_FALSE(hostFSSpecFromFolderItem(nullptr, item));
    std::strcpy(spec->path, "relative/path");
    EXPECT_FALSE(Object(hostFolderItemFromFSSpec(spec.get())));
    EXPECT_FALSE(Object(hostFolderItemFromFSSpec(nullptr)));
    // A path that does not fit an FSSpec record.
    Object longItem(BuiltinsFs::newFolderItem(u"/"_s + QString(5000, u'a')));
    // The path has 5001 characters, a slash and 5000 letters. It must be refused as a whole and
    // not cut short, since a shortened path would name another file.
    EXPECT_FALSE(hostFSSpecFromFolderItem(spec.get(), longItem));
}
} // namespace
