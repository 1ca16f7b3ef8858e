#pragma once

// Dot paths into a parsed log line, shared by every reader of agent logs.
// A segment names a key of an object; over an array a whole-number segment
// picks an element, counted from 0, and a negative one counts from the end
// ("-1" is the last element). "message.content.-1.type" is the type of the
// last content part.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kestro::monitor::adapters {

// The value under the path, or none when a segment finds nothing.
[[nodiscard]] const nlohmann::json* json_at(const nlohmann::json& value, std::string_view path);

// The string under the path, trimmed; none when it is missing, no string or blank.
[[nodiscard]] std::optional<std::string> string_at(const nlohmann::json& value, std::string_view path);

// The first non-blank string under the paths, tried in order, trimmed.
[[nodiscard]] std::optional<std::string> first_string(const nlohmann::json& value,
                                                      std::span<const std::string_view> paths);

}  // namespace kestro::monitor::adapters
