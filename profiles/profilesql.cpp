/*
 * Runs bound statements for the stores and turns a failure into nullptr or false, with one shared
 * helper logging what was run and what the connection said.
 */
#include "profiles/profilesql.h"
#include "framework/systemlog.h"

namespace ProfileSql {

void logFailure(Database& db, const QString& sql)
{
    SystemLog::write(sql);
    SystemLog::write(db.errorMessage());
}

std::unique_ptr<RecordSet> select(Database& db, const QString& sql, const QVariantList& params)
{
    auto rs = db.select(sql, params);
    // Both are tested: a returned record set alone does not count as success.
    if (!rs || db.error()) {
        logFailure(db, sql);
        return nullptr;
    }
    return rs;
}

bool execute(Database& db, const QString& sql, const QVariantList& params)
{
    if (db.execute(sql, params))
        return true;
    logFailure(db, sql);
    return false;
}

} // namespace ProfileSql
