#include "core/app.h"
#include "core/dbutil.h"
#include "core/localizationmodule.h"
#include "core/pref.h"
#include "core/useraction.h"
#include "framework/database.h"
#include "framework/dialogs.h"
#include "framework/exceptions.h"
#include "framework/listbox.h"
#include "framework/quit.h"
#include "framework/systemlog.h"
#include "framework/windowregistry.h"
#include "profiles/profilwahldialog.h"
#include "projectwindow/docwindow.h"
#include "projectwindow/entrylist.h"
#include "projectwindow/missingprofiles.h"
#include "projectwindow/repricing.h"
#include "tracking/docpalette.h"

#include <QCheckBox>
#include <QPointer>
#include <algorithm>

namespace {
QString L(const char* german)
{
    return LocalizationModule::GetLocalized(QString::fromUtf8(german));
}

// The turn the event loop gets between two steps of the check for missing profiles.
constexpr int kScanTurnMs = 10;
} // namespace

void DocWindow::SwitchToProfil(const QString& profileId, bool book)
{
    App* app = App::instance();
    if (!DBUtil::CurrentProjectID.isEmpty()) {
        if (!profileId.isEmpty()) {
            if (!DBUtil::IsRowID(profileId) || !DBUtil::IsRowID(DBUtil::CurrentProjectID) ||
                !DBUtil::myDatabase) {
                SystemLog::write(QStringLiteral("Profile switch refused: %1 is no profile id").arg(profileId),
                                 SystemLog::Level::Error);
                return;
            }
            UserAction action(QStringLiteral("switching to profile %1").arg(profileId));
            if (!action.databaseFree())
                return;
            Database& db = *DBUtil::myDatabase;
            DBUtil::MySQLExecute(db, QStringLiteral("UPDATE Projekt SET ProfilID=%1 WHERE ROWID=%2")
                                         .arg(profileId.toLongLong())
                                         .arg(DBUtil::CurrentProjectID.toLongLong()));
            if (db.error()) {
                const QString error = db.errorMessage();
                Dialogs::instance().messageBox(L("Fehler beim Ändern des Profils für das aktuelle Projekt."));
                SystemLog::write(error, SystemLog::Level::Error);
                return;
            }
            if (app)
                app->LastProfilID = profileId;
        }
    } else if (app) {
        app->LastProfilID = profileId;
    }
    // The project row is written first, so the slice that ran until now is priced with the new profile.
    if (book)
        Implicit<DocPalette>()->update(true);
    UpdateWindowTitle();
}

void DocWindow::CheckForMissingProfiles()
{
    const QPointer<DocWindow> self(this);
    App* app = App::instance();
    ::pref* preferences = app ? app->pref.get() : nullptr;
    switch (preferences ? preferences->WelchesProfil : 0) {
    case 1:
        SwitchToProfil(app->LastProfilID, true);
        break;
    case 2: {
        QPointer<ProfilWahlDialog> chooser;
        {
            // The chooser reads the profiles as it is made: held by another program, it does not open, and
            // the check below, which would meet the same held file, is left to the next opening.
            UserAction action(
                QStringLiteral("choosing a profile for project %1").arg(DBUtil::CurrentProjectID));
            if (!action.databaseReadable())
                return;
            chooser = Implicit<ProfilWahlDialog>();
        }
        // It reads them again as it shows, an instant after the database was found free.
        chooser->ShowModal();
        if (!self)
            return;
        if (chooser && chooser->ok) {
            const QString chosen = chooser->GetProfilID();
            if (!chosen.isEmpty())
                SwitchToProfil(chosen, true);
        }
        break;
    }
    default:
        if (app)
            app->LastProfilID = DBUtil::CurrentProfilID();
        break;
    }

    if (!DBUtil::myDatabase)
        return;
    // All projects: a profile removed for any of them leaves time that can no longer be priced. On a file of
    // millions of entries that is most of a second of reading, so it goes in steps with the event loop's
    // turns between them. A project opened or closed meanwhile (its own check follows it), a quit or the
    // window's end drops this check without a box.
    const quint64 check = ++profileCheck_;
    const QString project = DBUtil::CurrentProjectID;
    const auto dropped = [&]() -> const char* {
        if (!self)
            return "the project window went away";
        if (Quit::pending())
            return "the program ends";
        if (!DBUtil::myDatabase)
            return "the database was closed";
        if (profileCheck_ != check || DBUtil::CurrentProjectID != project)
            return "the project changed";
        return nullptr;
    };
    MissingProfileScan scan(profileScanMaxSpan);
    while (!scan.step(std::chrono::milliseconds(profileScanStepMs))) {
        Quit::processEventsNested(kScanTurnMs);
        if (const char* reason = dropped()) {
            SystemLog::write(
                QStringLiteral("Check for missing profiles dropped: %1").arg(QLatin1String(reason)));
            return;
        }
    }
    const MissingProfileScan::Result& missing = scan.result();
    if (!missing.error.isEmpty())
        Dialogs::instance().messageBox(DBUtil::ErrorText(missing.error));
    if (!self || missing.names.isEmpty())
        return;

    Dialogs::Question question;
    question.icon = Dialogs::Icon::Caution;
    question.actionButton = L("Ok");
    question.message =
        missing.names.size() == 1
            ? LocalizationModule::GetLocalized(QStringLiteral("Das Profil $1 wurde nicht gefunden."),
                                               missing.names.front())
            : LocalizationModule::GetLocalized(QStringLiteral("Die Profile $1 wurden nicht gefunden."),
                                               missing.names.join(QStringLiteral(", ")));
    question.explanation =
        missing.pairs < 2
            ? L("Wählen Sie zunächst ein Profil im Menü, selektieren Sie den einen Eintrag und klicken Sie "
                "auf "
                "Bearbeiten: Profil aktualisieren.")
            : LocalizationModule::GetLocalized(
                  QStringLiteral(
                      "Wählen Sie zunächst ein Profil im Menü, selektieren Sie die entsprechenden $1 "
                      "Einträge und klicken Sie auf Bearbeiten: Profil aktualisieren."),
                  QString::number(missing.pairs));
    Dialogs::instance().ask(question);
    if (!self)
        return;

    // The normal view with the details, sorted by window title, so the entries concerned can be found.
    CheckSumme()->setChecked(false);
    if (preferences && !preferences->DetailsSpalte) {
        preferences->DetailsSpalte = true;
        updatelayout();
    }
    loadTitles();
    Liste()->sortByColumn(EntryColumn::Fenstertitel, Qt::AscendingOrder);
}

