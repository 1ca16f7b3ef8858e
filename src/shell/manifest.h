#pragma once

// The application manifest (web/manifest.json), compiled into the program:
// package information, the windows, the pages' security policy, the
// capability and the updater settings.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "shell/capability.h"

namespace kestro::shell {

struct WindowConfig {
    std::string label;
    std::string title;
    std::string url = "index.html";
    std::optional<double> x;
    std::optional<double> y;
    bool center = false;
    double width = 800;
    double height = 600;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool transparent = false;
    bool decorations = true;
    bool visible = true;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool shadow = true;
    bool focus = true;
};

struct UpdaterSettings {
    std::vector<std::string> endpoints;
    std::string pubkey;  // Base64 of a minisign public key file
};

struct Manifest {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string description;
    std::vector<WindowConfig> windows;
    std::string csp;  // directives joined with "; ", sources with blanks
    std::vector<Capability> capabilities;
    UpdaterSettings updater;

    [[nodiscard]] const WindowConfig* window(std::string_view label) const;
};

[[nodiscard]] Result<Manifest> parse_manifest(std::string_view json);

// The manifest text embedded at build time.
[[nodiscard]] std::string_view embedded_manifest_json();

}  // namespace kestro::shell
