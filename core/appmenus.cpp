// The application's menu handlers and the enabling of its menu items.
#include "core/app.h"

void App::Event_EnableMenuItems() {}
bool App::_FileNewproject_Action() { return true; }
bool App::_FileOpen_Action() { return true; }
bool App::_FilePagesetup_Action() { return true; }
bool App::_EditPreferences_Action() { return true; }
bool App::_ToolsLastprojects_Action() { return true; }
bool App::_ToolsProjektfenster_Action() { return true; }
bool App::_AppleHilfe_Action() { return true; }
bool App::_HelpEmailanSupport_Action() { return true; }
bool App::_FileNeuesProjektset_Action() { return true; }
bool App::_HelpWebseite_Action() { return true; }
bool App::_ProfilProfile_Action() { return true; }
bool App::_FensterAlleProjekte_Action() { return true; }
bool App::_FensterAlleProjektsets_Action() { return true; }
bool App::_FensterSQL_Action() { return true; }
QWidget* App::FindProfilEditorWindow() { return nullptr; }
