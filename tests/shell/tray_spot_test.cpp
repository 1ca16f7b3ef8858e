/*
 * Checks where the pet window is put for a given desktop and given clues about the tray icon, as
 * pure geometry on made-up monitors. The helpers build desktops of one or two 1920 x 1080
 * monitors, and one table runs through the icon, click, panel and corner choices with exact
 * positions. A sweep then checks that the spots found stay within one work area. The last test
 * covers the other direction, bringing a pet that is already placed back onto a monitor.
 */
#include "shell/tray_spot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace kestro::tray {
namespace {

using platform::Desktop;
using platform::DesktopScreen;
using platform::DockedPanel;
using platform::LogicalPosition;
using platform::LogicalRect;

// Not-a-number and infinity stand for broken values from the window system; they must lead to
// another clue or to no move, not into a position.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Most expected numbers follow from this size: 1920 - 64 = 1856 is the rightmost x on the left
// monitor, and 3840 - 64 = 3776 on the right one.
constexpr platform::LogicalSize kPet{64, 70};

// The work area is given in desktop coordinates, not relative to the monitor, so one for the right
// monitor starts at x 1920.
DesktopScreen screen(double x, LogicalRect work, bool primary = false) {
    return {{x, 0, 1920, 1080}, work, 1.0, primary};
}

// One 1920 x 1080 monitor whose work area leaves `work` free.
Desktop one(LogicalRect work, std::vector<DockedPanel> panels = {}) {
    return {{screen(0, work, true)}, std::move(panels)};
}

// Two 1920 x 1080 monitors side by side, the left one primary.
Desktop two(LogicalRect left_work, LogicalRect right_work, std::vector<DockedPanel> panels) {
    return {{screen(0, left_work, true), screen(1920, right_work)}, std::move(panels)};
}

const LogicalRect kFull{0, 0, 1920, 1080};
const LogicalRect kBelowTop{0, 24, 1920, 1056};
// The flag marks the panel that holds the tray. Such a panel is preferred over others, even over
// one on the primary monitor.
const DockedPanel kTopTray{{0, 0, 1920, 24}, true};

struct Case {
    const char* name;
    Desktop desktop;
    TrayClues clues;
    // No value means that no spot may be given; where the spot came from and its screen are then
    // not compared.
    std::optional<LogicalPosition> expected;
    // The defaults suit a spot found by a panel on the first monitor, so a case names the source
    // and the screen only where they differ.
    SpotFrom from = SpotFrom::panel;
    // An index into the desktop's list of screens, counting skipped ones too: the monitor of no
    // size is 0, so the usable one after it is 1.
    size_t screen = 0;
};

// The clues are tried in order: the icon's rectangle, the click, the panel, the corner. A click
// that is off every monitor, not a number, far from any edge or on a panel that no longer holds
// the tray falls through to the panel. An icon rectangle that fits nowhere ends the search with no
// spot.
TEST(PetSpot, GoesByTheIconTheClickThePanelOrTheCorner) {
    // A spot by a panel keeps 4 px from it. Below a 24 px top panel y is 24 + 4 = 28, and above a
    // bottom panel it is 1056 - 4 - 70 = 982. Beside a left panel x is 24 + 4 = 28, beside a right
    // one 1896 - 4 - 64 = 1828, both with y at 1080 - 70 = 1010. The corner has no gap, so y is 0
    // there.
    const Case cases[] = {
        // A tray that gives no rectangle: the tray end of its panel, just inside the work area.
        {"top panel: below its right end", one(kBelowTop, {kTopTray}), {}, LogicalPosition{1856, 28}},
        {"bottom panel: above its right end",
         one({0, 0, 1920, 1056}, {{{0, 1056, 1920, 24}, true}}),
         {},
         LogicalPosition{1856, 982}},
        {"left panel: beside its bottom end",
         one({24, 0, 1896, 1080}, {{{0, 0, 24, 1080}, true}}),
         {},
         LogicalPosition{28, 1010}},
        {"right panel: beside its bottom end",
         one({0, 0, 1896, 1080}, {{{1896, 0, 24, 1080}, true}}),
         {},
         LogicalPosition{1828, 1010}},
        {"a panel without a strut still is one",
         one(kFull, {{{0, 0, 1920, 24}, false}}),
         {},
         LogicalPosition{1856, 28}},
        {"no panel window: the strip the work area leaves (a shell's own bar)",
         one({0, 32, 1920, 1048}),
         {},
         LogicalPosition{1856, 36}},
        {"no panel at all: the top-right corner of the work area",
         one(kFull),
         {},
         LogicalPosition{1856, 0},
         SpotFrom::corner},
        // Two monitors: the tray's panel decides the monitor.
        {"panel at the bottom of the right monitor",
         two(kFull, {1920, 0, 1920, 1056}, {{{1920, 1056, 1920, 24}, true}}),
         {},
         LogicalPosition{3776, 982},
         SpotFrom::panel,
         1},
        {"the tray's panel before another one on the primary monitor",
         two(kBelowTop, {1920, 24, 1920, 1056}, {{{0, 0, 1920, 24}, false}, {{1920, 0, 1920, 24}, true}}),
         {},
         LogicalPosition{3776, 28},
         SpotFrom::panel,
         1},
        {"no panel known to hold the tray: the primary monitor's",
         two({0, 0, 1920, 1056}, {1920, 24, 1920, 1056}, {{{1920, 0, 1920, 24}, false}, {{0, 1056, 1920, 24}, false}}),
         {},
         LogicalPosition{1856, 982}},
        {"a panel across both monitors: by its right end, on the right one",
         two(kBelowTop, {1920, 24, 1920, 1056}, {{{0, 0, 3840, 24}, true}}),
         {},
         LogicalPosition{3776, 28},
         SpotFrom::panel,
         1},
        // The user's click tells where a StatusNotifier icon is.
        {"click on the top panel",
         one(kBelowTop, {kTopTray}),
         {std::nullopt, LogicalPosition{900, 12}},
         LogicalPosition{868, 28},
         SpotFrom::click},
        {"click on a left panel",
         one({24, 0, 1896, 1080}, {{{0, 0, 24, 1080}, true}}),
         {std::nullopt, LogicalPosition{12, 500}},
         LogicalPosition{28, 465},
         SpotFrom::click},
        {"click on the right monitor's panel",
         two(kFull, {1920, 24, 1920, 1056}, {{{1920, 0, 1920, 24}, true}}),
         {std::nullopt, LogicalPosition{2500, 10}},
         LogicalPosition{2468, 28},
         SpotFrom::click,
         1},
        {"click near an edge with no panel known",
         one(kFull),
         {std::nullopt, LogicalPosition{700, 1070}},
         LogicalPosition{668.5, 996},
         SpotFrom::click},
        {"click off every monitor: the panel's end",
         one(kBelowTop, {kTopTray}),
         {std::nullopt, LogicalPosition{5000, -400}},
         LogicalPosition{1856, 28}},
        {"click of no number: the panel's end",
         one(kBelowTop, {kTopTray}),
         {std::nullopt, LogicalPosition{kNaN, 5}},
         LogicalPosition{1856, 28}},
        {"click in the middle of the screen (a keyboard, no pointer): the panel's end",
         one(kBelowTop, {kTopTray}),
         {std::nullopt, LogicalPosition{900, 500}},
         LogicalPosition{1856, 28}},
        {"click from before the tray moved to another panel",
         two(kBelowTop, {1920, 0, 1920, 1056}, {{{0, 0, 1920, 24}, false}, {{1920, 1056, 1920, 24}, true}}),
         {std::nullopt, LogicalPosition{900, 12}},
         LogicalPosition{3776, 982},
         SpotFrom::panel,
         1},
        // A tray that gives the icon's rectangle.
        {"icon at the top right of the right monitor",
         two(kBelowTop, {1920, 24, 1920, 1056}, {}),
         {LogicalRect{3817, 1, 22, 22}, std::nullopt},
         LogicalPosition{3776, 27},
         SpotFrom::icon,
         1},
        {"icon over a click: the icon",
         one(kBelowTop, {kTopTray}),
         {LogicalRect{500, 1, 22, 22}, LogicalPosition{900, 12}},
         LogicalPosition{479, 27},
         SpotFrom::icon},
        {"icon in the middle of a monitor: no spot",
         one(kFull),
         {LogicalRect{900, 500, 22, 22}, std::nullopt},
         std::nullopt},
        {"icon off every monitor: no spot", one(kFull), {LogicalRect{-500, -500, 22, 22}, std::nullopt}, std::nullopt},
        // Bad input from the window system.
        {"a dock window over the whole monitor is no panel",
         one(kFull, {{{0, 0, 1920, 1080}, true}}),
         {},
         LogicalPosition{1856, 0},
         SpotFrom::corner},
        {"a panel of no numbers is none",
         one(kFull, {{{kNaN, 0, kInf, 24}, true}}),
         {},
         LogicalPosition{1856, 0},
         SpotFrom::corner},
        {"a work area off its monitor counts as all of it",
         one({5000, 5000, 10, 10}),
         {},
         LogicalPosition{1856, 0},
         SpotFrom::corner},
        {"a monitor of no size is skipped",
         {{{{0, 0, 0, 0}, {}, 1.0, true}, screen(1920, {1920, 0, 1920, 1080})}, {}},
         {},
         LogicalPosition{3776, 0},
         SpotFrom::corner,
         1},
        // Nothing known of the monitors: only an icon along the top tells, and x never goes negative.
        {"no monitor, icon at the top left",
         {},
         {LogicalRect{10, 0, 20, 24}, std::nullopt},
         LogicalPosition{0, 28},
         SpotFrom::icon},
        {"no monitor, icon lower down", {}, {LogicalRect{500, 202, 24, 24}, std::nullopt}, std::nullopt},
        {"no monitor, no icon", {}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A click on a panel centres the pet on it along the panel: 900 - 32 = 868, or 500 - 35 =
        // 465 on a left panel. With no panel known the click acts like a 1 x 1 icon: 700.5 - 32 =
        // 668.5 and 1070 - 4 - 70 = 996. The icon at 3817 would give 3828 - 32 = 3796, which is
        // held at 3776, and its y is 1 + 22 + 4 = 27.
        const auto spot = pet_spot(c.desktop, c.clues, kPet);
        // This has to end the test on a mismatch, because the expected position is dereferenced
        // below without another check.
        ASSERT_EQ(spot.has_value(), c.expected.has_value());
        if (!spot) continue;
        EXPECT_EQ(spot->position, *c.expected);
        EXPECT_EQ(spot->from, c.from);
        EXPECT_EQ(spot->screen, c.screen);
    }
}

// The table above checks chosen points; this sweep looks for a position between them that breaks
// the rule. Its two monitors have work areas of different top and bottom, so using the wrong one's
// limits shows up.
TEST(PetSpot, NeverSplitsThePetAcrossMonitorsNorLeavesTheWorkArea) {
    // Every spot, for icons and clicks all over two monitors and for each panel, lies in one work area.
    const Desktop d =
        two(kBelowTop, {1920, 0, 1920, 1056}, {{{0, 0, 1920, 24}, false}, {{1920, 1056, 1920, 24}, true}});
    // The range starts left of the first monitor and ends past the right edge at 3840. With 111 x
    // values, 9 heights and 2 kinds of clue, this makes 1998 tries.
    for (double x = -100; x <= 4000; x += 37) {
        for (double y : {-50.0, 0.0, 1.0, 12.0, 60.0, 500.0, 1040.0, 1070.0, 1200.0}) {
            for (const TrayClues& clues :
                 {TrayClues{LogicalRect{x, y, 22, 22}, std::nullopt}, TrayClues{std::nullopt, LogicalPosition{x, y}}}) {
                const auto spot = pet_spot(d, clues, kPet);
                // Having no spot is a valid answer here, for example for an icon in the middle of
                // a monitor.
                if (!spot) continue;
                // The limits come from the screen the result names, so a good position with the
                // wrong index fails too.
                const LogicalRect& w = d.screens[spot->screen].work;
                const auto& p = spot->position;
                // Touching an edge is allowed. A position that is not a number fails as well,
                // since its comparisons are false.
                EXPECT_TRUE(p.x >= w.x && p.y >= w.y && p.x + kPet.width <= w.x + w.width &&
                            p.y + kPet.height <= w.y + w.height)
                    << x << "," << y << " -> " << p.x << "," << p.y;
            }
        }
    }
}

TEST(OntoAScreen, BringsAPetOffEveryWorkAreaBackOntoTheNearestMonitor) {
    struct OntoCase {
        const char* name;
        Desktop desktop;
        LogicalRect pet;
        // No value means that the pet is left where it is, which differs from a move to the same
        // place.
        std::optional<LogicalPosition> expected;
    };
    // The pet moves the least it can and gets no 4 px gap: under the top panel y goes from 10 to
    // 24, not 28. Across two monitors the centre decides: 1900 + 32 = 1932 is past 1920, so the
    // pet goes to the right monitor although 20 px of it were on the left.
    const OntoCase cases[] = {
        {"wholly in the work area: stays", one(kBelowTop), {500, 500, 64, 70}, std::nullopt},
        {"under the top panel: moved below it", one(kBelowTop), {500, 10, 64, 70}, LogicalPosition{500, 24}},
        {"on a monitor that is gone: onto the nearest", one(kFull), {2500, 300, 64, 70}, LogicalPosition{1856, 300}},
        {"across two monitors: onto the one holding its centre",
         two(kFull, {1920, 0, 1920, 1080}, {}),
         {1900, 300, 64, 70},
         LogicalPosition{1920, 300}},
        {"far off: onto the nearest corner", one(kFull), {-9000, -9000, 64, 70}, LogicalPosition{0, 0}},
        {"no monitor known: left alone", {}, {2500, 300, 64, 70}, std::nullopt},
        {"a pet of no numbers: left alone", one(kFull), {kNaN, 0, 64, 70}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both sides are optional, so this also fails when a pet that should stay is given a
        // position.
        EXPECT_EQ(onto_a_screen(c.desktop, c.pet), c.expected);
    }
}

}  // namespace
}  // namespace kestro::tray
