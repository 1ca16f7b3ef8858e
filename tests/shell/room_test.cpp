/*
 * Feeds JSON text and plain rectangles to the window-room and work-area functions and compares
 * their exact results. The first half goes from a parsed request to the insets a screen has room
 * for, then to the space left beside a tray icon. The second half turns panel struts into strips,
 * cuts those strips off each monitor, and moves an area back inside what remains. The tests share
 * no state, so they can run in any order.
 */
#include "shell/room.h"

#include <gtest/gtest.h>

namespace kestro::shell {
namespace {

using nlohmann::json;

TEST(RoomRequest, ReadsInsetsAndShapesAndRefusesWhatCouldTurnTheWindowInsideOut) {
    // The left inset is 92.5 so that a reader which rounds to whole pixels would fail. Shape
    // offsets may be negative, unlike insets, because they can lie left of or above the origin.
    auto ok =
        read_room_request("set_pet_room", json::parse(R"({"insets": {"top": 66, "left": 92.5, "right": 0, "bottom": 4},
        "shapes": [{"x": -92, "y": -66, "width": 248, "height": 78}],
        "paint": [{"x": 8, "y": 16, "width": 48, "height": 48}, {"x": -80, "y": -60, "width": 220, "height": 60}],
        "input": [{"x": 8, "y": 16, "width": 48, "height": 48}]})"));
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(ok->insets, (platform::Insets{66, 92.5, 0, 4}));
    ASSERT_EQ(ok->shapes.bounds.size(), 1u);
    EXPECT_EQ(ok->shapes.bounds[0].x, -92);
    EXPECT_EQ(ok->shapes.bounds[0].height, 78);
    EXPECT_EQ(ok->shapes.paint.size(), 2u);
    ASSERT_EQ(ok->shapes.input.size(), 1u);
    EXPECT_EQ(ok->shapes.input[0].width, 48);
    // The three rectangle lists are optional: a request with only insets is accepted, even when
    // every inset is zero.
    EXPECT_TRUE(read_room_request("set_pet_room",
                                  json::parse(R"({"insets": {"top": 0, "left": 0, "right": 0, "bottom": 0}})")));

    // Each text breaks one rule: no insets, a negative inset, a missing side, an inset of 1e9, a
    // negative width, shapes that are no array, a rectangle without a height, and a rectangle at x
    // 1e9.
    const char* refused[] = {
        R"({})",
        R"({"insets": {"top": -1, "left": 0, "right": 0, "bottom": 0}})",
        R"({"insets": {"top": 0, "left": 0, "right": 0}})",
        R"({"insets": {"top": 1e9, "left": 0, "right": 0, "bottom": 0}})",
        R"({"insets": {"top": 0, "left": 0, "right": 0, "bottom": 0}, "shapes": [{"x": 0, "y": 0, "width": -5, "height": 1}]})",
        R"({"insets": {"top": 0, "left": 0, "right": 0, "bottom": 0}, "shapes": {"x": 0}})",
        R"({"insets": {"top": 0, "left": 0, "right": 0, "bottom": 0}, "input": [{"x": 0, "y": 0, "width": 1}]})",
        R"({"insets": {"top": 0, "left": 0, "right": 0, "bottom": 0}, "paint": [{"x": 1e9, "y": 0, "width": 1, "height": 1}]})",
    };
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        auto bad = read_room_request("set_pet_room", json::parse(text));
        ASSERT_FALSE(bad);
        // The error has to name the command, so a caller can tell which request was refused.
        EXPECT_NE(bad.error().find("for command `set_pet_room`"), std::string::npos);
    }
    json many = {{"insets", {{"top", 0}, {"left", 0}, {"right", 0}, {"bottom", 0}}}, {"shapes", json::array()}};
    // Every one of these 1025 rectangles is valid by itself, so the refusal can come only from
    // their number.
    for (int i = 0; i < 1025; ++i) many["shapes"].push_back({{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}});
    EXPECT_FALSE(read_room_request("set_pet_room", many));
}

TEST(RoomRequest, InsetsNeverReachPastTheSpaceTheScreenLeaves) {
    // Each side is the smaller of what is wanted and what is free: min(66, 4) = 4, min(92, 1856) =
    // 92, min(92, 0) = 0 and min(26, 1000) = 26.
    EXPECT_EQ(fit_insets({66, 92, 92, 26}, {4, 1856, 0, 1000}), (platform::Insets{4, 92, 0, 26}));
    EXPECT_EQ(fit_insets({10, 10, 10, 10}, {0, 0, 0, 0}), (platform::Insets{}));
    EXPECT_EQ(
        room_json({{1, 2, 3, 4}, {5, 6, 7, 8}, false}),
        R"({"insets":{"top":1.0,"left":2.0,"right":3.0,"bottom":4.0},"space":{"top":5.0,"left":6.0,"right":7.0,"bottom":8.0},"composited":false})");
}

TEST(RoomRequest, TheGrownWindowKeepsClearOfTheTrayIcon) {
    const platform::Insets open{100, 100, 100, 100};
    // The pet covers x 1868 to 1932 and y 26 to 96; the gaps expected below are measured from
    // these edges.
    const platform::AreaRect pet{1868, 26, 64, 70};
    struct Case {
        const char* what;
        platform::AreaRect keep;
        platform::Insets space;
    };
    // An icon ending at y 23 leaves 26 - 23 = 3 above, one starting at y 100 leaves 100 - 96 = 4
    // below. At both corners the sideways gap is the one used: 1868 - 1824 = 44 and 2000 - 1932 =
    // 68, while top and bottom keep their 100. An icon overlapping the pet, or one of no size,
    // changes nothing.
    const Case cases[] = {
        {"icon right above, 4 px gap", {1896, 1, 24, 22}, {3, 100, 100, 100}},
        {"icon right below", {1896, 100, 24, 22}, {100, 100, 100, 4}},
        {"icon beside on the left", {1800, 40, 24, 22}, {100, 44, 100, 100}},
        {"icon beside on the right", {1940, 40, 24, 22}, {100, 100, 8, 100}},
        {"icon off the top-left corner", {1800, 1, 24, 22}, {100, 44, 100, 100}},
        {"icon off the bottom-right corner", {2000, 200, 24, 22}, {100, 100, 68, 100}},
        {"icon under the pet", {1880, 40, 24, 22}, open},
        {"no icon rectangle", {1896, 1, 0, 0}, open},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(keep_clear_of(pet, open, c.keep), c.space);
    }
    // The screen's own limit stays when it is the nearer one.
    EXPECT_EQ(keep_clear_of(pet, {2, 0, 0, 0}, {1896, 1, 24, 22}), (platform::Insets{2, 0, 0, 0}));
}

bool same(const platform::AreaRect& a, const platform::AreaRect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

TEST(WorkArea, APanelsReservedStripIsOutsideTheWorkAreaOnEveryEdge) {
    // Two monitors side by side, 1920 x 1080 each, on one 3840 x 1080 root.
    const platform::AreaRect left_monitor{0, 0, 1920, 1080}, right_monitor{1920, 0, 1920, 1080};
    struct Case {
        const char* what;
        // The numbers are left, right, top and bottom widths, then a start and end along the edge
        // for each in the same order. The form with four numbers has no ranges and so covers the
        // whole edge.
        std::vector<uint32_t> strut;
        platform::AreaRect left, right;
    };
    // In the first case the range 1720 to 1919 lies on the left monitor, so that one alone
    // shrinks: y goes to 24 and the height to 1080 - 24 = 1056.
    const Case cases[] = {
        {"a 24 px panel at the top of the left monitor",
         {0, 0, 24, 0, 0, 0, 0, 0, 1720, 1919, 0, 0},
         {0, 24, 1920, 1056},
         right_monitor},
        {"at the bottom of the right monitor",
         {0, 0, 0, 24, 0, 0, 0, 0, 0, 0, 3640, 3839},
         left_monitor,
         {1920, 0, 1920, 1056}},
        {"on the left edge", {24, 0, 0, 0, 880, 1079, 0, 0, 0, 0, 0, 0}, {24, 0, 1896, 1080}, right_monitor},
        {"on the right edge", {0, 24, 0, 0, 0, 0, 0, 1079, 0, 0, 0, 0}, left_monitor, {1920, 0, 1896, 1080}},
        {"a plain strut along the whole top", {0, 0, 30, 0}, {0, 30, 1920, 1050}, {1920, 30, 1920, 1050}},
        {"no strut", {}, left_monitor, right_monitor},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Struts are measured from the edges of the root, hence its size is needed: a right strut
        // of 24 becomes the strip from x 3816 to 3840, which touches the right monitor only.
        const auto strips = strut_strips(c.strut, 3840, 1080);
        EXPECT_TRUE(same(trim_work_area(left_monitor, strips), c.left));
        EXPECT_TRUE(same(trim_work_area(right_monitor, strips), c.right));
    }
}

TEST(WorkArea, AnAreaMovesBackIntoTheWorkAreaTheLeastItCan) {
    const platform::AreaRect work{0, 24, 1920, 1056};
    // The right edge would be 1928, so x drops by 8 to 1920 - 80 = 1840, and y stays because it
    // already fits.
    EXPECT_TRUE(same(keep_within({1848, 28, 80, 86}, work), {1840, 28, 80, 86}));
    EXPECT_TRUE(same(keep_within({-10, 0, 64, 70}, work), {0, 24, 64, 70}));
    EXPECT_TRUE(same(keep_within({600, 400, 64, 70}, work), {600, 400, 64, 70}));
    // An area larger than the work area keeps its size and is aligned to the top-left corner, so
    // it still sticks out at the right and bottom.
    EXPECT_TRUE(same(keep_within({100, 100, 3000, 2000}, work), {0, 24, 3000, 2000}));
}

}  // namespace
}  // namespace kestro::shell
