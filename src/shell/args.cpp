/*
 * Converts JSON values to exact C++ types, or fails with a message saying what was found and what
 * was expected. Each decoder tests the stored JSON type first and converts nothing across types,
 * except that any number may become a double. The unsigned widths share one template that adds the
 * range check. ArgReader and the list and map decoders in the header build on these, and invalid()
 * puts the key and command in front of the message.
 */
#include "shell/args.h"

#include <cmath>
#include <limits>

namespace kestro::shell {

using nlohmann::json;

std::string describe(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
        case json::value_t::number_integer: return "integer `" + std::to_string(v.get<int64_t>()) + "`";
        // dump() keeps the number short: 1.5 stays `1.5`, where std::to_string would give
        // 1.500000.
        case json::value_t::number_float: return "floating point `" + v.dump() + "`";
        case json::value_t::string: return "string " + v.dump();
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        default: return "value";
    }
}

namespace {

template <class T>
Result<T> unsigned_of(const json& v, const char* name) {
    const std::string expected = std::string(", expected ") + name;
    // Must come before the signed test: is_number_integer() is true for unsigned values too. For
    // u8, 300 fails here as an invalid value, while 3.0 is a float and falls through to invalid
    // type.
    if (v.is_number_unsigned()) {
        uint64_t n = v.get<uint64_t>();
        if (n > std::numeric_limits<T>::max()) return fail("invalid value: " + describe(v) + expected);
        return static_cast<T>(n);
    }
    if (v.is_number_integer()) {
        int64_t n = v.get<int64_t>();
        // The sign is tested before the cast. As uint64_t, -1 becomes the largest value, which
        // would pass the limit for u64.
        if (n < 0 || static_cast<uint64_t>(n) > std::numeric_limits<T>::max()) {
            return fail("invalid value: " + describe(v) + expected);
        }
        return static_cast<T>(n);
    }
    return fail("invalid type: " + describe(v) + expected);
}

}  // namespace

Result<uint8_t> Decode<uint8_t>::from(const json& v) {
    return unsigned_of<uint8_t>(v, "u8");
}
Result<uint32_t> Decode<uint32_t>::from(const json& v) {
    return unsigned_of<uint32_t>(v, "u32");
}
Result<uint64_t> Decode<uint64_t>::from(const json& v) {
    return unsigned_of<uint64_t>(v, "u64");
}

Result<double> Decode<double>::from(const json& v) {
    // Whole numbers are accepted as well; beyond 2^53 they may be rounded.
    if (!v.is_number()) return fail("invalid type: " + describe(v) + ", expected f64");
    return v.get<double>();
}

Result<bool> Decode<bool>::from(const json& v) {
    if (!v.is_boolean()) return fail("invalid type: " + describe(v) + ", expected a boolean");
    return v.get<bool>();
}

Result<std::string> Decode<std::string>::from(const json& v) {
    if (!v.is_string()) return fail("invalid type: " + describe(v) + ", expected a string");
    return v.get<std::string>();
}

std::string ArgReader::invalid(std::string_view key, const std::string& why) const {
    return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + why;
}

}  // namespace kestro::shell
