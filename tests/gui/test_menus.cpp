// The menu bar: its items, the enabling pass, the order in which handlers are tried, shortcuts, localization,
// and the application's own handlers.
#include "core/app.h"
#include "core/dbutil.h"
#include "core/localizationmodule.h"
#include "core/menu.h"
#include "core/pref.h"
#include "core/profilemenu.h"
#include "core/util.h"
#include "framework/windowregistry.h"
#include "preferences/aboutboxwindow.h"
#include "preferences/prefwindow.h"
#include "preferences/sqlwindow.h"
#include "profiles/profileditorwindow.h"
#include "projectsets/alleprojektefenster.h"
#include "projectsets/alleprojektsetsfenster.h"
#include "projectwindow/docwindow.h"
#include "tempdir.h"
#include "testdoubles.h"
#include "tracking/docpalette.h"
#include "tracking/projektewindow.h"
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>
#include <map>

namespace {

// A main window that handles and enables the items it is told to, and records what reaches it.
class HandlerWindow : public QMainWindow, public MenuHandler {
public:
    // Each window gets its own QMenuBar from the one shared Menu, so a change to an item shows in
    // every window at once. The empty central widget gives the tests something to click that is
    // not the bar.
    HandlerWindow()
    {
        setMenuBar(Menu::instance()->createMenuBar());
        setCentralWidget(new QWidget(this));
        resize(400, 300);
        // Puts the window among those that TearDown deletes; shownWindow returns a plain pointer
        // and relies on this.
        WindowRegistry::add(this);
    }
    // Records the name before answering, so a refused item shows up in chosen as well. True claims
    // the item and ends the search; false lets it go on to the application.
    bool menuAction(const QString& itemName) override
    {
        chosen << itemName;
        return handles.contains(itemName);
    }
    // The pass has already disabled the items when it asks here, so only the names in enables come
    // back on. The result of find is used unchecked, so each name must exist in the bar.
    void enableMenuItems() override
    {
        ++passes;
        for (const QString& name : std::as_const(enables))
            Menu::instance()->find(name)->setEnabled(true);
    }
    // Names in order of arrival, claimed or not.
    QStringList chosen;
    // The items that menuAction claims; empty by default, so the window refuses everything.
    QSet<QString> handles;
    QStringList enables;
    // Counts enabling passes that reached this window. Tests use it to tell a fresh pass from a
    // state that was merely kept.
    int passes = 0;
};

// Stands in for the desktop when a link is opened. QDesktopServices calls the slot by its name, so
// the class needs Q_OBJECT, and the .moc include at the end of the file has to stay.
class UrlRecorder : public QObject {
    Q_OBJECT
public slots:
    void open(const QUrl& url) { urls << url; }

public:
    QList<QUrl> urls;
};

// Every item below the bar's menus, depth first.
void walk(MenuItem& menu, const std::function<void(MenuItem&)>& visit)
{
    // An item without children has a count of zero, which ends the recursion. A parent is visited
    // before its children.
    for (int i = 0; i < menu.count(); ++i) {
        visit(*menu.item(i));
        walk(*menu.item(i), visit);
    }
}

// Starts below the bar's own menus, so AblageMenu and its neighbours are not visited themselves. A
// test that needs them too has to loop over the bar separately, as the localization test does.
void forEachItem(const std::function<void(MenuItem&)>& visit)
{
    Menu* bar = Menu::instance();
    for (int i = 0; i < bar->count(); ++i)
        walk(*bar->item(i), visit);
}

// Reads the item's own flag and not that of its QAction, because the actions stay enabled while no
// menu is open. Profile items are left out since they come from the database. Sorting frees the
// comparison from the order in the bar.
QStringList enabledItems()
{
    QStringList names;
    forEachItem([&](MenuItem& item) {
        if (item.isEnabled() && !dynamic_cast<ProfileMenuItem*>(&item))
            names << item.name();
    });
    names.sort();
    return names;
}

// ASSERT_NE cannot be used in a function that returns a value, so an unknown name is reported here
// with its text while the null pointer still goes to the caller.
MenuItem* item(const char* name)
{
    MenuItem* found = Menu::instance()->find(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Gives each test a new App on top of a menu bar that lives as long as the process. Whatever a
// test changes in the bar's captions or in static state has to be put back, or the next test
// starts from it.
class MenusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The captions in kBar are German, so the language is fixed here and does not depend on
        // the machine's locale.
        LocalizationModule::SetLanguage("de");
        app = std::make_unique<App>();
        // The App is new for each test while the bar is not, so the handlers are attached again
        // every time.
        _ApplicationAddMenuHandlers(*app);
    }
    void TearDown() override
    {
        // Returns Keyboard to the real key state, also when a failed ASSERT left a test before it
        // could do so itself.
        Keyboard::setOptionKeyForTesting(std::nullopt);
        // The order matters: the windows go first, then objects waiting for deleteLater, and only
        // then the App, so no window outlives the App it may use.
        for (QWidget* w : WindowRegistry::windows())
            delete w;
        // Deferred deletions have to be sent explicitly, because processEvents alone does not
        // carry them out when no event loop is running.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        app.reset();
        // The database and the project ID are static and would otherwise carry over into the next
        // test.
        DBUtil::myDatabase.reset();
        DBUtil::CurrentProjectID.clear();
        LocalizationModule::SetLanguage(QString());
        // The bar outlives the test; no menu may stay open into the next one.
        QCoreApplication::processEvents();
    }

    // Activation is granted by the window system and arrives later, so the function waits for it;
    // the menu asks the active window first, and without the wait a test could reach nobody. The
    // window is not owned by the caller: TearDown deletes it.
    HandlerWindow* shownWindow()
    {
        auto* window = new HandlerWindow;
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        return window;
    }

    // Both members are declared before app and so exist before SetUp creates it, and they are
    // destroyed after it.
    TestHome home;
    // Through its quit member a request to quit is recorded as an exit code instead of ending the
    // test run.
    SeamGuard seams;
    std::unique_ptr<App> app;
};

// One expected line of the bar. The rows stand depth first, a submenu's items directly after the
// submenu, because the test compares the order as well.
struct ItemRow {
    // Holds only the direct parent, not the whole way down: an item of the export submenu reads
    // "FileExporttotable/ExportFuerExcel", without AblageMenu. A menu of the bar has no slash.
    const char* path; // menu/item
    // UTF-8, so it has to be read with fromUtf8; fromLatin1 would break the umlauts.
    const char* text;
    const char* keys; // Qt's portable notation
    // True for items the pass turns on without any handler asking for it, unless a rule of the
    // application turns them off again.
    bool autoEnable;
};

// The bar as the user meets it: captions, shortcuts and AutoEnable in the order shown.
const ItemRow kBar[] = {
    {"AblageMenu", "Ablage", "", false},
    {"AblageMenu/FileNewproject", "Neues Projekt...", "Ctrl+N", false},
    {"AblageMenu/FileNeuesProjektset", "Neues Projektset", "Ctrl+Shift+N", false},
    {"AblageMenu/FileOpen", "Öffnen...", "Ctrl+O", false},
    {"AblageMenu/FileClose", "Schliessen", "Ctrl+W", true},
    {"AblageMenu/FileSave", "Sichern", "Ctrl+S", false},
    {"AblageMenu/FileSaveas", "Sichern als...", "Ctrl+Shift+S", false},
    {"AblageMenu/FileExporttotable", "Export", "", false},
    {"FileExporttotable/ExportFuerExcel", "Für Excel...", "", false},
    {"FileExporttotable/ExportFuerAppleWorks", "Für AppleWorks...", "", false},
    {"FileExporttotable/ExportAlsTextdatei", "Als Textdatei...", "", false},
    {"FileExporttotable/ExportAlsTextdateiinUTF8", "Als Textdatei in UTF-8...", "", false},
    {"FileExporttotable/ExportAlsHTMLDatei", "Als HTML Datei...", "", false},
    {"FileExporttotable/UntitledMenu14", "", "", true},
    {"AblageMenu/UntitledMenu9", "-", "", false},
    {"AblageMenu/FilePagesetup", "Papierformat...", "Ctrl+Shift+P", false},
    {"AblageMenu/FilePrint", "Drucken...", "Ctrl+P", false},
    {"AblageMenu/UntitledMenu8", "-", "", false},
    {"AblageMenu/FileQuit", "Beenden", "Ctrl+Q", true},
    {"BearbeitenMenu", "Bearbeiten", "", false},
    {"BearbeitenMenu/EditUndo", "Wiederrufen", "Ctrl+Z", false},
    {"BearbeitenMenu/UntitledMenu6", "-", "", false},
    {"BearbeitenMenu/EditCut", "Ausschneiden", "Ctrl+X", false},
    {"BearbeitenMenu/EditCopy", "Kopieren", "Ctrl+C", false},
    {"BearbeitenMenu/EditPaste", "Einfügen", "Ctrl+V", false},
    {"BearbeitenMenu/EditClear", "Löschen", "", false},
    {"BearbeitenMenu/EditSelectAll", "Alles Auswählen", "Ctrl+A", true},
    {"BearbeitenMenu/EditWiederherstellen", "Wiederherstellen", "", false},
    {"BearbeitenMenu/prefline", "-", "", false},
    {"BearbeitenMenu/EditDetails", "Details", "Ctrl+I", false},
    {"BearbeitenMenu/EditUpdateSpesen", "Beträge aktualisieren", "", false},
    {"BearbeitenMenu/EditProfilsetzen", "Profil aktualisieren", "", false},
    {"BearbeitenMenu/UntitledMenu5", "-", "", false},
    {"BearbeitenMenu/EditPreferences", "Voreinstellungen...", "", false},
    {"FensterMenu", "Fenster", "", false},
    {"FensterMenu/ToolsProgramme", "Programmliste", "Ctrl+L", false},
    {"FensterMenu/ToolsLastprojects", "Projektwechsler", "Ctrl+J", false},
    {"FensterMenu/UntitledMenu3", "-", "", false},
    {"FensterMenu/ToolsProjektfenster", "Projektfenster", "Ctrl+Alt+P", false},
    {"FensterMenu/UntitledSeparator", "-", "", true},
    {"FensterMenu/FensterAlleProjekte", "Alle Projekte", "", false},
    {"FensterMenu/FensterAlleProjektsets", "Alle Projektsets", "", false},
    {"FensterMenu/FensterSQL", "SQL", "", true},
    {"FensterMenu/FensterDeleteInvalidPaths", "Ungültige Pfade vergessen", "", true},
    {"ProfilMenu", "Profil", "", false},
    {"ProfilMenu/ProfilProfile", "Profile...", "", true},
    {"ProfilMenu/UntitledMenu1", "-", "", true},
    {"HilfeMenu", "Help", "", false},
    {"HilfeMenu/HelpEmailanSupport", "Email an Support", "", false},
    {"HilfeMenu/HelpWebseite", "Webseite", "", false},
    {"HilfeMenu/AppleHilfe", "Über Kalupter...", "", false},
    {"UntitledMenu0", "", "", true},
};

// Both sides of the comparison go through here, so they cannot differ in format. FileClose
// becomes: AblageMenu/FileClose "Schliessen" [Ctrl+W] auto. The single arg call fills all places
// in one go, so a percent sign in a caption is not taken for another place.
QString describe(const QString& path, const QString& text, const QString& keys, bool autoEnable)
{
    return QStringLiteral("%1 \"%2\" [%3] %4").arg(path, text, keys, autoEnable ? "auto" : "-");
}

TEST_F(MenusTest, BarHoldsTheMenusAndItemsInOrderWithCaptionsShortcutsAndAutoEnable)
{
    QStringList expected;
    for (const ItemRow& row : kBar)
        expected << describe(QString::fromUtf8(row.path), QString::fromUtf8(row.text),
                             QString::fromLatin1(row.keys), row.autoEnable);

    QStringList actual;
    // A std::function and not auto, because the lambda calls itself by name.
    const std::function<void(MenuItem&, const QString&)> visit = [&](MenuItem& item, const QString& parent) {
        if (dynamic_cast<ProfileMenuItem*>(&item))
            return; // made from the database, not part of the built bar
        const QString path = parent.isEmpty() ? item.name() : parent + '/' + item.name();
        actual << describe(path, item.text(), item.action()->shortcut().toString(QKeySequence::PortableText),
                           item.autoEnable());
        // Passes on the item's own name and not the path built so far, which is what keeps paths
        // at two parts as in kBar.
        for (int i = 0; i < item.count(); ++i)
            visit(*item.item(i), item.name());
    };
    Menu* bar = Menu::instance();
    for (int i = 0; i < bar->count(); ++i)
        visit(*bar->item(i), QString());
    // Compared as one text with a row per line, so that a failure prints a line-by-line difference
    // instead of two long lists.
    EXPECT_EQ(actual.join('\n').toStdString(), expected.join('\n').toStdString());

    // "-" is drawn as a line; the kinds let the platform place about, preferences and quit.
    forEachItem([](MenuItem& item) {
        EXPECT_EQ(item.action()->isSeparator(), item.text() == "-") << qPrintable(item.name());
        if (item.action()->isSeparator()) {
            EXPECT_TRUE(item.action()->text().isEmpty()) << "a style would draw it as a section title";
        }
    });
    EXPECT_EQ(item("AppleHilfe")->kind(), MenuItem::Kind::About);
    EXPECT_EQ(item("EditPreferences")->kind(), MenuItem::Kind::Preferences);
    EXPECT_EQ(item("FileQuit")->kind(), MenuItem::Kind::Quit);
    EXPECT_NE(item("FileExporttotable")->menu(), nullptr);

    // The accessors find their items wherever they sit.
    EXPECT_EQ(ExportAlsHTMLDatei(), item("ExportAlsHTMLDatei"));
    // Index 3 is the fourth menu, after Ablage, Bearbeiten and Fenster.
    EXPECT_EQ(ProfilMenu(), Menu::instance()->item(3));
    EXPECT_EQ(AppleHilfe()->text(), QString::fromUtf8("Über Kalupter..."));

    // Every window shows the same menus; the untitled empty menu leaves no patch in the bar.
    HandlerWindow first;
    // These two windows live on the stack and are gone before TearDown runs. That works only as
    // long as the registry drops a window that is destroyed.
    HandlerWindow second;
    QStringList titles;
    for (QAction* a : first.menuBar()->actions()) {
        // The bar has a sixth entry, UntitledMenu0, with no caption; it must be invisible, so five
        // titles remain.
        if (a->isVisible())
            titles << a->text();
    }
    EXPECT_EQ(titles, QStringList({"Ablage", "Bearbeiten", "Fenster", "Profil", "Help"}));
    // Compares pointers: both bars hold the very same actions, not equal copies.
    EXPECT_EQ(first.menuBar()->actions(), second.menuBar()->actions());
}

TEST_F(MenusTest, EnablingPassDisablesWhatNobodyEnablesAndAppliesTheApplicationRules)
{
    // Everything is switched on first, so that an item the pass forgets to disable shows up in the
    // list below.
    forEachItem([](MenuItem& item) { item.setEnabled(true); });
    Menu::instance()->enableMenuItems();

    // None of these has AutoEnable in kBar. They are on because the application's rules enable
    // them, with no window taking part.
    const QStringList byApplication = {"AppleHilfe",
                                       "EditPreferences",
                                       "FensterAlleProjekte",
                                       "FensterAlleProjektsets",
                                       "FileNeuesProjektset",
                                       "FileNewproject",
                                       "FileOpen",
                                       "FilePagesetup",
                                       "HelpEmailanSupport",
                                       "HelpWebseite",
                                       "ToolsLastprojects"};
    // Eight of the nine AutoEnable items below the menus. The ninth, FensterDeleteInvalidPaths, is
    // switched off without the Option key, whereas FensterSQL is only hidden and therefore stays
    // in the list.
    const QStringList byAutoEnable = {"EditSelectAll",  "FensterSQL",       "FileClose",
                                      "FileQuit",       "ProfilProfile",    "UntitledMenu1",
                                      "UntitledMenu14", "UntitledSeparator"};
    QStringList expected = byApplication + byAutoEnable;
    expected.sort();
    EXPECT_EQ(enabledItems(), expected);

    // The Option key shows the two maintenance items, read when the menus are prepared.
    EXPECT_FALSE(FensterSQL()->isVisible());
    EXPECT_FALSE(FensterDeleteInvalidPaths()->isVisible());
    // Setting the key changes nothing by itself; each change needs a new pass before the items
    // follow.
    Keyboard::setOptionKeyForTesting(true);
    Menu::instance()->enableMenuItems();
    EXPECT_TRUE(FensterSQL()->isVisible());
    EXPECT_TRUE(FensterSQL()->isEnabled());
    EXPECT_TRUE(FensterDeleteInvalidPaths()->isVisible());
    EXPECT_TRUE(FensterDeleteInvalidPaths()->isEnabled());
    Keyboard::setOptionKeyForTesting(false);
    Menu::instance()->enableMenuItems();
    EXPECT_FALSE(FensterSQL()->isVisible());
    EXPECT_FALSE(FensterDeleteInvalidPaths()->isVisible());
    EXPECT_FALSE(FensterDeleteInvalidPaths()->isEnabled());
}

TEST_F(MenusTest, ProjektfensterNeedsAProjectWindowAndItsMarkFollowsLastshow)
{
    // With no project window open, the item is disabled and yet checked: enabling and mark are
    // worked out separately.
    app->lastshow = true;
    Menu::instance()->enableMenuItems();
    EXPECT_FALSE(ToolsProjektfenster()->isEnabled());
    EXPECT_TRUE(ToolsProjektfenster()->isChecked());

    // A hidden project window counts as open.
    DocWindow* window = Implicit<DocWindow>();
    // Makes sure of the premise: Implicit creates the window without showing it, and the item must
    // be enabled all the same.
    ASSERT_FALSE(window->isVisible());
    // The flag goes to false while a window now exists, which shows that the mark follows the flag
    // and not the window.
    app->lastshow = false;
    Menu::instance()->enableMenuItems();
    EXPECT_TRUE(ToolsProjektfenster()->isEnabled());
    EXPECT_FALSE(ToolsProjektfenster()->isChecked());

    WindowRegistry::close(window);
    Menu::instance()->enableMenuItems();
    EXPECT_FALSE(ToolsProjektfenster()->isEnabled());
}

TEST_F(MenusTest, SwitcherAndProgramListMarksWaitForThePreferences)
{
    // The marks are set by hand while app->pref is still null. The pass must leave them alone
    // then, so both stay on.
    ToolsLastprojects()->setChecked(true);
    ToolsProgramme()->setChecked(true);
    Menu::instance()->enableMenuItems();
    EXPECT_TRUE(ToolsLastprojects()->isChecked());
    EXPECT_TRUE(ToolsProgramme()->isChecked());

    app->pref = std::make_unique<pref>();
    // With preferences present the two marks have different sources: the program list follows this
    // flag, the switcher follows whether its window is visible. Both are off here, as no switcher
    // exists yet.
    app->pref->programmliste = false;
    Menu::instance()->enableMenuItems();
    EXPECT_FALSE(ToolsLastprojects()->isChecked());
    EXPECT_FALSE(ToolsProgramme()->isChecked());

    app->pref->programmliste = true;
    Implicit<ProjekteWindow>()->show();
    Menu::instance()->enableMenuItems();
    EXPECT_TRUE(ToolsLastprojects()->isChecked());
    EXPECT_TRUE(ToolsProgramme()->isChecked());

    // A hidden switcher is not checked.
    Find<ProjekteWindow>()->hide();
    Menu::instance()->enableMenuItems();
    EXPECT_FALSE(ToolsLastprojects()->isChecked());
}

TEST_F(MenusTest, ActiveWindowIsAskedFirstThenTheApplication)
{
    HandlerWindow* window = shownWindow();
    window->handles << "FensterAlleProjekte";
    // The window claims the item, so the application is never asked. That is why no
    // AlleProjekteFenster exists three lines further down.
    EXPECT_TRUE(Menu::instance()->choose(FensterAlleProjekte()));
    EXPECT_EQ(window->chosen, QStringList{"FensterAlleProjekte"});
    EXPECT_EQ(window->passes, 1) << "the pass runs before a choice outside an open menu";
    EXPECT_EQ(Find<AlleProjekteFenster>(), nullptr);

    window->handles.clear();
    // Goes through the QAction this time, the way a click or shortcut does. The window is asked
    // again and recorded, which makes two entries, but it refuses, so the application's handler
    // opens its window.
    FensterAlleProjekte()->action()->trigger();
    EXPECT_EQ(window->chosen.size(), 2);
    ASSERT_NE(Find<AlleProjekteFenster>(), nullptr);
    EXPECT_TRUE(Find<AlleProjekteFenster>()->isVisible());

    // An item that nobody handles: nothing happens, and the quit item falls back to quitting.
    window->enables << "EditClear";
    EXPECT_FALSE(Menu::instance()->choose(item("EditClear")));
    EXPECT_TRUE(seams.quit->codes.isEmpty());
    EXPECT_TRUE(Menu::instance()->choose(item("FileQuit")));
    EXPECT_EQ(seams.quit->codes, QList<int>{0});
}

TEST_F(MenusTest, ShortcutActsOnlyWhenTheEnablingPassLeavesItsItemEnabled)
{
    HandlerWindow* window = shownWindow();
    // The window would claim both items, so an empty chosen list below can only come from the
    // enabling pass.
    window->handles = {"FileSave", "ToolsProjektfenster"};

    // The key press runs one pass, which leaves FileSave off, so the choice stops before
    // menuAction.
    QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(window->passes, 1);
    EXPECT_TRUE(window->chosen.isEmpty()) << "FileSave was left disabled";

    window->enables << "FileSave";
    QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(window->chosen, QStringList{"FileSave"});

    // Cmd+Option+P is Ctrl+Alt+P; the item needs a project window, hidden will do.
    QTest::keyClick(window, Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(window->chosen, QStringList{"FileSave"});
    // Nothing but the existence of this window changes between the two key presses. The
    // application's rule then enables the item, although the handler window does not list it in
    // enables.
    Implicit<DocWindow>();
    QTest::keyClick(window, Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(window->chosen, QStringList({"FileSave", "ToolsProjektfenster"}));

    // An application item: Cmd+J shows the switcher, and closes it when it is visible.
    QTest::keyClick(window, Qt::Key_J, Qt::ControlModifier);
    EXPECT_TRUE(Util::IsProjekteWindowVisible());
    // The switcher that was just shown may have taken the activation, so the window is made active
    // again before the next key.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_J, Qt::ControlModifier);
    EXPECT_EQ(Find<ProjekteWindow>(), nullptr) << "closed, not hidden";
}

TEST_F(MenusTest, OpenMenuShowsThePreparedStateUntilEveryMenuIsClosed)
{
    HandlerWindow* window = shownWindow();
    QMenu* ablage = item("AblageMenu")->menu();
    QAction* save = item("FileSave")->action();
    QAction* open = item("FileOpen")->action();

    // Closed: actions stay triggerable so that the shortcuts reach the pass.
    EXPECT_TRUE(save->isEnabled());

    // popup returns at once, unlike exec, so the test can look at the actions while the menu is
    // open.
    ablage->popup(window->mapToGlobal(QPoint(10, 10)));
    EXPECT_TRUE(Menu::instance()->menuIsOpen());
    EXPECT_EQ(window->passes, 1);
    // While a menu is open the actions carry the result of the pass: FileSave is grey because
    // nobody enabled it, FileOpen is on through the application.
    EXPECT_FALSE(save->isEnabled());
    EXPECT_TRUE(open->isEnabled());
    EXPECT_FALSE(item("FileExporttotable")->action()->isEnabled());
    ablage->hide();
    // The end of the menu is handled in the event loop, so the events have to run before
    // menuIsOpen turns false and the actions become triggerable again.
    QCoreApplication::processEvents();
    EXPECT_FALSE(Menu::instance()->menuIsOpen());
    EXPECT_TRUE(save->isEnabled());

    // Releasing the Option key while the menu stays open changes nothing: the items prepared with the key
    // down stay shown and act.
    Keyboard::setOptionKeyForTesting(true);
    QMenu* fenster = item("FensterMenu")->menu();
    fenster->popup(window->mapToGlobal(QPoint(10, 10)));
    EXPECT_TRUE(FensterSQL()->action()->isVisible());
    Keyboard::setOptionKeyForTesting(false);
    FensterSQL()->action()->trigger();
    fenster->hide();
    QCoreApplication::processEvents();
    ASSERT_NE(Find<SQLWindow>(), nullptr);
    // One pass for each of the two menus opened. The trigger inside the open menu added none; a
    // third pass would have read the released key and hidden the item.
    EXPECT_EQ(window->passes, 2);

    // A checked item chosen from the menu keeps its mark: it is the pass's, not Qt's toggle.
    app->lastshow = true;
    Implicit<DocWindow>();
    fenster->popup(window->mapToGlobal(QPoint(10, 10)));
    QAction* projektfenster = ToolsProjektfenster()->action();
    EXPECT_TRUE(projektfenster->isEnabled());
    EXPECT_TRUE(projektfenster->isChecked());
    // Qt flips a checkable action when it is triggered. The mark is still true afterwards only
    // because the flip is undone.
    projektfenster->trigger();
    EXPECT_TRUE(projektfenster->isChecked());
    fenster->hide();
    QCoreApplication::processEvents();
}

TEST_F(MenusTest, OptionKeyIsAltOrShiftHeldWithTheMouseOrTheKeyboard)
{
    HandlerWindow* window = shownWindow();
    QWidget* content = window->centralWidget();
    QMenu* fenster = item("FensterMenu")->menu();
    struct Case {
        const char* name;
        Qt::KeyboardModifiers held;
        bool option;
    };
    // Alt with a click is the window manager's, so Shift must do as well.
    const Case cases[] = {
        {"nothing", Qt::NoModifier, false},
        {"Alt", Qt::AltModifier, true},
        {"Shift", Qt::ShiftModifier, true},
        {"Ctrl", Qt::ControlModifier, false},
        {"Ctrl+Shift", Qt::ControlModifier | Qt::ShiftModifier, true},
    };
    // Five modifier states, each tried with a click and with a key, give ten rounds. No test
    // override is set here, so OptionKey has to read the real state.
    for (const Case& k : cases) {
        EXPECT_EQ(Keyboard::isOptionKey(k.held), k.option) << k.name;
        // The key state the program reads is the one of the last input, a click or a key press.
        for (const bool byMouse : {true, false}) {
            SCOPED_TRACE(std::string(k.name) + (byMouse ? " with a click" : " with a key"));
            if (byMouse)
                QTest::mouseClick(content, Qt::LeftButton, k.held);
            else
                QTest::keyClick(content, Qt::Key_F13, k.held);
            EXPECT_EQ(Keyboard::OptionKey(), k.option);
            // Opening the menu runs the pass, which reads the modifiers of the input just sent.
            // The menu is closed again at the end of the round so that the next one prepares it
            // anew.
            fenster->popup(window->mapToGlobal(QPoint(10, 10)));
            EXPECT_EQ(FensterSQL()->action()->isVisible(), k.option);
            EXPECT_EQ(FensterDeleteInvalidPaths()->action()->isVisible(), k.option);
            fenster->hide();
            QCoreApplication::processEvents();
        }
    }
}

TEST_F(MenusTest, PaletteOffersTheWholeBarWithItsPassAndShortcutsActingOnTheWindowBehind)
{
    HandlerWindow* window = shownWindow();
    window->handles = {"FileSave"};
    window->enables = {"FileSave"};
    auto* palette = Implicit<DocPalette>();
    palette->show();
    palette->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(palette));

    // The same menus, not copies: captions, enabling and shortcuts cannot drift apart.
    QList<QAction*> menus;
    // Includes the untitled menu: the palette must hold all of the bar's actions in the same
    // order, visible or not.
    for (int i = 0; i < Menu::instance()->count(); ++i)
        menus << Menu::instance()->item(i)->action();
    EXPECT_EQ(palette->actions(), menus);
    EXPECT_EQ(palette->contextMenuPolicy(), Qt::ActionsContextMenu);

    // A right click opens them; opening one runs the enabling pass, the Option key included.
    Keyboard::setOptionKeyForTesting(true);
    QStringList titles;
    bool sqlShown = false;
    // Has to be set up before the event is sent, because sending it blocks in the menu's own loop,
    // where this timer then fires.
    QTimer::singleShot(0, [&] {
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // A failure here leaves only the lambda and not the test; titles then stays empty and the
        // comparison further down fails too.
        ASSERT_NE(popup, nullptr);
        for (QAction* action : popup->actions()) {
            if (action->isVisible())
                titles << action->text();
        }
        QMenu* fenster = item("FensterMenu")->menu();
        // The submenu is opened directly, as its opening is what runs the pass. The visibility is
        // copied at once, because it is checked only after both menus are closed.
        fenster->popup(popup->mapToGlobal(QPoint(popup->width(), 0)));
        sqlShown = FensterSQL()->action()->isVisible();
        fenster->hide();
        popup->close();
    });
    // What a right click sends; the menu runs its own event loop until the timer above closes it.
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(20, 20),
                                 palette->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(palette, &rightClick);
    // Waits up to two seconds for the popup to vanish, since an open popup would take the key
    // presses that follow.
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::activePopupWidget() == nullptr, 2000);
    QCoreApplication::processEvents();
    EXPECT_EQ(titles, QStringList({"Ablage", "Bearbeiten", "Fenster", "Profil", "Help"}));
    EXPECT_TRUE(sqlShown);
    Keyboard::setOptionKeyForTesting(std::nullopt);

    // The palette floats beside the work: with it active, the menus act on the window behind it.
    palette->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(palette));
    // The key goes to the palette, but the name must arrive in the main window's chosen list: the
    // palette is passed over when the menu looks for the window to act on.
    QTest::keyClick(palette, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(window->chosen, QStringList{"FileSave"});

    // With every main window gone, the palette alone still carries the shortcuts.
    delete window;
    palette->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(palette));
    QTest::keyClick(palette, Qt::Key_J, Qt::ControlModifier);
    EXPECT_TRUE(Util::IsProjekteWindowVisible());
}

