/*
 * Keeps a running sum per project in memory, so that a repeated request need not add up Zeit
 * again. costs() first lets check() drop sums that may be stale, then reads the missing ones with
 * one statement and answers from the map; between calls the row observer shifts the kept sums
 * through onChange(). Both paths must weigh an entry by the same columns and the same Deleted
 * rule, or kept and fresh sums would drift apart.
 */
#include "projectsets/projectcosts.h"
#include "framework/systemlog.h"

#include <QStringList>
#include <cmath>
#include <limits>

namespace {
// A failed query and an empty result both give nullopt, which makes check() forget the sums.
std::optional<qint64> pragmaValue(Database& db, const QString& sql)
{
    const auto rs = db.select(sql);
    if (!rs || rs->eof())
        return std::nullopt;
    return rs->int64(0);
}

qint64 clamp(__int128 v)
{
    return v > std::numeric_limits<qint64>::max()   ? std::numeric_limits<qint64>::max()
           : v < std::numeric_limits<qint64>::min() ? std::numeric_limits<qint64>::min()
                                                    : qint64(v);
}
} // namespace

ProjectCosts::ProjectCosts(Database& db) : db_(db), alive_(db.lifetime())
{
    observer_ = db_.observeRows(QStringLiteral("Zeit"),
                                [this](const Database::RowValues& before, const Database::RowValues& after) {
                                    onChange(before, after);
                                });
}

ProjectCosts::~ProjectCosts()
{
    // The database may be destroyed first; db_ would then dangle, so it is called only while its
    // lifetime token lives.
    if (!alive_.expired())
        db_.stopObserving(observer_);
}

void ProjectCosts::onChange(const Database::RowValues& before, const Database::RowValues& after)
{
    if (sums_.empty() || project_ < 0)
        return;
    // An entry's share, as the grouped statement of costs() takes it.
    const auto apply = [this](const Database::RowValues& row, int sign) {
        if (!row.exists() || row.isTrue(deleted_))
            return;
        const std::optional<qint64> project = row.integer(project_);
        if (!project)
            return;
        // A project not summed yet gets no entry here: costs() would take the partial sum for the
        // whole one.
        const auto it = sums_.find(*project);
        if (it != sums_.end())
            it->second += sign * (__int128(row.int64(spesen_)) + row.int64(lohn_));
    };
    // Old values out, new values in: an entry raised from 500 to 700 moves its project by 200, and
    // one given to another project leaves the first sum and joins the second.
    apply(before, -1);
    apply(after, 1);
}

bool ProjectCosts::readColumns()
{
    // Reset first, so that a column gone from the table does not keep its old position.
    project_ = deleted_ = spesen_ = lohn_ = -1;
    const auto rs = db_.select(QStringLiteral("PRAGMA table_info(Zeit)"));
    for (; rs && !rs->eof(); rs->moveNext()) {
        const QString name = rs->text(1);
        const int position = int(rs->int64(0));
        if (name.compare(QLatin1String("ProjektID"), Qt::CaseInsensitive) == 0)
            project_ = position;
        else if (name.compare(QLatin1String("Deleted"), Qt::CaseInsensitive) == 0)
            deleted_ = position;
        else if (name.compare(QLatin1String("Spesen"), Qt::CaseInsensitive) == 0)
            spesen_ = position;
        else if (name.compare(QLatin1String("Lohn"), Qt::CaseInsensitive) == 0)
            lohn_ = position;
    }
    return project_ >= 0 && deleted_ >= 0 && spesen_ >= 0 && lohn_ >= 0;
}

void ProjectCosts::check()
{
    const std::optional<qint64> dataVersion = pragmaValue(db_, QStringLiteral("PRAGMA data_version"));
    const std::optional<qint64> schemaVersion = pragmaValue(db_, QStringLiteral("PRAGMA schema_version"));
    const bool kept = db_.changesSeenSince(mark_) && dataVersion && schemaVersion &&
                      dataVersion == dataVersion_ && schemaVersion == schemaVersion_ && project_ >= 0;
    if (!kept) {
        sums_.clear();
        // Compares with the schema version of the last call, so it has to run before the new one
        // is stored below.
        if (schemaVersion != schemaVersion_ || project_ < 0)
            readColumns();
    }
    dataVersion_ = dataVersion;
    schemaVersion_ = schemaVersion;
    mark_ = db_.changeMark();
}

std::optional<std::vector<qint64>> ProjectCosts::costs(const std::vector<qint64>& projects)
{
    check();
    QStringList missing;
    for (const qint64 project : projects) {
        if (!sums_.count(project))
            missing << QString::number(project);
    }
    lastSummed_ = int(missing.size());
    if (!missing.isEmpty()) {
        // Integers each, as the kept sums move by them.
        const QString sql =
            QStringLiteral(
                "SELECT ProjektID, total(CAST(Spesen AS INTEGER)) + total(CAST(Lohn AS INTEGER)) FROM "
                "Zeit WHERE ProjektID IN (%1) AND NOT ifnull(Deleted, 0) GROUP BY ProjektID")
                .arg(missing.join(QLatin1Char(',')));
        const auto rs = db_.select(sql);
        if (!rs) {
            SystemLog::write(sql);
            SystemLog::write(db_.errorMessage());
            sums_.clear();
            return std::nullopt;
        }
        // Projects without entries have no row.
        for (const QString& project : missing)
            sums_[project.toLongLong()] = 0;
        for (; !rs->eof(); rs->moveNext()) {
            if (rs->isNull(0))
                continue;
            // Below 9.2e18 llround() stays within 64 bits, which end near 9.223e18; a larger total
            // is pinned to the limit on its side.
            const double total = rs->real(1);
            sums_[rs->int64(0)] = std::fabs(total) < 9.2e18 ? __int128(std::llround(total))
                                  : total > 0               ? __int128(std::numeric_limits<qint64>::max())
                                                            : __int128(std::numeric_limits<qint64>::min());
        }
    }
    std::vector<qint64> result;
    result.reserve(projects.size());
    // Each project asked for is in the map by now. Only the answer is clamped: the kept sum stays
    // 128 bits wide, so one pushed past the range by changes can come back into it.
    for (const qint64 project : projects)
        result.push_back(clamp(sums_[project]));
    return result;
}
