// The application identity rule over real desktop files in private XDG folders, and the Util helpers that
// hand codes and identifiers to tracking and to the profiles.
#include "core/processqvx.h"
#include "core/util.h"
#include "platform/appidentity.h"
#include "platform/fileattributes.h"
#include "tempdir.h"
#include "testdoubles.h"
#include <QDir>
#include <QFile>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace {

// Checks how AppIdentity turns window properties or a file path into a name and a bundleId, and
// how the Util helpers pass on identifiers, creator codes and XML text. The fixture writes desktop
// files into a temporary home and a second data folder, then calls rescan so that the look-ups
// work on them. Windows and files go through separate entry points but must end in the same
// identity. The later tests need no desktop files: they install a fixed front process, store codes
// on a file, or feed a reader with small documents.
void writeFile(const QString& path, const QByteArray& content, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(content);
    f.close();
    if (executable)
        f.setPermissions(f.permissions() | QFile::ExeOwner);
}

// Puts the keys into the main group and adds an action group behind it. The action has its own
// Name and Exec, so a parser that reads past the main group would come out with Neu or other.
QByteArray app(const QByteArray& keys)
{
    return "[Desktop Entry]\nType=Application\n" + keys + "\n[Desktop Action new]\nName=Neu\nExec=other\n";
}

// Desktop files in the user's folder, in a second (system) folder, and application files elsewhere.
class AppIdentityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The sys folder plays the system-wide data folder; it is searched along with the user's
        // own folder, which takes precedence.
        qputenv("XDG_DATA_DIRS", (home.path() + "/sys").toLocal8Bit());
        const QString user = home.dataHome() + "/applications/";
        const QString sys = home.path() + "/sys/applications/";
        // One entry that can be reached by class, by file name and by program. The expected
        // Foo-Bearbeiter also shows that the German Name[de] wins over the plain Name.
        writeFile(user + "org.example.Foo.desktop",
                  app("Name=Foo Editor\nName[de]=Foo-Bearbeiter\nStartupWMClass=FooWin\n"
                      "Exec=/opt/foo/bin/foo-editor %F"));
        // Has the same file name as the user's entry, so it is hidden completely: no expected
        // result contains Shadowed Foo.
        writeFile(sys + "org.example.Foo.desktop", app("Name=Shadowed Foo\nExec=foo-editor"));
        writeFile(sys + "shadowed.desktop", app("Name=Only In System\nExec=shadowbin"));
        writeFile(user + "barapp.desktop", app("Name=Bar\nExec=env LANG=C barapp --x"));
        writeFile(user + "org.gnome.Baz.desktop", app("Name=Baz\nExec=\"baz\" %U"));
        writeFile(user + "noname.desktop", app("Exec=nonamebin\nStartupWMClass=NoNameClass"));
        // A subfolder becomes part of the id, joined by a dash: kde/kapp.desktop is known as
        // kde-kapp.
        writeFile(user + "kde/kapp.desktop", app("Name=KApp\nExec=kapp"));
        writeFile(user + "link.desktop", "[Desktop Entry]\nType=Link\nName=A link\nURL=https://x\n");
        writeFile(user + "hidden.desktop", app("Name=Gone\nHidden=true\nStartupWMClass=HiddenClass"));
        writeFile(user + "py.desktop", app("Name=PyTool\nExec=python3 /x/tool.py"));
        // Both entries run dupbin, so the program alone cannot tell which of them is meant.
        writeFile(user + "dup1.desktop", app("Name=Dup One\nExec=dupbin"));
        writeFile(user + "dup2.desktop", app("Name=Dup Two\nExec=dupbin --two"));
        // Files and XDG_DATA_DIRS must be in place before this call, because entries added later
        // are not seen without another rescan.
        AppIdentity::rescan();
    }
    void TearDown() override { AppIdentity::rescan(); }

    TestHome home;
};

// One row of the table: the five strings after what are the arguments of forWindow in that order,
// and name and bundleId are the expected answer.
struct WindowCase {
    const char* what;
    QString instance, wmClass, gtkId, kdeFile, exe;
    QString name, bundleId;
};

