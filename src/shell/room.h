#pragma once

// The room the pet page asks for around the pet: what it wants, read from a command's arguments,
// and what the window got, written back as the command's answer.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/app.h"

namespace kestro::shell {

struct RoomRequest {
    platform::Insets insets;
    std::vector<platform::AreaRect> shapes;
};

// {insets: {top, left, right, bottom}, shapes: [{x, y, width, height}, ...]}; negative or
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

}  // namespace kestro::shell
