#pragma once
// A fresh database file with the program's schema as the one connection, and the seams' doubles.
#include "core/dbutil.h"
#include "core/localizationmodule.h"
#include "core/schema.h"
#include "tests/support/testdoubles.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>

class StoreFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        auto db = std::make_unique<Database>();
        ASSERT_TRUE(db->createDatabaseFile(dir.filePath("test.db")));
        for (const QString& sql : Schema::createStatements())
            ASSERT_TRUE(db->execute(sql)) << qPrintable(db->errorMessage());
        DBUtil::myDatabase = std::move(db);
        DBUtil::CurrentProjectID.clear();
        LocalizationModule::SetLanguage("de");
    }
    void TearDown() override
    {
        LocalizationModule::SetLanguage(QString());
        DBUtil::myDatabase.reset();
        DBUtil::CurrentProjectID.clear();
    }

    Database& db() { return *DBUtil::myDatabase; }
    void exec(const QString& sql, const QVariantList& params = {})
    {
        ASSERT_TRUE(db().execute(sql, params)) << qPrintable(sql) << ": " << qPrintable(db().errorMessage());
    }
    QString addProfile(const QString& name, int deleted = 0)
    {
        db().execute("INSERT INTO Profil (Name, Deleted) VALUES (?, ?)", {name, deleted});
        return QString::number(db().lastRowId());
    }
    QString addProgram(const QString& profileId, const QString& name, const QString& creator,
                       const QString& bundle, const QVariant& rate = 0, const QVariant& ignore = 0)
    {
        db().execute("INSERT INTO Programm (Ignore, AppBundleID, AppName, AppCreator, Stundenlohn, ProfilID) "
                     "VALUES (?, ?, ?, ?, ?, ?)",
                     {ignore, bundle, name, creator, rate, profileId.toLongLong()});
        return QString::number(db().lastRowId());
    }
    qint64 count(const QString& sql)
    {
        const auto rs = db().select(sql);
        return rs && !rs->eof() ? rs->int64(0) : -1;
    }

    SeamGuard seams;
    QTemporaryDir dir;
};