void DocWindow::ApplyProfileToRecords()
{
    const QString project = DBUtil::CurrentProjectID;
    const std::vector<int> selected = Liste()->selectedRows();
    if (project.isEmpty() || selected.empty())
        return;
    const QString profileName = DBUtil::CurrentProfilName();

    // Taken before the question opens: rows booked while it is open are not part of the answer.
    std::vector<int> shown;
    shown.reserve(selected.size());
    for (const int row : selected)
        shown.push_back(Liste()->shownRowOf(row));
    std::sort(shown.begin(), shown.end(), std::greater<>());
    std::vector<qint64> rowIds;
    rowIds.reserve(shown.size());
    for (const int row : shown) {
        const QString id = Liste()->cellText(row, EntryColumn::ID);
        if (DBUtil::IsRowID(id))
            rowIds.push_back(id.toLongLong());
    }
    const ProfileUse use = ProfilesInUse(rowIds);

    Dialogs::Question question;
    question.icon = Dialogs::Icon::Caution;
    question.actionButton = L("Ja");
    question.actionIsDefault = false;
    question.cancelButton = L("Abbrechen");
    question.message =
        selected.size() == 1
            ? LocalizationModule::GetLocalized(
                  QStringLiteral("Wollen Sie wirklich das Profil $1 für diesen Eintrag nutzen?"), profileName)
            : LocalizationModule::GetLocalized(
                  QStringLiteral(
                      "Wollen Sie wirklich das Profil $1 für die ausgewählten $2 Einträge nutzen?"),
                  profileName, QString::number(selected.size()));
    question.explanation = LocalizationModule::GetLocalized(
        QStringLiteral("Bisher werden diese Profile benutzt: $1"), use.names.join(QStringLiteral(", ")));

    // The activation that follows the closing question must not refresh the list under the answer.
    DisableUpdateOnActivate = true;
    const QPointer<DocWindow> self(this);
    const Dialogs::Button answer = Dialogs::instance().ask(question);
    if (!self)
        return;
    DisableUpdateOnActivate = false;
    if (answer != Dialogs::Button::Action)
        return;
    if (DBUtil::CurrentProjectID != project) {
        // Another project was opened meanwhile; its profile is not the one the user agreed to.
        SystemLog::write(
            QStringLiteral("Profile not applied: the project changed while the question was open"),
            SystemLog::Level::Warning);
        return;
    }
    UserAction action(QStringLiteral("giving %1 entries the project's profile").arg(rowIds.size()));
    if (!action.databaseFree())
        return;
    AssignProfile(use.existing, DBUtil::CurrentProfilID(), DBUtil::CurrentProfilName());
    updatespesen();
}

void DocWindow::updatespesen()
{
    UserAction action(QStringLiteral("repricing the project"));
    if (!action.databaseFree())
        return;
    if (DBUtil::IsRowID(DBUtil::CurrentProjectID))
        RepriceProjekt(DBUtil::CurrentProjectID.toLongLong());
    UpdateList();
}
