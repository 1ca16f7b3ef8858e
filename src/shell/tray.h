#pragma once

// The tray icon `main`, its menu, and the native services around the pet
// window: its first placement under the icon, the full-screen overlay and the
// tray frames the pages send.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/app.h"

namespace kestro::tray {

// The one tray icon's id.
inline constexpr const char* kTrayId = "main";

// The menu entries in their order, labelled in the tray language.
[[nodiscard]] std::vector<platform::TrayMenuItem> menu_items(bool chinese);
[[nodiscard]] std::string tooltip(bool chinese);

// Decodes the embedded icon; on failure writes a diagnostic and gives a
// transparent 1 x 1 picture.
[[nodiscard]] platform::DecodedImage load_icon(const platform::AppHandle& app);

// Creates the menu and the tray icon, then places the pet under it from a
// detached thread 800 ms later. `placement_delay_ms` exists for tests.
Result<void> setup_tray(platform::AppHandle& app, bool chinese, uint32_t placement_delay_ms = 800);

void on_tray_menu_event(platform::AppHandle& app, const std::string& id);

// The tray's own toggle: no placement, no errors.
void toggle_tasks_window(platform::AppHandle& app);

// Puts the pet by its tray (see tray_spot.h): under the icon for a tray at the top, above it at the bottom,
// beside it on a side, or at the tray end of the panel when the host never tells where the icon is; kept
// inside the work area of one monitor, in logical pixels. A pet the user moved stays where it is, brought
// back onto a monitor only when it is off every one. Run again whenever monitors, panels or the tray host
// change; never fails.
void position_pet_below_tray(platform::AppHandle& app);

// The user clicked the icon of a host that gives no rectangle, at `at`: that is where the icon is from now on.
void learn_icon_click(platform::AppHandle& app, platform::LogicalPosition at);

void apply_fullscreen_overlay(platform::AppHandle& app, bool visible);

// An RGBA picture scaled to `width` x `height` by the nearest source pixel: target pixel (x, y) takes
// source pixel (floor((x + 0.5) * from_width / width), floor((y + 0.5) * from_height / height)), so pixel
// art keeps hard edges at any size.
[[nodiscard]] std::vector<uint8_t> scale_nearest(const std::vector<uint8_t>& rgba, uint32_t from_width,
                                                 uint32_t from_height, uint32_t width, uint32_t height);

// The kind of tray that shows the icon. An XEmbed tray has the icon paint itself in a window of ours; a
// StatusNotifier host is told of every new picture, fetches it over D-Bus and wakes up for each one, at a
// cost to the desktop that grows with the number of pictures far more than with their size.
enum class TrayHost { xembed, status_notifier };

// The least time between two pictures handed to a StatusNotifier host. A host woken once costs tens of
// milliseconds of CPU whatever the picture (a collector run across all its threads), so one picture every
// 20 s keeps it well under one percent of a core; an XEmbed tray takes every frame.
inline constexpr double kStatusNotifierGapMs = 20'000;
[[nodiscard]] double picture_gap_ms(TrayHost host);

// The least time before a new picture from the pages (the pet took another movement) is handed to a
// StatusNotifier host after the last one: the icon follows the pet within seconds, while a movement that
// keeps changing still wakes the host no more than once per gap.
inline constexpr double kStatusNotifierChangeGapMs = 3'000;
[[nodiscard]] double change_gap_ms(TrayHost host);

// How long each frame of a replayed cycle shows over a host of this kind: the cycle's own period, held
// over a StatusNotifier host for at least its gap. The frames and their order stay the cycle's.
[[nodiscard]] double cycle_step_ms(TrayHost host, double period_ms);

// Replaces the tray picture with a width x height RGBA frame; a cycle being replayed stops.
Result<void> update_tray_icon(platform::AppHandle& app, std::vector<uint8_t> rgba, uint32_t width, uint32_t height);

// Bounds of a looping cycle handed over at once: sheets hold at most a few dozen frames, the tray shows
// at most 6 a second, and the frames are kept while the cycle plays.
inline constexpr size_t kMaxCycleFrames = 64;
inline constexpr uint32_t kMaxCycleSide = 256;
inline constexpr double kMinCyclePeriodMs = 1000.0 / 6;
inline constexpr double kMaxCyclePeriodMs = 3'600'000.0;

// Replays width x height RGBA frames in turn, one every period_ms, until the next picture or cycle.
Result<void> play_tray_cycle(platform::AppHandle& app, std::vector<std::vector<uint8_t>> frames, uint32_t width,
                             uint32_t height, double period_ms);

}  // namespace kestro::tray
