/*
 * Writes the monitor's wire records as JSON objects, with keys in the order of the calls. The
 * overloads of write_json nest: the update writes its lists, focus and health by calling the
 * overload for each. A plain field call puts the key out even for an empty optional, as null,
 * while field_if leaves the key out. Moving a call or swapping the two forms therefore changes
 * what the pages receive.
 */
#include "monitor/records.h"

namespace kestro::monitor {

namespace {

using platform::JsonWriter;

// Writes the key and an array with one element per item, in vector order; an empty vector gives
// []. Overload resolution on Item picks the record's writer, so a new record type needs its own
// overload.
template <class Item>
void write_list(JsonWriter& out, std::string_view name, const std::vector<Item>& items) {
    out.key(name).begin_array();
    for (const auto& item : items) write_json(out, item);
    out.end_array();
}

// Three cases stay apart here: no vector writes nothing at all, an empty vector writes the key
// with [], and a filled one writes its items.
template <class Item>
void write_list_if(JsonWriter& out, std::string_view name, const std::optional<std::vector<Item>>& items) {
    if (items) write_list(out, name, *items);
}

}  // namespace

void write_json(JsonWriter& out, const ProbeActionHint& hint) {
    out.begin_object();
    out.field("label", hint.label);
    out.field_if("kind", hint.kind);
    out.end_object();
}

void write_json(JsonWriter& out, const ProbeResult& r) {
    out.begin_object();
    out.field("providerId", r.provider_id);
    out.field("providerName", r.provider_name);
    out.field("activity", wire_name(r.activity));
    out.field("lastActiveTs", r.last_active_ts);
    out.field("linesAdded", r.lines_added);
    out.field("filesChanged", r.files_changed);
    out.field("modelName", r.model_name);
    // Written by hand because the enum must first go through wire_name. An unset status still puts
    // out the key with null, as the plain optional fields around it do.
    out.key("taskStatus");
    if (r.task_status) {
        out.value(wire_name(*r.task_status));
    } else {
        out.null();
    }
    out.field("taskDescription", r.task_description);
    out.field("errorMessage", r.error_message);
    out.field("activeSessionCount", r.active_session_count);
    // The key appears only when true, so a reader must take its absence as false.
    if (r.is_fallback) out.field("isFallback", true);
    out.field_if("taskId", r.task_id);
    out.field_if("taskTitle", r.task_title);
    out.field_if("taskKind", r.task_kind);
    out.field_if("workflowId", r.workflow_id);
    out.field_if("workflowTitle", r.workflow_title);
    out.field_if("waitingOn", r.waiting_on);
    out.field_if("blocker", r.blocker);
    out.field_if("nextActionHint", r.next_action_hint);
    write_list_if(out, "actionHints", r.action_hints);
    out.field_if("category", r.category);
    out.end_object();
}

// The status is already a wire name here, so it goes out as it is, unlike in a ProbeResult. The
// task title is written as title, where a ProbeResult uses taskTitle. Empty optionals before
// taskId become null; those from taskId on lose their keys.
void write_json(JsonWriter& out, const TaskSummary& t) {
    out.begin_object();
    out.field("tool", t.tool);
    out.field("name", t.name);
    out.field("status", t.status);
    out.field("description", t.description);
    out.field("progress", t.progress);
    out.field("filesAffected", t.files_affected);
    out.field("activeSessions", t.active_sessions);
    out.field("modelName", t.model_name);
    out.field("errorMessage", t.error_message);
    out.field_if("taskId", t.task_id);
    out.field_if("title", t.title);
    out.field_if("taskKind", t.task_kind);
    out.field_if("workflowId", t.workflow_id);
    out.field_if("workflowTitle", t.workflow_title);
    out.field_if("waitingOn", t.waiting_on);
    out.field_if("blocker", t.blocker);
    out.field_if("nextActionHint", t.next_action_hint);
    write_list_if(out, "actionHints", t.action_hints);
    out.end_object();
}

void write_json(JsonWriter& out, const WorkflowRisk& r) {
    out.begin_object();
    out.field("level", r.level);
    out.field("title", r.title);
    out.field("detail", r.detail);
    out.field("source", r.source);
    out.field_if("taskId", r.task_id);
    out.field_if("workflowId", r.workflow_id);
    out.field_if("actionHint", r.action_hint);
    out.end_object();
}

void write_json(JsonWriter& out, const WorkflowFocus& f) {
    out.begin_object();
    out.field("title", f.title);
    out.field("detail", f.detail);
    out.field("source", f.source);
    out.field("status", f.status);
    out.field_if("taskId", f.task_id);
    out.field_if("workflowId", f.workflow_id);
    out.field_if("waitingOn", f.waiting_on);
    out.field_if("blocker", f.blocker);
    out.field_if("nextActionHint", f.next_action_hint);
    out.end_object();
}

void write_json(JsonWriter& out, const MonitorSourceHealth& s) {
    out.begin_object();
    out.field("sourceId", s.source_id);
    out.field("sourceName", s.source_name);
    out.field("state", s.state);
    out.field("expectedAdapters", s.expected_adapters);
    out.field("respondingAdapters", s.responding_adapters);
    out.field("message", s.message);
    out.end_object();
}

// The counts are written as stored and not derived from sourceStates, so whoever fills the record
// must keep the two in step.
void write_json(JsonWriter& out, const MonitorHealth& h) {
    out.begin_object();
    out.field("level", h.level);
    out.field("message", h.message);
    out.field("expectedSources", h.expected_sources);
    out.field("loadedSources", h.loaded_sources);
    out.field("skippedSources", h.skipped_sources);
    out.field("respondingSources", h.responding_sources);
    out.field("degradedSources", h.degraded_sources);
    out.field("unavailableSources", h.unavailable_sources);
    out.field("expectedAdapters", h.expected_adapters);
    out.field("respondingAdapters", h.responding_adapters);
    out.field("successfulAdapters", h.successful_adapters);
    write_list(out, "sourceStates", h.source_states);
    out.end_object();
}

void write_json(JsonWriter& out, const MonitorUpdate& u) {
    out.begin_object();
    write_list(out, "providers", u.providers);
    out.field("score", u.score);
    out.field("movement", u.movement);
    out.field("activeProviderCount", u.active_provider_count);
    out.field("timestamp", u.timestamp);
    write_list(out, "activeTasks", u.active_tasks);
    out.field("workflowState", u.workflow_state);
    out.field("workflowMessage", u.workflow_message);
    out.field("developerSummary", u.developer_summary);
    out.field("reminderNeeded", u.reminder_needed);
    // The key is written first, so exactly one value must follow on both paths; without the null
    // branch the key would have no value.
    out.key("focusTask");
    if (u.focus_task) {
        write_json(out, *u.focus_task);
    } else {
        out.null();
    }
    out.field("nextAction", u.next_action);
    write_list(out, "riskItems", u.risk_items);
    out.field("workflowConfidence", u.workflow_confidence);
    out.key("monitorHealth");
    write_json(out, u.monitor_health);
    out.end_object();
}

}  // namespace kestro::monitor
