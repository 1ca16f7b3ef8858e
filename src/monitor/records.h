#pragma once

// The monitor's wire records and their JSON form. The pages read this JSON, so
// key names, key order and null-versus-left-out are fixed per record.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "monitor/adapter.h"
#include "platform/json_writer.h"

namespace kestro::monitor {

// One task shown to the user, built from a result that carries a task status.
struct TaskSummary {
    std::string tool;
    std::string name;
    std::string status;  // wire name of the task status
    std::optional<std::string> description;
    std::optional<float> progress;  // never filled by this system; written as null
    uint32_t files_affected = 0;
    uint32_t active_sessions = 0;
    std::optional<std::string> model_name;
    std::optional<std::string> error_message;
    std::optional<std::string> task_id;
    std::optional<std::string> title;
    std::optional<std::string> task_kind;
    std::optional<std::string> workflow_id;
    std::optional<std::string> workflow_title;
    std::optional<std::string> waiting_on;
    std::optional<std::string> blocker;
    std::optional<std::string> next_action_hint;
    std::optional<std::vector<ProbeActionHint>> action_hints;

    bool operator==(const TaskSummary&) const = default;
};

struct WorkflowRisk {
    std::string level;  // "high", "medium" or "low"
    std::string title;
    std::string detail;
    std::string source;
    std::optional<std::string> task_id;
    std::optional<std::string> workflow_id;
    std::optional<std::string> action_hint;

    bool operator==(const WorkflowRisk&) const = default;
};

struct WorkflowFocus {
    std::string title;
    std::string detail;
    std::string source;
    std::string status;
    std::optional<std::string> task_id;
    std::optional<std::string> workflow_id;
    std::optional<std::string> waiting_on;
    std::optional<std::string> blocker;
    std::optional<std::string> next_action_hint;

    bool operator==(const WorkflowFocus&) const = default;
};

// Health of one loaded provider file.
struct MonitorSourceHealth {
    std::string source_id;
    std::string source_name;
    std::string state;  // "active", "idle", "degraded", "unavailable" or "skipped"
    uint64_t expected_adapters = 0;
    uint64_t responding_adapters = 0;
    std::string message;

    bool operator==(const MonitorSourceHealth&) const = default;
};

struct MonitorHealth {
    std::string level;  // "ok", "warn" or "error"
    std::string message;
    uint64_t expected_sources = 0;
    uint64_t loaded_sources = 0;
    uint64_t skipped_sources = 0;
    uint64_t responding_sources = 0;
    uint64_t degraded_sources = 0;
    uint64_t unavailable_sources = 0;
    uint64_t expected_adapters = 0;
    uint64_t responding_adapters = 0;
    uint64_t successful_adapters = 0;
    std::vector<MonitorSourceHealth> source_states;

    bool operator==(const MonitorHealth&) const = default;
};

// The payload of "monitor-update", one per round.
struct MonitorUpdate {
    std::vector<ProbeResult> providers;
    float score = 0.0f;
    std::string movement = "idle";  // "sprint", "run", "walk" or "idle"
    uint64_t active_provider_count = 0;
    uint64_t timestamp = 0;  // Unix milliseconds
    std::vector<TaskSummary> active_tasks;
    std::string workflow_state = "idle";
    std::string workflow_message;
    std::string developer_summary;
    bool reminder_needed = false;
    std::optional<WorkflowFocus> focus_task;
    std::optional<std::string> next_action;
    std::vector<WorkflowRisk> risk_items;
    uint8_t workflow_confidence = 0;
    MonitorHealth monitor_health;

    bool operator==(const MonitorUpdate&) const = default;
};

// One loaded provider as the health rules see it; not on the wire.
struct MonitorSourceDescriptor {
    std::string id;
    std::string name;
    uint64_t adapter_count = 0;
    // Adapters other than an enabled process fallback.
    uint64_t primary_adapter_count = 0;
    bool skipped = false;

    bool operator==(const MonitorSourceDescriptor&) const = default;
};

void write_json(platform::JsonWriter& out, const ProbeActionHint& hint);
void write_json(platform::JsonWriter& out, const ProbeResult& result);
void write_json(platform::JsonWriter& out, const TaskSummary& task);
void write_json(platform::JsonWriter& out, const WorkflowRisk& risk);
void write_json(platform::JsonWriter& out, const WorkflowFocus& focus);
void write_json(platform::JsonWriter& out, const MonitorSourceHealth& source);
void write_json(platform::JsonWriter& out, const MonitorHealth& health);
void write_json(platform::JsonWriter& out, const MonitorUpdate& update);

// The compact JSON text of one record.
template <class Record>
[[nodiscard]] std::string to_json(const Record& record) {
    platform::JsonWriter out;
    write_json(out, record);
    return out.take();
}

}  // namespace kestro::monitor
