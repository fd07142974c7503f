/*
 * Checks three geometry helpers. follow moves each edge of a child rectangle by its share of the
 * parent's change in size. fit_window places a wanted window inside a screen's available area,
 * given frame margins and a minimum size. can_grab decides whether a remembered place leaves
 * enough title bar on the screen to drag the window.
 */
#include "shell/window_geometry.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(WindowGeometry, EdgesFollowTheirShareOfTheParentsChange) {
    // Rects are x, y, width, height: x 10, y 20, 100 wide, 50 tall.
    const Rect base{10, 20, 100, 50};
    // From the cases, the first number is the share an edge takes of a gain and the second of a
    // loss. A gain of 41 moves the right edge 20.5, and the expected width of 121 shows it rounded
    // up. A loss of 41 moves it 0.
    const EdgeShare half_when_wider{0.5, 0};
    const struct {
        const char* name;
        // Anchors are given left, right, top, bottom. In "held at the bottom", top and bottom both
        // follow dy = -30, so y goes from 20 to -10 and the height stays 50.
        Anchors anchors;
        // The change in the parent's width and height.
        int dx, dy;
        Rect expected;
    } cases[] = {
        {"fixed", {kStays, kStays, kStays, kStays}, 40, 30, {10, 20, 100, 50}},
        {"stretched both ways", {kStays, kFollows, kStays, kFollows}, 40, 30, {10, 20, 140, 80}},
        {"stretched, parent smaller",
         {kStays, kFollows, kStays, kFollows},
         -40,
         -30,
         {10, 20, 60, 20}},
        {"held at the bottom", {kStays, kStays, kFollows, kFollows}, 40, -30, {10, -10, 100, 50}},
        {"right edge takes half a gain",
         {kStays, half_when_wider, kStays, kStays},
         41,
         0,
         {10, 20, 121, 50}},
        {"and nothing of a loss",
         {kStays, half_when_wider, kStays, kStays},
         -41,
         0,
         {10, 20, 100, 50}},
        {"moved by half",
         {half_when_wider, half_when_wider, kStays, kStays},
         40,
         0,
         {30, 20, 100, 50}},
        {"never a negative size", {kStays, kFollows, kStays, kStays}, -500, 0, {10, 20, 0, 50}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(follow(base, c.anchors, c.dx, c.dy), c.expected) << c.name;
    }
}

// Before a window is shown its frame reads as none: a window that has to be moved then is
// moved with room for a frame, so that its title bar is on the area once a window manager
// draws it.
TEST(WindowGeometry, AWindowIsFittedIntoTheScreensAvailableArea) {
    // The expected results read the margins as left, top, right, bottom. In "small laptop", x = 8
    // and y = 31, width = 1024 - 8 - 8 = 1008, and height = 560 - 31 - 8 = 521.
    const Rect wanted{50, 50, 1034, 661};
    const FrameMargins frame{8, 31, 8, 8};
    // In the unknown-frame cases, the expected rects leave 8 at the sides and bottom and 40 at the
    // top. In the top bar case, y = 27 + 40 = 67 and height = 600 - 67 - 8 = 525.
    const FrameMargins unknown{};
    const struct {
        const char* name;
        FrameMargins frame;
        Rect area;
        Rect expected;
    } cases[] = {
        {"fits as it is", frame, {0, 0, 1920, 1040}, {50, 50, 1034, 661}},
        {"small laptop: as large as the area allows", frame, {0, 0, 1024, 560}, {8, 31, 1008, 521}},
        {"moved back onto the area", frame, {0, 0, 1080, 700}, {38, 31, 1034, 661}},
        {"onto a screen to the left", frame, {-1280, 0, 1280, 984}, {-1042, 50, 1034, 661}},
        {"never below the minimum: the title bar stays on the area",
         frame,
         {0, 0, 640, 300},
         {8, 31, 900, 400}},
        {"frame not known, fits: stays", unknown, {0, 0, 1920, 1040}, {50, 50, 1034, 661}},
        {"frame not known, 1024 × 600 less a top bar: room for one",
         unknown,
         {0, 27, 1024, 573},
         {8, 67, 1008, 525}},
        {"frame not known, moved back onto the area",
         unknown,
         {0, 0, 1080, 700},
         {38, 40, 1034, 652}},
    };
    for (const auto& c : cases) {
        // 900 and 400 are the minimum width and height, as the 640 × 300 case shows by keeping 900
        // × 400 at the frame's top-left offset.
        EXPECT_EQ(fit_window(wanted, c.frame, c.area, 900, 400), c.expected) << c.name;
    }
}

TEST(WindowGeometry, ARememberedPlaceIsUsedOnlyWhereItsTitleBarCanBeTakenHoldOf) {
    const FrameMargins frame{8, 31, 8, 8};
    const Rect screen{0, 0, 1920, 1040};
    // The top frame of 31 puts the title bar from y 19 to 50, inside the screen.
    EXPECT_TRUE(can_grab({50, 50, 1034, 661}, frame, screen));
    EXPECT_TRUE(can_grab({1800, 50, 1034, 661}, frame, screen)) << "mostly off to the right";
    // At x 1900 only 20 pixels are left on a 1920-wide screen.
    EXPECT_FALSE(can_grab({1900, 50, 1034, 661}, frame, screen)) << "a sliver is not enough";
    // With y 20 and a top frame of 31, the title bar would start at -11.
    EXPECT_FALSE(can_grab({50, 20, 1034, 661}, frame, screen)) << "title bar above the screen";
    EXPECT_FALSE(can_grab({2500, 50, 1034, 661}, frame, screen)) << "on a screen now gone";
}

}  // namespace
}  // namespace korvane
