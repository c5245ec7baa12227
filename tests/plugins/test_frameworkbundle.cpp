// Bundles of the system frameworks folder: found beside the shared library, loaded by name, asked for their
// functions; a missing folder, bundle or executable gives none.
#include "platform/sys/cfbundle.h"
#include "platform/sys/textlayout/textlayoutapi.h"
#include "plugins/support/frameworkbundle.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The tests find the frameworks folder, load bundles from it and ask them for functions, first on
// the installed folder and then on temporary ones set through Sys::setFrameworksFolderForTesting.
// That setting outlives a test, so the fixture takes it back after each one. CF keeps a string
// reference for the length of a scope and releases it in its destructor, while the loaded bundle
// is released by hand because the test goes on to use its dead reference.
struct CF {
    explicit CF(const QString& text) : ref(Sys::cfString(text)) {}
    ~CF() { CFRelease(ref); }
    CFStringRef ref;
};

class FrameworkBundle : public ::testing::Test {
protected:
    // gtest calls this even after a failed ASSERT, so the path of a temporary folder that is
    // already deleted does not stay set for the next test.
    void TearDown() override { Sys::setFrameworksFolderForTesting(QString()); }
};

TEST_F(FrameworkBundle, TheSystemFrameworksFolderIsBesideTheSharedLibrary)
{
    FSRef found;
    ASSERT_EQ(FSFindFolder(kSystemDomain, kFrameworksFolderType, false, &found), kFSNoErr);
    const QString folder = QFile::decodeName(found.path);
    EXPECT_TRUE(folder.endsWith(QStringLiteral("/lib/kalupter/frameworks"))) << folder.toStdString();
    EXPECT_TRUE(
        QFileInfo::exists(folder + QStringLiteral("/ApplicationServices.framework/ApplicationServices")));
    // Another domain or folder type is not there; no output is a parameter error.
    EXPECT_EQ(FSFindFolder(-32766, kFrameworksFolderType, false, &found), kFSFileNotFoundErr);
    EXPECT_EQ(FSFindFolder(kSystemDomain, 0x70726566 /* 'pref' */, false, &found), kFSFileNotFoundErr);
    EXPECT_EQ(FSFindFolder(kSystemDomain, kFrameworksFolderType, false, nullptr), kFSParamErr);
}

TEST_F(FrameworkBundle, AMissingFrameworksFolderIsMadeOnlyWhenAskedTo)
{
    QTemporaryDir dir;
    // None of the three levels exists in the new temporary directory, so the call with the create
    // flag has to make the parents as well.
    const QString folder = dir.filePath(QStringLiteral("lib/kalupter/frameworks"));
    Sys::setFrameworksFolderForTesting(folder);
    FSRef found;
    // Asked without the create flag first: once the folder is made, this case could no longer be
    // seen.
    EXPECT_EQ(FSFindFolder(kSystemDomain, kFrameworksFolderType, false, &found), kFSFileNotFoundErr);
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(FSFindFolder(kSystemDomain, kFrameworksFolderType, true, &found), kFSNoErr);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // An empty folder: no bundle, no crash.
    CF name(QStringLiteral("ApplicationServices.framework"));
    EXPECT_EQ(LoadFrameworkBundle(name.ref), 0u);
}

TEST_F(FrameworkBundle, TheTextLibraryLoadsByNameAndHandsOutItsFunctions)
{
    CF name(QStringLiteral("ApplicationServices.framework"));
    const CFBundleRef bundle = LoadFrameworkBundle(name.ref);
    ASSERT_NE(bundle, 0u);
    EXPECT_TRUE(CFBundleIsExecutableLoaded(bundle));
    CF create(QStringLiteral("ATSUCreateStyle")), unknown(QStringLiteral("ATSUNoSuchFunction"));
    // The lookup knows a function only by its name, so the cast supplies the signature, and the
    // compiler cannot check that the two agree.
    auto createStyle =
        reinterpret_cast<ATSUCreateStyleFn>(CFBundleGetFunctionPointerForName(bundle, create.ref));
    ASSERT_NE(createStyle, nullptr);
    TextStyleRef style = 0;
    // A successful call that fills in the style shows that the pointer leads to a working
    // function, which a check for null alone would not.
    EXPECT_EQ(createStyle(&style), kTextOK);
    EXPECT_NE(style, 0u);
    EXPECT_EQ(CFBundleGetFunctionPointerForName(bundle, unknown.ref), nullptr);
    EXPECT_EQ(CFBundleGetFunctionPointerForName(bundle, 0), nullptr);
    // Bundle and string references have the same form for the compiler, which accepts create.ref
    // as a bundle below, so only the type id tells them apart at run time.
    EXPECT_EQ(CFGetTypeID(bundle), CFBundleGetTypeID());
    EXPECT_EQ(CFGetTypeID(create.ref), CFStringGetTypeID());
    EXPECT_EQ(CFBundleGetFunctionPointerForName(create.ref, create.ref), nullptr) << "a string is no bundle";
    CFRelease(bundle);
    // The variable still holds the old number after the release; the lookup has to notice that it
    // no longer names a bundle.
    EXPECT_EQ(CFBundleGetFunctionPointerForName(bundle, create.ref), nullptr) << "a released bundle is gone";
    EXPECT_EQ(CFBundleGetFunctionPointerForName(bundle + 1000, create.ref), nullptr);
}

TEST_F(FrameworkBundle, MissingBundlesExecutablesAndNamesThatLeaveTheFolderGiveNone)
{
    QTemporaryDir dir;
    Sys::setFrameworksFolderForTesting(dir.path());
    QDir(dir.path()).mkpath(QStringLiteral("Hollow.framework")); // a bundle folder without its executable
    // Only the path is set here; the folder is made before open() needs it.
    QFile notALibrary(dir.filePath(QStringLiteral("Broken.framework/Broken")));
    QDir(dir.path()).mkpath(QStringLiteral("Broken.framework"));
    ASSERT_TRUE(notALibrary.open(QIODevice::WriteOnly));
    notALibrary.write("not a shared library");
    // Closing writes the buffered text to disk, so the loader meets a file that exists but is no
    // library, not an empty one.
    notALibrary.close();
    for (const char* bundleName :
         {"Missing.framework", "Hollow.framework", "Broken.framework", "..", "../frameworks", ""}) {
        CF name(QString::fromLatin1(bundleName));
        EXPECT_EQ(LoadFrameworkBundle(name.ref), 0u) << bundleName;
    }
    EXPECT_EQ(LoadFrameworkBundle(0), 0u);
}

} // namespace
