// Projects and project sets: rows, folder references, reference files, making a project current.
#include "core/app.h"
#include "core/dbutil.h"
#include "core/filetypes.h"
#include "core/folderreference.h"
#include "core/localizationmodule.h"
#include "core/referencefile.h"
#include "core/useraction.h"
#include "core/util.h"
#include "framework/database.h"
#include "framework/dialogs.h"
#include "framework/quit.h"
#include "framework/systemlog.h"
#include "framework/windowregistry.h"
#include "platform/fileattributes.h"
#include "projectsets/setmembers.h"
#include "projectsets/setwindow.h"
#include "projectwindow/docwindow.h"
#include "tracking/booking.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProgressDialog>
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace {
const QString kKlp = QStringLiteral(".klp");
const QString kKls = QStringLiteral(".kls");

std::optional<qint64> rowId(const QString& id)
{
    if (!DBUtil::IsRowID(id))
        return std::nullopt;
    return id.toLongLong();
}

QString localized(const char* key, const QString& arg)
{
    return LocalizationModule::GetLocalized(QString::fromUtf8(key), arg);
}

void tell(const QString& text)
{
    Dialogs::instance().messageBox(text);
}

// A folder the user cannot write to gets neither a row nor a reference file.
bool writableOrTell(const QString& folder)
{
    if (Util::IsFolderWritable(folder))
        return true;
    tell(localized("Der Ordner $1 ist schreibgeschützt.", ReferenceFile::displayName(folder)));
    return false;
}

struct StoredPath {
    QString id;
    QString path;
};

// ROWID and Path of the rows a query gives, read completely before anything writes to the database.
std::optional<std::vector<StoredPath>> storedPaths(const QString& sql)
{
    if (!DBUtil::myDatabase)
        return std::nullopt;
    auto rs = DBUtil::MySQLSelect(*DBUtil::myDatabase, sql);
    if (!rs)
        return std::nullopt;
    std::vector<StoredPath> rows;
    for (; !rs->eof(); rs->moveNext())
        rows.push_back({rs->text(0), rs->text(1)});
    return rows;
}

// Inserts a row with bound values; the new row id, or empty text (the error in the system log).
QString insertRow(const QString& sql, const QVariantList& values)
{
    if (!DBUtil::myDatabase) {
        SystemLog::write(QStringLiteral("No database for: %1").arg(sql));
        return {};
    }
    Database& db = *DBUtil::myDatabase;
    if (!db.execute(sql, values)) {
        SystemLog::write(db.errorMessage());
        return {};
    }
    return DBUtil::GetLastRowID(db);
}

// The row id that a reference file's line 2 names, as the table gives it back ("007" becomes "7"); empty
// when there is no such row, or when the database fails to look (its words then in *databaseError).
QString lookUpRow(const QString& table, const QString& idText, QString* databaseError)
{
    const auto id = rowId(idText);
    if (!id || !DBUtil::myDatabase)
        return {};
    const auto rs = DBUtil::MySQLSelect(
        *DBUtil::myDatabase, QStringLiteral("SELECT ROWID FROM %1 WHERE ROWID=%2").arg(table).arg(*id));
    if (!rs) {
        *databaseError = DBUtil::myDatabase->errorMessage();
        return {};
    }
    if (rs->eof())
        return {};
    return rs->text(0);
}

void updatePath(const QString& table, const QString& id, const QString& file)
{
    try {
        const auto row = rowId(id);
        if (!row || !DBUtil::myDatabase)
            return;
        const QString folder = QFileInfo(file).absolutePath();
        const QString reference = FolderReference::make(folder);
        if (reference.isEmpty())
            return;
        DBUtil::MySQLExecute(*DBUtil::myDatabase, QStringLiteral("UPDATE %1 SET Path=%2 WHERE ROWID=%3")
                                                      .arg(table, DBUtil::Escaped(reference))
                                                      .arg(*row));
    } catch (...) {
        // The old Path stays; the next open of the file tries again.
    }
}

// The folder's projects are looked at in steps of a few hundredths of a second, so that the sampling and
// the hand-over go on; after half a second a progress window with Cancel shows how far it is.
class FolderProgress {
public:
    static constexpr std::chrono::milliseconds kStep{25};

    FolderProgress(const QString& folderName, int projects) : folderName_(folderName), projects_(projects)
    {
        clock_.start();
    }
    // When the event loop is due for its next turn.
    std::chrono::steady_clock::time_point nextTurn() const { return lastTurn_ + kStep; }
    ~FolderProgress() { close(); }

    // Gives the event loop a turn when the last one lies a step back, so that a small folder goes in at
    // once; false once the user cancelled.
    bool update(int done)
    {
        if (std::chrono::steady_clock::now() < nextTurn())
            return true;
        if (!dialog_ && clock_.elapsed() >= kShowAfterMs &&
            qobject_cast<QApplication*>(QCoreApplication::instance())) {
            dialog_ = std::make_unique<QProgressDialog>(
                localized("Die Projekte im Ordner $1 werden hinzugefügt …", folderName_),
                LocalizationModule::GetLocalized(QStringLiteral("Abbrechen")), 0, projects_);
            dialog_->setWindowTitle(QApplication::applicationName());
            dialog_->setWindowModality(Qt::ApplicationModal);
            dialog_->setAutoClose(false);
            dialog_->setAutoReset(false);
            dialog_->setMinimumDuration(0);
            dialog_->setMinimumWidth(360);
            dialog_->show();
        }
        Quit::processEventsNested();
        lastTurn_ = std::chrono::steady_clock::now();
        if (Quit::pending())
            return false; // the program ends: stop as if cancelled, the Close event follows
        if (dialog_) {
            dialog_->setValue(done);
            // Painted now: the steps leave the event loop only short turns.
            dialog_->repaint();
        }
        return !(dialog_ && dialog_->wasCanceled());
    }

    void close()
    {
        if (dialog_)
            dialog_->hide();
        dialog_.reset();
    }

private:
    static constexpr qint64 kShowAfterMs = 500;
    QString folderName_;
    int projects_;
    QElapsedTimer clock_;
    std::chrono::steady_clock::time_point lastTurn_ = std::chrono::steady_clock::now();
    std::unique_ptr<QProgressDialog> dialog_;
};

struct KindTexts {
    const char* table;
    const char* invalid;
    const char* notFound;
};
const KindTexts kProjectTexts{"Projekt", "Diese Datei ist keine gültige Klp Datei: $1",
                              "Das Projekt zu dieser Klp Datei konnte nicht gefunden werden: $1"};
const KindTexts kSetTexts{"ProjektSet", "Diese Datei ist keine gültige Kls Datei: $1",
                          "Das Projekt zu dieser Kls Datei konnte nicht gefunden werden: $1"};

// Reads a reference file and looks up the row it names: the row id as the table gives it, or empty text
// after telling the user why not.
QString rowOfReferenceFile(const QString& file, const KindTexts& texts, const QString& cannotOpenText)
{
    const QString name = ReferenceFile::displayName(file);
    ReferenceFile::Content content;
    QString error;
    switch (ReferenceFile::read(file, &content, &error)) {
    case ReferenceFile::Status::CannotOpen:
        // The box names the file only; the log keeps the full path and the reason.
        SystemLog::write(QStringLiteral("Cannot read %1: %2").arg(file, error));
        tell(cannotOpenText);
        return {};
    case ReferenceFile::Status::Invalid:
        tell(localized(texts.invalid, name));
        return {};
    case ReferenceFile::Status::Valid:
        break;
    }
    QString databaseError;
    const QString id = lookUpRow(QString::fromLatin1(texts.table), content.id, &databaseError);
    // A damaged table is not a missing project: the user is told what the database says.
    if (!databaseError.isEmpty())
        tell(DBUtil::ErrorText(databaseError));
    else if (id.isEmpty())
        tell(localized(texts.notFound, content.id));
    return id;
}
} // namespace

