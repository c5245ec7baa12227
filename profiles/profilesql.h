#pragma once
// Bound statements for the profile and entry stores: a failure is written to the system log, the statement
// first and then the connection's message, as every statement of the program does.
#include "framework/database.h"
#include <memory>

namespace ProfileSql {
void logFailure(Database& db, const QString& sql);
// nullptr after a failure.
std::unique_ptr<RecordSet> select(Database& db, const QString& sql, const QVariantList& params = {});
bool execute(Database& db, const QString& sql, const QVariantList& params = {});
} // namespace ProfileSql
