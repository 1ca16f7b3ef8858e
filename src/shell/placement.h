#pragma once

// Where the tasks bubble goes beside the pet, and the two commands that move it.

#include <cstdint>
#include <string>

#include "platform/app.h"

namespace kestro::placement {

// Inputs in physical pixels.
struct BubbleGeometryInput {
    double pet_x = 0, pet_y = 0, pet_w = 0, pet_h = 0;
    double bubble_w = 0, bubble_h = 0;
    double monitor_x = 0, monitor_y = 0, monitor_w = 0, monitor_h = 0;
};

struct BubblePlacement {
    double x = 0;  // unrounded
    double y = 0;
    std::string side;  // "left" or "right"
    double tail_left = 0;
    std::string placement;  // "top" or "bottom"
};

[[nodiscard]] BubblePlacement compute_bubble_placement(const BubbleGeometryInput& in);

// Rounds to the nearest integer, halves away from zero, saturating at the i32 range.
[[nodiscard]] int32_t round_to_i32(double v);

// The tasks-anchor-updated payload: {"side":..,"tailLeft":..,"placement":..}.
[[nodiscard]] std::string anchor_payload_json(const BubblePlacement& p);

// Places the tasks window beside the pet and tells the tasks page; gives the side.
Result<std::string> sync_tasks_window_position(platform::AppHandle& app);

// Hides a visible bubble, or places, shows and focuses a hidden one.
Result<void> toggle_tasks_window(platform::AppHandle& app);

}  // namespace kestro::placement