void App::OpenProjekt(const QString& id)
{
    // Nothing changes unless the database is free: the project open, its title and the switcher's marker
    // stay as they are.
    UserAction action(QStringLiteral("opening project %1").arg(id));
    if (!action.databaseFree())
        return;
    Implicit<DocWindow>()->CloseFile();
    DBUtil::CurrentProjectID = id;
    Implicit<DocWindow>()->OpenedFile();
    if (const auto row = rowId(id); row && DBUtil::myDatabase) {
        Database& db = *DBUtil::myDatabase;
        const auto rs = DBUtil::MySQLSelect(
            db, QStringLiteral("SELECT ROWID,ImProjektWechsler FROM Projekt WHERE ROWID=%1").arg(*row));
        if (rs && !rs->eof())
            DBUtil::MySQLExecute(
                db, QStringLiteral("UPDATE Projekt SET ImProjektWechsler=1 WHERE ROWID=%1").arg(*row));
    }
    Util::MayUpdateProjekteWindow();
}

void App::CreateProjekt(const QString& folder)
{
    if (!writableOrTell(folder))
        return;
    UserAction action(QStringLiteral("making a project for %1").arg(folder));
    if (!action.databaseFree())
        return;
    const QString id = CreateProjektRecord(folder);
    if (id.isEmpty())
        return;
    WriteKlpFile(folder, id);
    OpenProjekt(id);
}

