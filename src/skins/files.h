#pragma once

// POSIX file helpers of the skin library: removal and copying that never
// follow a link, writes that report the system's reason, and the tests the
// library makes of paths that may be links.

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/fd.h"
#include "platform/result.h"

namespace kestro::skins::files {

// stat() of what path names, following links; false when it cannot be read.
bool stat_follow(const std::filesystem::path& path, struct stat& st);
[[nodiscard]] bool exists_follow(const std::filesystem::path& path);
[[nodiscard]] bool is_dir_follow(const std::filesystem::path& path);

// Component-wise, so "/skins/cat-2" is not taken to lie inside "/skins/cat".
[[nodiscard]] bool lies_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

// The system's text for an errno value.
[[nodiscard]] std::string error_text(int err);

// Writes every byte; the error is the system's text.
[[nodiscard]] Result<void> write_all(int fd, const char* data, size_t size);

// Removes path and everything below it. A link is removed itself, never
// followed; the first error is returned after removing what can be removed.
[[nodiscard]] Result<void> remove_tree(const std::filesystem::path& path);

// Copies one regular file to a new file (never an existing one, never through
// a link). Returns false in the value when src is no longer a regular file.
[[nodiscard]] Result<bool> copy_regular_file(const std::filesystem::path& src, const std::filesystem::path& dst);

}  // namespace kestro::skins::files
