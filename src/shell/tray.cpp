#include "shell/tray.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>

namespace kestro::tray {

extern const uint8_t icon_png[];
extern const size_t icon_png_size;

namespace {
// How often the placement thread looks again for a tray that has not docked.
constexpr auto kDockPoll = std::chrono::seconds(2);

// False while the icon exists but has no place on screen yet (no tray host).
bool docked_or_gone(platform::AppHandle& app) {
    auto icon = app.tray_by_id(kTrayId);
    if (!icon) return true;
    auto rect = icon->rect();
    return !rect || rect->has_value();
}
}  // namespace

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
    platform::AppHandle* handle = &app;
    spec.on_menu_event = [handle](const std::string& id) { on_tray_menu_event(*handle, id); };
    if (auto created = app.create_tray(std::move(spec)); !created) return created;

    try {
        std::thread([handle, placement_delay_ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(placement_delay_ms));
            // Without a tray host the first placement waits for one to appear.
            while (!docked_or_gone(*handle)) std::this_thread::sleep_for(kDockPoll);
            position_pet_below_tray(*handle);
        }).detach();
    } catch (const std::system_error&) {
        return fail("failed to spawn thread");
    }
    return {};
}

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
    const bool visible = tasks->is_visible().value_or(false);
    if (visible) {
        (void)tasks->hide();
        return;
    }
    (void)tasks->show();
    (void)tasks->set_focus();
}

namespace {

// A monitor's work area in logical pixels: x, y, right, bottom.
struct Bounds {
    double x, y, right, bottom;
};

Bounds logical_bounds(platform::PhysicalPosition p, platform::PhysicalSize s, double scale) {
    return {p.x / scale, p.y / scale, (p.x + static_cast<double>(s.width)) / scale,
            (p.y + static_cast<double>(s.height)) / scale};
}

// Prefers `lo` when the range is empty, so a pet wider than the area keeps its left edge on screen.
double clamp_into(double v, double lo, double hi) {
    return std::max(lo, std::min(v, hi));
}

}  // namespace

void position_pet_below_tray(platform::AppHandle& app) {
    auto icon = app.tray_by_id(kTrayId);
    if (!icon) return;
    auto pet = app.get_window("pet");
    if (!pet) return;
    double scale = pet->scale_factor().value_or(1.0);
    if (!(scale > 0)) scale = 1.0;
    auto rect = icon->rect();
    if (!rect || !*rect) return;
    // The tray reports physical pixels.
    const double tx = (*rect)->position.x / scale;
    const double ty = (*rect)->position.y / scale;
    const double tw = (*rect)->size.width / scale;
    const double th = (*rect)->size.height / scale;
    if (th < 1.0) return;

    // The monitor holding the icon; without one the screen is taken to start at 0, 0.
    const platform::PhysicalPosition centre{(*rect)->position.x + static_cast<int32_t>((*rect)->size.width / 2),
                                            (*rect)->position.y + static_cast<int32_t>((*rect)->size.height / 2)};
    std::optional<platform::Monitor> monitor = app.monitor_at(centre).value_or(std::nullopt);
    if (!monitor) monitor = pet->current_monitor().value_or(std::nullopt);

    double half = 40.0;
    double height = 120.0;
    if (auto size = pet->outer_size()) {
        half = size->width / scale * 0.5;
        height = size->height / scale;
    }
    // A menu bar at the top puts the pet below the icon; a panel at the bottom puts it above.
    const bool at_top = ty - (monitor ? monitor->position.y / scale : 0.0) <= 100.0;
    const bool at_bottom =
        monitor && ty + th >= (monitor->position.y + static_cast<double>(monitor->size.height)) / scale - 100.0;
    if (!at_top && !at_bottom) return;
    double x = tx + tw * 0.5 - half;
    double y = at_top ? ty + th + 4.0 : ty - 4.0 - height;
    if (monitor) {
        const bool has_work = monitor->work_size.width > 0 && monitor->work_size.height > 0;
        const Bounds b = has_work ? logical_bounds(monitor->work_position, monitor->work_size, scale)
                                  : logical_bounds(monitor->position, monitor->size, scale);
        x = clamp_into(x, b.x, b.right - 2 * half);
        y = clamp_into(y, b.y, b.bottom - height);
    } else {
        x = std::max(x, 0.0);
    }
    (void)pet->set_logical_position({x, y});
}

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
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4, 0);
    if (from_width == 0 || from_height == 0 || rgba.size() < static_cast<size_t>(from_width) * from_height * 4)
        return out;
    for (uint32_t y = 0; y < height; ++y) {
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
    return std::max(period_ms, picture_gap_ms(host));
}

namespace {

// The frame's byte count when it does not match width x height x 4, in decimal.
std::optional<std::string> length_mismatch(size_t size, uint32_t width, uint32_t height) {
    // At most 2^32 * 2^32 * 4 = 2^66: the product is computed in 128 bits so it never wraps.
    const unsigned __int128 expected = static_cast<unsigned __int128>(width) * height * 4;
    if (static_cast<unsigned __int128>(size) == expected) return std::nullopt;
    const auto hi = static_cast<uint64_t>(expected >> 64);
    if (hi == 0) return std::to_string(static_cast<uint64_t>(expected));
    // Beyond 64 bits only tests reach this; print the exact decimal anyway.
    std::string text;
    for (unsigned __int128 v = expected; v > 0; v /= 10)
        text.insert(text.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    return text;
}

}  // namespace

Result<void> update_tray_icon(platform::AppHandle& app, std::vector<uint8_t> rgba, uint32_t width, uint32_t height) {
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
    if (width == 0 || height == 0 || width > kMaxCycleSide || height > kMaxCycleSide)
        return fail("frame size " + std::to_string(width) + "x" + std::to_string(height) + " outside 1.." +
                    std::to_string(kMaxCycleSide));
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
    return icon->play_icon_cycle(std::move(frames), width, height, period_ms);
}

}  // namespace kestro::tray
