// The profile items of the "Profil" menu, rebuilt from the database each time the menus are enabled.
#include "core/profilemenu.h"
#include "core/app.h"
#include "core/dbutil.h"
#include "core/menu.h"
#include "core/util.h"
#include "projectwindow/docwindow.h"

ProfileMenuItem::ProfileMenuItem(const QString& name, const QString& profilId) : ProfilID(profilId)
{
    // Set here, not through the base constructor, so the name never turns the item into a separator.
    setText(name);
}

bool ProfileMenuItem::Event_Action()
{
    // The switch may rebuild the menu and release this item; nothing of it is read afterwards.
    const QString id = ProfilID;
    if (DocWindow* window = Util::FindDocWindow())
        window->SwitchToProfil(id, true);
    return false;
}

void DBUtil::UpdateProfileMenu()
{
    // Run as the menus open: while another program holds the database the menu keeps the profiles it lists,
    // as a read now would wait for it with the menu held.
    if (myDatabase && myDatabase->heldElsewhere())
        return;
    QString mark = CurrentProfilID();
    if (!myDatabase)
        return;
    if (mark.isEmpty()) {
        if (const App* app = App::instance())
            mark = app->LastProfilID;
    }
    const auto rs =
        MySQLSelect(*myDatabase, QStringLiteral("select ROWID,Name from Profil WHERE not Deleted"));

    MenuItem* menu = ProfilMenu();
    if (!menu)
        return;
    for (int i = menu->count() - 1; i >= 0; --i) {
        if (dynamic_cast<ProfileMenuItem*>(menu->item(i)))
            menu->remove(i);
    }
    if (!rs)
        return; // the failure is in the system log; the menu keeps its fixed items
    for (; !rs->eof(); rs->moveNext()) {
        auto item = std::make_unique<ProfileMenuItem>(rs->text(1), rs->text(0));
        item->setEnabled(true);
        item->setChecked(item->ProfilID == mark);
        menu->append(std::move(item));
    }
}
