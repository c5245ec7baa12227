/*
 * Recomputes the stored rate and pay of a project's time rows, and reads or replaces the profile
 * of chosen rows. Repricing loads the rows into memory, asks a cache that lives for one run for
 * each row's rate, and sends only rows whose amounts differ to a write batch. A row whose lookup
 * throws a RuntimeException is skipped and counted, and the run goes on. The three functions that
 * work on DBUtil::myDatabase return early when there is no connection.
 */
#include "projectwindow/repricing.h"
#include "core/dbutil.h"
#include "framework/database.h"
#include "framework/exceptions.h"
#include "framework/systemlog.h"
#include "projectwindow/writebatch.h"

namespace {
struct TimeRow {
    qint64 rowId = 0;
    qint64 dauer = 0;
    qint64 lohn = 0;
    qint64 stundenlohn = 0;
    QString appName, creator, bundleId, profileId;
    bool pause = false;
    bool ignore = false;
};

// Read completely before the first write, so no write can move the cursor of the read.
bool readTimeRows(Database& db, qint64 projectId, std::vector<TimeRow>& rows)
{
    const auto rs = DBUtil::MySQLSelect(
        db, QStringLiteral("SELECT ROWID,Dauer,AppName,AppCreator,AppBundleID,Pause,Ignore,ProfilID,Lohn,"
                           "Stundenlohn FROM Zeit WHERE ProjektID=%1")
                .arg(projectId));
    if (!rs)
        return false;
    for (; !rs->eof(); rs->moveNext()) {
        TimeRow row;
        row.dauer = rs->int64(1);
        // Expenses carry no duration; their amounts are typed, not priced.
        if (row.dauer <= 0)
            continue;
        row.rowId = rs->int64(0);
        row.appName = rs->text(2);
        row.creator = rs->text(3);
        row.bundleId = rs->text(4);
        row.pause = rs->boolean(5);
        row.ignore = rs->boolean(6);
        row.profileId = rs->text(7);
        row.lohn = rs->int64(8);
        row.stundenlohn = rs->int64(9);
        rows.push_back(std::move(row));
    }
    return true;
}
} // namespace

qint64 ZeitKostenCache::price(qint64 ticks, const QString& appName, const QString& creator,
                              const QString& bundleId, bool pause, bool ignore, const QString& profileId,
                              qint64& rate)
{
    // Leaves rate untouched, so the caller has to set it to 0 first; a paused row with old amounts
    // is then rewritten to 0 and 0.
    if (pause || ignore)
        return 0;
    // Rows that share profile, bundle id, creator and name share one lookup. The duration is left
    // out of the key, so the matched rate must not depend on it; the pay is then computed per row,
    // on a hit and a miss alike.
    const Key key{profileId, bundleId, creator, appName};
    auto found = rates_.constFind(key);
    if (found == rates_.cend()) {
        qint64 matched = 0;
        ++lookups_;
        // Only the matched rate is kept, the returned pay is dropped. When the call throws,
        // nothing is cached, and the next row with this key looks it up again.
        DBUtil::GetZeitKosten(ticks, appName, creator, bundleId, false, false, profileId, matched);
        found = rates_.insert(key, matched);
    }
    rate = *found;
    return DBUtil::PayForTicks(ticks, rate);
}

RepriceResult RepriceProjekt(qint64 projectId)
{
    RepriceResult result;
    if (!DBUtil::myDatabase)
        return result;
    Database& db = *DBUtil::myDatabase;
    std::vector<TimeRow> rows;
    // When the query fails, rows stays empty and the loop below has nothing to do; result.read
    // carries the failure.
    result.read = readTimeRows(db, projectId, rows);
    result.timeRows = qint64(rows.size());
    ZeitKostenCache cache;
    QString lookupError;
    qint64 unpriced = 0;
    {
        WriteBatch batch(db, QStringLiteral("Repricing project %1").arg(projectId));
        const QString update = QStringLiteral("UPDATE Zeit SET Stundenlohn=?, Lohn=? WHERE ROWID=?");
        for (const TimeRow& row : rows) {
            qint64 rate = 0;
            qint64 pay = 0;
            try {
                pay = cache.price(row.dauer, row.appName, row.creator, row.bundleId, row.pause, row.ignore,
                                  row.profileId, rate);
            } catch (const RuntimeException& e) {
                // The row keeps its old amounts rather than being priced at 0 by mistake.
                ++unpriced;
                // Only the first message is kept, for the single log line after the loop.
                if (lookupError.isEmpty())
                    lookupError = e.message();
                continue;
            }
            if (pay == row.lohn && rate == row.stundenlohn)
                continue;
            ++result.changed;
            if (batch.write(update, {rate, pay, row.rowId}))
                ++result.written;
        }
        batch.commit();
        // Covers both the rows left without a price and those the batch reports as failed.
        result.failed = unpriced + batch.failed();
    }
    if (unpriced > 0)
        SystemLog::write(QStringLiteral("Repricing project %1: %2 rows could not be priced and keep their "
                                        "amounts: %3")
                             .arg(projectId)
                             .arg(unpriced)
                             .arg(lookupError),
                         SystemLog::Level::Error);
    return result;
}

ProfileUse ProfilesInUse(const std::vector<qint64>& rowIds)
{
    ProfileUse use;
    if (!DBUtil::myDatabase)
        return use;
    Database& db = *DBUtil::myDatabase;
    QHash<QString, QString> nameOf; // many rows share a few profiles
    for (const qint64 id : rowIds) {
        const auto rs =
            DBUtil::MySQLSelect(db, QStringLiteral("SELECT ProfilID FROM Zeit WHERE ROWID=%1").arg(id));
        if (!rs || rs->eof())
            continue;
        // Recorded before the name is looked at, so a row whose profile has no name still counts
        // as existing; rows that are gone or unreadable are dropped.
        use.existing.push_back(id);
        const QString profile = rs->text(0);
        auto name = nameOf.constFind(profile);
        if (name == nameOf.cend())
            name = nameOf.insert(profile, DBUtil::GetProfileName(profile));
        if (!name->isEmpty() && !use.names.contains(*name))
            use.names.append(*name);
    }
    return use;
}

// Replaces only ProfilID and Profil; this statement leaves Lohn and Stundenlohn as they are, and
// RepriceProjekt prices by the ProfilID stored here.
qint64 AssignProfile(const std::vector<qint64>& rowIds, const QString& profileId, const QString& profileName)
{
    if (!DBUtil::myDatabase)
        return 0;
    // Stored as the tracking stores it: a number when it is one, the text as it is otherwise.
    const QVariant id = DBUtil::IsRowID(profileId) ? QVariant(profileId.toLongLong()) : QVariant(profileId);
    WriteBatch batch(*DBUtil::myDatabase, QStringLiteral("Giving entries the profile %1").arg(profileName));
    const QString update = QStringLiteral("UPDATE Zeit SET ProfilID=?, Profil=? WHERE ROWID=?");
    for (const qint64 row : rowIds)
        batch.write(update, {id, profileName, row});
    batch.commit();
    return batch.written();
}
