#include "core/app.h"
#include "core/dbutil.h"
#include "core/localizationmodule.h"
#include "core/pref.h"
#include "framework/database.h"
#include "framework/dialogs.h"
#include "framework/systemlog.h"
#include "framework/windowregistry.h"
#include "projectwindow/docwindow.h"
#include "tracking/docpalette.h"

void DocWindow::CheckForMissingProfiles()
{
    App* app = App::instance();
    if (!app || !app->pref)
        return;
    switch (app->pref->WelchesProfil) {
    case 1:
        SwitchToProfil(app->LastProfilID, true);
        break;
    case 0:
    default: {
        const QString own = DBUtil::CurrentProfilID();
        if (!own.isEmpty())
            app->LastProfilID = own;
        break;
    }
    }
}

void DocWindow::SwitchToProfil(const QString& profileId, bool book)
{
    App* app = App::instance();
    const bool project = DBUtil::IsRowID(DBUtil::CurrentProjectID);
    if (project && DBUtil::IsRowID(profileId) && DBUtil::myDatabase) {
        DBUtil::myDatabase->execute(QStringLiteral("UPDATE Projekt SET ProfilID=%1 WHERE ROWID=%2")
                                        .arg(profileId.toLongLong())
                                        .arg(DBUtil::CurrentProjectID.toLongLong()));
        if (DBUtil::myDatabase->error()) {
            Dialogs::instance().messageBox(LocalizationModule::GetLocalized(
                QStringLiteral("Fehler beim Ändern des Profils für das aktuelle Projekt.")));
            SystemLog::write(DBUtil::myDatabase->errorMessage());
            return;
        }
        if (app)
            app->LastProfilID = profileId;
    } else if (!project && app) {
        app->LastProfilID = profileId;
    }
    // The running slice is priced with the profile just stored.
    if (book)
        Implicit<DocPalette>()->update(true);
    UpdateWindowTitle();
}

void DocWindow::ApplyProfileToRecords() {}

void DocWindow::updatespesen()
{
    UpdateList();
}
