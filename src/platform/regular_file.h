#pragma once

// Reads a whole file that must be a regular one of bounded size: a FIFO, a
// device or a folder named like the file can neither hang the reader nor fill
// its memory. Callers word the refusals for their own messages.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace kestro::platform {

struct RegularFileError {
    enum class Kind : uint8_t {
        Unreadable,  // stat, open or read failed: `err` is the system's errno
        NotRegular,  // `folder` says whether it is a folder
        TooLarge,    // `size` is what was seen: the file's size, or the bytes read when it grew
    };
    Kind kind = Kind::Unreadable;
    int err = 0;
    bool folder = false;
    uint64_t size = 0;
};

// The file's bytes, following links. What the path names is looked at before
// it is opened, so nothing but a regular file is ever opened.
[[nodiscard]] std::expected<std::string, RegularFileError> read_regular_file(const std::filesystem::path& path,
                                                                             size_t max_bytes);

}  // namespace kestro::platform
