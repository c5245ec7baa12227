// Hourly rates per application in the whole program on a private X display, with a real xlogo: xlogo is
// added to the profile's program list from the picker of running applications, or from its executable
// chosen in the file dialog that Shift+click on "Hinzufügen" opens; the rate typed into the entry editor then
// prices the time booked while xlogo is in front. The four windows of profiles are shown in German and
// English for a look at their layout.
#include "framework/database.h"
#include "programdatabase.h"
#include "xsession.h"
#include <QDir>
#include <QMap>
#include <QRect>
#include <QThread>
#include <gtest/gtest.h>

namespace {

class ProfilesE2E : public ProgramE2E {
protected:
    void SetUp() override
    {
        ProgramE2E::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        klp = writeProjectDatabase("Testprojekt");
        ASSERT_FALSE(klp.isEmpty());
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", x.display());
        xlogo.setProcessEnvironment(env);
        xlogo.start("xlogo", {"-geometry", "160x160+700+420"});
        ASSERT_TRUE(xlogo.waitForStarted(5000));
        // As long as an xterm is given: the first tests of a parallel run start their X servers together.
        logoWindow = x.waitForWindow("^xlogo$", 15000);
        ASSERT_FALSE(logoWindow.isEmpty())
            << "xlogo did not show; it " << (xlogo.state() == QProcess::NotRunning ? "ended: " : "runs: ")
            << xlogo.readAllStandardError().toStdString() << "\n"
            << x.run("xwininfo", {"-root", "-tree"}).toStdString();
    }
    void TearDown() override
    {
        if (xlogo.state() != QProcess::NotRunning) {
            xlogo.kill();
            xlogo.waitForFinished(3000);
        }
    }