TEST_F(MenusTest, LocalizationReplacesEveryCaptionAndKeepsSeparators)
{
    // Keeps the captions by item so that they can be restored at the end. The menus of the bar are
    // added separately because forEachItem skips them.
    std::map<MenuItem*, QString> german;
    Menu* bar = Menu::instance();
    for (int i = 0; i < bar->count(); ++i)
        german[bar->item(i)] = bar->item(i)->text();
    forEachItem([&](MenuItem& item) { german[&item] = item.text(); });

    // Created before the language changes, to show that a bar already in use takes on the new
    // captions.
    HandlerWindow window;
    LocalizationModule::SetLanguage("en");
    // Relabels the bar that is already built, changing the captions of the existing items in
    // place.
    app->LocalizeMenu();
    EXPECT_EQ(item("AblageMenu")->text(), "File");
    EXPECT_EQ(item("AblageMenu")->menu()->title(), "File");
    EXPECT_EQ(window.menuBar()->actions().first()->text(), "File");
    EXPECT_EQ(FileOpen()->text(), "Open...");
    EXPECT_EQ(ExportAlsTextdateiinUTF8()->text(), "As UTF-8 Text File...");
    EXPECT_EQ(AppleHilfe()->text(), "About Kalupter...");
    EXPECT_EQ(item("HilfeMenu")->text(), "Help");
    EXPECT_EQ(item("UntitledMenu14")->text(), "");
    EXPECT_TRUE(item("UntitledMenu9")->action()->isSeparator());
    EXPECT_TRUE(item("prefline")->action()->isSeparator());
    // Every caption has a translation (a few read the same in both languages).
    const QStringList same = {"-", "", "SQL", "Details", "Export", "Help"};
    forEachItem([&](MenuItem& item) {
        if (!same.contains(item.text()) && !dynamic_cast<ProfileMenuItem*>(&item)) {
            EXPECT_NE(item.text(), german[&item]) << qPrintable(item.name());
        }
    });

    // The bar is shared with later tests, and TearDown resets the language without calling
    // LocalizeMenu, so the English captions would stay.
    for (const auto& [menuItem, text] : german)
        menuItem->setText(text);
}

