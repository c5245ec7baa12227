/*
 * Builds the program's single menu bar from tables of rows and connects it to the application
 * object. The first call of Menu::instance() runs the constructor, whose build steps each append
 * one top-level item and, except for the last, fill it with children. From then on the item name
 * is the key: the handler bindings and the accessors at the end refer to items by the same strings
 * as the tables, so a renamed row has to be renamed in all three places. The displayed text plays
 * no part in these lookups.
 */
#include "core/menu.h"
#include "core/app.h"
#include <QCoreApplication>
#include <QPointer>

namespace {
using Kind = MenuItem::Kind;

struct Row {
    // Lookup key for find() and addApplicationHandler(); read as Latin-1, so keep it plain ASCII.
    const char* name;
    const char* text; // UTF-8
    const char* shortcut;
    bool autoEnable;
    // The default lets ordinary rows leave the kind out; only the quit, preferences and about rows
    // set it.
    Kind kind = Kind::Plain;
};

// Hands out the pointer by reference, so that instance() can fill and releaseMenu() can clear the
// same static variable.
Menu*& theMenu()
{
    static Menu* menu = nullptr;
    return menu;
}

// Runs while the QApplication is still whole, so the QMenus go before the widget system.
void releaseMenu()
{
    delete theMenu();
    // With the pointer back at null, a later instance() call builds a new bar and registers its
    // release again, instead of returning a deleted one.
    theMenu() = nullptr;
}

std::unique_ptr<MenuItem> makeItem(const Row& row)
{
    // Only the text is decoded as UTF-8. The "Ö" of "Öffnen..." is the two bytes C3 96, which
    // fromLatin1 would turn into two wrong characters; an umlaut in a name or shortcut would
    // suffer just that.
    return std::make_unique<MenuItem>(QString::fromLatin1(row.name), QString::fromUtf8(row.text),
                                      QString::fromLatin1(row.shortcut), row.autoEnable, row.kind);
}

// Appends in table order below the given item, which may be a top-level menu or an entry that
// becomes a submenu.
void appendRows(MenuItem& menu, std::initializer_list<Row> rows)
{
    for (const Row& row : rows)
        menu.append(makeItem(row));
}

// Goes through instance(), so even a mere lookup builds the bar if it does not exist yet.
MenuItem* named(const char* name)
{
    return Menu::instance()->find(QString::fromLatin1(name));
}
} // namespace

Menu* Menu::instance()
{
    if (!theMenu()) {
        // The pointer is set only after the constructor has returned. Code running inside a build
        // step must therefore use the object's own append() and find(): a call to instance() or to
        // one of the accessors would still see null and start building another Menu, without end.
        theMenu() = new Menu();
        // Reached only when a bar has just been built, so each bar gets one release registration.
        qAddPostRoutine(releaseMenu);
    }
    return theMenu();
}

// The steps append without checking whether they ran before, so each runs once, here.
Menu::Menu()
{
    Untitled0();
    Untitled1();
    Untitled2();
    Untitled3();
    Untitled4();
    Untitled5();
}

void Menu::Untitled0()
{
    // append() takes over the item and returns a plain pointer to it, which serves only to add the
    // children.
    MenuItem* menu = append(makeItem({"AblageMenu", "Ablage", "", false}));
    appendRows(*menu, {
                          {"FileNewproject", "Neues Projekt...", "Cmd+N", false},
                          {"FileNeuesProjektset", "Neues Projektset", "Cmd+Shift+N", false},
                          {"FileOpen", "Öffnen...", "Cmd+O", false},
                          {"FileClose", "Schliessen", "Cmd+W", true},
                          {"FileSave", "Sichern", "Cmd+S", false},
                          {"FileSaveas", "Sichern als...", "Cmd+Shift+S", false},
                          {"FileExporttotable", "Export", "", false},
                          {"UntitledMenu9", "-", "", false},
                          {"FilePagesetup", "Papierformat...", "Cmd+Shift+P", false},
                          {"FilePrint", "Drucken...", "Cmd+P", false},
                          {"UntitledMenu8", "-", "", false},
                          {"FileQuit", "Beenden", "Cmd+Q", true, Kind::Quit},
                      });
    // Rows are flat, so the submenu is filled in a second pass. It must follow the first one: the
    // result of find() is dereferenced unchecked and relies on the "FileExporttotable" row being
    // there already.
    appendRows(*menu->find(QStringLiteral("FileExporttotable")),
               {
                   {"ExportFuerExcel", "Für Excel...", "", false},
                   {"ExportFuerAppleWorks", "Für AppleWorks...", "", false},
                   {"ExportAlsTextdatei", "Als Textdatei...", "", false},
                   {"ExportAlsTextdateiinUTF8", "Als Textdatei in UTF-8...", "", false},
                   {"ExportAlsHTMLDatei", "Als HTML Datei...", "", false},
                   {"UntitledMenu14", "", "", true},
               });
}

