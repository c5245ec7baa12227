// Document dispatch: every file or folder that reaches the program.
#include "core/app.h"
#include "core/applicationfile.h"
#include "core/dbutil.h"
#include "core/filetypes.h"
#include "core/folderreference.h"
#include "core/localizationmodule.h"
#include "core/onlyoneapp.h"
#include "core/pref.h"
#include "core/referencefile.h"
#include "core/useraction.h"
#include "core/util.h"
#include "framework/dialogs.h"
#include "framework/systemlog.h"
#include "framework/windowregistry.h"
#include "platform/fileattributes.h"
#include "profiles/programme.h"
#include <QFile>
#include <QFileInfo>
#include <vector>

namespace {
// Brings the program to the front: its frontmost visible window is raised and activated.
void bringToFront()
{
    for (QWidget* window : WindowRegistry::windows()) {
        if (window && window->isVisible()) {
            window->raise();
            window->activateWindow();
            return;
        }
    }
}

bool hasSuffix(const QString& name, const QString& suffix)
{
    return name.endsWith(suffix, Qt::CaseInsensitive);
}

// Old project files are binary; reference files are text. A NUL byte near the start tells them apart.
bool isBinary(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(4096).contains('\0');
}
} // namespace

void App::Event_OpenDocument(const QString& path)
{
    if (OnlyOneApp::SecondInstance) {
        OnlyOneApp::Open(path);
        return;
    }
    bringToFront();
    if (Util::IsStartWindowvisible()) {
        OpenDocumentList.append(path);
        return;
    }
    if (Importing) {
        ImportQueue.append(path);
        return;
    }
    const QFileInfo info(path);
    if (ApplicationFile::isApplicationFile(path) || isbundle(path)) {
        addapplication(path);
    } else if (info.isDir()) {
        bringToFront();
        AskCreateProjekt(path);
    } else {
        OpenFile(path);
    }
}

void App::OpenFile(const QString& file)
{
    const QString type = FileAttributes::typeCode(file);
    const QString name = QFileInfo(file).fileName();
    if (type == FileTypes::ApplicationKalupterAlt()->macType ||
        type == FileTypes::ApplicationKalupterUrAlt()->macType) {
        AskImporter(file);
    } else if (type == FileTypes::ApplicationKalupter()->macType || hasSuffix(name, QStringLiteral(".klp"))) {
        // Most files here carry no type code: a .klp without one is a reference file when it reads as one,
        // else a project file of an older version when it is binary. A damaged reference file (text) and one
        // that cannot be read go to the reader, which says so.
        if (type.isEmpty() && ReferenceFile::read(file) == ReferenceFile::Status::Invalid && isBinary(file))
            AskImporter(file);
        else
            OpenKlpFile(file);
    } else if (type == FileTypes::KalupterSet()->macType || hasSuffix(name, QStringLiteral(".kls"))) {
        OpenKlsFile(file);
    } else {
        Dialogs::instance().messageBox(
            LocalizationModule::GetLocalized(QStringLiteral("Unbekannter Dateityp: $1"), name));
    }
}

bool App::isbundle(const QString& item)
{
    const QFileInfo info(item);
    if (!info.isDir())
        return false;
    if (hasSuffix(info.fileName(), QStringLiteral(".app")))
        return true;
    const QString contents = info.absoluteFilePath() + QStringLiteral("/Contents");
    return QFileInfo::exists(contents) && QFileInfo::exists(contents + QStringLiteral("/PkgInfo"));
}

void App::addapplication(const QString& item)
{
    bool listShown = false;
    {
        UserAction action(QStringLiteral("adding %1 to the current profile").arg(item));
        if (!action.databaseReadable())
            return;
        listShown = DBUtil::EditCurrentProfile();
    }
    if (listShown) {
        // The list that EditCurrentProfile has just shown.
        Implicit<Programme>()->add(item);
        return;
    }
    Dialogs::instance().messageBox(LocalizationModule::GetLocalized(
        QStringLiteral("Bitte erst ein Profil öffnen und dann Programme hinzufügen.")));
}

void App::AskCreateProjekt(const QString& folder)
{
    if (!DBUtil::myDatabase)
        return;
    std::vector<std::pair<QString, QString>> rows;
    {
        // Only the look-up: the question below waits for the user, and making the project asks again.
        UserAction action(QStringLiteral("looking up the project of %1").arg(folder));
        if (!action.databaseFree())
            return;
        const auto rs =
            DBUtil::MySQLSelect(*DBUtil::myDatabase, QStringLiteral("SELECT ROWID,Path FROM Projekt"));
        if (!rs) // the error is in the system log; asking now could make a second project for the folder
            return;
        for (; !rs->eof(); rs->moveNext())
            rows.emplace_back(rs->text(0), rs->text(1));
    }

    const QString wanted = QFileInfo(folder).canonicalFilePath();
    for (const auto& [id, path] : rows) {
        const auto resolved = FolderReference::resolve(path);
        if (resolved && !wanted.isEmpty() && *resolved == wanted) {
            OpenProjekt(id);
            return;
        }
    }

    Dialogs::Question question;
    question.icon = Dialogs::Icon::Question;
    question.title = LocalizationModule::GetLocalized(QStringLiteral("Neues Projekt?"));
    question.message =
        LocalizationModule::GetLocalized(QStringLiteral("Soll für das Projekt im Ordner $1 die Arbeitszeit "
                                                        "gemessen werden?"),
                                         ReferenceFile::displayName(folder));
    question.actionButton = LocalizationModule::GetLocalized(QStringLiteral("Ja"));
    question.cancelButton = LocalizationModule::GetLocalized(QStringLiteral("Nein"));
    if (Dialogs::instance().ask(question) == Dialogs::Button::Action)
        CreateProjekt(folder);
}

void App::NewProject()
{
    const QString folder = Dialogs::instance().chooseFolder(
        LocalizationModule::GetLocalized(QStringLiteral("Bitte Projektordner auswählen:")));
    if (!folder.isEmpty())
        OpenDocument(folder);
}

void App::DoFileOpen()
{
    // Each kind under a name a person reads, and first all of them together, so that every file the
    // program can open shows at once.
    const auto filterOf = [](const char* name, std::initializer_list<FileTypePtr> types) {
        Dialogs::FileFilter filter{LocalizationModule::GetLocalized(QString::fromUtf8(name)), {}};
        for (const FileTypePtr& type : types) {
            for (const QString& extension : type->extensionList()) {
                if (!filter.extensions.contains(extension))
                    filter.extensions << extension;
            }
        }
        return filter;
    };
    const FileTypePtr project = FileTypes::ApplicationKalupter();
    const FileTypePtr olderProject = FileTypes::ApplicationKalupterAlt();
    const FileTypePtr set = FileTypes::KalupterSet();
    const QString file = Dialogs::instance().chooseFile(
        QString(),
        {filterOf("Kalupter-Dokumente", {project, olderProject, set}),
         filterOf("Kalupter-Projekte", {project, olderProject}), filterOf("Kalupter-Projektsets", {set})});
    if (!file.isEmpty())
        OpenDocument(file);
}

void App::pagesetup()
{
    if (!pref)
        return;
    try {
        Dialogs::instance().pageSetup(pref->page);
    } catch (...) {
        // A failing dialog leaves the page setup as it was.
    }
}

void App::OpenDocument(const QString& item)
{
    Event_OpenDocument(item);
}