TEST_F(MenusTest, ApplicationHandlersShowTheirSingleWindows)
{
    struct Case {
        // Calls the handlers directly, without the menu, so neither the enabling pass nor the
        // order of handlers plays a part.
        bool (App::*handler)();
        std::function<QWidget*()> find;
    };
    const Case cases[] = {
        {&App::_AppleHilfe_Action, [] { return Find<aboutboxwindow>(); }},
        {&App::_ProfilProfile_Action, [] { return Find<ProfilEditorWindow>(); }},
        {&App::_FensterAlleProjekte_Action, [] { return Find<AlleProjekteFenster>(); }},
        {&App::_FensterAlleProjektsets_Action, [] { return Find<AlleProjektSetsFenster>(); }},
        {&App::_FensterSQL_Action, [] { return Find<SQLWindow>(); }},
    };
    for (const Case& c : cases) {
        // No window may exist beforehand, or the handler's creating it would prove nothing.
        EXPECT_EQ(c.find(), nullptr);
        EXPECT_TRUE((app.get()->*c.handler)());
        QWidget* window = c.find();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        // The second call meets a hidden window and must show that same one again instead of
        // making another.
        window->hide();
        EXPECT_TRUE((app.get()->*c.handler)());
        EXPECT_EQ(c.find(), window) << "one window per application";
        EXPECT_TRUE(window->isVisible());
    }
}

