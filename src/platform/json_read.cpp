/*
 * Bounds JSON text before parsing and checks the nesting of values already built. parse_json tests
 * the size first, which also bounds the scan by json_nesting_depth, and calls the parser only when
 * both limits hold.
 */
#include "platform/json_read.h"

#include <vector>

namespace kestro::platform {

// Quotes and backslashes are tracked so that brackets in strings do not count: [{"a":"]"}] gives
// 2. Whether brackets pair up is left to the parser.
size_t json_nesting_depth(std::string_view text, size_t stop_at) {
    size_t depth = 0;
    size_t deepest = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        switch (c) {
            case '"': in_string = true; break;
            case '[':
            case '{':
                if (++depth > deepest) {
                    deepest = depth;
                    if (deepest > stop_at) return deepest;
                }
                break;
            case ']':
            case '}':
                // A stray closing bracket must not wrap the unsigned depth around.
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return deepest;
}

Result<nlohmann::json> parse_json(std::string_view text, JsonLimits limits) {
    if (text.size() > limits.max_bytes) {
        return fail("the JSON text is " + std::to_string(text.size()) + " bytes, more than the " +
                    std::to_string(limits.max_bytes) + " allowed");
    }
    if (json_nesting_depth(text, limits.max_depth) > limits.max_depth) {
        return fail("the JSON text nests deeper than " + std::to_string(limits.max_depth) + " levels");
    }
    // With exceptions turned off, a syntax error comes back as a discarded value.
    nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded()) return fail("the text is not valid JSON");
    return value;
}

// The outermost array or object is level 1, so [[1]] needs a max_depth of 2, and a plain number
// passes even with 0.
bool json_within_depth(const nlohmann::json& value, size_t max_depth) {
    // Walks with an explicit stack so a deep value cannot overflow ours.
    std::vector<std::pair<const nlohmann::json*, size_t>> pending{{&value, 1}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        if (!node->is_structured()) continue;
        if (depth > max_depth) return false;
        for (const auto& child : *node) {
            if (child.is_structured()) pending.emplace_back(&child, depth + 1);
        }
    }
    return true;
}

}  // namespace kestro::platform
