/*
 * Creates the tray icon and connects its menu and clicks to the pet and tasks windows, and passes
 * pictures from the pages on to the icon. Placement gathers clues (the icon's rectangle, else the
 * last click), lets pet_spot choose a place and moves the pet only if it is elsewhere. It runs
 * from a detached thread after start-up and again after each learned click, so the click is shared
 * state behind a mutex. Picture updates are validated in full before the icon is looked up, and a
 * missing icon counts as success.
 */
#include "shell/tray.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "shell/tray_spot.h"

namespace kestro::tray {

extern const uint8_t icon_png[];
extern const size_t icon_png_size;

namespace {
// Where the user last clicked an icon whose host gives no rectangle; kept for the life of the process.
struct LearnedClick {
    // Guards the position because a click callback may write it while the placement thread reads
    // it.
    std::mutex mutex;
    std::optional<platform::LogicalPosition> at;
};

// How often the placement thread looks again for a tray that has not docked.
constexpr auto kDockPoll = std::chrono::seconds(2);

// False while the icon exists but has no place on screen yet (no tray host); a host that never gives one
// has nothing to wait for.
bool docked_or_gone(platform::AppHandle& app) {
    auto icon = app.tray_by_id(kTrayId);
    if (!icon || !icon->reports_rect()) return true;
    auto rect = icon->rect();
    // The result has two layers: a failed query ends the waiting, while a successful query with no
    // rectangle means the icon has not docked yet.
    return !rect || rect->has_value();
}
}  // namespace

// The ids are the strings on_tray_menu_event compares against, so a renamed id has to change in
// both places. The labels can change freely.
std::vector<platform::TrayMenuItem> menu_items(bool chinese) {
    using Item = platform::TrayMenuItem;
    return {
        Item{"show", chinese ? "显示岚豆" : "Show Orvika", false},
        Item{"hide", chinese ? "隐藏岚豆" : "Hide Orvika", false},
        Item{"", "", true},
        Item{"tasks", chinese ? "控制面板" : "Control Panel", false},
        Item{"", "", true},
        Item{"quit", chinese ? "退出" : "Quit", false},
    };
}

std::string tooltip(bool chinese) {
    return chinese ? "岚豆" : "Orvika";
}

platform::DecodedImage load_icon(const platform::AppHandle& app) {
    const std::vector<uint8_t> png(icon_png, icon_png + icon_png_size);
    auto decoded = app.decode_png(png);
    // The byte count must equal width x height x 4, so a 32 x 32 picture needs 4096 bytes. The
    // width is widened first so that the product is not computed in a narrower type.
    if (decoded && decoded->width > 0 && decoded->height > 0 &&
        decoded->rgba.size() == static_cast<size_t>(decoded->width) * decoded->height * 4) {
        return std::move(*decoded);
    }
    const std::string why = decoded ? std::string("decoded picture has no pixels") : decoded.error();
    std::fprintf(stderr, "tray: failed to decode icon.png, using 1x1 fallback: %s\n", why.c_str());
    return platform::DecodedImage{{0, 0, 0, 0}, 1, 1};
}

Result<void> setup_tray(platform::AppHandle& app, bool chinese, uint32_t placement_delay_ms) {
    platform::TraySpec spec;
    spec.id = kTrayId;
    spec.menu = menu_items(chinese);
    spec.icon = load_icon(app);
    spec.tooltip = tooltip(chinese);
    spec.icon_as_template = false;
    // The callbacks and the detached thread keep this plain pointer, so the app handle has to
    // outlive them all.
    platform::AppHandle* handle = &app;
    spec.on_menu_event = [handle](const std::string& id) { on_tray_menu_event(*handle, id); };
    spec.on_icon_clicked = [handle](platform::LogicalPosition at) { learn_icon_click(*handle, at); };
    // A failed creation returns before the thread starts, so no placement loop runs without a
    // tray.
    if (auto created = app.create_tray(std::move(spec)); !created) return created;

    try {
        std::thread([handle, placement_delay_ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(placement_delay_ms));
            // Without a tray host the first placement waits for one to appear.
            while (!docked_or_gone(*handle)) std::this_thread::sleep_for(kDockPoll);
            position_pet_below_tray(*handle);
        }).detach();
    } catch (const std::system_error&) {
        // Thread creation reports failure by exception, which is turned into a Result here; the
        // tray icon has already been created by then.
        return fail("failed to spawn thread");
    }
    return {};
}