void Menu::Untitled1()
{
    MenuItem* menu = append(makeItem({"BearbeitenMenu", "Bearbeiten", "", false}));
    appendRows(*menu, {
                          {"EditUndo", "Wiederrufen", "Cmd+Z", false},
                          {"UntitledMenu6", "-", "", false},
                          {"EditCut", "Ausschneiden", "Cmd+X", false},
                          {"EditCopy", "Kopieren", "Cmd+C", false},
                          {"EditPaste", "Einfügen", "Cmd+V", false},
                          {"EditClear", "Löschen", "", false},
                          {"EditSelectAll", "Alles Auswählen", "Cmd+A", true},
                          {"EditWiederherstellen", "Wiederherstellen", "", false},
                          {"prefline", "-", "", false},
                          {"EditDetails", "Details", "Cmd+I", false},
                          {"EditUpdateSpesen", "Beträge aktualisieren", "", false},
                          {"EditProfilsetzen", "Profil aktualisieren", "", false},
                          {"UntitledMenu5", "-", "", false},
                          {"EditPreferences", "Voreinstellungen...", "", false, Kind::Preferences},
                      });
}

void Menu::Untitled2()
{
    MenuItem* menu = append(makeItem({"FensterMenu", "Fenster", "", false}));
    appendRows(*menu, {
                          {"ToolsProgramme", "Programmliste", "Cmd+L", false},
                          {"ToolsLastprojects", "Projektwechsler", "Cmd+J", false},
                          {"UntitledMenu3", "-", "", false},
                          {"ToolsProjektfenster", "Projektfenster", "Cmd+Option+P", false},
                          {"UntitledSeparator", "-", "", true},
                          {"FensterAlleProjekte", "Alle Projekte", "", false},
                          {"FensterAlleProjektsets", "Alle Projektsets", "", false},
                          {"FensterSQL", "SQL", "", true},
                          {"FensterDeleteInvalidPaths", "Ungültige Pfade vergessen", "", true},
                      });
}

void Menu::Untitled3()
{
    MenuItem* menu = append(makeItem({"ProfilMenu", "Profil", "", false}));
    appendRows(*menu, {
                          {"ProfilProfile", "Profile...", "", true},
                          {"UntitledMenu1", "-", "", true},
                      });
}

void Menu::Untitled4()
{
    MenuItem* menu = append(makeItem({"HilfeMenu", "Help", "", false}));
    appendRows(*menu, {
                          {"HelpEmailanSupport", "Email an Support", "", false},
                          {"HelpWebseite", "Webseite", "", false},
                          {"AppleHilfe", "Über Kalupter...", "", false, Kind::About},
                      });
}

void Menu::Untitled5()
{
    // A top-level item without text or children, last in the bar.
    append(makeItem({"UntitledMenu0", "", "", true}));
}

// Passes the enabling on to the application object; without one, the items stay as they are.
void Menu::applicationEnableMenuItems()
{
    if (App* app = App::instance())
        app->Event_EnableMenuItems();
}

// Decides by kind, not by name: "FileQuit" has no binding in _ApplicationAddMenuHandlers and quits
// here through its Kind::Quit. For other kinds the result is false, meaning nothing was done.
bool Menu::defaultAction(MenuItem& item)
{
    if (item.kind() != MenuItem::Kind::Quit)
        return false;
    if (App* app = App::instance())
        app->quit(0);
    // Quit counts as handled even when there is no application object to end.
    return true;
}

