#pragma once

// What a skin must be before it is imported: skin.json validation and skin ids.
// Every user-facing text is Chinese and reaches the pages unchanged.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace kestro::skins {

// skin.json is a small manifest; anything larger is refused rather than read.
inline constexpr uint64_t kMaxManifestBytes = 4 * 1024 * 1024;

// The parsed manifest, or the first failed check's message. Changes nothing on disk.
[[nodiscard]] Result<nlohmann::json> validate_skin_dir(const std::filesystem::path& dir);

// validate_skin_dir, and then that every file it read arrives in the copy an
// import makes (tree_copy.h): no link on its way but one at its end to a
// regular file inside the skin folder.
[[nodiscard]] Result<nlohmann::json> validate_for_import(const std::filesystem::path& dir);

// An installed skin's manifest read and its animation files within the
// limits (limits.h), before the pages are allowed to draw it.
[[nodiscard]] Result<void> check_installed_skin(const std::filesystem::path& dir);

// Lower-cases (full Unicode) and turns spaces into "-"; fails unless the
// result is a skin id: [a-z0-9_-]+ not starting with "-" or "_".
[[nodiscard]] Result<std::string> sanitize_skin_id(std::string_view raw);

// True when text already is a skin id (what sanitize_skin_id produces).
[[nodiscard]] bool is_valid_skin_id(std::string_view text);

}  // namespace kestro::skins
