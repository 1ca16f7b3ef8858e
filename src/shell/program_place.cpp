/*
 * Answers questions about this copy of the program from paths, file access and dpkg's output, and
 * changes nothing on disk. The functions share no state; one's answer can be another's argument,
 * as can_replace's is for system_update_reason. The update reasons open with the same prefix and
 * end with the cause.
 */
#include "shell/program_place.h"

#include <unistd.h>

#include <system_error>

namespace kestro::shell {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSystemPrefix = "updates come from the system's package manager: ";

// The error_code overload makes a missing or unreadable path false instead of an exception.
bool is_folder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

bool is_program(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<ResourcePlace> find_resources(const fs::path& program_dir, const fs::path& installed_relative) {
    if (const fs::path beside = program_dir / "resources"; is_folder(beside)) return ResourcePlace{beside, false};
    // From `/usr/bin` and `../share/app` this gives `/usr/share/app`. The `..` is resolved in the
    // text alone, without following links.
    if (const fs::path shared = (program_dir / installed_relative).lexically_normal(); is_folder(shared)) {
        return ResourcePlace{shared, true};
    }
    return std::nullopt;
}

LoginProgram login_program(const fs::path& running, bool installed, const std::vector<fs::path>& installed_copies,
                           const fs::path& build_icon) {
    if (installed) return {running.string(), std::string(kDesktopId)};
    // Copies are tried in order; one that is missing or not executable is passed over.
    for (const auto& copy : installed_copies) {
        if (copy != running && is_program(copy)) return {copy.string(), std::string(kDesktopId)};
    }
    return {running.string(), build_icon.string()};
}

bool can_replace(const fs::path& program) {
    return ::access(program.c_str(), W_OK) == 0 && ::access(program.parent_path().c_str(), W_OK) == 0;
}

std::optional<std::string> system_update_reason(const fs::path& program, bool replaceable) {
    // Tested before `replaceable`, so a program under /usr is refused even when its file is
    // writable.
    const std::string path = program.string();
    // /usr/local is the administrator's own, not the package manager's.
    if (path.starts_with("/usr/") && !path.starts_with("/usr/local/")) {
        return std::string(kSystemPrefix) + path + " lies under /usr";
    }
    if (!replaceable) return std::string(kSystemPrefix) + path + " is not writable by this user";
    return std::nullopt;
}

std::optional<std::string> dpkg_owner(std::string_view output, const fs::path& program) {
    // The leading `: ` makes the whole path count: `app: /usr/bin/app` gives `app`, while a line
    // for `/opt/usr/bin/app` does not match. The size check below rules out an empty package name.
    const std::string tail = ": " + program.string();
    while (!output.empty()) {
        const size_t end = output.find('\n');
        std::string_view line = output.substr(0, end);
        output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
        // "diversion by ..." lines name no owner.
        if (line.ends_with(tail) && line.size() > tail.size() && !line.starts_with("diversion ")) {
            return std::string(line.substr(0, line.size() - tail.size()));
        }
    }
    return std::nullopt;
}

std::string owned_by_package_reason(const fs::path& program, const std::string& package) {
    return std::string(kSystemPrefix) + program.string() + " belongs to the package " + package;
}

}  // namespace kestro::shell
