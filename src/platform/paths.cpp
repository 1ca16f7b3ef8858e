/*
 * Finds the user's folders from the environment, with fallbacks. The three XDG lookups share one
 * helper, which accepts the variable only as an absolute path and otherwise adds a fixed suffix to
 * the home folder. An empty optional travels up when no home folder is known.
 */
#include "platform/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/text.h"

namespace kestro::platform {

namespace {

std::optional<std::string> password_home() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when there is no fixed limit. The strings in entry point into this buffer,
    // so it must outlive their use.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // For an unknown user getpwuid_r can return 0 and leave found null, so both are tested.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
        return std::nullopt;
    }
    return text::to_valid_utf8(found->pw_dir);
}

std::optional<std::string> xdg_folder(const char* variable, std::string_view below_home) {
    // A relative value is ignored: XDG_CACHE_HOME=cache with HOME=/home/u gives /home/u/.cache.
    if (auto value = env_text(variable); value && !value->empty() && value->front() == '/') return value;
    auto home = home_folder();
    if (!home) return std::nullopt;
    return *home + std::string(below_home);
}

}  // namespace

std::optional<std::string> env_text(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !text::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> home_folder() {
    if (const char* value = std::getenv("HOME"); value != nullptr && value[0] != '\0') {
        return text::to_valid_utf8(value);
    }
    return password_home();
}

std::optional<std::string> xdg_config_home() {
    return xdg_folder("XDG_CONFIG_HOME", "/.config");
}

std::optional<std::string> xdg_data_home() {
    return xdg_folder("XDG_DATA_HOME", "/.local/share");
}

std::optional<std::string> xdg_cache_home() {
    return xdg_folder("XDG_CACHE_HOME", "/.cache");
}

std::string_view current_platform_key() {
#if defined(__APPLE__)
    return "macos";
#else
    return "linux";
#endif
}

}  // namespace kestro::platform
