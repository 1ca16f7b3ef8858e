#pragma once

// Builds a text from its parts, each written as a stream writes it (this
// compiler has no <format>).

#include <sstream>
#include <string>

namespace kestro::platform {

template <class... Parts>
[[nodiscard]] std::string cat(const Parts&... parts) {
    std::ostringstream out;
    (out << ... << parts);
    return out.str();
}

}  // namespace kestro::platform
