/*
 * Decides which plugin commands a window may call and which URLs and paths lie in scope. A command
 * is split into plugin and name, then looked up in each capability until one grants it. Scopes
 * hold glob patterns, run through one matcher whose flag says whether a single star may cross a
 * slash. Paths are resolved before they are compared, and the resolved form is what callers get
 * back.
 */
#include "shell/capability.h"

#include <algorithm>
#include <system_error>

namespace kestro::shell {

namespace fs = std::filesystem;

bool Capability::grants(std::string_view window, std::string_view plugin, std::string_view command) const {
    // Window, plugin and command names are compared exactly; a star has no special meaning here.
    if (std::find(windows.begin(), windows.end(), window) == windows.end()) return false;
    auto it = permissions.find(plugin);
    return it != permissions.end() && it->second.contains(command);
}

size_t Capability::command_count() const {
    size_t n = 0;
    for (const auto& [plugin, commands] : permissions) n += commands.size();
    return n;
}

// Both parts are views into `full`, which must outlive them. The first bar divides:
// "plugin:fs|a|b" gives "fs" and "a|b".
std::optional<PluginCommand> split_plugin_command(std::string_view full) {
    constexpr std::string_view prefix = "plugin:";
    if (!full.starts_with(prefix)) return std::nullopt;
    std::string_view rest = full.substr(prefix.size());
    size_t bar = rest.find('|');
    // Neither part may be empty. For "plugin:fs|" the rest is "fs|": the bar is at 2 and 2 + 1
    // equals its size of 3, so it is refused.
    if (bar == std::string_view::npos || bar == 0 || bar + 1 == rest.size()) return std::nullopt;
    return PluginCommand{rest.substr(0, bar), rest.substr(bar + 1)};
}

Result<void> check_plugin_command(const std::vector<Capability>& capabilities, std::string_view window,
                                  std::string_view full_command) {
    if (auto parts = split_plugin_command(full_command)) {
        for (const auto& cap : capabilities) {
            // One capability must hold both the window and the command; halves from two
            // capabilities do not add up. A malformed command gets the same refusal as one not
            // granted.
            if (cap.grants(window, parts->plugin, parts->command)) return {};
        }
    }
    return fail("Command " + std::string(full_command) + " not allowed by ACL");
}

namespace {

// Iterative matcher with single-star backtracking; `crosses` says whether a
// single star may swallow the separator.
bool glob_match(std::string_view p, std::string_view t, bool single_star_crosses) {
    size_t pi = 0, ti = 0;
    // star_p is the pattern position just after the latest star, star_t the end of the text that
    // star has swallowed so far.
    size_t star_p = std::string_view::npos, star_t = 0;
    bool star_crosses = false;
    while (ti < t.size()) {
        // Tested before the literal comparison, or a star in the text would match the pattern's
        // star as an ordinary character.
        if (pi < p.size() && p[pi] == '*') {
            star_crosses = single_star_crosses;
            size_t next = pi + 1;
            if (next < p.size() && p[next] == '*') {
                star_crosses = true;
                while (next < p.size() && p[next] == '*') ++next;
                // "a/**/b" also matches "a/b".
                if (next < p.size() && p[next] == '/' && pi > 0 && p[pi - 1] == '/') ++next;
            }
            star_p = next;
            star_t = ti;
            // The text position stays put, so a star starts out matching nothing.
            pi = next;
            continue;
        }
        if (pi < p.size() && p[pi] == t[ti]) {
            ++pi;
            ++ti;
            continue;
        }
        if (star_p != std::string_view::npos && (star_crosses || t[star_t] != '/')) {
            ++star_t;
            ti = star_t;
            pi = star_p;
            continue;
        }
        return false;
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view text) {
    return glob_match(pattern, text, true);
}

bool path_glob_match(std::string_view pattern, std::string_view path) {
    return glob_match(pattern, path, false);
}

bool url_in_scope(const Scope& scope, std::string_view url) {
    auto matches = [&](const std::string& p) { return wildcard_match(p, url); };
    // Deny is asked first, so a URL on both lists is refused. With an empty allow list nothing is
    // in scope.
    if (std::any_of(scope.deny.begin(), scope.deny.end(), matches)) return false;
    return std::any_of(scope.allow.begin(), scope.allow.end(), matches);
}

Result<fs::path> path_in_scope(const Scope& scope, const fs::path& resource_dir, const fs::path& path) {
    const std::string refused = "forbidden path: " + path.string();
    // A relative path would be resolved against the process's current folder, so it is refused
    // outright.
    if (path.empty() || !path.is_absolute()) return fail(refused);
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(path, ec);
    if (ec) return fail(refused);
    // The resource folder is resolved as well; reached through a link, its unresolved name would
    // not match the resolved path.
    fs::path root = fs::weakly_canonical(resource_dir, ec);
    if (ec) return fail(refused);

    auto expand = [&](const std::string& pattern) {
        std::string out = pattern;
        constexpr std::string_view var = "$RESOURCE";
        if (out.starts_with(var)) out.replace(0, var.size(), root.string());
        return out;
    };
    const std::string text = resolved.string();
    auto matches = [&](const std::string& p) { return path_glob_match(expand(p), text); };
    if (std::any_of(scope.deny.begin(), scope.deny.end(), matches)) return fail(refused);
    if (!std::any_of(scope.allow.begin(), scope.allow.end(), matches)) return fail(refused);
    return resolved;
}

Result<fs::path> path_under_roots(const std::vector<fs::path>& roots, const fs::path& path) {
    const std::string refused = "forbidden path: " + path.string() + " is outside the folders the program shows";
    if (path.empty() || !path.is_absolute()) return fail(refused);
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(path, ec);
    if (ec) return fail(refused);
    for (const auto& root : roots) {
        if (root.empty() || !root.is_absolute()) continue;
        const fs::path base = fs::weakly_canonical(root, ec);
        // A root that cannot be resolved is passed over, leaving the others to be tried.
        if (ec) continue;
        // Component-wise, so "/data/app-other" is not taken for lying under "/data/app".
        const auto r = std::mismatch(base.begin(), base.end(), resolved.begin(), resolved.end()).first;
        // The path is accepted when all the root's components were matched. A root ending in a
        // slash has an empty last component, which the second test lets pass.
        if (r == base.end() || (std::next(r) == base.end() && r->empty())) return resolved;
    }
    return fail(refused);
}

}  // namespace kestro::shell