    // Where the window's inside is on the screen.
    QRect geometry(const QString& id) const
    {
        QMap<QString, int> v;
        for (const QString& line : x.run("xwininfo", {"-id", id}).split('\n')) {
            const QStringList pair = line.split(':');
            if (pair.size() == 2)
                v[pair[0].trimmed()] = pair[1].trimmed().toInt();
        }
        return QRect(v["Absolute upper-left X"], v["Absolute upper-left Y"], v["Width"], v["Height"]);
    }
    void click(const QPoint& at) const
    {
        x.run("xdotool", {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
        QThread::msleep(100);
        x.run("xdotool", {"click", "1"});
        QThread::msleep(300);
    }
    void activate(const QString& id) const { x.run("xdotool", {"windowactivate", "--sync", id}); }
    void keys(const QStringList& names) const
    {
        for (const QString& name : names) {
            x.run("xdotool", {"key", "--clearmodifiers", name});
            QThread::msleep(200);
        }
    }
    void shot(const QString& name) const
    {
        QThread::msleep(400);
        x.screenshot(QDir::tempPath() + "/kalupter-e2e-" + name + ".png");
    }

    QString startWithProject(ProgramRun& program)
    {
        program.start({klp});
        const QString window = x.waitForWindow(kProjectTitle, 20000);
        EXPECT_FALSE(window.isEmpty()) << "the project did not open from its .klp argument";
        return window;
    }
    // The program list of the project's profile, through the "Fenster" menu's shortcut.
    QString openProgramList(const QString& projectWindow, const QString& title)
    {
        activate(projectWindow);
        keys({"ctrl+l"});
        const QString list = x.waitForWindow(title, 8000);
        EXPECT_FALSE(list.isEmpty()) << "the program list did not open";
        return list;
    }
    // Starts the program on the project, opens its profile's program list; the list's window id.
    QString startWithProgramList(ProgramRun& program, QString* projectWindow = nullptr)
    {
        const QString project = startWithProject(program);
        if (projectWindow)
            *projectWindow = project;
        // The title names the profile in the program's own words until the first rename.
        return project.isEmpty() ? QString() : openProgramList(project, kListTitle);
    }
    // "Hinzufügen" on the list opens the picker; the user goes to xlogo and comes back, so the picker has
    // noted it and selects its row; its "Hinzufügen" then opens the entry editor, whose id is returned.
    QString addXlogoFromPicker(const QString& list, const QString& pickerTitle, const QString& editorTitle,
                               const QString& shotName)
    {
        click(addButton(list));
        const QString picker = x.waitForDialog(pickerTitle, 8000);
        EXPECT_FALSE(picker.isEmpty()) << "the picker did not open";
        if (picker.isEmpty())
            return {};
        activate(logoWindow);
        QThread::msleep(2200);
        activate(picker);
        QThread::msleep(600);
        shot(shotName);
        click(pickerAddButton(picker));
        const QString editor = x.waitForDialog(editorTitle, 8000);
        EXPECT_FALSE(editor.isEmpty()) << "no entry editor after the addition (was xlogo selected?)";
        return editor;
    }
    // "Hinzufügen" sits at the lower left of the program list, 69 pixels above the bottom edge.
    QPoint addButton(const QString& list) const
    {
        const QRect r = geometry(list);
        return {r.left() + 74, r.bottom() + 1 - 59};
    }
    // The picker's "Hinzufügen" sits at its lower right.
    QPoint pickerAddButton(const QString& picker) const
    {
        const QRect r = geometry(picker);
        return {r.right() + 1 - 71, r.bottom() + 1 - 31};
    }
    // Types the rate into the entry editor and confirms it.
    void enterRate(const QString& editor, const QString& rate)
    {
        const QRect r = geometry(editor);
        click(r.topLeft() + QPoint(231, 120));
        keys({"ctrl+a"});
        x.run("xdotool", {"type", "--delay", "30", rate});
        QThread::msleep(200);
        click(r.topLeft() + QPoint(290, 202)); // OK
        ASSERT_TRUE(pollUntil([&] { return !x.windowVisible(kEditorTitle); }, 5000))
            << "the entry editor did not close";
    }

    struct Entry {
        QString bundleId;
        QString name;
        qint64 rate = -1;
        bool ignore = true;
    };
    QList<Entry> entries() const
    {
        QList<Entry> out;
        for (const QVariantList& row : ProgramDatabase::rows(
                 databasePath(),
                 "SELECT AppBundleID, AppName, Stundenlohn, Ignore FROM Programm WHERE ProfilID = 1"))
            out.append({row[0].toString(), row[1].toString(), row[2].toLongLong(), row[3].toBool()});
        return out;
    }

    qint64 lastZeitRow() const
    {
        return ProgramDatabase::value(databasePath(), "SELECT IFNULL(MAX(ROWID), 0) FROM Zeit").toLongLong();
    }

    // Brings xlogo to the front for a while, quits the program and checks xlogo's rows booked since the rate
    // was entered (time in front of xlogo before that was rightly free): every slice carries the rate and
    // is paid one cent per 216000 / rate ticks, the fraction dropped.
    void bookXlogoAndCheckPrices(ProgramRun& program, qint64 rate)
    {
        // This program's own windows were in front since then: no slice was open.
        const qint64 before = lastZeitRow();
        activate(logoWindow);
        QThread::msleep(3500);
        program.terminate();
        ASSERT_TRUE(program.waitForExit(15000));
        EXPECT_EQ(program.exitCode(), 0);

        Database db;
        ASSERT_TRUE(db.connect(databasePath()));
        auto rs = db.select("SELECT Dauer, Lohn, Stundenlohn, Pause FROM Zeit WHERE ProjektID = 1 AND "
                            "AppBundleID = 'XLogo' AND ROWID > ?",
                            {before});
        qint64 ticks = 0;
        int slices = 0;
        for (; rs && !rs->eof(); rs->moveNext()) {
            ++slices;
            ticks += rs->int64(0);
            EXPECT_FALSE(rs->boolean(3));
            EXPECT_EQ(rs->int64(2), rate);
            EXPECT_EQ(rs->int64(1), rs->int64(0) * rate / 216000);
        }
        ASSERT_GT(slices, 0) << "no time booked for xlogo";
        EXPECT_GE(ticks, 2 * 60) << "xlogo was in front for over three seconds";
    }

    static constexpr const char* kProjectTitle = "^Testprojekt \\(Basisprofil\\)$";
    static constexpr const char* kListTitle = "^Programmliste - Basisprofil$";
    static constexpr const char* kEditorTitle = "^Programm bearbeiten$";
    QString klp;
    QProcess xlogo;
    QString logoWindow;
};

TEST_F(ProfilesE2E, XlogoChosenInThePickerIsPricedAtTheRateEntered)
{
    ProgramRun program(x, dir.path());
    const QString list = startWithProgramList(program);
    ASSERT_FALSE(list.isEmpty());
    const QString editor =
        addXlogoFromPicker(list, "^Laufende Programme$", kEditorTitle, "laufende-programme");
    ASSERT_FALSE(editor.isEmpty());
    ASSERT_NO_FATAL_FAILURE(enterRate(editor, "90,00"));

    const QList<Entry> added = entries();
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(added[0].bundleId, "XLogo");
    EXPECT_EQ(added[0].rate, 9000);
    EXPECT_FALSE(added[0].ignore);
    ASSERT_NO_FATAL_FAILURE(bookXlogoAndCheckPrices(program, 9000));
}

TEST_F(ProfilesE2E, XlogoAddedFromItsFileWithShiftClickPricesTheTimeOfItsWindow)
{
    ProgramRun program(x, dir.path());
    const QString list = startWithProgramList(program);
    ASSERT_FALSE(list.isEmpty());

    // Shift is the Option key: the add button asks for an application file instead.
    x.run("xdotool", {"mousemove", "--sync", QString::number(addButton(list).x()),
                      QString::number(addButton(list).y())});
    x.run("xdotool", {"keydown", "shift"});
    QThread::msleep(200);
    x.run("xdotool", {"click", "1"});
    QThread::msleep(200);
    x.run("xdotool", {"keyup", "shift"});
    const QString chooser = x.waitForDialog("^Bitte ein Programm auswählen:$", 8000);
    ASSERT_FALSE(chooser.isEmpty()) << "Shift+click did not open the file dialog";
    x.run("xdotool", {"type", "--delay", "30", "/usr/bin/xlogo"});
    QThread::msleep(300);
    shot("programm-auswaehlen");
    keys({"Return"});
    const QString editor = x.waitForDialog(kEditorTitle, 8000);
    ASSERT_FALSE(editor.isEmpty()) << "no entry editor after the file was chosen";
    ASSERT_NO_FATAL_FAILURE(enterRate(editor, "45,50"));

    const QList<Entry> added = entries();
    ASSERT_EQ(added.size(), 1);
    // The file's own name is "xlogo"; the running window of that file names it as the tracking sees it.
    EXPECT_EQ(added[0].bundleId, "XLogo");
    EXPECT_EQ(added[0].rate, 4550);
    ASSERT_NO_FATAL_FAILURE(bookXlogoAndCheckPrices(program, 4550));
}

// The four windows of profiles, each on screen in turn, in both languages of the program.
class ProfileWindowsE2E : public ProfilesE2E, public ::testing::WithParamInterface<const char*> {};

TEST_P(ProfileWindowsE2E, TheFourWindowsOpenAndAreShown)
{
    const QString language = GetParam();
    const bool english = language == "en";
    ProgramRun program(x, dir.path());
    if (english) {
        program.environment().insert("LANG", "en_US.UTF-8");
        program.environment().insert("LANGUAGE", "en");
    }
    QString project;
    const QString list = startWithProgramList(program, &project);
    ASSERT_FALSE(list.isEmpty());
    shot("list-" + language);
    const QString editorTitle = english ? "^Edit Application$" : kEditorTitle;
    const QString editor = addXlogoFromPicker(
        list, english ? "^Running Applications$" : "^Laufende Programme$", editorTitle, "picker-" + language);
    ASSERT_FALSE(editor.isEmpty());
    shot("editor-" + language);
    keys({"Escape"});
    ASSERT_TRUE(pollUntil([&] { return !x.windowVisible(editorTitle); }, 5000));

    // "Profil" is the fourth title of the menu bar; "Profile..." its first item.
    activate(project);
    keys({"alt", "Right", "Right", "Right", "Down", "Return"});
    const QString editorWindow = x.waitForWindow(english ? "^Profiles$" : "^Profile$", 8000);
    ASSERT_FALSE(editorWindow.isEmpty()) << "the profile editor did not open";
    shot("profiles-" + language);
    // The palette stays on top at the lower right: it must leave the editor's buttons in sight.
    const QRect shown = geometry(editorWindow);
    const QString palettes = x.run("xdotool", {"search", "--onlyvisible", "--name", "^Kalupter$"});
    for (const QString& palette : palettes.split('\n', Qt::SkipEmptyParts))
        EXPECT_FALSE(shown.intersects(geometry(palette))) << "the palette covers part of the profile editor";

    program.terminate();
    ASSERT_TRUE(program.waitForExit(15000));
    EXPECT_EQ(program.exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Languages, ProfileWindowsE2E, ::testing::Values("de", "en"));

} // namespace
