#pragma once

// Launch at login as an XDG autostart entry (a desktop file without
// arguments in $XDG_CONFIG_HOME/autostart).

#include <filesystem>
#include <string>

#include "platform/result.h"

namespace kestro::shell {

[[nodiscard]] std::filesystem::path autostart_entry_path(const std::filesystem::path& config_home,
                                                         const std::string& identifier);

// The entry's text; the program path is quoted as desktop files require. The
// icon is a theme's icon name or a file.
[[nodiscard]] std::string autostart_entry(const std::string& name, const std::string& program, const std::string& icon);

Result<void> enable_autostart(const std::filesystem::path& entry, const std::string& name, const std::string& program,
                              const std::string& icon);
Result<void> disable_autostart(const std::filesystem::path& entry);
[[nodiscard]] bool is_autostart_enabled(const std::filesystem::path& entry);

}  // namespace kestro::shell
