#pragma once

// What the program decides from its environment before the window system and
// the web engine start: the platform to draw through, and whether the engine
// can start at all.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestro::shell {

// Reads one environment variable; nullopt when it is not set.
using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;

struct DisplayChoice {
    // Set QT_QPA_PLATFORM to this before the application starts.
    std::optional<std::string> platform;
    // One diagnostic line for standard error, when there is something to say.
    std::optional<std::string> note;
};

// On a Wayland session a window can neither place itself nor stay above the
// others, so the program goes through XWayland unless the user chose a platform.
[[nodiscard]] DisplayChoice choose_display(const EnvLookup& env);

// Without a display the window system ends the program with an abort and a
// hint to reinstall it. Gives the program's own line when the platform it
// would draw through has no display to reach; a platform the user chose
// other than X is left to itself.
[[nodiscard]] std::optional<std::string> missing_display(const EnvLookup& env);

// The web engine refuses to start as root with its sandbox on, with a line
// that does not say what to do. Gives the program's own line in that case.
[[nodiscard]] std::optional<std::string> sandbox_refusal(const EnvLookup& env, bool root,
                                                         const std::vector<std::string>& args);

// Whether the machine has a graphics device: a DRM node under dev/dri or an
// NVIDIA device. Without one, OpenGL is Mesa's software rasteriser.
[[nodiscard]] bool has_graphics_device(const std::filesystem::path& dev = "/dev");

struct SceneChoice {
    // Environment variables to set before the application starts.
    std::vector<std::pair<std::string, std::string>> set;
    std::optional<std::string> note;
};

// The software rasteriser loads LLVM (some 40 MiB per process) and hands every
// frame of a 64 px window to one thread per core; without a graphics device the
// windows are drawn in software instead, unless the user chose a backend, and
// the X platform does not load OpenGL at all unless the user chose how.
[[nodiscard]] SceneChoice choose_scene_backend(const EnvLookup& env, bool graphics_device);

}  // namespace kestro::shell
