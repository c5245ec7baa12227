// The front window's title without the accessibility library: the program records no title and says why once.
#include "core/app.h"
#include "core/pref.h"
#include "core/util.h"
#include "testdoubles.h"
#include <gtest/gtest.h>

namespace {

TEST(CurrentWindowTitle, WithoutTheAccessibilityLibraryIsEmptyWithOneLogLine)
{
    SeamGuard seams;
    App app;
    app.pref = std::make_unique<pref>();
    app.pref->RecordTitle = true;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Util::CurrentWindowTitle(), QString());
    ASSERT_EQ(seams.log->lines.size(), 1) << seams.log->lines.join('\n').toStdString();
    EXPECT_TRUE(seams.log->lines.first().contains("accessibility"));
}

// After the one above: the program binds at start-up, so the line comes then and no reading adds another.
TEST(CurrentWindowTitle, BoundAtStartUpTheLineComesAtBindingNotAtReading)
{
    SeamGuard seams;
    Util::BindTitleReader();
    ASSERT_EQ(seams.log->lines.size(), 1) << seams.log->lines.join('\n').toStdString();
    App app;
    app.pref = std::make_unique<pref>();
    app.pref->RecordTitle = true;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Util::CurrentWindowTitle(), QString());
    EXPECT_EQ(seams.log->lines.size(), 1) << seams.log->lines.join('\n').toStdString();
}

} // namespace
