// Where the lists of all projects and sets open: clear of the palette, on the screen.
#include "projectsets/folderlistwindow.h"

#include <gtest/gtest.h>

namespace {

TEST(FolderListPlace, TheWindowKeepsClearOfThePaletteAndOnTheScreen)
{
    const QRect screen(0, 0, 1280, 800);
    // The palette near the lower right corner, as it opens.
    const QRect palette(1280 - 250 - 10, 800 - 60 - 10, 250, 60);
    const int gap = 12;
    const struct {
        const char* name;
        QRect frame;
        QPoint expected;
    } cases[] = {
        {"clear already stays", QRect(100, 100, 616, 340), {100, 100}},
        {"over the palette moves up", QRect(600, 400, 616, 340), {600, 800 - 70 - gap - 340}},
        {"centred and clear stays", QRect(332, 230, 616, 340), {332, 230}},
        {"taller than the room above moves left", QRect(600, 40, 616, 740), {1020 - gap - 616, 40}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QPoint place = FolderList::clearOf(c.frame, palette, screen, gap);
        EXPECT_EQ(place, c.expected);
        const QRect moved(place, c.frame.size());
        EXPECT_FALSE(moved.intersects(palette.adjusted(-gap, -gap, gap, gap)));
        EXPECT_TRUE(screen.contains(moved));
    }
    // No palette: nothing to keep clear of.
    EXPECT_EQ(FolderList::clearOf(QRect(900, 600, 616, 340), QRect(), screen, gap), QPoint(900, 600));
}

} // namespace