// Name and id may come from different places: for NoNameClass the desktop file supplies the id
// noname, but as it has no Name, the class serves as the name. Programs are compared by their last
// path part, so /usr/lib/foo/foo-editor still finds the entry with /opt/foo/bin/foo-editor. When
// no entry fits, the class serves as both name and id, and without a class the program's file name
// does.
TEST_F(AppIdentityTest, WindowsAreNamedByTheirDesktopFileElseClassElseProgram)
{
    const std::vector<WindowCase> cases = {
        {"StartupWMClass, any case; German name", "foowin", "FOOWIN", "", "", "/opt/foo/bin/foo-editor",
         "Foo-Bearbeiter", "org.example.Foo"},
        {"file name equals the class", "x", "Barapp", "", "", "/usr/bin/barapp", "Bar", "barapp"},
        {"file name equals the instance", "barapp", "Other", "", "", "", "Bar", "barapp"},
        {"last part of a reverse-domain id", "baz", "Baz", "", "", "", "Baz", "org.gnome.Baz"},
        {"GTK application id", "x", "Y", "org.gnome.Baz", "", "", "Baz", "org.gnome.Baz"},
        {"KDE desktop file, as id and as path", "k", "K", "", "/elsewhere/kde-kapp.desktop", "", "KApp",
         "kde-kapp"},
        {"desktop file without Name", "nn", "NoNameClass", "", "", "/usr/bin/nonamebin", "NoNameClass",
         "noname"},
        {"Exec names the program", "w", "Unrelated", "", "", "/usr/lib/foo/foo-editor", "Foo-Bearbeiter",
         "org.example.Foo"},
        {"the user's folder hides the system one", "", "", "org.example.Foo", "", "", "Foo-Bearbeiter",
         "org.example.Foo"},
        {"a file only in the system folder", "shadowed", "Shadowed", "", "", "", "Only In System",
         "shadowed"},
        {"no desktop file: the class", "xterm", "XTerm", "", "", "/usr/bin/xterm", "XTerm", "XTerm"},
        {"no class: the program", "", "", "", "", "/usr/bin/someprog", "someprog", "someprog"},
        {"an interpreter's Exec says nothing", "tool.py", "Tool.py", "", "", "/usr/bin/python3", "Tool.py",
         "Tool.py"},
        {"two files run the program: no guess", "d", "D", "", "", "/usr/bin/dupbin", "D", "D"},
        {"a deleted entry is no entry", "h", "HiddenClass", "", "", "", "HiddenClass", "HiddenClass"},
        {"a Link is no application", "link", "Link", "", "", "", "Link", "Link"},
        {"unknown GTK id: the class", "a", "Alpha", "org.unknown.App", "", "", "Alpha", "Alpha"},
        {"nothing known", "", "", "", "", "", "", ""},
    };
    for (const WindowCase& c : cases) {
        const AppIdentity id = AppIdentity::forWindow(c.instance, c.wmClass, c.gtkId, c.kdeFile, c.exe);
        EXPECT_EQ(id.name, c.name) << c.what;
        EXPECT_EQ(id.bundleId, c.bundleId) << c.what;
    }
}

// A path can be a desktop file, a program or something else. The first two get a name and an id;
// anything else, including a missing path, keeps its file name and gets an empty id.
TEST_F(AppIdentityTest, ApplicationFilesGetTheSameIdentityAsTheirWindows)
{
    const QString user = home.dataHome() + "/applications/";
    const QString other = home.path() + "/other/";
    // Lies outside the application folders, so it is read directly and its id is the file name
    // without the ending: My.App.
    writeFile(other + "My.App.desktop", app("Name=Mine\nExec=mine"));
    // The executable bit makes this a program, and its file name leads to the Foo entry although
    // the entry names another folder.
    writeFile(other + "bin/foo-editor", "#!/bin/sh\n", true);
    writeFile(other + "bin/plainprog", "#!/bin/sh\n", true);
    // The link is followed before naming, so alias is booked as plainprog.
    QFile::link(other + "bin/plainprog", other + "bin/alias");
    writeFile(other + "notes.txt", "text");
    QDir().mkpath(other + "folder.app");

    struct FileCase {
        QString path, name, bundleId;
    };
    const std::vector<FileCase> cases = {
        {user + "org.example.Foo.desktop", "Foo-Bearbeiter", "org.example.Foo"},
        {user + "kde/kapp.desktop", "KApp", "kde-kapp"},
        {other + "My.App.desktop", "Mine", "My.App"},
        {user + "link.desktop", "link.desktop", ""},
        {other + "bin/foo-editor", "Foo-Bearbeiter", "org.example.Foo"},
        {other + "bin/plainprog", "plainprog", "plainprog"},
        {other + "bin/alias", "plainprog", "plainprog"},
        {other + "notes.txt", "notes.txt", ""},
        {other + "folder.app", "folder.app", ""},
        {other + "missing", "missing", ""},
    };
    for (const FileCase& c : cases) {
        const AppIdentity id = AppIdentity::forFile(c.path);
        EXPECT_EQ(id.name, c.name) << c.path.toStdString();
        EXPECT_EQ(id.bundleId, c.bundleId) << c.path.toStdString();
        // The Util helper has to give the same id as forFile, down to the empty one for files that
        // are no application.
        EXPECT_EQ(Util::getbundleID(c.path), c.bundleId) << c.path.toStdString();
    }
    // What tracking books for the window must be what adding the file stores.
    EXPECT_EQ(AppIdentity::forFile(user + "org.example.Foo.desktop"),
              AppIdentity::forWindow("foowin", "FooWin", "", "", "/opt/foo/bin/foo-editor"));
}

TEST_F(AppIdentityTest, ADesktopFileAddedLaterIsFoundAfterARescan)
{
    // Asked once before the file exists, the class stands in as the id. This also makes sure that
    // the earlier answer does not survive the rescan.
    EXPECT_EQ(AppIdentity::forWindow("late", "LateApp", "", "", "").bundleId, "LateApp");
    writeFile(home.dataHome() + "/applications/com.late.App.desktop",
              app("Name=Late\nStartupWMClass=LateApp"));
    AppIdentity::rescan();
    EXPECT_EQ(AppIdentity::forWindow("late", "LateApp", "", "", ""), (AppIdentity{"Late", "com.late.App"}));
}

