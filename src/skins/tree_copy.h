#pragma once

// Copying a skin folder into the skins folder: folders and regular files
// only, with links inside the skin turned into copies of their files.

#include <filesystem>
#include <optional>

#include "platform/result.h"

namespace kestro::skins {

// Copies folders and regular files from src into the existing dst; a link to
// a regular file inside src is copied as that file, other links and special
// files are skipped. The error is the system's text.
[[nodiscard]] Result<void> copy_dir_contents(const std::filesystem::path& src, const std::filesystem::path& dst);

// The file a link stands for when it is copied: a regular file inside the
// skin folder root (canonical). Anything else is not copied.
[[nodiscard]] std::optional<std::filesystem::path> linked_file_inside(const std::filesystem::path& link,
                                                                      const std::filesystem::path& root);

}  // namespace kestro::skins
