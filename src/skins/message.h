#pragma once

// Message texts with "{}" placeholders, filled in order.

#include <concepts>
#include <iterator>
#include <string>
#include <string_view>

namespace kestro::skins {

namespace detail {
inline std::string as_text(std::string_view s) {
    return std::string(s);
}
inline std::string as_text(std::integral auto n) {
    return std::to_string(n);
}
}  // namespace detail

// Puts each argument, in order, where the pattern says "{}".
template <class... Args>
[[nodiscard]] std::string fill(std::string_view pattern, const Args&... args) {
    std::string out;
    const std::string values[] = {std::string(), detail::as_text(args)...};
    size_t next = 1;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && next < std::size(values)) {
            out += values[next++];
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

}  // namespace kestro::skins
