#pragma once
// A test's own database, opened the way the program opens it (App::CheckDB in the current TestHome), with
// no project current. Use inside SetUp through ASSERT_NO_FATAL_FAILURE.
#include "core/app.h"
#include "core/dbutil.h"
#include "framework/database.h"
#include "tests/support/tempdir.h"
#include "tests/support/testdoubles.h"
#include <gtest/gtest.h>
#include <memory>

void openTestDatabase(std::unique_ptr<App>& app);

// A test on the database the program opens in its own TestHome. Profile 1 is the base profile CheckDB made;
// 2 'Agentur' and 3 'Alt' (deleted, but still there) are added.
class OpenedDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(openTestDatabase(app));
        exec("INSERT INTO Profil (Name, Deleted) VALUES ('Agentur', 0)");
        exec("INSERT INTO Profil (Name, Deleted) VALUES ('Alt', 1)");
    }
    void TearDown() override { DBUtil::myDatabase.reset(); }

    Database& db() { return *DBUtil::myDatabase; }
    void exec(const QString& sql, const QVariantList& params = {})
    {
        ASSERT_TRUE(db().execute(sql, params))
            << sql.toStdString() << ": " << db().errorMessage().toStdString();
    }
    void exec(const char* sql) { exec(QString::fromUtf8(sql)); }

    TestHome home;
    SeamGuard seams;
    std::unique_ptr<App> app;
};

// Writes nonsense over the page header of a table's root page in the closed database file at `path`: the
// schema stays readable, every read of that table fails with "database disk image is malformed".
void damageRootPage(const QString& path, const QString& table);
