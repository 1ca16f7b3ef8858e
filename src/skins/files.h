#pragma once

// POSIX file helpers of the skin library: removal and copying that never
// follow a link, and writes that report the system's reason.

#include <concepts>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace kestro::skin_import::files {

// Puts each argument, in order, where the pattern says "{}".
namespace detail {
inline std::string as_text(std::string_view s) { return std::string(s); }
inline std::string as_text(std::integral auto n) { return std::to_string(n); }
}  // namespace detail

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

// The system's text for an errno value.
[[nodiscard]] std::string error_text(int err);

// Owns a file descriptor.
class Fd final {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd();
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] bool valid() const { return fd_ >= 0; }
    int release();

private:
    int fd_ = -1;
};

// Writes every byte; the error is the system's text.
[[nodiscard]] Result<void> write_all(int fd, const char* data, size_t size);

// Removes path and everything below it. A link is removed itself, never
// followed; the first error is returned after removing what can be removed.
[[nodiscard]] Result<void> remove_tree(const std::filesystem::path& path);

// Copies one regular file to a new file (never an existing one, never through
// a link). Returns false in the value when src is no longer a regular file.
[[nodiscard]] Result<bool> copy_regular_file(const std::filesystem::path& src, const std::filesystem::path& dst);

}  // namespace kestro::skin_import::files
