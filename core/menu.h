#pragma once
// The program's one menu bar, built in code, and the accessors of the items that other code enables or
// reads. Every main window shows it through Menu::instance()->createMenuBar().
#include "framework/menus.h"

class App;

class Menu : public MenuBar {
    Q_OBJECT
public:
    // The one instance, built on the first call (a QApplication must exist); released with the application.
    static Menu* instance();

    // The build steps, one per top-level menu, in the order of the bar.
    void Untitled0(); // AblageMenu
    void Untitled1(); // BearbeitenMenu
    void Untitled2(); // FensterMenu
    void Untitled3(); // ProfilMenu
    void Untitled4(); // HilfeMenu
    void Untitled5(); // UntitledMenu0

protected:
    void applicationEnableMenuItems() override;
    bool defaultAction(MenuItem& item) override;

private:
    Menu();
};

// Binds the application's fifteen menu handlers by item name; called once, right after the application
// object has been created.
void _ApplicationAddMenuHandlers(App& app);

// Items found by name anywhere in the bar; nullptr when there is none.
MenuItem* FileNewproject();
MenuItem* FileNeuesProjektset();
MenuItem* FileOpen();
MenuItem* FileSaveas();
MenuItem* FileExporttotable();
MenuItem* ExportFuerExcel();
MenuItem* ExportFuerAppleWorks();
MenuItem* ExportAlsTextdatei();
MenuItem* ExportAlsTextdateiinUTF8();
MenuItem* ExportAlsHTMLDatei();
MenuItem* FilePagesetup();
MenuItem* FilePrint();
MenuItem* EditPreferences(); // the preferences item
MenuItem* ToolsProgramme();
MenuItem* ToolsLastprojects();
MenuItem* ToolsProjektfenster();
MenuItem* FensterAlleProjekte();
MenuItem* FensterAlleProjektsets();
MenuItem* FensterSQL();
MenuItem* FensterDeleteInvalidPaths();
MenuItem* ProfilMenu();
MenuItem* HelpEmailanSupport();
MenuItem* HelpWebseite();
MenuItem* AppleHilfe(); // the about item
