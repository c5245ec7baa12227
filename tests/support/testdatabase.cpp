#include "testdatabase.h"
#include "core/dbutil.h"
#include "core/localizationmodule.h"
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
