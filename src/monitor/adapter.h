#pragma once

// What one adapter reports for one round, and the interface every adapter
// implements. The engine owns adapters through ActivityAdapter only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::monitor {

// Ordered: later values mean more activity, and callers compare them.
enum class ActivityLevel : uint8_t {
    Inactive = 0,
    ActiveLow = 1,
    ActiveMedium = 2,
    ActiveHigh = 3,
};

enum class TaskStatus : uint8_t {
    Idle = 0,
    Thinking = 1,
    Generating = 2,
    Running = 3,
    Waiting = 4,
    Error = 5,
    Completed = 6,
};

// The name the pages read.
[[nodiscard]] constexpr std::string_view wire_name(ActivityLevel level) {
    switch (level) {
        case ActivityLevel::Inactive: return "inactive";
        case ActivityLevel::ActiveLow: return "active_low";
        case ActivityLevel::ActiveMedium: return "active_medium";
        case ActivityLevel::ActiveHigh: return "active_high";
    }
    return "inactive";
}

// The variant's own name, as the status line prints it.
[[nodiscard]] constexpr std::string_view diagnostic_name(ActivityLevel level) {
    switch (level) {
        case ActivityLevel::Inactive: return "Inactive";
        case ActivityLevel::ActiveLow: return "ActiveLow";
        case ActivityLevel::ActiveMedium: return "ActiveMedium";
        case ActivityLevel::ActiveHigh: return "ActiveHigh";
    }
    return "Inactive";
}

[[nodiscard]] constexpr std::string_view wire_name(TaskStatus status) {
    switch (status) {
        case TaskStatus::Idle: return "idle";
        case TaskStatus::Thinking: return "thinking";
        case TaskStatus::Generating: return "generating";
        case TaskStatus::Running: return "running";
        case TaskStatus::Waiting: return "waiting";
        case TaskStatus::Error: return "error";
        case TaskStatus::Completed: return "completed";
    }
    return "idle";
}

// Reads a task status's wire name back; none for a name no status has.
[[nodiscard]] constexpr std::optional<TaskStatus> task_status_from_wire_name(std::string_view name) {
    for (auto status : {TaskStatus::Idle, TaskStatus::Thinking, TaskStatus::Generating, TaskStatus::Running,
                        TaskStatus::Waiting, TaskStatus::Error, TaskStatus::Completed}) {
        if (wire_name(status) == name) return status;
    }
    return std::nullopt;
}

// The tool is at work on its own: thinking, generating or running something.
[[nodiscard]] constexpr bool is_working(TaskStatus status) {
    return status == TaskStatus::Thinking || status == TaskStatus::Generating || status == TaskStatus::Running;
}

// The same test on a task summary's status, which holds the wire name.
[[nodiscard]] constexpr bool is_working(std::string_view wire_status) {
    const auto status = task_status_from_wire_name(wire_status);
    return status && is_working(*status);
}

// The tool holds a live session: at work, or stopped to wait on the user.
[[nodiscard]] constexpr bool holds_session(TaskStatus status) {
    return is_working(status) || status == TaskStatus::Waiting;
}

[[nodiscard]] constexpr std::string_view diagnostic_name(TaskStatus status) {
    switch (status) {
        case TaskStatus::Idle: return "Idle";
        case TaskStatus::Thinking: return "Thinking";
        case TaskStatus::Generating: return "Generating";
        case TaskStatus::Running: return "Running";
        case TaskStatus::Waiting: return "Waiting";
        case TaskStatus::Error: return "Error";
        case TaskStatus::Completed: return "Completed";
    }
    return "Idle";
}

// Reads a wire name back (provider files name activity levels this way).
[[nodiscard]] constexpr std::optional<ActivityLevel> activity_from_wire_name(std::string_view name) {
    for (auto level :
         {ActivityLevel::Inactive, ActivityLevel::ActiveLow, ActivityLevel::ActiveMedium, ActivityLevel::ActiveHigh}) {
        if (wire_name(level) == name) return level;
    }
    return std::nullopt;
}

struct ProbeActionHint {
    std::string label;
    std::optional<std::string> kind;

    bool operator==(const ProbeActionHint&) const = default;
};

// One adapter's answer for one round. A plain value: copies are deep.
struct ProbeResult {
    std::string provider_id;
    std::string provider_name;
    ActivityLevel activity = ActivityLevel::Inactive;
    std::optional<uint64_t> last_active_ts;  // Unix milliseconds
    std::optional<uint32_t> lines_added;
    std::optional<uint32_t> files_changed;
    std::optional<std::string> model_name;
    std::optional<TaskStatus> task_status;
    std::optional<std::string> task_description;
    std::optional<std::string> error_message;
    uint32_t active_session_count = 0;
    bool is_fallback = false;
    std::optional<std::string> task_id;
    std::optional<std::string> task_title;
    std::optional<std::string> task_kind;
    std::optional<std::string> workflow_id;
    std::optional<std::string> workflow_title;
    std::optional<std::string> waiting_on;
    std::optional<std::string> blocker;
    std::optional<std::string> next_action_hint;
    std::optional<std::vector<ProbeActionHint>> action_hints;
    // The class of the tool (the provider file's meta.category, such as "ai-agent" or "terminal"); the engine
    // fills it from the provider an adapter belongs to, so the pages never guess it from the name.
    std::optional<std::string> category;

    bool operator==(const ProbeResult&) const = default;
};

// One way of watching a tool. The engine probes each adapter once per round on
// a thread of its own and never from two threads at once; an adapter reports
// every failure it foresees as no observation (nullopt).
class ActivityAdapter {
public:
    virtual ~ActivityAdapter() = default;
    [[nodiscard]] virtual std::optional<ProbeResult> probe() = 0;
};

// The recency rule shared by the adapters that measure the age of a tool's
// last trace in whole seconds: up to 10 s high, 30 s medium, 60 s low.
[[nodiscard]] ActivityLevel activity_from_age(uint64_t age_seconds);

}  // namespace kestro::monitor
