/*
 * Builds a database file in a temporary folder for each test, runs the schema statements on it and
 * then hands it to the global DBUtil::myDatabase, through which db, exec and addProfile reach it.
 */
#pragma once
// A fresh database file with the program's schema as the one connection, German texts, and the seams' doubles.
#include "core/dbutil.h"
#include "core/localizationmodule.h"
#include "core/schema.h"
#include "framework/database.h"
#include "tests/support/testdoubles.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>

class SchemaDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        auto db = std::make_unique<Database>();
        ASSERT_TRUE(db->createDatabaseFile(dir.filePath("test.db")));
        for (const QString& sql : Schema::createStatements())
            ASSERT_TRUE(db->execute(sql)) << qPrintable(db->errorMessage());
        // The connection becomes global only once every schema statement has run; a failed ASSERT
        // above leaves SetUp before this point.
        DBUtil::myDatabase = std::move(db);
        DBUtil::CurrentProjectID.clear();
        LocalizationModule::SetLanguage("de");
    }
    void TearDown() override
    {
        LocalizationModule::SetLanguage(QString());
        // The connection has to go before dir, whose destructor deletes the folder with the file
        // in it.
        DBUtil::myDatabase.reset();
        DBUtil::CurrentProjectID.clear();
    }

    Database& db() { return *DBUtil::myDatabase; }
    void exec(const QString& sql, const QVariantList& params = {})
    {
        ASSERT_TRUE(db().execute(sql, params)) << qPrintable(sql) << ": " << qPrintable(db().errorMessage());
    }
    // Gives the new row's id as text. It comes from lastRowId, so it has to be read before another
    // insert on this connection.
    QString addProfile(const QString& name, const QVariant& deleted = 0)
    {
        db().execute("INSERT INTO Profil (Name, Deleted) VALUES (?, ?)", {name, deleted});
        return QString::number(db().lastRowId());
    }

    SeamGuard seams;
    QTemporaryDir dir;
};
