#pragma once

// Watches the JSON Lines session logs of coding agents: the newest log below
// the base folder, read from its tail, newest line first, until a line tells
// what the agent is doing.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "monitor/adapter.h"
#include "monitor/adapters/json_path.h"
#include "platform/clock.h"
#include "platform/folder_watch.h"
#include "platform/glob.h"

namespace kestro::monitor::adapters {

inline constexpr size_t kJsonlTailBytes = 24576;
// How far back a tail reaches, doubling from kJsonlTailBytes, while it holds no whole line.
inline constexpr uint64_t kJsonlTailMaxBytes = 1024 * 1024;

// A state read from a log holds this long after its line: waiting for the
// user longest, everything else for kLiveMs. Past it the log tells only when
// it was last active.
inline constexpr uint64_t kLiveMs = 10 * 60 * 1000;
inline constexpr uint64_t kWaitingLiveMs = 60 * 60 * 1000;
// Agents with several sessions: every log written within this window is read,
// the newest kMaxSessionFiles of them, so a waiting session stays seen.
inline constexpr uint64_t kSessionWindowMs = kWaitingLiveMs;
inline constexpr size_t kMaxSessionFiles = 50;
// The most bytes one round reaches back for the long last lines of its sessions.
inline constexpr uint64_t kRoundReadBudget = 8 * kJsonlTailMaxBytes;
// The folders are walked again this often; in between, the folder watch tells which logs
// changed, and the logs of the session window are looked at every round.
inline constexpr uint64_t kRewalkMs = 60 * 1000;
inline constexpr size_t kMaxWatchedFolders = 4096;
// A log written this far ahead of the clock is taken as written now.
inline constexpr uint64_t kClockSlackMs = 5000;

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

// What one log line says, for a line of the given time and provider.
[[nodiscard]] JsonlEventSummary infer_jsonl_event(const nlohmann::json& line, uint64_t timestamp_ms,
                                                  std::string_view provider_id);

// The time of a line under its top-level key; `unreadable_ms` stands in when
// the key is missing or holds no time.
[[nodiscard]] uint64_t jsonl_line_time(const nlohmann::json& line, std::string_view field, uint64_t unreadable_ms);

// Every line of a log tail that parses, newest first, until `each` returns
// false; nothing when the tail is no text. The partial lines a cut leaves at
// either end are passed over. `starts_mid_file` tells that the tail was cut
// out of a longer file.
void for_each_jsonl_line(std::string_view tail, bool starts_mid_file,
                         const std::function<bool(const nlohmann::json&)>& each);

// The lines of a log tail, newest first, reduced to the one event that
// describes the log; none when no line parses. `starts_mid_file` tells that the
// tail was cut out of a longer file.
[[nodiscard]] std::optional<JsonlEventSummary> pick_jsonl_event(std::string_view tail, bool starts_mid_file,
                                                                std::string_view timestamp_field,
                                                                std::string_view provider_id, uint64_t file_mtime_ms);

// How long a state of this kind holds after its line.
[[nodiscard]] uint64_t live_window_ms(std::optional<TaskStatus> status);

struct AgentRules;
struct LogFile;

// The order a walk lists paths in: by name within a folder, a folder's content at its place.
struct PathOrder {
    bool operator()(const std::string& a, const std::string& b) const;
};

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
    const AgentRules* rules_ = nullptr;  // none: the generic reading of one log
    // Our logs as last seen, in walk order, kept from round to round so that a tree of thousands
    // of logs costs a round about what one log costs.
    std::map<std::string, struct stat, PathOrder> known_;
    std::optional<platform::FolderWatch> watch_;
    uint64_t walked_ms_ = 0;
    bool walked_ = false;

    // Brings known_ up to date; false when the folder cannot be walked.
    [[nodiscard]] bool refresh_known(uint64_t now);

    [[nodiscard]] std::optional<ProbeResult> read_sessions(ProbeResult result, std::vector<LogFile>& recent,
                                                           uint64_t newest_file_ms, uint64_t now) const;
};

}  // namespace kestro::monitor::adapters