// An id that matches no branch is ignored, as is a show or hide when the pet window does not
// exist.
void on_tray_menu_event(platform::AppHandle& app, const std::string& id) {
    if (id == "show") {
        if (auto pet = app.get_window("pet")) (void)pet->show();
    } else if (id == "hide") {
        if (auto pet = app.get_window("pet")) (void)pet->hide();
    } else if (id == "tasks") {
        toggle_tasks_window(app);
    } else if (id == "quit") {
        app.exit(0);
    }
}

void toggle_tasks_window(platform::AppHandle& app) {
    auto tasks = app.get_window("tasks");
    if (!tasks) return;
    // A visibility that cannot be read counts as hidden, so the toggle then shows the window
    // rather than doing nothing.
    const bool visible = tasks->is_visible().value_or(false);
    if (visible) {
        (void)tasks->hide();
        return;
    }
    (void)tasks->show();
    (void)tasks->set_focus();
}

namespace {

// Gives nullopt both before the first click has created the state and while no position is stored.
// The position is copied out under the lock, so callers use it without holding the mutex.
std::optional<platform::LogicalPosition> learned_click(platform::AppHandle& app) {
    auto learned = app.state<LearnedClick>();
    if (!learned) return std::nullopt;
    std::lock_guard lock(learned->mutex);
    return learned->at;
}

// The pet's own area in logical pixels; a size that cannot be read is the manifest's 80 x 120.
platform::LogicalRect pet_area(const platform::Window& pet, double scale) {
    platform::LogicalRect r{0, 0, 80, 120};
    // Size and position are read independently, so one failing leaves only its own defaults. At
    // scale 2 a window of 160 x 240 physical pixels becomes 80 x 120 logical ones.
    if (auto size = pet.outer_size()) r.width = size->width / scale, r.height = size->height / scale;
    if (auto at = pet.outer_position()) r.x = at->x / scale, r.y = at->y / scale;
    return r;
}

// Callers divide by this value, so a zero, negative or non-finite factor is replaced by 1.
double scale_of(const platform::Window& pet) {
    const double scale = pet.scale_factor().value_or(1.0);
    return scale > 0 && std::isfinite(scale) ? scale : 1.0;
}

void move_if_elsewhere(platform::Window& pet, const platform::LogicalRect& now, platform::LogicalPosition to) {
    // Placement runs repeatedly, and rounding between physical and logical pixels can shift a
    // coordinate slightly. From x = 100 a target of 100.4 is left alone, and 100.5 moves the pet.
    if (std::abs(to.x - now.x) < 0.5 && std::abs(to.y - now.y) < 0.5) return;
    (void)pet.set_logical_position(to);
}

// A pet left off every monitor's work area (a monitor unplugged, a panel grown over it) comes back onto one.
void keep_on_screen(platform::AppHandle& app, platform::Window& pet, double scale) {
    auto desktop = app.desktop();
    if (!desktop) return;
    const platform::LogicalRect now = pet_area(pet, scale);
    // onto_a_screen gives nothing when the pet already lies inside a work area, so a well-placed
    // pet is not touched.
    if (auto to = onto_a_screen(*desktop, now)) move_if_elsewhere(pet, now, *to);
}

}  // namespace

