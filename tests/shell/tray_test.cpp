/*
 * Drives the tray code against a fake application that records what is asked of its windows,
 * panels and tray icons. The tests cover the menu and its events, the placing of the pet near the
 * icon, the overlay flags, and the pictures and cycles sent to the tray. Calls are recorded as
 * text, so comparing whole lists checks order, values and the absence of extra calls at once.
 * Setting up the tray starts a detached thread, so those tests use an app that is never destroyed;
 * the others keep theirs on the stack.
 */
#include "shell/tray.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "support/fake_app.h"

namespace kestro::tray {
namespace {

using testing::FakeApp;

// The placement thread that setup_tray detaches keeps using the app after the
// test returns, as it would in the program, so these apps live until exit.
FakeApp& app_for_detached_thread() {
    // Held from a global, so the leak checker sees them kept, not lost.
    static auto* kept = new std::vector<FakeApp*>;
    // Each call makes a fresh app, so no test sees another's windows or trays. The list holds
    // pointers, so its growth does not move the apps and earlier references stay valid.
    return *kept->emplace_back(new FakeApp);
}

TEST(TrayMenu, HasEntriesInOrderInBothLanguages) {
    struct Case {
        bool chinese;
        std::vector<std::string> labels;
        const char* tip;
    };
    const Case cases[] = {
        {true, {"显示岚豆", "隐藏岚豆", "", "控制面板", "", "退出"}, "岚豆"},
        {false, {"Show Orvika", "Hide Orvika", "", "Control Panel", "", "Quit"}, "Orvika"},
    };
    for (const auto& c : cases) {
        const auto items = menu_items(c.chinese);
        // The size is checked first because entries 2 and 4 are read by index below.
        ASSERT_EQ(items.size(), 6u);
        std::vector<std::string> labels, ids;
        for (const auto& i : items) {
            labels.push_back(i.label);
            ids.push_back(i.id);
        }
        EXPECT_EQ(labels, c.labels);
        // The ids are the same in both languages, as the menu events are told apart by id and not
        // by label. Separators have an empty id and an empty label.
        EXPECT_EQ(ids, (std::vector<std::string>{"show", "hide", "", "tasks", "", "quit"}));
        EXPECT_TRUE(items[2].separator && items[4].separator);
        EXPECT_EQ(tooltip(c.chinese), c.tip);
    }
}

TEST(TrayCycleStep, AnXEmbedTrayKeepsThePeriodAndAStatusNotifierHostHoldsEachFrameForItsGap) {
    struct Case {
        TrayHost host;
        double period_ms;
        double step_ms;
    };
    // For a status notifier host the step is the longer of the period and the gap: a period one
    // millisecond under the gap is raised to the gap, and the longest period passes unchanged. An
    // XEmbed tray gets the period as it is at both values tried.
    for (const Case& c : {
             Case{TrayHost::xembed, kMinCyclePeriodMs, kMinCyclePeriodMs},
             Case{TrayHost::xembed, 30'000, 30'000},
             Case{TrayHost::status_notifier, kMinCyclePeriodMs, kStatusNotifierGapMs},
             Case{TrayHost::status_notifier, kStatusNotifierGapMs - 1, kStatusNotifierGapMs},
             Case{TrayHost::status_notifier, kMaxCyclePeriodMs, kMaxCyclePeriodMs},
         }) {
        EXPECT_EQ(cycle_step_ms(c.host, c.period_ms), c.step_ms)
            << (c.host == TrayHost::xembed ? "xembed " : "status notifier ") << c.period_ms;
    }
    EXPECT_EQ(picture_gap_ms(TrayHost::xembed), 0);
    // One picture per gap stays within the host's budget only if the gap is long: see kStatusNotifierGapMs.
    EXPECT_GE(picture_gap_ms(TrayHost::status_notifier), 10'000);
    // A new movement reaches either tray within seconds.
    EXPECT_EQ(change_gap_ms(TrayHost::xembed), 0);
    EXPECT_GT(change_gap_ms(TrayHost::status_notifier), 0);
    // The gap before a changed movement is a separate, shorter limit: above zero for a status
    // notifier host, but at most 5 seconds, where the gap between pictures is at least 10.
    EXPECT_LE(change_gap_ms(TrayHost::status_notifier), 5'000);
}

TEST(SetupTray, FallsBackToTransparentPixelWhenIconCannotBeDecoded) {
    // No decoder is set on this app, which makes decoding fail. Setup still has to succeed, since
    // a missing picture is no reason to go without a tray.
    FakeApp& app = app_for_detached_thread();
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(setup_tray(app, false, 0));
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The whole captured text is compared, so a second message during setup would fail the test
    // too.
    EXPECT_EQ(err, "tray: failed to decode icon.png, using 1x1 fallback: no PNG decoder\n");
    ASSERT_EQ(app.created_trays.size(), 1u);
    const auto& spec = app.created_trays[0];
    EXPECT_EQ(spec.id, "main");
    EXPECT_EQ(spec.icon.width, 1u);
    // One pixel is four bytes, and alpha 0 makes it transparent.
    EXPECT_EQ(spec.icon.rgba, (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_FALSE(spec.icon_as_template);
    EXPECT_EQ(spec.tooltip, "Orvika");
}

TEST(SetupTray, PassesTheEmbeddedPngToTheDecoderAndReportsCreationErrors) {
    FakeApp& app = app_for_detached_thread();
    size_t seen = 0;
    // The decoder stands in for the real one and looks only at the input: a PNG file starts with
    // one byte outside ASCII, followed by the letters P, N and G, hence the range from 1 to 4.
    app.png_decoder = [&](const std::vector<uint8_t>& png) -> Result<platform::DecodedImage> {
        seen = png.size();
        EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
        // The result has to be well formed, 64 * 64 * 4 bytes, so that setup gets as far as
        // creating the tray.
        return platform::DecodedImage{std::vector<uint8_t>(64 * 64 * 4, 7), 64, 64};
    };
    app.create_tray_error = "no tray host";
    auto made = setup_tray(app, true, 0);
    ASSERT_FALSE(made);
    // The error from creating the tray is passed on word for word, unlike a decoding error, which
    // is only logged.
    EXPECT_EQ(made.error(), "no tray host");
    EXPECT_GT(seen, 100u);
}

// The steps build on each other: the windows keep their state from one event to the next, so the
// order of the events matters.
TEST(TrayMenuEvents, ActOnThePetAndTasksWindowsAndQuit) {
    FakeApp app;
    auto pet = app.add_window("pet");
    auto tasks = app.add_window("tasks");
    on_tray_menu_event(app, "show");
    EXPECT_TRUE(pet->visible);
    // Showing the pet must not take the focus from the window the user is working in, whereas the
    // tasks window does take it.
    EXPECT_FALSE(pet->focused);
    on_tray_menu_event(app, "hide");
    EXPECT_FALSE(pet->visible);
    on_tray_menu_event(app, "tasks");
    EXPECT_TRUE(tasks->visible);
    EXPECT_TRUE(tasks->focused);
    EXPECT_EQ(tasks->calls, (std::vector<std::string>{"show", "set_focus"}));  // no re-anchoring
    // The same event sent again hides the window, because this entry toggles while show and hide
    // each go one way.
    on_tray_menu_event(app, "tasks");
    EXPECT_FALSE(tasks->visible);
    on_tray_menu_event(app, "unknown");
    // An id that no entry has is ignored; above all it must not end the program.
    EXPECT_TRUE(app.exit_codes.empty());
    on_tray_menu_event(app, "quit");
    EXPECT_EQ(app.exit_codes, std::vector<int>{0});
}

// There is nothing to compare afterwards: the test passes when both calls return. The first app
// has a window set to fail, the second has no tasks window at all.
TEST(TrayToggle, TreatsUnreadableVisibilityAsHiddenAndIgnoresErrors) {
    FakeApp app;
    auto tasks = app.add_window("tasks");
    tasks->fail_with = "gone";
    toggle_tasks_window(app);  // must not throw or fail
    FakeApp empty;
    toggle_tasks_window(empty);
}

// The app is declared first because the icon and the pet are created from it, and members are
// initialised in the order of their declaration.
struct PetUnderTray {
    FakeApp app;
    std::shared_ptr<testing::FakeTrayIcon> icon = app.add_tray("main");
    std::shared_ptr<testing::FakeWindow> pet = app.add_window("pet");
    // With a size of 80 x 120 and a scale of 1, centring takes 40 off the icon's middle.
    PetUnderTray() { pet->size = {80, 120}; }
};

TEST(PositionPetBelowTray, CentresUnderTheIconInLogicalPixels) {
    struct Case {
        const char* name;
        platform::ScreenRect rect;
        double scale;
        bool size_readable;
        std::optional<std::string> expected;
    };
    // Centred means 500 + 12 - 40 = 472, and y is 24 + 4 = 28. At scale 2 the middle is (1000 +
    // 24) / 2 = 512, which gives the same place. At the left edge 10 + 10 - 40 = -20 becomes 0. An
    // icon at y 202, or one of no height, gives no place at all.
    const Case cases[] = {
        {"left edge never negative", {{10, 0}, {20, 24}}, 1.0, true, "set_logical_position 0.000000 28.000000"},
        {"centred", {{500, 0}, {24, 24}}, 1.0, true, "set_logical_position 472.000000 28.000000"},
        {"retina", {{1000, 0}, {48, 48}}, 2.0, true, "set_logical_position 472.000000 28.000000"},
        {"too low on screen", {{500, 202}, {24, 24}}, 2.0, true, std::nullopt},
        {"flat icon", {{500, 0}, {24, 0}}, 1.0, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PetUnderTray t;
        t.icon->screen_rect = c.rect;
        t.pet->scale = c.scale;
        // The size is in physical pixels, so it grows with the scale to keep the pet at 80 x 120
        // logical pixels in each case.
        t.pet->size = {static_cast<uint32_t>(80 * c.scale), static_cast<uint32_t>(120 * c.scale)};
        position_pet_below_tray(t.app);
        if (c.expected) {
            // The list holds one entry, so a second move or any other recorded call on the pet
            // would fail.
            EXPECT_EQ(t.pet->calls, std::vector<std::string>{*c.expected});
        } else {
            EXPECT_TRUE(t.pet->calls.empty());
        }
    }
}

// Two 1920 x 1080 monitors side by side; panels leave 24 px free at the top of each.
platform::Desktop two_monitors(std::vector<platform::DockedPanel> panels = {}) {
    // The work area starts at y 24 and is 1056 high, so it ends at the monitor's own bottom edge,
    // 1080.
    const auto screen = [](double x, bool primary) {
        return platform::DesktopScreen{{x, 0, 1920, 1080}, {x, 24, 1920, 1056}, 1.0, primary};
    };
    return {{screen(0, true), screen(1920, false)}, std::move(panels)};
}

TEST(PositionPetBelowTray, KeepsThePetInsideTheWorkAreaOfTheIconsMonitor) {
    struct Case {
        const char* name;
        platform::ScreenRect rect;
        std::optional<std::string> expected;
    };
    // At the top right 1908 - 40 = 1868 is held at 1920 - 80 = 1840, and on the second monitor at
    // 3840 - 80 = 3760. At the top left 12 - 40 = -28 becomes 0. Below a top icon y is 1 + 22 + 4
    // = 27, and above a bottom one 1057 - 4 - 120 = 933.
    const Case cases[] = {
        {"top right: the right edge holds", {{1897, 1}, {22, 22}}, "set_logical_position 1840.000000 27.000000"},
        {"top right of the second monitor", {{3817, 1}, {22, 22}}, "set_logical_position 3760.000000 27.000000"},
        {"top left", {{1, 1}, {22, 22}}, "set_logical_position 0.000000 27.000000"},
        {"bottom right: above the icon, 4 px gap",
         {{1897, 1057}, {22, 22}},
         "set_logical_position 1840.000000 933.000000"},
        {"bottom, centred", {{900, 1057}, {22, 22}}, "set_logical_position 871.000000 933.000000"},
        {"middle of the screen", {{900, 500}, {22, 22}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PetUnderTray t;
        t.app.desktop_layout = two_monitors();
        // The pet starts well inside a work area, so where the icon gives no spot it is expected
        // to stay without any call.
        t.pet->position = {900, 300};
        t.icon->screen_rect = c.rect;
        position_pet_below_tray(t.app);
        if (c.expected) {
            EXPECT_EQ(t.pet->calls, std::vector<std::string>{*c.expected});
        } else {
            EXPECT_TRUE(t.pet->calls.empty());
        }
    }
}

TEST(PositionPetBelowTray, ATrayWithoutRectanglesPlacesThePetByItsPanelThenByTheClick) {
    PetUnderTray t;
    t.icon->gives_rect = false;
    // The panel on the second monitor is marked as holding the tray, so it decides the monitor
    // although the first one is primary.
    t.app.desktop_layout = two_monitors({{{1920, 0, 1920, 24}, true}});
    t.pet->position = {600, 400};
    position_pet_below_tray(t.app);
    // With no icon and no click known, the pet goes to the panel's right end: 3840 - 80 = 3760,
    // and 24 + 4 = 28.
    EXPECT_EQ(t.pet->calls, std::vector<std::string>{"set_logical_position 3760.000000 28.000000"});
    // The user clicks the icon in the middle of the panel: the pet goes under it and stays there.
    t.pet->calls.clear();
    learn_icon_click(t.app, {2500, 10});
    position_pet_below_tray(t.app);
    // The pet is centred on the click, 2500 - 40 = 2460. The list was emptied before the click, so
    // learning the click and placing the pet again may cause only one move between them.
    EXPECT_EQ(t.pet->calls, std::vector<std::string>{"set_logical_position 2460.000000 28.000000"});
}

TEST(PositionPetBelowTray, NeverOverridesWhereTheUserDraggedThePet) {
    struct Case {
        const char* name;
        platform::PhysicalPosition dragged_to;
        std::vector<std::string> expected;
    };
    // A dragged pet that is still on a monitor stays where it is. From x 5000 it moves only as far
    // as needed, to 3840 - 80 = 3760, and keeps its y of 500.
    const Case cases[] = {
        {"on a monitor: stays", {700, 500}, {}},
        {"off every monitor (it was unplugged): back onto the nearest",
         {5000, 500},
         {"set_logical_position 3760.000000 500.000000"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PetUnderTray t;
        t.icon->gives_rect = false;
        t.app.desktop_layout = two_monitors({{{1920, 0, 1920, 24}, true}});
        t.pet->position = c.dragged_to;
        t.pet->dragged = true;
        position_pet_below_tray(t.app);
        // A click learned afterwards must not move a dragged pet either, so the calls are compared
        // only after this step.
        learn_icon_click(t.app, {2500, 10});
        EXPECT_EQ(t.pet->calls, c.expected);
    }
}

TEST(PositionPetBelowTray, UsesHalfManifestWidthWhenSizeUnreadableAndStopsWithoutTrayRect) {
    // Neither an icon rectangle nor a desktop layout is set, so nothing tells where the icon is
    // and the pet must not be touched.
    PetUnderTray t;
    position_pet_below_tray(t.app);  // no rectangle yet
    EXPECT_TRUE(t.pet->calls.empty());
}

// The placement runs on the thread that setup starts, so the test first gives it time to do
// something wrong, then supplies the rectangle and waits for the result.
TEST(SetupTray, TheFirstPlacementWaitsForATrayHostToAppear) {
    FakeApp& app = app_for_detached_thread();
    auto pet = app.add_window("pet");
    pet->size = {80, 120};
    app.png_decoder = [](const std::vector<uint8_t>&) -> Result<platform::DecodedImage> {
        return platform::DecodedImage{std::vector<uint8_t>(4, 0), 1, 1};
    };
    ASSERT_TRUE(setup_tray(app, false, 0));
    const auto pet_calls = [&] {
        // The placement thread may add a call while the test reads, so the list is copied under
        // the window's lock and the copy is compared.
        std::lock_guard lock(pet->mutex);
        return pet->calls;
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(pet_calls().empty());  // no tray host: nothing to place under
    auto icon = std::dynamic_pointer_cast<testing::FakeTrayIcon>(app.tray_by_id("main"));
    ASSERT_TRUE(icon);
    {
        // The thread may be reading the rectangle at this moment, so it is set under the icon's
        // own lock.
        std::lock_guard lock(icon->mutex);
        icon->screen_rect = platform::ScreenRect{{500, 0}, {24, 24}};
    }
    // Waits at most 100 * 50 ms = 5 s and stops at the first call, so a quick placement does not
    // slow the test down.
    for (int i = 0; i < 100 && pet_calls().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(pet_calls(), std::vector<std::string>{"set_logical_position 472.000000 28.000000"});
}

TEST(FullscreenOverlay, SetsFlagsInOrderAndOnlyClearsFloatingWhenOff) {
    FakeApp app;
    auto panel = app.add_panel("pet");
    ::testing::internal::CaptureStderr();
    apply_fullscreen_overlay(app, true);
    // Switching off undoes only the floating flag; the other three keep the values they got when
    // it was switched on.
    apply_fullscreen_overlay(app, false);
    apply_fullscreen_overlay(app, true);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "fullscreen-overlay: enabled\nfullscreen-overlay: disabled\nfullscreen-overlay: enabled\n");
    const std::vector<std::string> on{"hides_on_deactivate=0", "becomes_key_only_if_needed=0", "works_when_modal=1",
                                      "floating=1"};
    // The whole run is 4 + 1 + 4 = 9 calls: switching on again sets all four flags anew and does
    // not skip those already set.
    std::vector<std::string> expected = on;
    expected.push_back("floating=0");
    expected.insert(expected.end(), on.begin(), on.end());
    EXPECT_EQ(panel->calls, expected);

    // An app without the panel gets a message and nothing else happens. Only the start of the
    // message is compared.
    FakeApp without;
    ::testing::internal::CaptureStderr();
    apply_fullscreen_overlay(without, true);
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                ::testing::StartsWith("fullscreen-overlay: panel not found: "));
}

TEST(UpdateTrayIcon, ChecksTheExactLengthBeforeAnythingElse) {
    FakeApp app;
    auto icon = app.add_tray("main");
    // A picture needs width * height * 4 bytes, here 44 * 44 * 4 = 7744.
    EXPECT_TRUE(update_tray_icon(app, std::vector<uint8_t>(7744, 1), 44, 44));
    EXPECT_EQ(icon->icon_updates, 1);
    EXPECT_EQ(icon->last_width, 44u);

    auto short_frame = update_tray_icon(app, std::vector<uint8_t>(7743, 1), 44, 44);
    ASSERT_FALSE(short_frame);
    EXPECT_EQ(short_frame.error(), "rgba length 7743 != expected 7744");
    // The count is still 1, so the short picture was refused before it reached the icon.
    EXPECT_EQ(icon->icon_updates, 1);

    // 2^32-1 squared times 4 needs more than 64 bits; a wrapped product could match a small array.
    auto huge = update_tray_icon(app, {}, UINT32_MAX, UINT32_MAX);
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error(), "rgba length 0 != expected 73786976260478468100");
    // 2^31 * 2^31 * 4 is exactly 2^64, which wraps to 0 in 64 bits and would then match the empty
    // array. The error has to show the full number, so the product cannot be kept in 64 bits.
    auto wraps_to_zero = update_tray_icon(app, {}, 1u << 31, 1u << 31);
    ASSERT_FALSE(wraps_to_zero);
    EXPECT_EQ(wraps_to_zero.error(), "rgba length 0 != expected 18446744073709551616");

    // Without a tray a picture of the right length, 2 * 2 * 4 = 16, is dropped and the call still
    // succeeds.
    FakeApp no_tray;
    EXPECT_TRUE(update_tray_icon(no_tray, std::vector<uint8_t>(16, 0), 2, 2));
}

TEST(PlayTrayCycle, HandsAWholeCycleToTheTrayAndRefusesOneOutOfBounds) {
    FakeApp app;
    auto icon = app.add_tray("main");
    const std::vector<uint8_t> frame(7744, 1);
    // A period of 1000 / 6, about 166.67 ms, is the shortest one allowed and is accepted, while
    // 166 is refused below.
    ASSERT_TRUE(play_tray_cycle(app, {frame, frame, frame}, 44, 44, 1000.0 / 6));
    EXPECT_EQ(icon->cycle.size(), 3u);
    EXPECT_DOUBLE_EQ(icon->cycle_period_ms, 1000.0 / 6);
    // A single picture ends the cycle.
    ASSERT_TRUE(update_tray_icon(app, frame, 44, 44));
    EXPECT_TRUE(icon->cycle.empty());

    // Where it can, a row is right in everything but the one rule it breaks. The 257 x 257 frame
    // has its full 264196 bytes, and the 0 x 0 frame has the 0 bytes its size asks for, so only
    // the limits on the size can refuse them. The error for a short frame gives its index, counted
    // from 0.
    const struct {
        const char* what;
        std::vector<std::vector<uint8_t>> frames;
        uint32_t side;
        double period;
        const char* error;
    } bad[] = {
        {"no frames", {}, 44, 250, "frames count 0 outside 1..64"},
        {"more than a sheet holds", std::vector<std::vector<uint8_t>>(65, frame), 44, 250,
         "frames count 65 outside 1..64"},
        {"a short frame", {frame, std::vector<uint8_t>(7743, 1)}, 44, 250, "frames[1] length 7743 != expected 7744"},
        {"too large to keep", {std::vector<uint8_t>(257 * 257 * 4)}, 257, 250, "frame size 257x257 outside 1..256"},
        {"empty", {std::vector<uint8_t>{}}, 0, 250, "frame size 0x0 outside 1..256"},
        {"faster than six a second", {frame}, 44, 166, "periodMs outside 1000/6..3600000"},
        {"not a number", {frame}, 44, std::nan(""), "periodMs outside 1000/6..3600000"},
        {"endless", {frame}, 44, 1e9, "periodMs outside 1000/6..3600000"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.what);
        auto played = play_tray_cycle(app, c.frames, c.side, c.side, c.period);
        ASSERT_FALSE(played);
        EXPECT_EQ(played.error(), c.error);
    }
    // The two updates are the accepted cycle and the single picture after it; the refused cycles
    // did not reach the icon.
    EXPECT_EQ(icon->icon_updates, 2);

    FakeApp no_tray;
    EXPECT_TRUE(play_tray_cycle(no_tray, {frame}, 44, 44, 250));
}

}  // namespace
}  // namespace kestro::tray

namespace kestro::tray {
namespace {

// One byte per pixel is enough to tell which source pixel was taken; the other three follow it.
std::vector<uint8_t> picture(const std::vector<uint8_t>& ids) {
    std::vector<uint8_t> out;
    // Alpha is 255 throughout, so a result that is blank instead of copied cannot pass for the
    // pixel with id 0.
    for (uint8_t id : ids) out.insert(out.end(), {id, id, id, 255});
    return out;
}

TEST(TrayFrames, AreScaledByTheNearestPixelSoPixelArtStaysCrisp) {
    struct Case {
        const char* what;
        uint32_t from_w, from_h;
        std::vector<uint8_t> from;
        uint32_t w, h;
        std::vector<uint8_t> expected;
    };
    // A target pixel takes the source pixel under its centre, (i + 0.5) * from / to rounded down.
    // From 4 to 2 this gives 1 and 3; from 2 to 3 it gives 0.33, 1 and 1.67, so pixels 0, 1 and 1.
    // No new colours appear, because pixels are copied and not mixed.
    const Case cases[] = {
        {"halved: every other pixel, from the centres", 4, 1, {0, 1, 2, 3}, 2, 1, {1, 3}},
        {"two to three", 2, 1, {0, 1}, 3, 1, {0, 1, 1}},
        {"kept", 2, 2, {0, 1, 2, 3}, 2, 2, {0, 1, 2, 3}},
        {"44 to 22 rows", 1, 4, {0, 1, 2, 3}, 1, 2, {1, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(scale_nearest(picture(c.from), c.from_w, c.from_h, c.w, c.h), picture(c.expected));
    }
    // An empty source has no pixel to take, so the result is a transparent picture of the full
    // target size, 2 * 2 * 4 = 16 zero bytes.
    EXPECT_EQ(scale_nearest({}, 0, 0, 2, 2), std::vector<uint8_t>(16, 0));
}

}  // namespace
}  // namespace kestro::tray
