/*
 * Stores and looks up the application entries of a profile in the Programm table, one function per
 * operation on a database the caller passes in. Row and profile ids arrive as text and must pass
 * the row id check before they are bound as numbers. Import looks for an existing entry for each
 * list line and then updates or inserts, inside one transaction, while export is the plain list
 * without its ids. Failures come back as empty optionals, false or result flags.
 */
#include "profiles/programmentries.h"
#include "core/dbutil.h"
#include "framework/database.h"
#include "profiles/profilesql.h"

namespace {
using ProfileSql::execute;
using ProfileSql::logFailure;
using ProfileSql::select;

// The order is a contract with entryOf, which reads by position: moving a column here without
// moving its index there would mix up the fields.
const QString kColumns = QStringLiteral("ROWID,AppName,AppCreator,AppBundleID,Stundenlohn,Ignore");

ProgrammEntries::Entry entryOf(const RecordSet& rs)
{
    return {rs.int64(0), rs.text(1), rs.text(2), rs.text(3), rs.int64(4), rs.boolean(5)};
}

// Values are bound by position, and here the profile id stands between the rate and the ignore
// flag, unlike in kColumns.
const QString kInsert = QStringLiteral("INSERT INTO Programm (AppName, AppCreator, AppBundleID, Stundenlohn, "
                                       "ProfilID, Ignore) VALUES (?,?,?,?,?,?)");
} // namespace

