#include "shell/room.h"

#include <gtest/gtest.h>

namespace kestro::shell {
namespace {

using nlohmann::json;

TEST(RoomRequest, ReadsInsetsAndShapesAndRefusesWhatCouldTurnTheWindowInsideOut) {
    auto ok = read_room_request("set_pet_room", json::parse(R"({"insets": {"top": 66, "left": 92.5, "right": 0, "bottom": 4},
        "shapes": [{"x": -92, "y": -66, "width": 248, "height": 78}]})"));
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(ok->insets, (platform::Insets{66, 92.5, 0, 4}));
    ASSERT_EQ(ok->shapes.size(), 1u);
    EXPECT_EQ(ok->shapes[0].x, -92);
    EXPECT_EQ(ok->shapes[0].height, 78);
    EXPECT_TRUE(read_room_request("set_pet_room", json::parse(R"({"insets": {"top": 0, "left": 0, "right": 0, "bottom": 0}})")));

    const char* refused[] = {
        R"({})",
        R"({"insets": {"top": -1, "left": 0, "right": 0, "bottom": 0}})",
        R"({"insets": {"top": 0, "left": 0, "right": 0}})",
        R"({"insets": {"top": 1e9, "left": 0, "right": 0, "bottom": 0}})",
        R"({"insets": {"top": 0, "left": 0, "right": 0, "bottom": 0}, "shapes": [{"x": 0, "y": 0, "width": -5, "height": 1}]})",
        R"({"insets": {"top": 0, "left": 0, "right": 0, "bottom": 0}, "shapes": {"x": 0}})",
    };
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        auto bad = read_room_request("set_pet_room", json::parse(text));
        ASSERT_FALSE(bad);
        EXPECT_NE(bad.error().find("for command `set_pet_room`"), std::string::npos);
    }
    json many = {{"insets", {{"top", 0}, {"left", 0}, {"right", 0}, {"bottom", 0}}}, {"shapes", json::array()}};
    for (int i = 0; i < 257; ++i) many["shapes"].push_back({{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}});
    EXPECT_FALSE(read_room_request("set_pet_room", many));
}

TEST(RoomRequest, InsetsNeverReachPastTheSpaceTheScreenLeaves) {
    EXPECT_EQ(fit_insets({66, 92, 92, 26}, {4, 1856, 0, 1000}), (platform::Insets{4, 92, 0, 26}));
    EXPECT_EQ(fit_insets({10, 10, 10, 10}, {0, 0, 0, 0}), (platform::Insets{}));
    EXPECT_EQ(room_json({{1, 2, 3, 4}, {5, 6, 7, 8}}),
              R"({"insets":{"top":1.0,"left":2.0,"right":3.0,"bottom":4.0},"space":{"top":5.0,"left":6.0,"right":7.0,"bottom":8.0}})");
}

TEST(RoomRequest, TheGrownWindowKeepsClearOfTheTrayIcon) {
    const platform::Insets open{100, 100, 100, 100};
    const platform::AreaRect pet{1868, 26, 64, 70};
    struct Case {
        const char* what;
        platform::AreaRect keep;
        platform::Insets space;
    };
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

}  // namespace
}  // namespace kestro::shell
