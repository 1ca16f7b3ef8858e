/*
 * Checks where the tasks bubble goes beside the pet window, first as pure geometry and then
 * through a fake application. The geometry tests feed numbers to compute_bubble_placement. The
 * others call sync_tasks_window_position and toggle_tasks_window on FakeApp, then read back the
 * window's position, the recorded calls and the events sent. Both halves use the same sizes, so
 * the first worked example also explains the numbers in the window tests.
 */
#include "shell/placement.h"

#include <gtest/gtest.h>

#include "support/fake_app.h"

namespace kestro::placement {
namespace {

using testing::FakeApp;

// Fills the input by position: the pet's corner and its 160 by 240 size, the bubble's size, then a
// 2880 by 1800 monitor starting at 0, 0.
BubbleGeometryInput retina(double pet_x, double pet_y, double bubble_w = 640, double bubble_h = 472) {
    return {pet_x, pet_y, 160, 240, bubble_w, bubble_h, 0, 0, 2880, 1800};
}

TEST(BubblePlacement, FollowsTheGeometryRules) {
    struct Case {
        const char* name;
        BubbleGeometryInput in;
        double x, y, tail;
        const char* side;
        const char* placement;
    };
    // With the pet at 1200 its centre is 1200 + 80 = 1280, left of the middle at 1440, so the side
    // is right. Then x + tail gives the centre: 1208 + 72, or 14 + 1266 when pinned to the margin.
    // The narrow row is the exception, its tail being held at 46. Above the pet, the bubble's
    // lower edge is 774, 26 short of the pet's top at 800: 302 + 472, or 674 + 100.
    const Case cases[] = {
        // Room above and clear of the pet: above it, tail under the pet's centre.
        {"worked example", retina(1200, 800), 1208, 302, 72, "right", "top"},
        // Not enough room above; below overlaps the guard but still fits.
        {"pet near the top", retina(1200, 100), 1208, 348, 72, "right", "bottom"},
        // Centre exactly in the middle counts as the right half.
        {"centre at mid", retina(1360, 800), 1192, 302, 248, "left", "top"},
        // Bubble wider than the monitor minus margins: pinned to the left margin.
        {"too wide", retina(1200, 800, 3000, 472), 14, 302, 1266, "right", "top"},
        // Bubble taller than the usable height: pinned to the usable top.
        {"too tall", retina(1200, 800, 640, 2000), 1208, 32, 72, "right", "bottom"},
        // Narrow bubble: the tail never goes below its minimum.
        {"narrow", retina(1200, 800, 60, 100), 1208, 674, 46, "right", "top"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = compute_bubble_placement(c.in);
        EXPECT_DOUBLE_EQ(p.x, c.x);
        EXPECT_DOUBLE_EQ(p.y, c.y);
        EXPECT_DOUBLE_EQ(p.tail_left, c.tail);
        EXPECT_EQ(p.side, c.side);
        EXPECT_EQ(p.placement, c.placement);
    }
}

// Adding a half and rounding down would turn -0.5 into 0, so the negative half is the telling
// case. Values beyond the range stop at the limit instead of overflowing.
TEST(BubblePlacement, RoundsHalvesAwayFromZero) {
    EXPECT_EQ(round_to_i32(1208.5), 1209);
    EXPECT_EQ(round_to_i32(-0.5), -1);
    EXPECT_EQ(round_to_i32(-1.4), -1);
    EXPECT_EQ(round_to_i32(1e12), INT32_MAX);
}

// The pet, bubble and monitor of the first worked example. The app must be declared before the
// windows, because members are initialised in that order and both windows are made by it.
struct Windows {
    FakeApp app;
    std::shared_ptr<testing::FakeWindow> pet = app.add_window("pet");
    std::shared_ptr<testing::FakeWindow> tasks = app.add_window("tasks");
    Windows() {
        pet->position = {1200, 800};
        pet->size = {160, 240};
        tasks->size = {640, 472};
        pet->monitor = platform::Monitor{"main", {0, 0}, {2880, 1800}, 2.0, {}, {}};
    }
};

TEST(SyncTasksWindow, MovesTheBubbleAndTellsOnlyTheTasksWindow) {
    Windows w;
    auto side = sync_tasks_window_position(w.app);
    ASSERT_TRUE(side) << side.error();
    EXPECT_EQ(*side, "right");
    EXPECT_EQ(w.tasks->position, (platform::PhysicalPosition{1208, 302}));
    const auto events = w.app.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].target, "tasks");
    EXPECT_EQ(events[0].event, "tasks-anchor-updated");
    // The payload is compared as text, so the order of the keys and the 72.0 with its decimal are
    // part of what is checked.
    EXPECT_EQ(events[0].payload, R"({"side":"right","tailLeft":72.0,"placement":"top"})");
}

TEST(SyncTasksWindow, FallsBackToPrimaryMonitorAndDefaultBubbleSize) {
    Windows w;
    w.pet->monitor.reset();
    w.pet->primary = platform::Monitor{"primary", {0, 0}, {2880, 1800}, 2.0, {}, {}};
    w.tasks->fail_with = "size unreadable";
    // The window cannot move either, so the call fails with that text and sends nothing.
    auto side = sync_tasks_window_position(w.app);
    ASSERT_FALSE(side);
    EXPECT_EQ(side.error(), "size unreadable");
    EXPECT_TRUE(w.app.events().empty());
    // The pet still has no monitor of its own, so success from here on shows that the primary one
    // was used.
    w.tasks->fail_with.reset();
    w.tasks->size = {760, 420};
    ASSERT_TRUE(sync_tasks_window_position(w.app));
}

// Each block starts from a fresh app lacking one thing. With only the pet present, syncing and
// toggling give the same error and no event goes out.
TEST(SyncTasksWindow, ReportsMissingWindowsAndMonitors) {
    {
        FakeApp app;
        app.add_window("pet");
        EXPECT_EQ(sync_tasks_window_position(app).error(), "tasks window not found");
        EXPECT_EQ(toggle_tasks_window(app).error(), "tasks window not found");
        EXPECT_TRUE(app.events().empty());
    }
    {
        FakeApp app;
        app.add_window("tasks");
        EXPECT_EQ(sync_tasks_window_position(app).error(), "pet window not found");
    }
    {
        Windows w;
        w.pet->monitor.reset();
        EXPECT_EQ(sync_tasks_window_position(w.app).error(), "monitor not found");
    }
}

// Hiding must be the sole recorded call: no move, no focus and no event to the page.
TEST(ToggleTasksWindow, HidesVisibleBubbleWithoutPlacingIt) {
    Windows w;
    w.tasks->visible = true;
    ASSERT_TRUE(toggle_tasks_window(w.app));
    EXPECT_FALSE(w.tasks->visible);
    EXPECT_EQ(w.tasks->calls, std::vector<std::string>{"hide"});
    EXPECT_TRUE(w.app.events().empty());
}

TEST(ToggleTasksWindow, PlacesAroundShowingAndFocuses) {
    Windows w;
    ASSERT_TRUE(toggle_tasks_window(w.app));
    // The bubble is placed while still hidden, shown, placed again and focused last. Each placing
    // sends its own event, hence the two events below.
    const std::vector<std::string> expected{"set_position 1208 302", "show", "set_position 1208 302", "set_focus"};
    EXPECT_EQ(w.tasks->calls, expected);
    EXPECT_EQ(w.app.events_named("tasks-anchor-updated").size(), 2u);
}

}  // namespace
}  // namespace kestro::placement