// The order of the checks sets the priority: a pet the user moved comes first, then the icon's
// rectangle, then a learned click, and last whatever pet_spot derives from the panels and
// monitors.
void position_pet_below_tray(platform::AppHandle& app) {
    auto icon = app.tray_by_id(kTrayId);
    if (!icon) return;
    auto pet = app.get_window("pet");
    if (!pet) return;
    const double scale = scale_of(*pet);
    // Where the user put the pet stays; it only comes back onto a monitor when it is off every one.
    if (pet->moved_by_user()) return keep_on_screen(app, *pet, scale);

    TrayClues clues;
    auto rect = icon->rect();
    if (rect && *rect) {
        // The tray reports physical pixels.
        const auto& r = **rect;
        // At scale 2 an icon at physical x = 2880, 48 wide, becomes x = 1440, 24 wide, the logical
        // units that pet_spot and the desktop use.
        clues.icon = platform::LogicalRect{r.position.x / scale, r.position.y / scale, r.size.width / scale,
                                           r.size.height / scale};
    } else if (icon->reports_rect()) {
        // A tray that will tell where the icon is, once it shows it: the pet waits for that.
        return keep_on_screen(app, *pet, scale);
    }
    // pet_spot looks at the click only when there is no usable icon rectangle, so an old click
    // cannot override a reported one.
    clues.click = learned_click(app);
    // If the desktop cannot be read, the empty one has no screens; pet_spot then answers only for
    // an icon near the top, and onto_a_screen gives nothing.
    const platform::Desktop desktop = app.desktop().value_or(platform::Desktop{});
    const platform::LogicalRect now = pet_area(*pet, scale);
    if (auto spot = pet_spot(desktop, clues, {now.width, now.height})) {
        // pet_spot may give no place, for instance for an icon that lies on no panel and near no
        // edge. The pet then keeps its position unless it has to come back onto a monitor.
        move_if_elsewhere(*pet, now, spot->position);
    } else if (auto to = onto_a_screen(desktop, now)) {
        move_if_elsewhere(*pet, now, *to);
    }
}

void learn_icon_click(platform::AppHandle& app, platform::LogicalPosition at) {
    auto learned = app.state<LearnedClick>();
    if (!learned) {
        // The state is created on the first click, which is why learned_click has to accept its
        // absence.
        learned = std::make_shared<LearnedClick>();
        app.manage(learned);
    }
    {
        // The inner block releases the lock before the placement below, which takes the same
        // non-recursive mutex through learned_click; holding it across that call would deadlock.
        std::lock_guard lock(learned->mutex);
        learned->at = at;
    }
    position_pet_below_tray(app);
}

// Turning the overlay off clears only the floating flag; the other three settings keep the values
// that turning it on gave them.
void apply_fullscreen_overlay(platform::AppHandle& app, bool visible) {
    auto panel = app.panel("pet");
    if (!panel) {
        std::fprintf(stderr, "fullscreen-overlay: panel not found: PanelNotFound(\"pet\")\n");
        return;
    }
    if (visible) {
        panel->set_hides_on_deactivate(false);
        panel->set_becomes_key_only_if_needed(false);
        panel->set_works_when_modal(true);
        panel->set_floating(true);
        std::fprintf(stderr, "fullscreen-overlay: enabled\n");
    } else {
        panel->set_floating(false);
        std::fprintf(stderr, "fullscreen-overlay: disabled\n");
    }
}

std::vector<uint8_t> scale_nearest(const std::vector<uint8_t>& rgba, uint32_t from_width, uint32_t from_height,
                                   uint32_t width, uint32_t height) {
    // The output starts as transparent pixels, so a source with a zero side or too few bytes gives
    // a blank picture of the requested size.
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4, 0);
    if (from_width == 0 || from_height == 0 || rgba.size() < static_cast<size_t>(from_width) * from_height * 4)
        return out;
    for (uint32_t y = 0; y < height; ++y) {
        // This is the pixel-centre formula in whole numbers, with both sides doubled to avoid the
        // half. Going from 2 rows to 4, y = 0, 1, 2, 3 gives 2/8, 6/8, 10/8, 14/8, so rows 0, 0,
        // 1, 1. The largest y still gives a row below from_height, so the copy stays inside the
        // source.
        const auto sy = static_cast<uint32_t>((2ull * y + 1) * from_height / (2ull * height));
        for (uint32_t x = 0; x < width; ++x) {
            const auto sx = static_cast<uint32_t>((2ull * x + 1) * from_width / (2ull * width));
            std::copy_n(rgba.begin() + (static_cast<size_t>(sy) * from_width + sx) * 4, 4,
                        out.begin() + (static_cast<size_t>(y) * width + x) * 4);
        }
    }
    return out;
}