QString App::CreateProjektRecord(const QString& folder)
{
    QString profile = LastProfilID;
    if (profile.isEmpty())
        profile = DBUtil::FindProfileID(LocalizationModule::GetLocalized(QStringLiteral("Basisprofil")));
    const auto profileRow = rowId(profile);
    return insertRow(QStringLiteral("INSERT INTO Projekt (Name, Kunde, Path, Budget, BudgetVerbraucht, "
                                    "Abgeschlossen, ImProjektWechsler, WindowLeft, WindowTop, WindowWidth, "
                                    "WindowHeight, ProfilID) VALUES (?, ?, ?, 0, 0, 0, 1, 0, 0, 0, 0, ?)"),
                     {ReferenceFile::displayName(folder), QStringLiteral(""), FolderReference::make(folder),
                      profileRow ? QVariant(*profileRow) : QVariant()});
}

void App::WriteKlpFile(const QString& folder, const QString& id)
{
    if (ReferenceFile::write(folder, kKlp, id, FileTypes::ApplicationKalupter()->name).isEmpty())
        tell(localized("Die Datei $1 konnte nicht erzeugt werden.", ReferenceFile::displayName(folder)));
}

void App::OpenKlpFile(const QString& file)
{
    UserAction action(QStringLiteral("opening %1").arg(file));
    if (!action.databaseFree())
        return;
    const QString id = rowOfReferenceFile(
        file, kProjectTexts, QStringLiteral("Failed to open file ") + ReferenceFile::displayName(file));
    if (id.isEmpty())
        return;
    UpdateKlpPath(id, file);
    OpenProjekt(id);
}

void App::UpdateKlpPath(const QString& id, const QString& file)
{
    updatePath(QStringLiteral("Projekt"), id, file);
}

void App::NewProjektSet()
{
    const QString folder = Dialogs::instance().chooseFolder(
        LocalizationModule::GetLocalized(QStringLiteral("Bitten den Kundenordner auswählen:")));
    if (folder.isEmpty())
        return;
    const QString item = ReferenceFile::pathFor(folder, kKls);
    const QFileInfo info(item); // follows a link to the file it names
    if (!info.exists()) {
        CreateProjektSet(folder);
        return;
    }
    // Without a type code a file of that name is a set file by its extension.
    const QString type = FileAttributes::typeCode(item);
    const bool isSet = info.isFile() && (type.isEmpty() || type.compare(FileTypes::KalupterSet()->macType,
                                                                        Qt::CaseInsensitive) == 0);
    if (isSet)
        OpenDocument(info.canonicalFilePath());
    else
        tell(localized("In diesem Ordner liegt schon eine Datei namens $1.", info.fileName()));
}

void App::CreateProjektSet(const QString& folder)
{
    if (!writableOrTell(folder))
        return;
    QString id;
    {
        // The set's row, and no reference file without it; its folder's projects ask again, as they go in
        // after a look at the disk.
        UserAction action(QStringLiteral("making a set for %1").arg(folder));
        if (!action.databaseFree())
            return;
        id = CreateProjektSetRecord(folder);
    }
    if (id.isEmpty())
        return;
    AddProjectsToProjectSet(folder, id);
    WriteKlsFile(folder, id);
    OpenProjektSet(id);
}

QString App::CreateProjektSetRecord(const QString& folder)
{
    return insertRow(QStringLiteral("INSERT INTO ProjektSet (Name, Path) VALUES (?, ?)"),
                     {ReferenceFile::displayName(folder), FolderReference::make(folder)});
}

void App::WriteKlsFile(const QString& folder, const QString& id)
{
    if (ReferenceFile::write(folder, kKls, id, FileTypes::KalupterSet()->name).isEmpty())
        tell(localized("Die Datei $1 konnte nicht erzeugt werden.", ReferenceFile::displayName(folder)));
}

void App::OpenKlsFile(const QString& file)
{
    UserAction action(QStringLiteral("opening %1").arg(file));
    if (!action.databaseFree())
        return;
    const QString id = rowOfReferenceFile(
        file, kSetTexts,
        localized("Die Datei $1 kann nicht geöffnet werden.", ReferenceFile::displayName(file)));
    if (id.isEmpty())
        return;
    UpdateKlsPath(id, file);
    OpenProjektSet(id);
}

void App::UpdateKlsPath(const QString& id, const QString& file)
{
    updatePath(QStringLiteral("ProjektSet"), id, file);
}

void App::OpenProjektSet(const QString& id)
{
    // The set window reads the set's name and rows as it opens: held by another program, it keeps what it
    // shows.
    UserAction action(QStringLiteral("opening the set %1").arg(id));
    if (!action.databaseReadable())
        return;
    Implicit<SetWindow>()->OpenProjektSet(id);
}

