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

// The lists of all projects and sets and the set window open clear of the palette and of each other: the
// second list does not open on top of the first.
TEST(FolderListPlace, SeveralObstaclesAreAllKeptClearWhereTheScreenHasRoom)
{
    const QRect screen(0, 0, 1280, 800);
    const QRect palette(1280 - 250 - 10, 800 - 60 - 10, 250, 60);
    const int gap = 12;
    const QRect centred(332, 230, 616, 340);
    const QRect first(332, 30, 616, 340); // a list where it opened, in the upper half
    const struct {
        const char* name;
        QList<QRect> obstacles;
        QRect frame;
    } cases[] = {
        {"a second window over the first moves below it", {palette, first}, first},
        {"the set window beside both lists",
         {palette, QRect(0, 0, 616, 340), QRect(0, 360, 616, 340)},
         QRect(416, 170, 448, 460)},
        {"a window over the palette and beside another",
         {palette, QRect(0, 0, 700, 400)},
         QRect(600, 400, 616, 340)},
        {"empty obstacles are none", {QRect(), QRect()}, centred},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QPoint place = FolderList::clearOf(c.frame, c.obstacles, screen, gap);
        const QRect moved(place, c.frame.size());
        EXPECT_TRUE(screen.contains(moved));
        for (const QRect& o : c.obstacles)
            EXPECT_FALSE(!o.isEmpty() && moved.intersects(o.adjusted(-gap, -gap, gap, gap)))
                << "on " << o.x() << "," << o.y();
    }
    // Clear already: it stays; no room anywhere: it stays where it is.
    EXPECT_EQ(FolderList::clearOf(QRect(10, 10, 300, 200), QList<QRect>{palette, QRect(400, 10, 300, 200)},
                                  screen, gap),
              QPoint(10, 10));
    EXPECT_EQ(FolderList::clearOf(centred, QList<QRect>{QRect(0, 0, 1280, 800)}, screen, gap),
              centred.topLeft());
}

// The frame Qt tells of a window on screen is taken only where it is believable: on a busy machine it was read
// while the window manager was still making the frame (a frame of 1x1 pixels around a list of 600x300) and
// kept so, which put the next window over the palette or half off the screen.
TEST(FolderListPlace, OnlyABelievableToldFrameIsTaken)
{
    const QRect inside(341, 52, 600, 300);
    const struct {
        const char* name;
        QRect frame;
        std::optional<QMargins> told;
    } cases[] = {
        {"openbox's title bar and borders", inside.adjusted(-1, -20, 1, 1), QMargins(1, 20, 1, 1)},
        {"a wide frame", inside.adjusted(-8, -32, 8, 8), QMargins(8, 32, 8, 8)},
        {"not framed yet: the inside", inside, std::nullopt},
        {"read while the frame was 1x1", QRect(340, 20, 1, 1), std::nullopt},
        {"a frame inside the window", inside.adjusted(4, -20, -4, -4), std::nullopt},
        {"the frame off to one side", inside.translated(297, -72).adjusted(0, 0, 0, 20), std::nullopt},
        {"a title bar taller than a window could have", inside.adjusted(-1, -400, 1, 1), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FolderList::toldFrame(c.frame, inside), c.told);
    }
}

} // namespace