double picture_gap_ms(TrayHost host) {
    return host == TrayHost::status_notifier ? kStatusNotifierGapMs : 0;
}

double change_gap_ms(TrayHost host) {
    return host == TrayHost::status_notifier ? kStatusNotifierChangeGapMs : 0;
}

double cycle_step_ms(TrayHost host, double period_ms) {
    // A period of 200 ms stays 200 over an XEmbed tray and becomes 20000 over a StatusNotifier
    // host; a period already longer than the gap is kept.
    return std::max(period_ms, picture_gap_ms(host));
}

namespace {

// The frame's byte count when it does not match width x height x 4, in decimal.
std::optional<std::string> length_mismatch(size_t size, uint32_t width, uint32_t height) {
    // At most 2^32 * 2^32 * 4 = 2^66: the product is computed in 128 bits so it never wraps.
    const unsigned __int128 expected = static_cast<unsigned __int128>(width) * height * 4;
    // No value means the length fits. A 16 x 16 frame of 1000 bytes returns "1024", ready for the
    // caller's error message.
    if (static_cast<unsigned __int128>(size) == expected) return std::nullopt;
    const auto hi = static_cast<uint64_t>(expected >> 64);
    if (hi == 0) return std::to_string(static_cast<uint64_t>(expected));
    // Beyond 64 bits only tests reach this; print the exact decimal anyway.
    std::string text;
    // std::to_string has no 128-bit overload, so the digits are taken off from the right and each
    // is inserted at the front.
    for (unsigned __int128 v = expected; v > 0; v /= 10)
        text.insert(text.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    return text;
}

}  // namespace

Result<void> update_tray_icon(platform::AppHandle& app, std::vector<uint8_t> rgba, uint32_t width, uint32_t height) {
    // The length is checked before the icon is looked up, so a malformed frame is reported even
    // when there is no tray.
    if (auto expected = length_mismatch(rgba.size(), width, height))
        return fail("rgba length " + std::to_string(rgba.size()) + " != expected " + *expected);
    auto icon = app.tray_by_id(kTrayId);
    if (!icon) return {};
    return icon->set_icon_rgba(std::move(rgba), width, height);
}

Result<void> play_tray_cycle(platform::AppHandle& app, std::vector<std::vector<uint8_t>> frames, uint32_t width,
                             uint32_t height, double period_ms) {
    if (frames.empty() || frames.size() > kMaxCycleFrames)
        return fail("frames count " + std::to_string(frames.size()) + " outside 1.." + std::to_string(kMaxCycleFrames));
    // Bounding the sides first limits a valid frame to 256 x 256 x 4 = 262144 bytes, and a full
    // cycle of 64 frames to 16 MiB.
    if (width == 0 || height == 0 || width > kMaxCycleSide || height > kMaxCycleSide)
        return fail("frame size " + std::to_string(width) + "x" + std::to_string(height) + " outside 1.." +
                    std::to_string(kMaxCycleSide));
    // Every frame is checked before any is handed over, so one bad frame rejects the whole cycle
    // and the icon keeps what it was showing. The message carries the frame's zero-based index.
    for (size_t i = 0; i < frames.size(); ++i) {
        if (auto expected = length_mismatch(frames[i].size(), width, height))
            return fail("frames[" + std::to_string(i) + "] length " + std::to_string(frames[i].size()) +
                        " != expected " + *expected);
    }
    // NaN fails both comparisons.
    if (!(period_ms >= kMinCyclePeriodMs && period_ms <= kMaxCyclePeriodMs))
        return fail("periodMs outside 1000/6..3600000");
    auto icon = app.tray_by_id(kTrayId);
    if (!icon) return {};
    // The frames are moved rather than copied, so their pixel buffers are not duplicated on the
    // way to the icon.
    return icon->play_icon_cycle(std::move(frames), width, height, period_ms);
}

}  // namespace kestro::tray
