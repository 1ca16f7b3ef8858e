/*
 * Works out where the tasks bubble goes beside the pet and moves its window there.
 * sync_tasks_window_position gathers the rectangles of pet, bubble and monitor, and
 * compute_bubble_placement turns them into a spot without touching a window. The rounded spot is
 * applied first, then the tasks page is told where its tail points. toggle_tasks_window wraps this
 * in showing and hiding.
 */
#include "shell/placement.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/json_writer.h"

namespace kestro::placement {

namespace {

constexpr double kMargin = 14;
constexpr double kTopExtra = 18;
constexpr double kOffsetRight = -72;
constexpr double kOffsetLeft = -248;
constexpr double kTailInset = 34;
constexpr double kTailSlack = 110;
constexpr double kGapAbove = 12;
constexpr double kGapBelow = 8;
constexpr double kGuard = 14;
constexpr double kAnchorFraction = 0.18;
constexpr double kMinTail = 46;
constexpr uint32_t kFallbackBubbleW = 760;
constexpr uint32_t kFallbackBubbleH = 420;

// Clamp that tolerates lo > hi by preferring lo, like the callers expect.
double clamp_to(double v, double lo, double hi) {
    return std::max(lo, std::min(v, hi));
}

}  // namespace

// The limits are compared as doubles before the cast, because casting an out-of-range double to
// int32_t is undefined. NaN would pass both comparisons, so it is taken as 0 first.
int32_t round_to_i32(double v) {
    if (std::isnan(v)) return 0;
    const double r = std::round(v);  // halves away from zero
    if (r <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (r >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(r);
}

// Example: pet 200x200 at (1600, 800), bubble 760x420, monitor 1920x1080 at the origin. The pet's
// centre 1700 lies past the middle 960, so the side is left, and 1700 - 248 = 1452 is pulled back
// to `right` = 1146. Above gives y = 800 - 14 - 420 - 12 = 354, which fits, and the tail sits at
// 1700 - 1146 = 554.
BubblePlacement compute_bubble_placement(const BubbleGeometryInput& in) {
    BubblePlacement out;
    const double tw = in.bubble_w, th = in.bubble_h;
    const double px = in.pet_x, py = in.pet_y, pw = in.pet_w, ph = in.pet_h;

    const double cx = px + pw / 2;
    const double left = in.monitor_x + kMargin;
    const double span = in.monitor_w - 2 * kMargin;
    const double right = left + span - tw;
    const double mid = left + span / 2;
    out.side = cx < mid ? "right" : "left";
    const double offset = out.side == "right" ? kOffsetRight : kOffsetLeft;

    // A bubble wider than the span makes left > right; it then starts at the left margin and runs
    // over on the right.
    const double x0 = left > right ? left : clamp_to(cx + offset, left, right);
    // These bounds keep the pet's centre at most 76 pixels (110 - 34) outside either edge of the
    // bubble. The monitor limits are applied again afterwards, so they win.
    const double lo = cx - tw + kTailInset - kTailSlack;
    const double hi = cx - kTailInset + kTailSlack;
    const double x1 = lo > hi ? lo : clamp_to(x0, lo, hi);
    const double x = left > right ? left : clamp_to(x1, left, right);

    const double top = in.monitor_y + kMargin + kTopExtra;
    const double bottom = in.monitor_y + in.monitor_h - kMargin;
    const double max_y = bottom - th;
    const double above = py - kMargin - th - kGapAbove;
    const double below = py + ph + kGapBelow;

    const double g_left = px - kGuard, g_top = py - kGuard;
    const double g_w = pw + 2 * kGuard, g_h = ph + 2 * kGuard;
    const bool fits_above = above >= top && above + th <= bottom;
    const bool fits_below = below >= top && below + th <= bottom;
    auto clear = [&](double y) { return y + th <= g_top || y >= g_top + g_h || x >= g_left + g_w || x + tw <= g_left; };
    auto fit = [&](double v) { return top > max_y ? top : clamp_to(v, top, max_y); };

    double y = 0;
    if (fits_above && clear(above)) {
        y = above, out.placement = "top";
    } else if (fits_above && fits_below && clear(below)) {
        y = below, out.placement = "bottom";
    } else if (fits_above) {
        y = fit(above), out.placement = "top";
    } else if (fits_below && clear(below)) {
        y = below, out.placement = "bottom";
    } else if (fits_below) {
        y = fit(below), out.placement = "bottom";
    } else {
        // Neither spot fits, so both are pushed into the monitor. The one whose near edge is
        // closer to a point 18% down the pet wins, above on a tie. With a monitor 600 high, a
        // bubble of 420 and a pet 200 high at y 200, a = 32, b = 166 and the anchor is 236; 216 >
        // 70 picks below.
        const double a = fit(above), b = fit(below);
        const double anchor = py + ph * kAnchorFraction;
        if (std::abs(anchor - (a + th)) > std::abs(b - anchor)) {
            y = b, out.placement = "bottom";
        } else {
            y = a, out.placement = "top";
        }
    }

    // The tail is measured from the bubble's left edge. A bubble narrower than 80 pixels leaves no
    // range for it, so it stays at 46.
    const double t = tw - kTailInset;
    out.tail_left = t < kMinTail ? kMinTail : clamp_to(cx - x, kMinTail, t);
    out.x = x;
    out.y = y;
    return out;
}

std::string anchor_payload_json(const BubblePlacement& p) {
    platform::JsonWriter w;
    w.begin_object().field("side", p.side).field("tailLeft", p.tail_left).field("placement", p.placement).end_object();
    return w.take();
}

Result<std::string> sync_tasks_window_position(platform::AppHandle& app) {
    auto pet = app.get_window("pet");
    if (!pet) return fail("pet window not found");
    auto tasks = app.get_window("tasks");
    if (!tasks) return fail("tasks window not found");

    auto pet_pos = pet->outer_position();
    if (!pet_pos) return fail(pet_pos.error());
    auto pet_size = pet->outer_size();
    if (!pet_size) return fail(pet_size.error());
    // An unreadable bubble size is not fatal, unlike the pet's: the fallback size stands in.
    const auto bubble_size = tasks->outer_size().value_or(platform::PhysicalSize{kFallbackBubbleW, kFallbackBubbleH});

    auto current = pet->current_monitor();
    if (!current) return fail(current.error());
    std::optional<platform::Monitor> monitor = *current;
    if (!monitor) {
        // A primary-monitor error counts as "none", like the missing current one.
        auto primary = pet->primary_monitor();
        if (primary) monitor = *primary;
    }
    if (!monitor) return fail("monitor not found");

    const BubbleGeometryInput in{
        static_cast<double>(pet_pos->x),          static_cast<double>(pet_pos->y),
        static_cast<double>(pet_size->width),     static_cast<double>(pet_size->height),
        static_cast<double>(bubble_size.width),   static_cast<double>(bubble_size.height),
        static_cast<double>(monitor->position.x), static_cast<double>(monitor->position.y),
        static_cast<double>(monitor->size.width), static_cast<double>(monitor->size.height),
    };
    const BubblePlacement p = compute_bubble_placement(in);
    // A failed move returns here, so the page hears only of a placement that was applied.
    if (auto moved = tasks->set_position({round_to_i32(p.x), round_to_i32(p.y)}); !moved) return fail(moved.error());
    app.emit_to("tasks", "tasks-anchor-updated", anchor_payload_json(p));
    return p.side;
}

Result<void> toggle_tasks_window(platform::AppHandle& app) {
    auto tasks = app.get_window("tasks");
    if (!tasks) return fail("tasks window not found");
    auto visible = tasks->is_visible();
    if (!visible) return fail(visible.error());
    if (*visible) {
        if (auto hidden = tasks->hide(); !hidden) return fail(hidden.error());
        return {};
    }
    (void)sync_tasks_window_position(app);
    // Placement runs before and after this call, the second time with the size the window reports
    // once shown. Both results are dropped, so a bubble that cannot be placed still opens.
    if (auto shown = tasks->show(); !shown) return fail(shown.error());
    (void)sync_tasks_window_position(app);
    (void)tasks->set_focus();
    return {};
}

}  // namespace kestro::placement
