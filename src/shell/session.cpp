#include "shell/session.h"

#include <algorithm>

namespace kestro::shell {

namespace {
bool non_empty(const std::optional<std::string>& v) {
    return v && !v->empty();
}
}  // namespace

DisplayChoice choose_display(const EnvLookup& env) {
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

std::optional<std::string> sandbox_refusal(const EnvLookup& env, bool root, const std::vector<std::string>& args) {
    if (!root) return std::nullopt;
    // The engine takes any value of this variable, even an empty one, as "off".
    if (env("QTWEBENGINE_DISABLE_SANDBOX")) return std::nullopt;
    if (env("QTWEBENGINE_CHROMIUM_FLAGS").value_or("").find("--no-sandbox") != std::string::npos) return std::nullopt;
    if (std::ranges::find(args, "--no-sandbox") != args.end()) return std::nullopt;
    return "the web engine's sandbox cannot run as root: start Orvika as a normal user, or set "
           "QTWEBENGINE_DISABLE_SANDBOX=1 to run it without the sandbox";
}

}  // namespace kestro::shell
