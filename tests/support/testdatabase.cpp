/*
 * Opens the program's database for a test, and damages one table of a closed file by asking SQLite
 * for its root page and then writing over the bytes there.
 */
#include "testdatabase.h"
#include "core/dbutil.h"
#include "core/localizationmodule.h"
#include "framework/database.h"
#include <QFile>
#include <gtest/gtest.h>

void openTestDatabase(std::unique_ptr<App>& app)
{
    LocalizationModule::SetLanguage("de");
    DBUtil::myDatabase.reset();
    DBUtil::CurrentProjectID.clear();
    app = std::make_unique<App>();
    app->CheckDB();
    ASSERT_NE(DBUtil::myDatabase, nullptr);
}

void damageRootPage(const QString& path, const QString& table)
{
    qint64 page = 0;
    qint64 pageSize = 0;
    {
        Database probe;
        ASSERT_TRUE(probe.connect(path));
        auto root = probe.select("SELECT rootpage FROM sqlite_master WHERE name = ?", {table});
        ASSERT_TRUE(root && !root->eof());
        page = root->int64(0);
        auto size = probe.select("PRAGMA page_size");
        ASSERT_TRUE(size && !size->eof());
        pageSize = size->int64(0);
        // The results go before the close, since SQLite does not finish a plain close while
        // statements are open.
        root.reset();
        size.reset();
        probe.close();
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Pages count from 1: root page 5 with pages of 4096 bytes starts at byte 16384.
    ASSERT_TRUE(file.seek((page - 1) * pageSize));
    file.write(QByteArray(16, '\xff'));
}
