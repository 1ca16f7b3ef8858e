#pragma once

// Unpacking a skin archive within fixed limits.

#include <cstdint>
#include <filesystem>

#include "platform/result.h"

namespace kestro::skins {

inline constexpr uint64_t kMaxZipEntries = 200;
inline constexpr uint64_t kMaxZipEntryMb = 20;
inline constexpr uint64_t kMaxZipTotalMb = 50;
inline constexpr uint64_t kMaxZipEntryBytes = kMaxZipEntryMb * 1024 * 1024;
inline constexpr uint64_t kMaxZipTotalBytes = kMaxZipTotalMb * 1024 * 1024;

// Unpacks an archive into dest within the entry and size limits ("\" is a
// separator); names that climb out, absolute names and names with NUL are
// skipped; a link or other special entry fails it, naming the entry; every
// entry is created below dest without following a link, as a plain folder or
// regular file.
[[nodiscard]] Result<void> extract_zip(const std::filesystem::path& archive, const std::filesystem::path& dest);

}  // namespace kestro::skins