TEST_F(MenusTest, FindProfilEditorWindowNeverCreatesOne)
{
    // Asked twice in two ways: the method returns null, and the registry confirms that asking did
    // not create an editor as Implicit would.
    EXPECT_EQ(app->FindProfilEditorWindow(), nullptr);
    EXPECT_EQ(Find<ProfilEditorWindow>(), nullptr);
    app->_ProfilProfile_Action();
    QWidget* editor = Find<ProfilEditorWindow>();
    EXPECT_EQ(app->FindProfilEditorWindow(), editor);
    WindowRegistry::close(editor);
    EXPECT_EQ(app->FindProfilEditorWindow(), nullptr);
}

TEST_F(MenusTest, SwitcherItemClosesAVisibleSwitcherAndShowsAHiddenOne)
{
    // The same handler does three things depending on what it finds: it creates and shows a
    // missing switcher, shows a hidden one, and closes a visible one so that Find returns null.
    EXPECT_TRUE(app->_ToolsLastprojects_Action());
    ProjekteWindow* switcher = Find<ProjekteWindow>();
    ASSERT_NE(switcher, nullptr);
    EXPECT_TRUE(switcher->isVisible());
    switcher->hide();
    app->_ToolsLastprojects_Action();
    EXPECT_EQ(Find<ProjekteWindow>(), switcher);
    EXPECT_TRUE(switcher->isVisible());
    app->_ToolsLastprojects_Action();
    EXPECT_EQ(Find<ProjekteWindow>(), nullptr);
}

