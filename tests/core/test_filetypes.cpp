// The named file types and the type and creator codes they give to written files.
#include "core/filetypes.h"
#include "platform/fileattributes.h"
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/xattr.h>

namespace {

// Checks the registered file types against a table of expected entries, then the type and creator
// codes that FileTypes::applyCodes puts on a real file. The table tests look types up by name and
// through the accessors. The FileCodes tests write codes by type name and read them back with
// FileAttributes; their fixture skips them where the file system keeps no user extended
// attributes.
struct Entry {
    const char* name;
    QStringList extensions;
    const char* macType;
    const char* macCreator;
};

// The expected registrations. Three entries share .klp and two share .txt, so an extension does
// not identify a type; the name does.
const Entry kEntries[] = {
    {"special/disk", {}, "disk", "MACS"},
    {"special/folder", {}, "fold", "MACS"},
    {"application/kalupter alt", {".klp"}, "Vdsc", "KalT"},
    {"pref", {".pref"}, "pref", "KalT"},
    {"special/application", {}, "APPL", "????"},
    {"special/finder", {}, "FNDR", "????"},
    {"KalupterSet", {".kls"}, "Kset", "KalT"},
    {"text/plain",
     {".asc", ".ascii", ".bas", ".c", ".class", ".cp", ".cpp", ".h", ".hp", ".hpp", ".i3", ".java", ".m2",
      ".m3", ".mak", ".text", ".txt"},
     "TEXT",
     "????"},
    {"text/tab-separated-values", {".tsv"}, "TEXT", "XCEL"},
    {"text/appleworks", {}, "TEXT", "BOBO"},
    {"text/html", {".htm", ".html"}, "TEXT", "udog"},
    {"application/kalupter Uralt", {".klp"}, "KalU", "KalT"},
    {"Programmliste", {".txt"}, "TEXT", "KalT"},
    {"application/kalupter", {".klp"}, "KalT", "KalT"},
};

TEST(FileTypes, TheFourteenEntriesAreRegisteredByExactName)
{
    FileTypes::_Initialize();
    FileTypes::_Initialize(); // a second call must not register anything twice
    for (const Entry& e : kEntries) {
        const FileTypePtr type = FileTypes::byName(e.name);
        // Ends the test on a missing entry, because the checks below dereference the pointer.
        ASSERT_NE(type, nullptr) << e.name;
        EXPECT_EQ(type->name, e.name);
        EXPECT_EQ(type->extensionList(), e.extensions) << e.name;
        // The same extensions as one string joined by semicolons, such as ".htm;.html"; a type
        // without extensions has an empty one.
        EXPECT_EQ(type->extensions, e.extensions.join(';')) << e.name;
        EXPECT_EQ(type->macType, e.macType) << e.name;
        EXPECT_EQ(type->macCreator, e.macCreator) << e.name;
    }
    // Near misses in letter case, a trailing space and a bare extension: a lookup must match the
    // whole name exactly.
    for (const char* unknown : {"", "Pref", "application/kalupter ", "text/HTML", "klp"})
        EXPECT_EQ(FileTypes::byName(unknown), nullptr) << unknown;
}

TEST(FileTypes, AccessorsShareTheRegisteredObjects)
{
    const std::pair<FileTypePtr (*)(), const char*> accessors[] = {
        {FileTypes::SpecialFolder, "special/folder"},
        {FileTypes::ApplicationKalupterAlt, "application/kalupter alt"},
        {FileTypes::KalupterSet, "KalupterSet"},
        {FileTypes::ApplicationKalupterUrAlt, "application/kalupter Uralt"},
        {FileTypes::ApplicationKalupter, "application/kalupter"},
    };
    for (const auto& [accessor, name] : accessors) {
        ASSERT_NE(accessor(), nullptr) << name;
        // Compares addresses, not contents: an accessor must hand out the registered object
        // itself, and the same one on a second call.
        EXPECT_EQ(accessor().get(), FileTypes::byName(name).get()) << name;
        EXPECT_EQ(accessor().get(), accessor().get()) << name;
    }
}

// Gives each test a fresh file without codes in a temporary folder of its own.
class FileCodes : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("file");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("content");
        file.close();
        const QByteArray native = QFile::encodeName(path);
        // Tries out a one-byte attribute, since support depends on the file system. A skip in
        // SetUp keeps the test body from running.
        if (setxattr(native.constData(), "user.kalupter.probe", "1", 1, 0) != 0)
            GTEST_SKIP() << "the test folder's file system keeps no user extended attributes";
        // Takes the probe away again, so the tests start with a file that does not carry it.
        removexattr(native.constData(), "user.kalupter.probe");
    }

    QTemporaryDir dir;
    QString path;
};

// Applies several types to one file in turn, so each step must also replace the codes left by the
// one before. For example, TEXT and XCEL have to give way to Vdsc and KalT.
TEST_F(FileCodes, ApplyCodesWritesTheNamedTypesCodes)
{
    const struct {
        const char* typeName;
        const char* type;
        const char* creator;
    } cases[] = {
        {"pref", "pref", "KalT"},
        {"text/tab-separated-values", "TEXT", "XCEL"},
        {"application/kalupter alt", "Vdsc", "KalT"},
        {"application/kalupter", "KalT", "KalT"}, // last, so a leftover code from before would show
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(FileTypes::applyCodes(path, c.typeName)) << c.typeName;
        EXPECT_EQ(FileAttributes::typeCode(path), c.type) << c.typeName;
        EXPECT_EQ(FileAttributes::creatorCode(path), c.creator) << c.typeName;
    }
    // Told apart by type, as document dispatch does.
    EXPECT_EQ(FileAttributes::typeCode(path), FileTypes::ApplicationKalupter()->macType);
    // Both types use .klp and the creator KalT; the type code, KalT against Vdsc, is what
    // separates them.
    EXPECT_NE(FileAttributes::typeCode(path), FileTypes::ApplicationKalupterAlt()->macType);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Setting the codes must leave the file's data untouched.
    EXPECT_EQ(file.readAll(), "content");
}

// Both failures must return false without side effects: an unknown type name leaves the file
// without codes, and a missing file is not created.
TEST_F(FileCodes, UnknownTypeOrMissingFileChangesNothing)
{
    EXPECT_FALSE(FileTypes::applyCodes(path, "application/unknown"));
    EXPECT_TRUE(FileAttributes::typeCode(path).isEmpty());
    EXPECT_TRUE(FileAttributes::creatorCode(path).isEmpty());
    EXPECT_FALSE(FileTypes::applyCodes(dir.filePath("missing"), "pref"));
    EXPECT_FALSE(QFile::exists(dir.filePath("missing")));
    EXPECT_TRUE(FileAttributes::typeCode(dir.filePath("missing")).isEmpty());
}

TEST_F(FileCodes, OversizedForeignAttributeReadsAsNoCode)
{
    const QByteArray native = QFile::encodeName(path);
    const QByteArray big(1000, 'x');
    // Written with setxattr directly, because the value is far longer than the four-character
    // codes used above. Reading it must give an empty code, not a shortened one.
    ASSERT_EQ(setxattr(native.constData(), "user.kalupter.type", big.constData(), big.size(), 0), 0);
    EXPECT_TRUE(FileAttributes::typeCode(path).isEmpty());
}

} // namespace
