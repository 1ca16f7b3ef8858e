#pragma once

// Access control of the framework and plugin commands the pages may call
// ("plugin:<plugin>|<command>"), with the opener's and file system's scopes.

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace kestro::shell {

struct Scope {
    std::vector<std::string> allow;
    std::vector<std::string> deny;
};

struct Capability {
    std::string identifier;
    std::vector<std::string> windows;
    std::map<std::string, std::set<std::string, std::less<>>, std::less<>> permissions;
    Scope fs;
    Scope opener;

    [[nodiscard]] bool grants(std::string_view window, std::string_view plugin, std::string_view command) const;
    [[nodiscard]] size_t command_count() const;
};

struct PluginCommand {
    std::string_view plugin;
    std::string_view command;
};

// Splits "plugin:<plugin>|<command>"; nullopt for anything else.
[[nodiscard]] std::optional<PluginCommand> split_plugin_command(std::string_view full);

// Succeeds when some capability granted to the window allows the command;
// otherwise the framework's refusal text.
[[nodiscard]] Result<void> check_plugin_command(const std::vector<Capability>& capabilities, std::string_view window,
                                                std::string_view full_command);

// "*" matches any run of characters, "/" included.
[[nodiscard]] bool wildcard_match(std::string_view pattern, std::string_view text);

// Path glob: "*" stays within one component, "**" crosses any number of them.
[[nodiscard]] bool path_glob_match(std::string_view pattern, std::string_view path);

[[nodiscard]] bool url_in_scope(const Scope& scope, std::string_view url);

// Resolves path (absolute; links followed, "." and ".." folded) and checks
// it against the scope with $RESOURCE standing for the resource folder.
// Returns the resolved path, or the refusal text naming the path.
[[nodiscard]] Result<std::filesystem::path> path_in_scope(const Scope& scope, const std::filesystem::path& resource_dir,
                                                          const std::filesystem::path& path);

// Resolves path (absolute; links followed, "." and ".." folded) and succeeds
// when it is one of the roots or lies below one. The refusal names the path
// and reads the same whether or not it exists.
[[nodiscard]] Result<std::filesystem::path> path_under_roots(const std::vector<std::filesystem::path>& roots,
                                                             const std::filesystem::path& path);

}  // namespace kestro::shell
