/*
 * Turns one round of probe results and task summaries into a DerivedWorkflow. The risks, the focus
 * and the state are worked out separately from the same inputs, so a round can be Idle and still
 * have a focus. Order decides each of them: build_risks lists errors before waiting tasks and the
 * git notice, build_focus takes the first status that has a task, and derive_workflow takes the
 * first branch that holds. Nothing is kept between calls.
 */
#include "monitor/workflow.h"

#include <algorithm>
#include <string>

namespace kestro::monitor {
namespace {

constexpr std::string_view kGitProviderId = "git-status";
constexpr size_t kMaxRisks = 4;

bool contains(std::string_view text, std::string_view word) {
    return text.find(word) != std::string_view::npos;
}

// The first present text, else the fixed fallback.
std::string first_of(std::initializer_list<const std::optional<std::string>*> candidates, std::string_view fallback) {
    for (const auto* candidate : candidates) {
        // Presence decides, not content: an optional that holds an empty string still wins over
        // later candidates and the fallback.
        if (candidate->has_value()) return **candidate;
    }
    return std::string(fallback);
}

// The initializer is positional, so it must follow the field order of WorkflowRisk; level, title
// and detail are all strings, and swapping two of them would still compile.
WorkflowRisk task_risk(const TaskSummary& task, std::string level, std::string title, std::string detail) {
    return WorkflowRisk{std::move(level), std::move(title), std::move(detail),    task.tool,
                        task.task_id,     task.workflow_id, task.next_action_hint};
}

std::optional<WorkflowRisk> git_risk(const ProbeResult& git) {
    if (!git.error_message) return std::nullopt;
    const std::string& message = *git.error_message;
    std::string level = "low";
    std::string title = "Git 状态提示";
    // The first matching word sets the level, so the gravest stands first: a message with both
    // "冲突" and "删除" is rated high, not medium. A message with none of the words still yields a low
    // risk.
    if (contains(message, "冲突")) {
        level = "high";
        title = "Git 冲突风险";
    } else if (contains(message, "删除")) {
        level = "medium";
        title = "Git 删除改动";
    } else if (contains(message, "配置文件")) {
        level = "medium";
        title = "Git 配置改动";
    }
    return WorkflowRisk{std::move(level), std::move(title),    message, git.provider_name, git.task_id,
                        git.workflow_id,  git.next_action_hint};
}

std::vector<WorkflowRisk> build_risks(const std::vector<TaskSummary>& tasks, const ProbeResult* git) {
    std::vector<WorkflowRisk> risks;
    for (const auto& task : tasks) {
        if (task.status != "error") continue;
        risks.push_back(
            task_risk(task, "high", task.name + " 卡住了",
                      first_of({&task.error_message, &task.blocker, &task.description}, "当前任务报错，需要先处理。")));
    }
    for (const auto& task : tasks) {
        if (task.status != "waiting") continue;
        risks.push_back(task_risk(task, "medium", task.name + " 在等确认",
                                  first_of({&task.waiting_on, &task.description}, "当前任务暂停，等你给下一步指令。")));
    }
    if (git != nullptr) {
        if (auto risk = git_risk(*git)) risks.push_back(std::move(*risk));
    }
    // The cut drops from the end, where the less urgent entries are. With three errors, two
    // waiting tasks and a git notice, six risks shrink to the three errors and the first waiting
    // task.
    if (risks.size() > kMaxRisks) risks.resize(kMaxRisks);
    return risks;
}

WorkflowFocus task_focus(const TaskSummary& task, std::string detail) {
    return WorkflowFocus{task.title.value_or(task.name),
                         std::move(detail),
                         task.tool,
                         task.status,
                         task.task_id,
                         task.workflow_id,
                         task.waiting_on,
                         task.blocker,
                         task.next_action_hint};
}

// The pointer leads into tasks itself, so it is valid while that vector lives and is not changed.
// With several matches the earliest in the vector wins.
template <class Pred>
const TaskSummary* first_task(const std::vector<TaskSummary>& tasks, Pred pred) {
    const auto found = std::ranges::find_if(tasks, pred);
    return found == tasks.end() ? nullptr : &*found;
}

std::optional<WorkflowFocus> build_focus(const std::vector<TaskSummary>& tasks, const ProbeResult* git) {
    const auto with_status = [](std::string_view status) {
        // The view is captured by value, but its characters are not copied; the callers below pass
        // string literals, which outlive the predicate.
        return [status](const TaskSummary& task) { return task.status == status; };
    };
    // Statuses are tried by urgency, not by position in tasks: an error at the end of the list
    // still beats a waiting task at its start.
    if (const auto* task = first_task(tasks, with_status("error"))) {
        return task_focus(*task,
                          first_of({&task->error_message, &task->blocker, &task->description}, "这项任务当前卡住了。"));
    }
    if (const auto* task = first_task(tasks, with_status("waiting"))) {
        return task_focus(*task, first_of({&task->waiting_on, &task->description}, "这项任务正在等你确认。"));
    }
    if (const auto* task = first_task(tasks, [](const TaskSummary& t) { return is_working(t.status); })) {
        return task_focus(*task, first_of({&task->description, &task->next_action_hint}, "这是当前最像前台主线的活。"));
    }
    if (const auto* task = first_task(tasks, with_status("completed"))) {
        return task_focus(*task,
                          first_of({&task->description, &task->next_action_hint}, "这项工作刚刚收尾，适合检查一下。"));
    }
    // Git is the last resort, taken when no task matched and its result has a description. A
    // blocker or a waiting_on text then replaces that description as the detail.
    if (git != nullptr && git->task_description) {
        return WorkflowFocus{git->task_title.value_or(git->provider_name),
                             first_of({&git->blocker, &git->waiting_on}, *git->task_description),
                             git->provider_id,
                             std::string(git->task_status ? wire_name(*git->task_status) : "idle"),
                             git->task_id,
                             git->workflow_id,
                             git->waiting_on,
                             git->blocker,
                             git->next_action_hint};
    }
    return std::nullopt;
}

bool recent_completion(const std::vector<ProbeResult>& providers, const std::vector<TaskSummary>& tasks,
                       uint64_t now_ms) {
    for (const auto& result : providers) {
        // A result without a task status also compares unequal to Completed and is skipped.
        if (result.task_status != TaskStatus::Completed || !result.last_active_ts) continue;
        // The subtraction is unsigned, so a timestamp ahead of now_ms would wrap to a huge age; it
        // counts as age 0 instead. With now_ms at 1'000'000, a result from 820'000 has age 180'000
        // and is still fresh, one from 819'999 is not.
        const uint64_t age = *result.last_active_ts > now_ms ? 0 : now_ms - *result.last_active_ts;
        if (age <= kRecentCompletionWindowMs) return true;
    }
    // No time is checked here: a completed task counts as recent as soon as it touched files or
    // has a description.
    return std::ranges::any_of(tasks, [](const TaskSummary& task) {
        return task.status == "completed" && (task.files_affected > 0 || task.description.has_value());
    });
}

void set_state(DerivedWorkflow& out, WorkflowState state, uint8_t confidence, std::string message,
               std::string next_action) {
    out.state = state;
    out.confidence = confidence;
    out.message = std::move(message);
    out.next_action = std::move(next_action);
}

}  // namespace

std::string_view wire_name(WorkflowState state) {
    switch (state) {
        case WorkflowState::Idle: return "idle";
        case WorkflowState::Working: return "working";
        case WorkflowState::WaitingInput: return "waiting_input";
        case WorkflowState::Blocked: return "blocked";
        case WorkflowState::MultiTool: return "multi_tool";
        case WorkflowState::Review: return "review";
    }
    // Reached when state holds a value outside the enumerators; the switch has no default, so
    // compilers can warn about an enumerator without a case.
    return "idle";
}

bool reminder_needed(WorkflowState state) {
    return state == WorkflowState::WaitingInput || state == WorkflowState::Blocked || state == WorkflowState::Review;
}

// The pointer leads into providers, so the vector must outlive its use and stay unchanged.
const ProbeResult* find_git_result(const std::vector<ProbeResult>& providers) {
    const auto found = std::ranges::find(providers, kGitProviderId, &ProbeResult::provider_id);
    return found == providers.end() ? nullptr : &*found;
}

DerivedWorkflow derive_workflow(const std::vector<ProbeResult>& providers, const std::vector<TaskSummary>& tasks,
                                float score, uint64_t now_ms) {
    const auto count_status = [&](std::string_view status) {
        return static_cast<size_t>(std::ranges::count(tasks, status, &TaskSummary::status));
    };
    const size_t errors = count_status("error");
    const size_t waiting = count_status("waiting");
    const size_t completed = count_status("completed");
    // Counts probe results, not tasks, and the git result is among them when its activity is not
    // Inactive.
    const auto active = static_cast<size_t>(
        std::ranges::count_if(providers, [](const ProbeResult& r) { return r.activity != ActivityLevel::Inactive; }));
    const ProbeResult* git = find_git_result(providers);
    // Both branches are views: a std::string branch would make the view point into a temporary.
    const std::string_view git_message =
        git != nullptr && git->error_message ? std::string_view(*git->error_message) : std::string_view();

    DerivedWorkflow out;
    out.risks = build_risks(tasks, git);
    out.focus = build_focus(tasks, git);

    // The first branch that holds wins and the rest are not looked at. One error and two waiting
    // tasks give Blocked at 92 with a message about the one error; the waiting tasks then show up
    // in the risks.
    if (errors > 0) {
        set_state(out, WorkflowState::Blocked, 92, "有 " + std::to_string(errors) + " 个活跃任务卡住了，先处理阻塞项。",
                  "先打开任务面板，看清是哪一项报错，再处理最上面的阻塞。");
    } else if (waiting > 0) {
        set_state(out, WorkflowState::WaitingInput, 88, "有 " + std::to_string(waiting) + " 个任务在等你确认。",
                  "先回复等待确认的那一项，别让整条工作流挂着。");
    } else if (contains(git_message, "冲突")) {
        set_state(out, WorkflowState::Blocked, 84, "Git 出现冲突风险，建议先处理冲突文件。",
                  "先解决冲突文件，再继续当前这轮开发。");
    } else if (contains(git_message, "删除")) {
        set_state(out, WorkflowState::WaitingInput, 84, "Git 里有删除改动，最好先确认影响范围。",
                  "先确认删除改动是不是你故意的，再继续提交或扩散修改。");
    } else if (contains(git_message, "配置文件")) {
        set_state(out, WorkflowState::WaitingInput, 84, "Git 里有配置改动，提交前值得再确认一下。",
                  "先复查配置改动，确认不会把环境或构建一起带偏。");
    } else if (active >= 3) {
        set_state(out, WorkflowState::MultiTool, 74,
                  "当前有 " + std::to_string(active) + " 个工具在同时工作，注意别被切碎注意力。",
                  "先盯主任务，别同时响应太多工具信号。");
    } else if (recent_completion(providers, tasks, now_ms) && completed > 0 && active == 0 && score < 25.0f) {
        // A fresh provider result alone can satisfy recent_completion, so completed > 0 is tested
        // as well, or the message could speak of 0 tasks. Any active provider, or a score of 25 or
        // more, rules Review out and leads to Working below.
        set_state(out, WorkflowState::Review, 82,
                  "有 " + std::to_string(completed) + " 个任务刚收尾，适合顺手复盘一下。",
                  "先检查刚收尾的改动和输出，再决定提交、继续还是回滚。");
    } else if (score >= 25.0f || active > 0) {
        set_state(out, WorkflowState::Working, 68, "工作流还在推进，我继续替你盯着。",
                  "现在先别频繁切任务，等这一轮信号收束。");
    } else {
        // Left for a score under 25 with no active provider, no task in error or waiting and none
        // of the three git words. A completed task without files or description lands here too if
        // no provider finished recently, though build_focus still names it.
        set_state(out, WorkflowState::Idle, 52, "现在没有明显的工作流信号。", "暂时不用管我，开工后我会自己冒出来。");
    }
    return out;
}

}  // namespace kestro::monitor
