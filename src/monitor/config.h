#pragma once

// Provider files: one TOML document per watched tool, read once at start-up.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace kestro::monitor::config {

enum class ProcessMatchMode : uint8_t {
    ExactOnly,
    ExactOrContains,
};

using TextTable = std::map<std::string, std::string>;

struct MetaConfig {
    std::string id;
    std::string name;
    std::string category;
    uint32_t priority = 5;

    bool operator==(const MetaConfig&) const = default;
};

struct DetectConfig {
    std::string adapter;
    std::optional<TextTable> paths;  // platform key -> path template

    bool operator==(const DetectConfig&) const = default;
};

struct JsonlActivityConfig {
    std::string file_pattern;
    std::string timestamp_field;

    bool operator==(const JsonlActivityConfig&) const = default;
};

struct FileMtimeConfig {
    std::string watch_pattern;

    bool operator==(const FileMtimeConfig&) const = default;
};

struct SqliteActivityConfig {
    std::string latest_query;
    std::string timestamp_field;
    std::optional<std::string> status_field;
    std::optional<std::vector<std::string>> metrics_fields;

    bool operator==(const SqliteActivityConfig&) const = default;
};

struct ProcessActivityConfig {
    std::vector<std::string> names;
    std::optional<float> cpu_active_threshold;
    ProcessMatchMode match_mode = ProcessMatchMode::ExactOrContains;

    bool operator==(const ProcessActivityConfig&) const = default;
};

struct ActivityConfig {
    std::string adapter;
    std::optional<SqliteActivityConfig> sqlite;
    std::optional<JsonlActivityConfig> jsonl;
    std::optional<FileMtimeConfig> file_mtime;
    std::optional<ProcessActivityConfig> process;
    std::optional<TextTable> status_map;

    bool operator==(const ActivityConfig&) const = default;
};

struct ProcessFallbackConfig {
    bool enabled = true;
    std::vector<std::string> names;
    std::optional<std::vector<std::string>> parent_exclude;
    std::optional<float> cpu_active_threshold;
    ProcessMatchMode match_mode = ProcessMatchMode::ExactOrContains;

    bool operator==(const ProcessFallbackConfig&) const = default;
};

struct VariantConfig {
    std::string id;
    std::string name;
    std::string extension_id;

    bool operator==(const VariantConfig&) const = default;
};

struct ProviderConfig {
    MetaConfig meta;
    DetectConfig detect;
    ActivityConfig activity;
    std::optional<ProcessFallbackConfig> process_fallback;
    std::optional<std::vector<VariantConfig>> variants;

    bool operator==(const ProviderConfig&) const = default;
};

// Maps one provider document; the error is the reader's description of the
// first problem ("TOML parse error at line L, column C: ..."). Text nested
// past kProviderMaxNesting or a string past kProviderTextMaxBytes is refused.
[[nodiscard]] Result<ProviderConfig> parse_provider(std::string_view toml_text);

// A provider file is a few kilobytes; anything past this is not one.
inline constexpr size_t kProviderFileMaxBytes = 1024 * 1024;
// Our own files nest three levels and use keys of at most three parts; the
// reader recurses on both, so deeper text is refused before it is parsed.
inline constexpr size_t kProviderMaxNesting = 32;
// Names, display texts, paths and queries; a longer one floods every update.
inline constexpr size_t kProviderTextMaxBytes = 4096;

// Every "*.toml" directly inside the folder, highest priority first (stable, so
// equal priorities keep file-name order). A file that cannot be read or mapped
// is left out with one line on standard error; the others still load.
[[nodiscard]] std::vector<ProviderConfig> load_providers(const std::filesystem::path& folder);

// What the placeholders of a path template expand to; taken from the running
// system by resolve_path, given directly by tests.
struct PathEnvironment {
    std::optional<std::string> home;
    std::optional<std::string> appdata;
    std::optional<std::string> xdg_config_home;

    [[nodiscard]] static PathEnvironment current();
};

// The provider's path for the platform key ("macos", "linux") with ${HOME},
// ${APP_SUPPORT} and ${APPDATA} expanded in that order; none when the provider
// has no path for that platform.
[[nodiscard]] std::optional<std::string> resolve_path(const DetectConfig& detect, std::string_view platform_key,
                                                      const PathEnvironment& env);
[[nodiscard]] std::optional<std::string> resolve_path(const DetectConfig& detect, std::string_view platform_key);
// For the running platform.
[[nodiscard]] std::optional<std::string> resolve_path(const DetectConfig& detect);

}  // namespace kestro::monitor::config
