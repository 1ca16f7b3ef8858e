/*
 * Loads provider files into a list ordered by priority and expands their path templates on
 * request. load_providers reads each file and passes its text to parse_provider, which checks
 * nesting, parses and maps in that order and returns the first problem as one line of text. Loaded
 * configs keep their templates unexpanded; resolve_path fills them in for a given platform and
 * environment.
 */
#include "monitor/config.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <toml++/toml.h>

#include "monitor/config_nesting.h"
#include "monitor/config_schema.h"
#include "platform/glob.h"
#include "platform/paths.h"
#include "platform/regular_file.h"
#include "platform/text.h"

namespace kestro::monitor::config {

namespace {

std::string frame(std::string_view message, const toml::source_position& at) {
    std::string flat(message);
    std::ranges::replace(flat, '\n', ' ');
    if (at.line == 0) return "TOML parse error: " + flat;
    return "TOML parse error at line " + std::to_string(at.line) + ", column " + std::to_string(at.column) + ": " +
           flat;
}

// Why a provider file could not be read, as the start-up line says it.
std::string unread_text(const platform::RegularFileError& error) {
    switch (error.kind) {
        case platform::RegularFileError::Kind::NotRegular:
            return error.folder ? std::strerror(EISDIR) : "not a regular file";
        case platform::RegularFileError::Kind::TooLarge:
            // Whole-number division: the present limit prints as 1 MiB, and one below a MiB would
            // print as 0.
            return "larger than " + std::to_string(kProviderFileMaxBytes / (1024 * 1024)) + " MiB";
        case platform::RegularFileError::Kind::Unreadable: break;
    }
    return std::strerror(error.err);
}

// The whole file as text, or the reason why not.
Result<std::string> read_text_file(const std::filesystem::path& path) {
    auto contents = platform::read_regular_file(path, kProviderFileMaxBytes);
    if (!contents) return fail(unread_text(contents.error()));
    // Checking here makes load_providers report bad encoding as a failed read rather than a failed
    // parse.
    if (!text::is_valid_utf8(*contents)) return fail("stream did not contain valid UTF-8");
    return std::move(*contents);
}

}  // namespace

Result<ProviderConfig> parse_provider(std::string_view toml_text) {
    // This must come before toml::parse, which recurses on nested text and could exhaust the
    // stack.
    if (const auto deep = nesting_problem(toml_text)) return fail(frame(deep->message, deep->at));
    try {
        const toml::table root = toml::parse(toml_text);
        auto mapped = read_provider(root);
        if (!mapped) return fail(frame(mapped.error().message, mapped.error().at));
        return std::move(*mapped);
    } catch (const toml::parse_error& error) {
        // This handler has to precede the std::exception one: parse_error derives from it, and the
        // position would be lost there.
        return fail(frame(error.description(), error.source().begin));
    } catch (const std::exception& error) {
        return fail(frame(error.what(), {}));
    }
}

std::vector<ProviderConfig> load_providers(const std::filesystem::path& folder) {
    std::vector<ProviderConfig> providers;
    auto walker = platform::GlobWalker::open(folder, "*.toml");
    // A folder that cannot be opened gives an empty list without a message.
    if (!walker) return providers;
    while (auto path = walker->next()) {
        // Used for messages alone; the file is opened by its original path.
        const std::string shown = text::to_valid_utf8(*path);
        auto contents = read_text_file(*path);
        if (!contents) {
            std::fprintf(stderr, "monitor: failed to read %s: %s\n", shown.c_str(), contents.error().c_str());
            continue;
        }
        auto provider = parse_provider(*contents);
        if (!provider) {
            std::fprintf(stderr, "monitor: failed to parse %s: %s\n", shown.c_str(), provider.error().c_str());
            continue;
        }
        // Ids are not compared here, so two files with the same id both stay in the list.
        providers.push_back(std::move(*provider));
    }
    // Priorities 5, 9, 5 come out as 9, then the two fives in the order they were read.
    std::ranges::stable_sort(
        providers, [](const ProviderConfig& a, const ProviderConfig& b) { return a.meta.priority > b.meta.priority; });
    return providers;
}

PathEnvironment PathEnvironment::current() {
    // The values are matched to fields by position, and all three have the same type, so a changed
    // field order would still build but mix them up.
    return PathEnvironment{platform::home_folder(), platform::env_text("APPDATA"), platform::xdg_config_home()};
}

namespace {

// Edits in place and continues past each inserted value, so a home folder whose name contains
// "${HOME}" cannot loop.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

std::optional<std::string> resolve_path(const DetectConfig& detect, std::string_view platform_key,
                                        const PathEnvironment& env) {
    if (!detect.paths) return std::nullopt;
    // The map's default ordering does not accept a string_view for lookup, hence the temporary
    // string.
    const auto found = detect.paths->find(std::string(platform_key));
    if (found == detect.paths->end()) return std::nullopt;
    // Nothing here expands "~", so without a home the result is a relative path, which
    // VscodeExtAdapter::probe turns down.
    const std::string home = env.home.value_or("~");
    std::string app_support;
    if (platform_key == "macos") {
        app_support = home + "/Library/Application Support";
    } else {
        // Every key other than "macos" takes this branch. With home "/home/u" and no XDG value,
        // "${APP_SUPPORT}/x" becomes "/home/u/.config/x".
        app_support = env.xdg_config_home.value_or(home + "/.config");
    }
    std::string path = found->second;
    // Order matters: text inserted by one step is scanned by the later ones, but not by the
    // earlier.
    replace_all(path, "${HOME}", home);
    replace_all(path, "${APP_SUPPORT}", app_support);
    replace_all(path, "${APPDATA}", env.appdata.value_or(""));
    return path;
}

std::optional<std::string> resolve_path(const DetectConfig& detect, std::string_view platform_key) {
    // The environment is gathered on each call; a caller with many paths can take one
    // PathEnvironment and pass it to the overload above.
    return resolve_path(detect, platform_key, PathEnvironment::current());
}

std::optional<std::string> resolve_path(const DetectConfig& detect) {
    return resolve_path(detect, platform::current_platform_key());
}

}  // namespace kestro::monitor::config
