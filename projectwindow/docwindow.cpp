#include "projectwindow/docwindow.h"
#include "core/app.h"
#include "core/dbutil.h"
#include "core/localizationmodule.h"
#include "core/menu.h"
#include "core/pref.h"
#include "core/util.h"
#include "framework/dialogs.h"
#include "framework/systemlog.h"
#include "framework/windowregistry.h"
#include "tracking/docpalette.h"
#include <QCloseEvent>
#include <QLabel>

DocWindow::DocWindow()
{
    auto* label = new QLabel(this);
    label->setAlignment(Qt::AlignCenter);
    setCentralWidget(label);
    setMenuBar(Menu::instance()->createMenuBar());
    resize(720, 420);
    UpdateWindowTitle();
}

void DocWindow::CloseFile()
{
    // The running slice belongs to the project that ends here; asked without creating the palette.
    if (Util::DoesDocPaletteExist())
        Find<DocPalette>()->savefile();
    DBUtil::CurrentProjectID.clear();
    setWindowTitle(LocalizationModule::GetLocalized(QStringLiteral("Kalupter")));
}

void DocWindow::OpenedFile()
{
    Implicit<DocPalette>()->show();
    App* app = App::instance();
    if (app && app->pref) {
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
    UpdateWindowTitle();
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

void DocWindow::UpdateWindowTitle()
{
    QString title;
    if (DBUtil::CurrentProjectID.isEmpty()) {
        title = LocalizationModule::GetLocalized(QStringLiteral("Kalupter"));
    } else {
        title = DBUtil::CurrentProjektName();
        const QString profile = DBUtil::CurrentProfilName();
        if (!profile.isEmpty())
            title += QStringLiteral(" (") + profile + QLatin1Char(')');
    }
    setWindowTitle(title);
    // A project becomes current only after the palette is up, so an absent palette has nothing to show.
    if (DocPalette* palette = Find<DocPalette>())
        palette->setPrjname(title);
}

void DocWindow::UpdateList() {}

void DocWindow::closeEvent(QCloseEvent* event)
{
    if (App* app = App::instance(); app && app->pref)
        app->pref->save();
    CloseFile();
    Util::MayUpdateProjekteWindow();
    event->accept();
}
