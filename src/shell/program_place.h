#pragma once

// Where this copy of the program lives and what follows from it: where its
// provider files are, which program a login entry should start, and whether
// it may replace itself with an update.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::shell {

// The menu entry's, icon's and metainfo's name.
inline constexpr std::string_view kDesktopId = "com.orvika.app";

struct ResourcePlace {
    std::filesystem::path folder;  // the folder holding providers/
    bool installed = false;        // found in the installed share folder, not beside the program
};

// The resource folder: "resources" beside the program first (a build tree),
// then the installed share folder at `installed_relative` from the program's
// folder (e.g. "../share/orvika"). nullopt when neither is a folder.
[[nodiscard]] std::optional<ResourcePlace> find_resources(const std::filesystem::path& program_dir,
                                                          const std::filesystem::path& installed_relative);

struct LoginProgram {
    std::string program;
    std::string icon;  // an icon name of the theme, or a file
};

// What the login entry starts. An installed program names itself and its
// themed icon. A build tree comes and goes, so a program run from one names
// the first installed copy among `installed_copies` that exists, and only
// without one itself, with `build_icon` (a file) as its icon.
[[nodiscard]] LoginProgram login_program(const std::filesystem::path& running, bool installed,
                                         const std::vector<std::filesystem::path>& installed_copies,
                                         const std::filesystem::path& build_icon);

// Whether this user may replace the program file: the file and its folder
// (the new file is written beside it and renamed over it) are writable.
[[nodiscard]] bool can_replace(const std::filesystem::path& program);

// Why this copy must leave updates to the system's package manager, or
// nullopt when it may update itself. `replaceable` is can_replace's answer.
[[nodiscard]] std::optional<std::string> system_update_reason(const std::filesystem::path& program, bool replaceable);

// The package dpkg-query -S named for `program` (its output on success), or
// nullopt when the output does not list that file.
[[nodiscard]] std::optional<std::string> dpkg_owner(std::string_view search_output,
                                                    const std::filesystem::path& program);

// The reason for a copy that the package `package` owns.
[[nodiscard]] std::string owned_by_package_reason(const std::filesystem::path& program, const std::string& package);

}  // namespace kestro::shell
