#pragma once

// The workflow view of one round: state, confidence, message and next action,
// the risks worth showing and the one task that deserves attention first.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/adapter.h"
#include "monitor/records.h"

namespace kestro::monitor {

enum class WorkflowState : uint8_t { Idle, Working, WaitingInput, Blocked, MultiTool, Review };

[[nodiscard]] std::string_view wire_name(WorkflowState state);

// The pet nags only for states that need the user.
[[nodiscard]] bool reminder_needed(WorkflowState state);

// A completed result counts as fresh for this long.
inline constexpr uint64_t kRecentCompletionWindowMs = 180'000;

struct DerivedWorkflow {
    std::string message;
    std::vector<WorkflowRisk> risks;  // at most four
    std::optional<WorkflowFocus> focus;
    std::string next_action;
    WorkflowState state = WorkflowState::Idle;
    uint8_t confidence = 0;
};

// The git result of a round: the first result with the id "git-status".
[[nodiscard]] const ProbeResult* find_git_result(const std::vector<ProbeResult>& providers);

// Pure apart from the clock reading the caller passes in as now_ms.
[[nodiscard]] DerivedWorkflow derive_workflow(const std::vector<ProbeResult>& providers,
                                              const std::vector<TaskSummary>& tasks, float score, uint64_t now_ms);

}  // namespace kestro::monitor
