/*
 * Reads and changes the profile rows through the logging wrappers and passes a failure on as
 * nullopt, false or Failed. Changes that take two statements go through one transaction helper, so
 * callers see both or neither. Writing a name does not check whether it is taken: a caller that
 * needs unique names asks nameTakenByOther or countLive first.
 */
#include "profiles/profilestore.h"
#include "core/dbutil.h"
#include "framework/database.h"
#include "profiles/profilesql.h"

namespace {
using ProfileSql::execute;
using ProfileSql::logFailure;
using ProfileSql::select;

const QString kInsertProfile = QStringLiteral("INSERT INTO Profil (Name, Deleted) VALUES (?, 0)");

// Runs the steps in one transaction; the first failing step rolls everything back.
template <typename Steps> bool atomically(Database& db, Steps steps)
{
    // When BEGIN fails there is no transaction of this function's to undo, so it returns without a
    // rollback.
    if (!execute(db, QStringLiteral("BEGIN TRANSACTION"), {}))
        return false;
    // A failed COMMIT is treated like a failed step, since the transaction may still be open.
    if (steps() && execute(db, QStringLiteral("COMMIT TRANSACTION"), {}))
        return true;
    db.rollbackTransaction();
    return false;
}
} // namespace

namespace ProfileStore {

std::optional<std::vector<Profile>> live(Database& db)
{
    const auto rs = select(db, QStringLiteral("SELECT ROWID,Name FROM Profil WHERE not Deleted"));
    if (!rs)
        return std::nullopt;
    std::vector<Profile> profiles;
    for (; !rs->eof(); rs->moveNext())
        profiles.push_back({rs->text(0), rs->text(1)});
    return profiles;
}

std::optional<qint64> create(Database& db, const QString& name)
{
    if (!execute(db, kInsertProfile, {name}))
        return std::nullopt;
    return db.lastRowId();
}

std::optional<qint64> duplicate(Database& db, const QString& sourceId, const QString& name)
{
    if (!DBUtil::IsRowID(sourceId))
        return std::nullopt;
    qint64 created = 0;
    const bool done = atomically(db, [&] {
        if (!execute(db, kInsertProfile, {name}))
            return false;
        // Read before the next insert, which would change the last row id; the copied entries are
        // bound to this id.
        created = db.lastRowId();
        // One statement copies every entry: row by row took far too long for big profiles.
        return execute(
            db,
            QStringLiteral("INSERT INTO Programm (Stundenlohn, AppName, AppCreator, Ignore, AppBundleID, "
                           "ProfilID) SELECT Stundenlohn, AppName, AppCreator, Ignore, AppBundleID, ? "
                           "FROM Programm WHERE ProfilID=? ORDER BY ROWID"),
            {created, sourceId.toLongLong()});
    });
    // created may already hold an id when the second step failed; that row was rolled back, so the
    // id is not handed out.
    if (!done)
        return std::nullopt;
    return created;
}

bool remove(Database& db, const QString& id)
{
    if (!DBUtil::IsRowID(id))
        return false;
    const qint64 row = id.toLongLong();
    // Both updates share one transaction, so no project is left pointing at a profile marked
    // deleted. The row itself and its entries stay in their tables.
    return atomically(db, [&] {
        return execute(db, QStringLiteral("UPDATE Profil SET Deleted=1 WHERE ROWID=?"), {row}) &&
               execute(db, QStringLiteral("UPDATE Projekt SET ProfilID='' WHERE ProfilID=?"), {row});
    });
}

NameCheck nameTakenByOther(Database& db, const QString& name, const QString& exceptId)
{
    std::unique_ptr<RecordSet> rs;
    // An empty exceptId suits a profile that has not been made yet: every live profile counts.
    if (exceptId.isEmpty()) {
        rs = select(db, QStringLiteral("SELECT Name FROM Profil WHERE (Name=?) and (not Deleted)"), {name});
    } else {
        if (!DBUtil::IsRowID(exceptId))
            return NameCheck::Failed;
        rs = select(db,
                    QStringLiteral("SELECT Name FROM Profil WHERE (Name=?) and (not Deleted) and (ROWID!=?)"),
                    {name, exceptId.toLongLong()});
    }
    if (!rs)
        return NameCheck::Failed;
    return rs->eof() ? NameCheck::Free : NameCheck::Taken;
}

bool setName(Database& db, const QString& id, const QString& name)
{
    if (!DBUtil::IsRowID(id))
        return false;
    return execute(db, QStringLiteral("UPDATE Profil SET Name=? WHERE ROWID=?"), {name, id.toLongLong()});
}

std::optional<QString> storedName(Database& db, const QString& id)
{
    if (!DBUtil::IsRowID(id))
        return std::nullopt;
    const auto rs = select(db, QStringLiteral("SELECT Name FROM Profil WHERE ROWID=?"), {id.toLongLong()});
    if (!rs || rs->eof())
        return std::nullopt;
    return rs->text(0);
}

std::optional<int> countLive(Database& db, const QString& name)
{
    const auto rs =
        select(db, QStringLiteral("SELECT COUNT(*) FROM Profil WHERE Name=? and not Deleted"), {name});
    // COUNT gives one row even for zero matches, so a set without a row is a failure and not a
    // count of 0.
    if (!rs || rs->eof())
        return std::nullopt;
    return int(rs->int64(0));
}

} // namespace ProfileStore