TEST_F(MenusTest, HelpItemsOpenTheSupportMailAndTheWebsite)
{
    UrlRecorder recorder;
    // Both schemes are redirected to the recorder; otherwise the test would start the mail program
    // and the browser of the machine.
    QDesktopServices::setUrlHandler("mailto", &recorder, "open");
    QDesktopServices::setUrlHandler("https", &recorder, "open");
    Menu::instance()->choose(HelpEmailanSupport());
    Menu::instance()->choose(HelpWebseite());
    // Removed before the ASSERT, which can leave the test early, because the recorder is a local
    // object and must not stay registered.
    QDesktopServices::unsetUrlHandler("mailto");
    QDesktopServices::unsetUrlHandler("https");
    ASSERT_EQ(recorder.urls.size(), 2);
    EXPECT_EQ(recorder.urls[0].scheme(), "mailto");
    // For a mailto address the path is the recipient, so this checks that the mail is addressed to
    // somebody.
    EXPECT_FALSE(recorder.urls[0].path().isEmpty());
    EXPECT_EQ(recorder.urls[1].scheme(), "https");
    EXPECT_FALSE(recorder.urls[1].host().isEmpty());
}

TEST_F(MenusTest, PreferencesRunModallyAndAreGoneWhenClosed)
{
    // choose does not return until the dialog is closed, so the closing has to come from a timer
    // that fires inside the dialog's event loop.
    QTimer closer;
    int seen = 0;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        // Ticks before the dialog is visible do nothing, and Find may return null then.
        if (auto* prefs = Find<prefWindow>(); prefs && prefs->isVisible()) {
            ++seen;
            EXPECT_TRUE(prefs->isModal());
            // Ends the dialog and with it the blocked choose call. The dialog is no longer visible
            // afterwards, so later ticks do not count it again and seen stays at 1.
            prefs->accept();
        }
    });
    closer.start(10);
    EXPECT_TRUE(Menu::instance()->choose(EditPreferences()));
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(Find<prefWindow>(), nullptr);
}

} // namespace

#include "test_menus.moc"