// A front-process source that reports one fixed sample.
class FixedFrontProcess : public FrontProcessSource {
public:
    explicit FixedFrontProcess(FrontProcessInfo info) : info_(std::move(info)) {}
    FrontProcessInfo frontProcess() override { return info_; }
    QString frontWindowTitle() override { return {}; }

private:
    FrontProcessInfo info_;
};

// Installs the fixed sample for the length of a scope. The source is handed over in a unique_ptr,
// and the destructor installs null so that the sample does not reach the next case or test.
struct SourceGuard {
    explicit SourceGuard(FrontProcessInfo info)
    {
        FrontProcessSource::install(std::make_unique<FixedFrontProcess>(info));
    }
    ~SourceGuard() { FrontProcessSource::install(nullptr); }
};

// A code counts as missing when it is empty, is exactly four question marks or starts with a null
// character. Three question marks are an ordinary code, and null characters behind a first letter
// are kept.
TEST(UtilCreator, MissingCodesBecomeTheEmptyText)
{
    // Built from a count and a character, because a plain string literal would end at the null.
    const QString nul(1, QChar(0));
    const std::vector<std::pair<QString, QString>> cases = {
        {"????", ""},
        {"", ""},
        {QString(4, QChar(0)), ""},
        {nul + "abc", ""},
        {"KalT", "KalT"},
        {"ttxt", "ttxt"},
        {"???", "???"},
        {"a" + nul + nul + nul, "a" + nul + nul + nul},
    };
    for (const auto& [code, expected] : cases) {
        FrontProcessInfo info;
        info.valid = true;
        info.name = "Some";
        info.bundleId = "some";
        info.macType = "APPL";
        info.macCreator = code;
        // Must be in place before GetFrontProcess, which takes its sample from the installed
        // source.
        SourceGuard guard(info);
        ProcessQVX process;
        process.GetFrontProcess();
        EXPECT_EQ(Util::Creator(process), expected) << code.toStdString();
    }
}

// The sample carries a name and a creator although it is marked invalid, so a process that copied
// the fields without looking at valid would show them here.
TEST(ProcessQVX, AnInvalidSampleLeavesAnEmptyProcess)
{
    FrontProcessInfo info;
    info.valid = false;
    info.name = "stale";
    info.macCreator = "KalT";
    SourceGuard guard(info);
    ProcessQVX process;
    process.GetFrontProcess();
    EXPECT_TRUE(process.Name().isEmpty());
    EXPECT_TRUE(process.MacType().isEmpty());
    EXPECT_TRUE(process.BundleID().isEmpty());
    EXPECT_EQ(Util::Creator(process), "");
}

// Here four question marks come back as stored, whereas Util::Creator turns them into the empty
// text. A file without codes gives the empty text.
TEST(UtilGetCreatorOfItem, PassesTheStoredCodeOnUnchanged)
{
    TestHome home;
    const QString path = home.path() + "/App";
    writeFile(path, "x");
    EXPECT_EQ(Util::getcreatorofitem(path), "");
    // Codes are kept in extended attributes, which not every file system offers; the test is then
    // skipped instead of failing.
    if (!FileAttributes::setCodes(path, "APPL", "????"))
        GTEST_SKIP() << "no extended attributes here";
    EXPECT_EQ(Util::getcreatorofitem(path), "????");
}

// Text inside a child element does not count, but text after it does if none came before:
// <a><b>inner</b>tail</a> gives tail. A comment splits the text in two, so one<!--c-->two gives
// just one. Entities and CDATA arrive decoded.
TEST(UtilContent, GivesTheFirstTextChildAndLeavesTheReaderAfterTheElement)
{
    const std::vector<std::pair<QByteArray, QString>> cases = {
        {"<a>x</a>", "x"},
        {"<a>a<b>inner</b>b</a>", "a"},
        {"<a><b>inner</b></a>", ""},
        {"<a/>", ""},
        {"<a><b>inner</b>tail</a>", "tail"},
        {"<a>x &amp; &lt;y&gt;</a>", "x & <y>"},
        {"<a><![CDATA[<raw>]]></a>", "<raw>"},
        {"<a>one<!--c-->two</a>", "one"},
    };
    for (const auto& [xml, expected] : cases) {
        QXmlStreamReader reader("<r>" + xml + "<next>n</next></r>");
        // The first call enters r, the second stops on the element under test, which is where
        // Content expects the reader.
        ASSERT_TRUE(reader.readNextStartElement());
        ASSERT_TRUE(reader.readNextStartElement());
        EXPECT_EQ(Util::Content(reader), expected) << xml.constData();
        // Succeeds if Content went exactly to the end of its element: stopping inside would meet
        // the closing tag and return false, and going further would miss next.
        ASSERT_TRUE(reader.readNextStartElement()) << xml.constData();
        EXPECT_EQ(reader.name(), QLatin1String("next")) << xml.constData();
        EXPECT_EQ(Util::Content(reader), "n");
    }
}

} // namespace