void App::AddProjectsToProjectSet(const QString& folder, const QString& setId)
{
    const QString setFolder = QFileInfo(folder).canonicalFilePath();
    if (setFolder.isEmpty() || !DBUtil::myDatabase)
        return;
    // Each project's folder is a look at the disk: thousands of them are looked at in steps between which the
    // event loop runs, with progress once it takes a while. The database is read before and written after,
    // in transactions of a thousand memberships with a turn of the event loop between them, so no
    // transaction stays open while other code runs.
    std::optional<SetMembers::FolderScan> reading;
    {
        UserAction action(QStringLiteral("reading the projects for the set %1").arg(setId));
        if (!action.databaseFree())
            return;
        reading.emplace(*DBUtil::myDatabase, setFolder);
    }
    SetMembers::FolderScan& scan = *reading;
    if (!scan.readable())
        return;
    FolderProgress progress(QFileInfo(setFolder).fileName(), scan.total());
    bool looked = false;
    while (!looked) {
        looked = scan.step(progress.nextTurn());
        if (!progress.update(scan.done())) {
            SystemLog::write(QStringLiteral("Adding the projects of %1 to a set: cancelled").arg(setFolder),
                             SystemLog::Level::Notice);
            return;
        }
    }
    const std::span<const qint64> found(scan.found());
    if (found.empty())
        return;
    {
        // The database may have been taken meanwhile: held now, no membership goes in.
        UserAction action(QStringLiteral("adding %1 projects to the set %2").arg(found.size()).arg(setId));
        if (!action.databaseFree())
            return;
    }
    // Once the writing has begun it goes to its end: it takes a few hundredths of a second. Each
    // transaction waits for another program as long as a booking does, since the event loop turns between
    // them.
    constexpr size_t kPerTransaction = 1000;
    const auto set = rowId(setId);
    for (size_t from = 0; from < found.size(); from += kPerTransaction) {
        progress.update(scan.done());
        const BusyBudget wait(DBUtil::myDatabase.get(), Booking::BusyBudgetMs);
        if (!set || !DBUtil::myDatabase ||
            !SetMembers::add(*DBUtil::myDatabase, *set,
                             found.subspan(from, std::min(kPerTransaction, found.size() - from)))) {
            progress.close();
            tell(QStringLiteral("Failed to add project to projectset."));
            return;
        }
    }
}

bool App::AddProjectToProjectSet(const QString& projektId, const QString& setId)
{
    const QString failed = QStringLiteral("Failed to add project to projectset.");
    const auto project = rowId(projektId);
    const auto set = rowId(setId);
    if (!project || !set || !DBUtil::myDatabase) {
        tell(failed);
        return false;
    }
    // Held by another program: the user hears so, and no pair is looked up or made.
    UserAction action(QStringLiteral("adding project %1 to the set %2").arg(projektId, setId));
    if (!action.databaseFree())
        return false;
    Database& db = *DBUtil::myDatabase;
    const auto rs = DBUtil::MySQLSelect(
        db, QStringLiteral("SELECT * FROM ProjektSetProjekte WHERE ProjektSet=%1 AND ProjektID=%2")
                .arg(*set)
                .arg(*project));
    if (!rs) {
        // Without knowing whether the pair is there, inserting could make a second one.
        tell(failed);
        return false;
    }
    if (!rs->eof())
        return true;
    DBUtil::MySQLExecute(db, QStringLiteral("INSERT INTO ProjektSetProjekte (ProjektSet, ProjektID) "
                                            "VALUES (%1, %2)")
                                 .arg(*set)
                                 .arg(*project));
    if (db.error()) {
        tell(failed);
        return false;
    }
    return true;
}

bool App::_FensterDeleteInvalidPaths_Action()
{
    // The folders are looked at between the read and the writes, each write a statement of its own: the
    // action waits for another program within one budget, and a write that meets it fails and is not
    // counted.
    UserAction action(QStringLiteral("removing the paths of missing folders"));
    if (!action.databaseFree())
        return true;
    const auto rows = storedPaths(QStringLiteral("SELECT ROWID,Path FROM Projekt"));
    if (!rows) // the query's error is in the system log; claiming "0 removed" would be wrong
        return true;
    qint64 count = 0;
    for (const StoredPath& row : *rows) {
        if (row.path.isEmpty() || FolderReference::resolve(row.path))
            continue;
        const auto id = rowId(row.id);
        if (!id)
            continue;
        Database& db = *DBUtil::myDatabase;
        DBUtil::MySQLExecute(db, QStringLiteral("UPDATE Projekt SET Path='' WHERE ROWID=%1").arg(*id));
        if (!db.error())
            ++count;
    }
    tell(QString::number(count) + QStringLiteral(" Pfade entfernt."));
    return true;
}
