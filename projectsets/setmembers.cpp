#include "projectsets/setmembers.h"
#include "core/dbutil.h"
#include "core/folderreference.h"
#include "framework/database.h"
#include "framework/systemlog.h"

#include <memory>
#include <sqlite3.h>

namespace SetMembers {

FolderScan::FolderScan(Database& db, const QString& folder) : folder_(folder)
{
    const auto rs = DBUtil::MySQLSelect(
        db, QStringLiteral("SELECT ROWID,Path FROM Projekt WHERE not Abgeschlossen ORDER BY Name"));
    if (!rs)
        return;
    for (; !rs->eof(); rs->moveNext())
        candidates_.push_back({rs->int64(0), rs->text(1)});
    readable_ = true;
}

bool FolderScan::step(std::chrono::steady_clock::time_point deadline)
{
    while (next_ < candidates_.size()) {
        const Candidate& candidate = candidates_[next_++];
        const auto projectFolder = FolderReference::resolve(candidate.path);
        if (projectFolder && FolderReference::isSameOrBelow(*projectFolder, folder_))
            found_.push_back(candidate.project);
        if (std::chrono::steady_clock::now() >= deadline)
            break;
    }
    return finished();
}

bool add(Database& db, qint64 set, std::span<const qint64> projects)
{
    if (projects.empty())
        return true;
    // One statement prepared once: whether the pair is there and the insert are one step, each an index
    // look-up, so a pair can never be made twice.
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(
            db.handle(),
            "INSERT INTO ProjektSetProjekte (ProjektSet, ProjektID) SELECT ?1, ?2 WHERE NOT EXISTS "
            "(SELECT 1 FROM ProjektSetProjekte WHERE ProjektSet = ?1 AND ProjektID = ?2)",
            -1, &raw, nullptr) != SQLITE_OK) {
        SystemLog::write(QString::fromUtf8(sqlite3_errmsg(db.handle())));
        sqlite3_finalize(raw);
        return false;
    }
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
    const bool own = !db.inTransaction() && db.beginTransaction();
    bool added = true;
    for (const qint64 project : projects) {
        sqlite3_reset(raw);
        sqlite3_bind_int64(raw, 1, set);
        sqlite3_bind_int64(raw, 2, project);
        if (db.step(raw) != SQLITE_DONE) {
            SystemLog::write(QString::fromUtf8(sqlite3_errmsg(db.handle())));
            added = false;
            break;
        }
    }
    sqlite3_reset(raw);
    // What went in before a failure stays, as it did when each project went in on its own. SQLite may have
    // ended the transaction itself (a full disk); then there is nothing left to commit.
    if (own && db.inTransaction() && !db.commitTransaction()) {
        SystemLog::write(db.errorMessage());
        db.rollbackTransaction();
        return false;
    }
    return added;
}

} // namespace SetMembers
