/*
 * Turns environment variables, arguments and device nodes into start-up decisions. Each function
 * returns a value or a message and changes nothing itself, so the caller applies the variables and
 * prints the text. The environment is read only through the lookup passed in, which lets a caller
 * supply any set of variables.
 */
#include "shell/session.h"

#include <algorithm>
#include <system_error>

namespace kestro::shell {

namespace {
bool non_empty(const std::optional<std::string>& v) {
    return v && !v->empty();
}
}  // namespace

DisplayChoice choose_display(const EnvLookup& env) {
    // An empty WAYLAND_DISPLAY counts as no Wayland session, but QT_QPA_PLATFORM counts as the
    // user's choice once it is set, even to an empty value.
    if (!non_empty(env("WAYLAND_DISPLAY")) || env("QT_QPA_PLATFORM")) return {};
    if (!non_empty(env("DISPLAY"))) {
        return {std::nullopt,
                "display: Wayland session without XWayland (DISPLAY is not set); the pet cannot place itself "
                "under the tray or stay above other windows"};
    }
    return {"xcb",
            "display: Wayland session; running through XWayland (xcb) so the pet can place itself and stay on "
            "top (set QT_QPA_PLATFORM to choose otherwise)"};
}

std::optional<std::string> missing_display(const EnvLookup& env) {
    const std::string platform = env("QT_QPA_PLATFORM").value_or("");
    // With DISPLAY unset and WAYLAND_DISPLAY=wayland-0, a platform of xcb gets the message and an
    // unset one does not, because xcb needs an X server.
    const bool x_only = platform.starts_with("xcb");
    if (!platform.empty() && !x_only) return std::nullopt;
    if (non_empty(env("DISPLAY")) || (!x_only && non_empty(env("WAYLAND_DISPLAY")))) return std::nullopt;
    return std::string("display: no display found; set DISPLAY to a running X server") +
           (x_only ? "" : " (or WAYLAND_DISPLAY on a Wayland session)") + " and start Orvika again";
}

std::optional<std::string> sandbox_refusal(const EnvLookup& env, bool root, const std::vector<std::string>& args) {
    if (!root) return std::nullopt;
    // The engine takes any value of this variable, even an empty one, as "off".
    if (env("QTWEBENGINE_DISABLE_SANDBOX")) return std::nullopt;
    // The flag may stand anywhere in this variable's text, whereas a command argument has to equal
    // it exactly.
    if (env("QTWEBENGINE_CHROMIUM_FLAGS").value_or("").find("--no-sandbox") != std::string::npos) return std::nullopt;
    if (std::ranges::find(args, "--no-sandbox") != args.end()) return std::nullopt;
    return "the web engine's sandbox cannot run as root: start Orvika as a normal user, or set "
           "QTWEBENGINE_DISABLE_SANDBOX=1 to run it without the sandbox";
}

bool has_graphics_device(const std::filesystem::path& dev) {
    std::error_code ec;
    // Because an error code is passed, a directory that cannot be opened gives an empty loop
    // instead of an exception, and the nvidia0 check still runs.
    for (const auto& entry : std::filesystem::directory_iterator(dev / "dri", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("renderD") || name.starts_with("card")) return true;
    }
    return std::filesystem::exists(dev / "nvidia0", ec);
}

SceneChoice choose_scene_backend(const EnvLookup& env, bool graphics_device) {
    if (graphics_device || env("QT_QUICK_BACKEND") || env("QSG_RHI_BACKEND")) return {};
    SceneChoice choice{{{"QT_QUICK_BACKEND", "software"}},
                       "display: no graphics device; drawing the windows in software (set QT_QUICK_BACKEND to "
                       "choose otherwise)"};
    if (!env("QT_XCB_GL_INTEGRATION")) choice.set.emplace_back("QT_XCB_GL_INTEGRATION", "none");
    return choice;
}

}  // namespace kestro::shell
