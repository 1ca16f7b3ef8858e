#pragma once

// Watches the JSON Lines session logs of coding agents: the newest log below
// the base folder, read from its tail, newest line first, until a line tells
// what the agent is doing.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "monitor/adapter.h"
#include "platform/clock.h"
#include "platform/glob.h"

namespace kestro::monitor::adapters {

inline constexpr size_t kJsonlTailBytes = 24576;
// How far back a tail reaches, doubling from kJsonlTailBytes, while it holds no whole line.
inline constexpr uint64_t kJsonlTailMaxBytes = 1024 * 1024;

struct JsonlEventSummary {
    std::optional<std::string> description;
    std::optional<std::string> error;
    std::optional<std::string> model;
    std::optional<std::string> waiting_on;
    std::optional<std::string> blocker;
    std::optional<std::string> next_action;
    uint64_t timestamp = 0;  // Unix milliseconds
    uint32_t active_count = 0;
    std::optional<TaskStatus> status;

    bool operator==(const JsonlEventSummary&) const = default;
};

// The first non-blank string under the dot paths, tried in order, trimmed.
[[nodiscard]] std::optional<std::string> first_string(const nlohmann::json& value,
                                                      std::span<const std::string_view> paths);

// What one log line says, for a line of the given time and provider.
[[nodiscard]] JsonlEventSummary infer_jsonl_event(const nlohmann::json& line, uint64_t timestamp_ms,
                                                  std::string_view provider_id);

// The time of a line under its top-level key; `unreadable_ms` stands in when
// the key is missing or holds no time.
[[nodiscard]] uint64_t jsonl_line_time(const nlohmann::json& line, std::string_view field, uint64_t unreadable_ms);

// The lines of a log tail, newest first, reduced to the one event that
// describes the log; none when no line parses. `starts_mid_file` tells that the
// tail was cut out of a longer file.
[[nodiscard]] std::optional<JsonlEventSummary> pick_jsonl_event(std::string_view tail, bool starts_mid_file,
                                                                std::string_view timestamp_field,
                                                                std::string_view provider_id, uint64_t file_mtime_ms);

class JsonlAdapter final : public ActivityAdapter {
public:
    // Linked folders below the base are searched when they lead inside the
    // home folder; empty: never.
    JsonlAdapter(std::string provider_id, std::string provider_name, std::filesystem::path base_folder,
                 std::string file_pattern, std::string timestamp_field,
                 const platform::Clock& clock = platform::SystemClock::instance(),
                 std::filesystem::path home_folder = {}, platform::WalkLimits limits = {});

    [[nodiscard]] std::optional<ProbeResult> probe() override;

private:
    std::string provider_id_;
    std::string provider_name_;
    std::filesystem::path base_folder_;
    std::string file_pattern_;
    std::string timestamp_field_;
    const platform::Clock* clock_;
    std::filesystem::path home_folder_;
    platform::WalkLimits limits_;
    bool cut_reported_ = false;
};

}  // namespace kestro::monitor::adapters
