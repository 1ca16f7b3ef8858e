#pragma once

// Replaces a file whole: the text goes to a temporary file of a unique name in
// the same folder, is flushed to the disk and renamed over the target, so a
// crash leaves either the old file or the new one, never half of either.

#include <expected>
#include <filesystem>
#include <functional>
#include <string_view>

namespace kestro::platform {

struct AtomicWriteError {
    std::string_view step;  // "create", "write", "flush", "close" or "rename"
    int err = 0;            // the system's errno
};

// Puts the written file in place and answers errno, 0 on success.
using RenameFn = std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)>;

struct AtomicWriteOptions {
    // Permissions of a new file (less the umask); a replaced regular file keeps its own.
    unsigned mode = 0666;
    // Empty means rename(2); tests put failures here.
    RenameFn rename;
};

// The folder must exist. On failure the temporary file is gone and the target untouched.
[[nodiscard]] std::expected<void, AtomicWriteError> write_file_atomically(const std::filesystem::path& path,
                                                                          std::string_view text,
                                                                          const AtomicWriteOptions& options = {});

}  // namespace kestro::platform
