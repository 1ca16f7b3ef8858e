/*
 * Walks a parsed JSON value one dot segment at a time and hands back a pointer into it, so the
 * result lives no longer than the value. The string readers build on that walk and add trimming
 * and a choice among several paths.
 */
#include "monitor/adapters/json_path.h"

#include <charconv>

#include "platform/text.h"

namespace kestro::monitor::adapters {

namespace {

using nlohmann::json;

// The element an index segment names, or none for a segment that is no whole number.
const json* element(const json& array, std::string_view segment) {
    long long index = 0;
    const auto [end, ec] = std::from_chars(segment.data(), segment.data() + segment.size(), index);
    // The whole segment must be a number: "1x" or an empty segment finds nothing.
    if (ec != std::errc{} || end != segment.data() + segment.size()) return nullptr;
    const auto size = static_cast<long long>(array.size());
    // In an array of 3, "-1" becomes 2, while "-4" becomes -1 and finds nothing.
    if (index < 0) index += size;
    if (index < 0 || index >= size) return nullptr;
    return &array[static_cast<size_t>(index)];
}

}  // namespace

const json* json_at(const json& value, std::string_view path) {
    const json* at = &value;
    size_t start = 0;
    // The <= lets an empty path, or one ending in a dot, still yield an empty segment, which is
    // looked up like other segments; an empty path does not return the value itself.
    while (start <= path.size()) {
        size_t end = path.find('.', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view segment = path.substr(start, end - start);
        start = end + 1;
        if (at->is_object()) {
            const auto it = at->find(segment);
            if (it == at->end()) return nullptr;
            at = &*it;
        } else if (at->is_array()) {
            at = element(*at, segment);
            if (at == nullptr) return nullptr;
        } else {
            return nullptr;
        }
    }
    return at;
}

std::optional<std::string> string_at(const json& value, std::string_view path) {
    const json* at = json_at(value, path);
    if (at == nullptr || !at->is_string()) return std::nullopt;
    const auto trimmed = text::trim(at->get_ref<const std::string&>());
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::optional<std::string> first_string(const json& value, std::span<const std::string_view> paths) {
    for (const auto path : paths) {
        // A blank or non-string value does not end the search.
        if (auto found = string_at(value, path)) return found;
    }
    return std::nullopt;
}

}  // namespace kestro::monitor::adapters
