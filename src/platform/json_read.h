#pragma once

// Every JSON text that comes from outside (a page's message, a file, a feed,
// a socket) is read through here: its size and nesting are checked before the
// parser builds anything, so no input can drive recursion or memory without
// bound. The limits sit well above what the program's own documents need.

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace kestro::platform {

struct JsonLimits {
    size_t max_bytes;
    size_t max_depth;
};

// A page's command arguments, store values, the single-instance message.
inline constexpr JsonLimits kMessageJsonLimits{.max_bytes = 16u << 20, .max_depth = 128};
// Documents on disk the program reads back: stores, skin manifests.
inline constexpr JsonLimits kFileJsonLimits{.max_bytes = 16u << 20, .max_depth = 128};
// The update feed.
inline constexpr JsonLimits kFeedJsonLimits{.max_bytes = 1u << 20, .max_depth = 32};
// One line of a tool's session log.
inline constexpr JsonLimits kLineJsonLimits{.max_bytes = 64u << 20, .max_depth = 256};

// The deepest nesting of arrays and objects in `text`, counting brackets
// outside strings only; stops counting once `stop_at` is passed.
[[nodiscard]] size_t json_nesting_depth(std::string_view text, size_t stop_at);

// Parses `text` when it is within `limits`; the error names which limit was
// passed or that the text is not JSON.
[[nodiscard]] Result<nlohmann::json> parse_json(std::string_view text, JsonLimits limits);

// Whether a value would be refused on reading back: nesting past the limit.
[[nodiscard]] bool json_within_depth(const nlohmann::json& value, size_t max_depth);

}  // namespace kestro::platform
