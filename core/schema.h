#pragma once
// The database's table definitions, shared by the opening of the database and the database generator so
// both always build the same schema.
#include <QStringList>

namespace Schema {
// The six CREATE TABLE statements in their order. Each may run on any file: a table that exists is kept.
const QStringList& createStatements();
// The statements that bring an existing file up to date, in their order.
const QStringList& migrationStatements();
// CREATE INDEX IF NOT EXISTS statements, run after the creates on every open, so a file of an older program
// gains the ones it lacks: the project window reads a project's rows out of years of entries at every
// refresh, and a set's memberships are looked up by set and project.
const QStringList& indexStatements();
} // namespace Schema
