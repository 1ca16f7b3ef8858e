/*
 * Fixes the exact JSON text that to_json writes for probe results, task summaries and whole
 * monitor updates, plus the names of the enumeration values. Small records are tested alone first,
 * then nested in a MonitorUpdate, where the same layouts reappear. The comparisons are on complete
 * strings, so key order, spacing and the choice between a null and a left-out key are all part of
 * what is held fixed. The expected texts are adjacent raw string literals that the language joins
 * into one.
 */
#include "monitor/records.h"

#include <gtest/gtest.h>

namespace kestro::monitor {
namespace {

// Sets three fields and leaves the rest at their defaults, so the output shows what the writer
// does with unset values. The nesting test reuses it and expects the same text inside the
// providers array.
ProbeResult bare_result() {
    ProbeResult r;
    r.provider_id = "agent";
    r.provider_name = "Agent";
    r.activity = ActivityLevel::ActiveMedium;
    return r;
}

// Two kinds of absence are told apart: unset fields of the fixed set are written as null, while a
// false fallback flag and the unset later fields leave no key behind.
TEST(ProbeResultJson, WithNothingOptionalWritesElevenKeysWithNullsAndNoFallbackKey) {
    EXPECT_EQ(to_json(bare_result()),
              R"({"providerId":"agent","providerName":"Agent","activity":"active_medium",)"
              R"("lastActiveTs":null,"linesAdded":null,"filesChanged":null,"modelName":null,)"
              R"("taskStatus":null,"taskDescription":null,"errorMessage":null,"activeSessionCount":0})");
}

TEST(ProbeResultJson, FallbackFlagComesRightAfterSessionCountAndOptionalKeysFollowInOrder) {
    ProbeResult r = bare_result();
    r.provider_id = "agent-process";
    r.activity = ActivityLevel::ActiveLow;
    // The value does not fit in 32 bits and has to come out as plain digits; the quote marks are
    // digit separators of the language.
    r.last_active_ts = 1'700'000'000'123ULL;
    r.lines_added = 12;
    r.files_changed = 3;
    r.model_name = "m-1";
    r.task_status = TaskStatus::Waiting;
    // The quotes inside the text must be escaped on output, while the Chinese characters pass
    // through unescaped. In the raw literal below, a backslash followed by a quote is two real
    // characters of the expected JSON.
    r.task_description = "等待确认 \"ok\"";
    // This holds a real newline, which the writer has to turn into a backslash and an n, as JSON
    // strings may not contain raw control characters.
    r.error_message = "bad\npath";
    r.active_session_count = 2;
    r.is_fallback = true;
    r.task_kind = "process_activity";
    r.blocker = "review";
    // The second hint has no kind, and its object then carries the label alone instead of a null
    // kind.
    r.action_hints = std::vector<ProbeActionHint>{{"Open", "link"}, {"Retry", std::nullopt}};
    r.category = "terminal";
    EXPECT_EQ(to_json(r),
              R"({"providerId":"agent-process","providerName":"Agent","activity":"active_low",)"
              R"("lastActiveTs":1700000000123,"linesAdded":12,"filesChanged":3,"modelName":"m-1",)"
              R"("taskStatus":"waiting","taskDescription":"等待确认 \"ok\"","errorMessage":"bad\npath",)"
              R"("activeSessionCount":2,"isFallback":true,"taskKind":"process_activity","blocker":"review",)"
              R"("actionHints":[{"label":"Open","kind":"link"},{"label":"Retry"}],"category":"terminal"})");
}

TEST(ProbeResultJson, EveryEnumerationValueHasItsWireAndDiagnosticName) {
    // Each entry packs both names into one string, the wire name before the slash and the
    // diagnostic name after it. A value added to the enumeration is not picked up here by itself
    // and needs its own row.
    const std::pair<ActivityLevel, const char*> levels[] = {
        {ActivityLevel::Inactive, "inactive/Inactive"},
        {ActivityLevel::ActiveLow, "active_low/ActiveLow"},
        {ActivityLevel::ActiveMedium, "active_medium/ActiveMedium"},
        {ActivityLevel::ActiveHigh, "active_high/ActiveHigh"},
    };
    for (auto [level, names] : levels) {
        EXPECT_EQ(std::string(wire_name(level)) + "/" + std::string(diagnostic_name(level)), names);
        // Reading the wire name back must give the same level, so the writing and the parsing side
        // cannot drift apart.
        EXPECT_EQ(activity_from_wire_name(wire_name(level)), level);
    }
    // Parsing is case-sensitive, and an unknown name yields an empty optional, not a default
    // level.
    EXPECT_EQ(activity_from_wire_name("Active_High"), std::nullopt);
    const std::pair<TaskStatus, const char*> statuses[] = {
        {TaskStatus::Idle, "idle/Idle"},
        {TaskStatus::Thinking, "thinking/Thinking"},
        {TaskStatus::Generating, "generating/Generating"},
        {TaskStatus::Running, "running/Running"},
        {TaskStatus::Waiting, "waiting/Waiting"},
        {TaskStatus::Error, "error/Error"},
        {TaskStatus::Completed, "completed/Completed"},
    };
    for (auto [status, names] : statuses) {
        EXPECT_EQ(std::string(wire_name(status)) + "/" + std::string(diagnostic_name(status)), names);
    }
}

// Description, model name and error message stay as nulls when unset, whereas the title gets a
// key, placed last, because it is set.
TEST(TaskSummaryJson, AlwaysWritesProgressAsNullAndLeavesOutAbsentTaskFields) {
    TaskSummary t;
    t.tool = "agent";
    t.name = "Agent";
    t.status = "running";
    t.files_affected = 4;
    t.active_sessions = 1;
    t.title = "修复";
    EXPECT_EQ(to_json(t),
              R"({"tool":"agent","name":"Agent","status":"running","description":null,"progress":null,)"
              R"("filesAffected":4,"activeSessions":1,"modelName":null,"errorMessage":null,"title":"修复"})");
}

TEST(MonitorUpdateJson, WritesNullFocusAndActionEmptyRisksShortestScoreAndIntegerConfidence) {
    MonitorUpdate u;
    // A whole-number score keeps its decimal part and is written as 25.0; the confidence further
    // down is written as 88 without one.
    u.score = 25.0f;
    u.movement = "walk";
    u.active_provider_count = 1;
    u.timestamp = 42;
    u.workflow_state = "idle";
    u.workflow_message = "现在没有明显的工作流信号。";
    u.developer_summary = "暂无开发信号";
    u.workflow_confidence = 88;
    // Only level and message are set on the health record, so its counters appear as 0 and its
    // source list as an empty array, with no key dropped.
    u.monitor_health.level = "error";
    u.monitor_health.message = "当前没有配置任何监控源。";
    EXPECT_EQ(to_json(u),
              R"({"providers":[],"score":25.0,"movement":"walk","activeProviderCount":1,"timestamp":42,)"
              R"("activeTasks":[],"workflowState":"idle","workflowMessage":"现在没有明显的工作流信号。",)"
              R"("developerSummary":"暂无开发信号","reminderNeeded":false,"focusTask":null,"nextAction":null,)"
              R"("riskItems":[],"workflowConfidence":88,"monitorHealth":{"level":"error",)"
              R"("message":"当前没有配置任何监控源。","expectedSources":0,"loadedSources":0,"skippedSources":0,)"
              R"("respondingSources":0,"degradedSources":0,"unavailableSources":0,"expectedAdapters":0,)"
              R"("respondingAdapters":0,"successfulAdapters":0,"sourceStates":[]}})");
}

TEST(MonitorUpdateJson, NestsEveryRecordInOrder) {
    MonitorUpdate u;
    // One provider is listed while active_provider_count is left unset, and the expected text says
    // 0: the writer copies the field and does not count the list.
    u.providers.push_back(bare_result());
    // The nearest float to 37.4 is about 37.4000015. The writer must print the shortest text that
    // reads back as the same float; widening to double first would expose the extra digits.
    u.score = 37.4f;
    u.movement = "walk";
    u.timestamp = 7;
    TaskSummary t;
    t.tool = "agent";
    t.name = "Agent";
    t.status = "waiting";
    u.active_tasks.push_back(t);
    u.workflow_state = "waiting_input";
    u.workflow_message = "m";
    u.developer_summary = "d";
    u.reminder_needed = true;
    // The fields are filled by position, so reordering the struct's members can compile and still
    // change the output. The two empty optionals, after the task id and after "you", leave no key
    // in the expected object.
    u.focus_task = WorkflowFocus{"T", "D", "agent", "waiting", "t1", std::nullopt, "you", std::nullopt, "go"};
    u.next_action = "看一眼";
    // The empty optional between the source and the workflow id is likewise left out instead of
    // becoming null.
    u.risk_items.push_back(WorkflowRisk{"high", "R", "RD", "git-status", std::nullopt, "w1", "fix"});
    u.workflow_confidence = 92;
    u.monitor_health.level = "ok";
    u.monitor_health.message = "h";
    // The numbers are expected adapters 2 and responding adapters 1. The writer neither compares
    // them with the "active" state nor adds them to the totals, which stay at 0 in the expected
    // text.
    u.monitor_health.source_states.push_back(MonitorSourceHealth{"agent", "Agent", "active", 2, 1, "s"});
    EXPECT_EQ(to_json(u),
              R"({"providers":[{"providerId":"agent","providerName":"Agent","activity":"active_medium",)"
              R"("lastActiveTs":null,"linesAdded":null,"filesChanged":null,"modelName":null,)"
              R"("taskStatus":null,"taskDescription":null,"errorMessage":null,"activeSessionCount":0}],)"
              R"("score":37.4,"movement":"walk","activeProviderCount":0,"timestamp":7,)"
              R"("activeTasks":[{"tool":"agent","name":"Agent","status":"waiting","description":null,)"
              R"("progress":null,"filesAffected":0,"activeSessions":0,"modelName":null,"errorMessage":null}],)"
              R"("workflowState":"waiting_input","workflowMessage":"m","developerSummary":"d",)"
              R"("reminderNeeded":true,"focusTask":{"title":"T","detail":"D","source":"agent",)"
              R"("status":"waiting","taskId":"t1","waitingOn":"you","nextActionHint":"go"},)"
              R"("nextAction":"看一眼","riskItems":[{"level":"high","title":"R","detail":"RD",)"
              R"("source":"git-status","workflowId":"w1","actionHint":"fix"}],"workflowConfidence":92,)"
              R"("monitorHealth":{"level":"ok","message":"h","expectedSources":0,"loadedSources":0,)"
              R"("skippedSources":0,"respondingSources":0,"degradedSources":0,"unavailableSources":0,)"
              R"("expectedAdapters":0,"respondingAdapters":0,"successfulAdapters":0,)"
              R"("sourceStates":[{"sourceId":"agent","sourceName":"Agent","state":"active",)"
              R"("expectedAdapters":2,"respondingAdapters":1,"message":"s"}]}})");
}

}  // namespace
}  // namespace kestro::monitor
