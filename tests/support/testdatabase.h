#pragma once
// A test's own database, opened the way the program opens it (App::CheckDB in the current TestHome), with
// no project current. Use inside SetUp through ASSERT_NO_FATAL_FAILURE.
#include "core/app.h"
#include <memory>

void openTestDatabase(std::unique_ptr<App>& app);
