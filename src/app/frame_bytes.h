#pragma once

// The pictures the pages send for the tray icon, as the command arguments carry them.

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.h"
#include "shell/args.h"

namespace kestro {

// Tray frame bytes: the list of numbers, or the same bytes as one standard base64 string,
// which the pages send because it is a fraction of the text to build and parse per frame.
struct FrameBytes {
    std::vector<uint8_t> bytes;
};

}  // namespace kestro

namespace kestro::shell {

template <>
struct Decode<FrameBytes> {
    static Result<FrameBytes> from(const nlohmann::json& v);
};

}  // namespace kestro::shell
