#pragma once

// The room the pet page asks for around the pet: what it wants, read from a command's arguments,
// and what the window got, written back as the command's answer.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/app.h"

namespace kestro::shell {

struct RoomRequest {
    platform::Insets insets;
    platform::RoomShapes shapes;
};

// {insets: {top, left, right, bottom}, shapes, paint, input: [{x, y, width, height}, ...]}; negative or
// non-finite numbers are refused, so a page can never ask for a window turned inside out.
[[nodiscard]] Result<RoomRequest> read_room_request(const std::string& command, const nlohmann::json& args);

[[nodiscard]] std::string room_json(const platform::Room& room);

// Insets clipped to the space each side has, never below zero.
[[nodiscard]] platform::Insets fit_insets(const platform::Insets& wanted, const platform::Insets& space);

// The space around `area` trimmed so that the window grown into it never covers `keep` (both in
// the same screen coordinates): the tray icon stays reachable however much the pet draws. A
// rectangle above, below or beside the area limits that side; one off a corner limits the side
// facing it, so the room above and below stays for the bubble. A rectangle over the area itself
// changes nothing.
[[nodiscard]] platform::Insets keep_clear_of(const platform::AreaRect& area, platform::Insets space,
                                             const platform::AreaRect& keep);

// The strips of a root window `width` x `height` that a panel's strut reserves: the twelve values of a
// partial strut (left, right, top, bottom, then each side's start and end) or the four of a plain one.
[[nodiscard]] std::vector<platform::AreaRect> strut_strips(const std::vector<uint32_t>& strut, uint32_t width,
                                                           uint32_t height);

// A monitor's work area less every reserved strip along its edges: a strip that reaches into the area
// from one side moves that side past it. Strips of other monitors leave it alone.
[[nodiscard]] platform::AreaRect trim_work_area(platform::AreaRect work, const std::vector<platform::AreaRect>& strips);

// `area` moved the least so that it lies within `work`; an area larger than `work` keeps its top-left
// corner on it.
[[nodiscard]] platform::AreaRect keep_within(platform::AreaRect area, const platform::AreaRect& work);

}  // namespace kestro::shell
