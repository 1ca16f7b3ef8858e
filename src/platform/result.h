#pragma once

#include <expected>
#include <string>

namespace kestro {

// Errors are values carrying the system's own text; nothing throws across a
// module or thread boundary.
template <class T>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> fail(std::string text) {
    return std::unexpected<std::string>(std::move(text));
}

}  // namespace kestro
