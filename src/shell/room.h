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

}  // namespace kestro::shell
