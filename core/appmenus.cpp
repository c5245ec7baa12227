// The application's menu handlers and the enabling of its menu items.
#include "core/app.h"
#include "core/dbutil.h"
#include "core/menu.h"
#include "core/pref.h"
#include "core/useraction.h"
#include "core/util.h"
#include "framework/windowregistry.h"
#include "preferences/aboutboxwindow.h"
#include "preferences/prefwindow.h"
#include "preferences/sqlwindow.h"
#include "profiles/profileditorwindow.h"
#include "projectsets/alleprojektefenster.h"
#include "projectsets/alleprojektsetsfenster.h"
#include "projectwindow/docwindow.h"
#include "tracking/projektewindow.h"
#include <QDesktopServices>
#include <QUrl>

namespace {
// Where the Help menu sends the user.
const QString kSupportMailAddress = QStringLiteral("support@kalupter.example");
const QString kWebsiteAddress = QStringLiteral("https://kalupter.example");

void setEnabled(MenuItem* item, bool on)
{
    if (item)
        item->setEnabled(on);
}

void setChecked(MenuItem* item, bool on)
{
    if (item)
        item->setChecked(on);
}

void setVisible(MenuItem* item, bool on)
{
    if (item)
        item->setVisible(on);
}

void bringToFront(QWidget* window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

// Brings the one window of its kind to the front. One that reads the database as it is made does not open
// while another program holds the file: the user is told instead. One already open reads nothing here.
template <class W> void openReading(const QString& what)
{
    W* window = Find<W>();
    if (!window) {
        UserAction action(what);
        if (!action.databaseReadable())
            return;
        window = Implicit<W>();
    }
    bringToFront(window);
}
} // namespace

void App::Event_EnableMenuItems()
{
    setVisible(FensterSQL(), Keyboard::OptionKey());

    for (MenuItem* item :
         {FilePagesetup(), FileOpen(), FileNewproject(), EditPreferences(), ToolsLastprojects()})
        setEnabled(item, true);

    setChecked(ToolsProjektfenster(), lastshow);

    for (MenuItem* item : {HelpEmailanSupport(), AppleHilfe(), FensterAlleProjekte(),
                           FensterAlleProjektsets(), FileNeuesProjektset(), HelpWebseite()})
        setEnabled(item, true);

    // Until the preferences are loaded these two marks keep what they showed last.
    if (pref) {
        setChecked(ToolsLastprojects(), Util::IsProjekteWindowVisible());
        setChecked(ToolsProgramme(), pref->programmliste);
    }

    setVisible(FensterDeleteInvalidPaths(), Keyboard::OptionKey());
    setEnabled(FensterDeleteInvalidPaths(), Keyboard::OptionKey());

    // A hidden project window counts: the item is what shows it again.
    setEnabled(ToolsProjektfenster(), false);
    for (QWidget* window : WindowRegistry::windows()) {
        if (qobject_cast<DocWindow*>(window))
            setEnabled(ToolsProjektfenster(), true);
    }

    DBUtil::UpdateProfileMenu();
}

bool App::_FileNewproject_Action()
{
    NewProject();
    return true;
}

bool App::_FileOpen_Action()
{
    DoFileOpen();
    return true;
}

bool App::_FilePagesetup_Action()
{
    pagesetup();
    return true;
}

bool App::_EditPreferences_Action()
{
    Implicit<prefWindow>()->ShowModal();
    return true;
}

bool App::_ToolsLastprojects_Action()
{
    if (Util::IsProjekteWindowVisible()) {
        WindowRegistry::close(Find<ProjekteWindow>());
    } else {
        // The switcher floats beside the work; showing it must not take the focus. Made, it reads its list.
        ProjekteWindow* switcher = Find<ProjekteWindow>();
        if (!switcher) {
            UserAction action(QStringLiteral("opening the project switcher"));
            if (!action.databaseReadable())
                return true;
            switcher = Implicit<ProjekteWindow>();
        }
        switcher->show();
        switcher->raise();
    }
    return true;
}

bool App::_ToolsProjektfenster_Action()
{
    showhide(!lastshow);
    return true;
}

bool App::_AppleHilfe_Action()
{
    bringToFront(Implicit<aboutboxwindow>());
    return true;
}

bool App::_HelpEmailanSupport_Action()
{
    QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:") + kSupportMailAddress));
    return true;
}

bool App::_FileNeuesProjektset_Action()
{
    NewProjektSet();
    return true;
}

bool App::_HelpWebseite_Action()
{
    QDesktopServices::openUrl(QUrl(kWebsiteAddress));
    return true;
}

bool App::_ProfilProfile_Action()
{
    openReading<ProfilEditorWindow>(QStringLiteral("opening the profiles"));
    return true;
}

bool App::_FensterAlleProjekte_Action()
{
    openReading<AlleProjekteFenster>(QStringLiteral("listing all projects"));
    return true;
}

bool App::_FensterAlleProjektsets_Action()
{
    openReading<AlleProjektSetsFenster>(QStringLiteral("listing all sets"));
    return true;
}

bool App::_FensterSQL_Action()
{
    bringToFront(Implicit<SQLWindow>());
    return true;
}

QWidget* App::FindProfilEditorWindow()
{
    return Find<ProfilEditorWindow>();
}
