#pragma once

// The user's folders as the operating system reports them. Each call reads the
// environment afresh; nothing is cached.

#include <optional>
#include <string>
#include <string_view>

namespace kestro::platform {

// The home folder: $HOME when set and not empty, else the password database's
// entry for the current user; none when neither knows one.
[[nodiscard]] std::optional<std::string> home_folder();

// $XDG_CONFIG_HOME when it is an absolute path, else home + "/.config".
[[nodiscard]] std::optional<std::string> xdg_config_home();

// $XDG_DATA_HOME when it is an absolute path, else home + "/.local/share".
[[nodiscard]] std::optional<std::string> xdg_data_home();

// $XDG_CACHE_HOME when it is an absolute path, else home + "/.cache".
[[nodiscard]] std::optional<std::string> xdg_cache_home();

// The value of an environment variable; none when unset or not valid UTF-8.
[[nodiscard]] std::optional<std::string> env_text(const char* name);

// The provider-file key of the running system: "macos" or "linux".
[[nodiscard]] std::string_view current_platform_key();

}  // namespace kestro::platform