namespace ProgrammEntries {

// An empty optional means a bad id or a failed query; a profile without entries gives an empty
// vector. The query has no ORDER BY, so callers can't rely on an order.
std::optional<std::vector<Entry>> list(Database& db, const QString& profileId)
{
    if (!DBUtil::IsRowID(profileId))
        return std::nullopt;
    const auto rs = select(db, QStringLiteral("SELECT %1 FROM Programm WHERE ProfilID=?").arg(kColumns),
                           {profileId.toLongLong()});
    if (!rs)
        return std::nullopt;
    std::vector<Entry> entries;
    for (; !rs->eof(); rs->moveNext())
        entries.push_back(entryOf(*rs));
    return entries;
}

// The first member of the result tells failure from absence: it is true for a bad id or a failed
// query, while a row that no longer exists gives a default Lookup without an entry.
Lookup read(Database& db, const QString& rowId)
{
    if (!DBUtil::IsRowID(rowId))
        return {true, std::nullopt};
    const auto rs = select(db, QStringLiteral("SELECT %1 FROM Programm WHERE ROWID=?").arg(kColumns),
                           {rowId.toLongLong()});
    if (!rs)
        return {true, std::nullopt};
    if (rs->eof())
        return {};
    return {false, entryOf(*rs)};
}

// Only the first non-empty key whose query succeeds decides, from bundle identifier through
// creator code to name. With a bundle identifier that no entry has, the result is empty even if an
// entry of the same name exists.
std::optional<qint64> findDuplicate(Database& db, const QString& profileId, const QString& creator,
                                    const QString& name, const QString& bundleId)
{
    if (!DBUtil::IsRowID(profileId))
        return std::nullopt;
    const std::pair<const char*, const QString*> keys[] = {
        {"AppBundleID", &bundleId}, {"AppCreator", &creator}, {"AppName", &name}};
    for (const auto& [column, value] : keys) {
        if (value->isEmpty())
            continue;
        // The oldest entry first: it is the one that prices the time.
        const auto rs = select(db,
                               QStringLiteral("SELECT ROWID FROM Programm WHERE ProfilID=? AND %1 "
                                              "ORDER BY ROWID LIMIT 1")
                                   .arg(DBUtil::ProgrammKeyMatch(QLatin1String(column), QStringLiteral("?"))),
                               {profileId.toLongLong(), *value});
        if (!rs)
            continue; // a failed key gives way to the next one
        // No match on the stronger key ends the search; going on to the name could take a
        // different application for this one.
        if (rs->eof())
            return std::nullopt;
        return rs->int64(0);
    }
    return std::nullopt;
}

// A new entry starts with rate 0 and not ignored. The row id must be read before another insert on
// this connection replaces it.
std::optional<qint64> insert(Database& db, const QString& profileId, const QString& name,
                             const QString& creator, const QString& bundleId)
{
    if (!DBUtil::IsRowID(profileId))
        return std::nullopt;
    if (!execute(db, kInsert, {name, creator, bundleId, qint64(0), profileId.toLongLong(), false}))
        return std::nullopt;
    return db.lastRowId();
}

bool updateRate(Database& db, const QString& rowId, qint64 cents, bool ignore)
{
    if (!DBUtil::IsRowID(rowId))
        return false;
    return execute(db, QStringLiteral("UPDATE Programm SET Stundenlohn=?, Ignore=? WHERE ROWID=?"),
                   {cents, ignore, rowId.toLongLong()});
}

bool remove(Database& db, const QString& rowId)
{
    if (!DBUtil::IsRowID(rowId))
        return false;
    return execute(db, QStringLiteral("DELETE FROM Programm WHERE ROWID=?"), {rowId.toLongLong()});
}

// An entry that fails stops the loop, but those written before it stay and are committed, so
// failed can be set along with non-zero counts. Only rolledBack says that nothing was kept.
ImportResult import(Database& db, const QString& profileId, const std::vector<ProgramListEntry>& entries)
{
    ImportResult result;
    if (!DBUtil::IsRowID(profileId)) {
        result.failed = true;
        return result;
    }
    // One transaction: a commit per line made a long list take many seconds. It takes the write lock at
    // once, so another program that holds the database fails the import before its first entry, never
    // half-way through.
    const bool inTransaction = !db.inTransaction();
    // Inside a caller's transaction, neither begin nor commit happens here; the caller decides
    // whether the entries last.
    if (inTransaction && !execute(db, QStringLiteral("BEGIN IMMEDIATE"), {})) {
        result.error = db.errorMessage();
        result.failed = result.rolledBack = true;
        return result;
    }
    for (const ProgramListEntry& entry : entries) {
        const std::optional<qint64> existing =
            findDuplicate(db, profileId, entry.creator, entry.name, entry.bundleId);
        // A match gets only the new rate and ignore flag; its name, creator and bundle identifier
        // stay. If two lines carry the same new bundle identifier, the first inserts and the
        // second updates that row, counting 1 inserted and 1 replaced.
        const bool written =
            existing
                ? execute(db, QStringLiteral("UPDATE Programm SET Stundenlohn=?, Ignore=? WHERE ROWID=?"),
                          {entry.cents, entry.ignore, *existing})
                : execute(db, kInsert,
                          {entry.name, entry.creator, entry.bundleId, entry.cents, profileId.toLongLong(),
                           entry.ignore});
        if (!written) {
            result.failed = true;
            result.error = db.errorMessage();
            break;
        }
        ++(existing ? result.replaced : result.inserted);
    }
    // A full disk or a RAISE(ROLLBACK) ends the transaction inside SQLite: what was written before is gone.
    if (inTransaction && !db.inTransaction()) {
        result.inserted = result.replaced = 0;
        result.failed = result.rolledBack = true;
        return result;
    }
    if (inTransaction && !db.commitTransaction()) {
        // The message is fetched before the rollback, which could replace it with its own outcome.
        result.error = db.errorMessage();
        logFailure(db, QStringLiteral("COMMIT TRANSACTION"));
        db.rollbackTransaction();
        result.inserted = result.replaced = 0;
        result.failed = result.rolledBack = true;
    }
    return result;
}

std::optional<std::vector<ProgramListEntry>> exportEntries(Database& db, const QString& profileId)
{
    const auto entries = list(db, profileId);
    if (!entries)
        return std::nullopt;
    std::vector<ProgramListEntry> out;
    out.reserve(entries->size());
    for (const Entry& e : *entries)
        out.push_back({e.name, e.creator, e.bundleId, e.cents, e.ignore});
    return out;
}

} // namespace ProgrammEntries