void _ApplicationAddMenuHandlers(App& app)
{
    // Becomes null by itself when the App is destroyed; a handler called after that returns false
    // instead of touching the dead object.
    const QPointer<App> target(&app);
    Menu* menu = Menu::instance();
    // This lambda may capture by reference because it is used only within this function. The inner
    // one is stored in the menu and outlives the call, so it copies the guarded pointer and the
    // method pointer.
    const auto bind = [&](const char* itemName, bool (App::*handler)()) {
        menu->addApplicationHandler(QString::fromLatin1(itemName), [target, handler] {
            // The binding outlives a replaced application object (tests make several).
            return target && (target.data()->*handler)();
        });
    };
    // The compiler checks the method but not the name string, which has to match a table row
    // exactly.
    bind("FileNewproject", &App::_FileNewproject_Action);
    bind("FileOpen", &App::_FileOpen_Action);
    bind("FilePagesetup", &App::_FilePagesetup_Action);
    bind("EditPreferences", &App::_EditPreferences_Action);
    bind("ToolsLastprojects", &App::_ToolsLastprojects_Action);
    bind("ToolsProjektfenster", &App::_ToolsProjektfenster_Action);
    bind("AppleHilfe", &App::_AppleHilfe_Action);
    bind("HelpEmailanSupport", &App::_HelpEmailanSupport_Action);
    bind("FileNeuesProjektset", &App::_FileNeuesProjektset_Action);
    bind("HelpWebseite", &App::_HelpWebseite_Action);
    bind("ProfilProfile", &App::_ProfilProfile_Action);
    bind("FensterAlleProjekte", &App::_FensterAlleProjekte_Action);
    bind("FensterAlleProjektsets", &App::_FensterAlleProjektsets_Action);
    bind("FensterSQL", &App::_FensterSQL_Action);
    bind("FensterDeleteInvalidPaths", &App::_FensterDeleteInvalidPaths_Action);
}

// Like the accessors below, searches anew on each call and keeps nothing, so it cannot return an
// item of a bar already released. Callers that store the pointer lose that protection.
MenuItem* FileNewproject()
{
    return named("FileNewproject");
}
MenuItem* FileNeuesProjektset()
{
    return named("FileNeuesProjektset");
}
MenuItem* FileOpen()
{
    return named("FileOpen");
}
MenuItem* FileSaveas()
{
    return named("FileSaveas");
}
// The parent of the five export items that follow, not an export action itself.
MenuItem* FileExporttotable()
{
    return named("FileExporttotable");
}
MenuItem* ExportFuerExcel()
{
    return named("ExportFuerExcel");
}
MenuItem* ExportFuerAppleWorks()
{
    return named("ExportFuerAppleWorks");
}
MenuItem* ExportAlsTextdatei()
{
    return named("ExportAlsTextdatei");
}
MenuItem* ExportAlsTextdateiinUTF8()
{
    return named("ExportAlsTextdateiinUTF8");
}
MenuItem* ExportAlsHTMLDatei()
{
    return named("ExportAlsHTMLDatei");
}
MenuItem* FilePagesetup()
{
    return named("FilePagesetup");
}
MenuItem* FilePrint()
{
    return named("FilePrint");
}
MenuItem* EditPreferences()
{
    return named("EditPreferences");
}
MenuItem* ToolsProgramme()
{
    return named("ToolsProgramme");
}
MenuItem* ToolsLastprojects()
{
    return named("ToolsLastprojects");
}
MenuItem* ToolsProjektfenster()
{
    return named("ToolsProjektfenster");
}
MenuItem* FensterAlleProjekte()
{
    return named("FensterAlleProjekte");
}
MenuItem* FensterAlleProjektsets()
{
    return named("FensterAlleProjektsets");
}
MenuItem* FensterSQL()
{
    return named("FensterSQL");
}
MenuItem* FensterDeleteInvalidPaths()
{
    return named("FensterDeleteInvalidPaths");
}
// Unlike the other accessors, returns a top-level menu rather than an entry inside one.
MenuItem* ProfilMenu()
{
    return named("ProfilMenu");
}
MenuItem* HelpEmailanSupport()
{
    return named("HelpEmailanSupport");
}
MenuItem* HelpWebseite()
{
    return named("HelpWebseite");
}
MenuItem* AppleHilfe()
{
    return named("AppleHilfe");
}
