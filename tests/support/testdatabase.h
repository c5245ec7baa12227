#pragma once
// A test's own database, opened the way the program opens it (App::CheckDB in the current TestHome), with
// no project current. Use inside SetUp through ASSERT_NO_FATAL_FAILURE.
#include "core/app.h"
#include <memory>

void openTestDatabase(std::unique_ptr<App>& app);

// Writes nonsense over the page header of a table's root page in the closed database file at `path`: the
// schema stays readable, every read of that table fails with "database disk image is malformed".
void damageRootPage(const QString& path, const QString& table);
