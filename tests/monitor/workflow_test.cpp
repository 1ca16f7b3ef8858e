/*
 * Checks how probe results, task summaries and a score are reduced to one workflow state with its
 * texts, a short risk list and one focus task. Small builders make the inputs, so that a case sets
 * little beyond the fields its rule reads, and derive_workflow gets a fixed clock, which keeps
 * ages exact. The ladder test settles which signal wins when several are present; the later tests
 * look at the risks, the focus and the reminder rule.
 */
#include "monitor/workflow.h"

#include <gtest/gtest.h>

namespace kestro::monitor {
namespace {

// Passed in as the current time, so the ages below do not depend on when the tests run.
constexpr uint64_t kNow = 1'700'000'000'000ULL;

TaskSummary task(std::string name, std::string status) {
    TaskSummary t;
    // Must come before the move on the next line: a moved-from name has no guaranteed content, and
    // tool would lose its suffix.
    t.tool = "tool-" + name;
    t.name = std::move(name);
    t.status = std::move(status);
    return t;
}

ProbeResult provider(std::string id, ActivityLevel level) {
    ProbeResult r;
    r.provider_id = id;
    r.provider_name = "Name " + id;
    r.activity = level;
    return r;
}

// The active level makes git count as a tool at work: with two low tools beside it the table
// expects "3 个工具". An empty warning stands for a git result with nothing to report.
ProbeResult git(std::optional<std::string> warning) {
    ProbeResult r = provider("git-status", ActivityLevel::ActiveHigh);
    r.provider_name = "Git Status";
    r.error_message = std::move(warning);
    return r;
}

// The description matters: in the table this task gives Review with no probe result at all, while
// a bare completed task beside an old completed result stays Idle.
TaskSummary completed_with_description() {
    auto t = task("Claude Code", "completed");
    t.description = "done";
    return t;
}

// One row of the table: the three inputs of derive_workflow, then the state, confidence and
// message it must answer with. The name only labels failures.
struct LadderCase {
    const char* name;
    std::vector<ProbeResult> providers;
    std::vector<TaskSummary> tasks;
    float score;
    WorkflowState state;
    uint8_t confidence;
    std::string message;
};

TEST(DeriveWorkflow, PicksTheFirstMatchingRowOfTheLadder) {
    // Inactive, so that this result does not also count as a running tool and hide the completion
    // rule.
    auto old_completion = provider("agent", ActivityLevel::Inactive);
    old_completion.task_status = TaskStatus::Completed;
    old_completion.last_active_ts = kNow - 600'000;
    // Differs from old_completion in its timestamp alone, so the two rows using them isolate the
    // age test: 600'000 behind the clock gives Idle, just ahead of it gives Review. An unsigned
    // subtraction that was not held at 0 would wrap to a huge age and make the second look old.
    auto fresh_completion = old_completion;
    fresh_completion.last_active_ts = kNow + 5'000;  // ahead of the clock: age 0

    // Rows that name a winner supply both signals at once, so the expected state shows their
    // order: errors, waiting tasks, git warnings, tool count, completion, plain activity. A
    // completion counts only while things are quiet: a score of 10 still gives Review, while a
    // score of 30 or one active tool gives Working. A git warning with none of the known words is
    // no stop on the way and falls through to the tool count.
    const std::vector<LadderCase> cases = {
        {"empty", {}, {}, 0.0f, WorkflowState::Idle, 52, "现在没有明显的工作流信号。"},
        {"score alone is working", {}, {}, 25.0f, WorkflowState::Working, 68, "工作流还在推进，我继续替你盯着。"},
        {"errors win over waiting",
         {},
         {task("a", "waiting"), task("b", "error"), task("c", "error")},
         0.0f,
         WorkflowState::Blocked,
         92,
         "有 2 个活跃任务卡住了，先处理阻塞项。"},
        {"waiting wins over a git conflict",
         {git("检测到 Git 冲突风险，请优先处理冲突文件")},
         {task("a", "waiting")},
         0.0f,
         WorkflowState::WaitingInput,
         88,
         "有 1 个任务在等你确认。"},
        {"conflict tested before deletion",
         {git("冲突 and 删除")},
         {},
         0.0f,
         WorkflowState::Blocked,
         84,
         "Git 出现冲突风险，建议先处理冲突文件。"},
        {"a message short enough to live inside the string itself",
         {git("冲突")},
         {},
         0.0f,
         WorkflowState::Blocked,
         84,
         "Git 出现冲突风险，建议先处理冲突文件。"},
        {"deletion",
         {git("检测到 2 个删除改动，请确认影响范围")},
         {},
         0.0f,
         WorkflowState::WaitingInput,
         84,
         "Git 里有删除改动，最好先确认影响范围。"},
        {"configuration",
         {git("检测到 1 个配置文件改动，提交前建议复查")},
         {},
         0.0f,
         WorkflowState::WaitingInput,
         84,
         "Git 里有配置改动，提交前值得再确认一下。"},
        {"other git warning falls through to the tool count",
         {git("当前有 9 个文件改动，建议先收束再继续"), provider("a", ActivityLevel::ActiveLow),
          provider("b", ActivityLevel::ActiveLow)},
         {},
         0.0f,
         WorkflowState::MultiTool,
         74,
         "当前有 3 个工具在同时工作，注意别被切碎注意力。"},
        {"three low tools",
         {provider("a", ActivityLevel::ActiveLow), provider("b", ActivityLevel::ActiveLow),
          provider("c", ActivityLevel::ActiveLow)},
         {},
         0.0f,
         WorkflowState::MultiTool,
         74,
         "当前有 3 个工具在同时工作，注意别被切碎注意力。"},
        {"fresh completion at low score",
         {},
         {completed_with_description()},
         10.0f,
         WorkflowState::Review,
         82,
         "有 1 个任务刚收尾，适合顺手复盘一下。"},
        {"completion while the score is high",
         {},
         {completed_with_description()},
         30.0f,
         WorkflowState::Working,
         68,
         "工作流还在推进，我继续替你盯着。"},
        {"completion while a tool is active",
         {provider("a", ActivityLevel::ActiveLow)},
         {completed_with_description()},
         0.0f,
         WorkflowState::Working,
         68,
         "工作流还在推进，我继续替你盯着。"},
        {"old completion with an empty task is not recent",
         {old_completion},
         {task("x", "completed")},
         0.0f,
         WorkflowState::Idle,
         52,
         "现在没有明显的工作流信号。"},
        {"completed result from the future counts as fresh",
         {fresh_completion},
         {task("x", "completed")},
         0.0f,
         WorkflowState::Review,
         82,
         "有 1 个任务刚收尾，适合顺手复盘一下。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = derive_workflow(c.providers, c.tasks, c.score, kNow);
        // Compared by wire name so that a failure prints a readable state instead of a raw enum
        // value.
        EXPECT_EQ(wire_name(got.state), wire_name(c.state));
        EXPECT_EQ(got.confidence, c.confidence);
        EXPECT_EQ(got.message, c.message);
        // Here some advice is enough; the next test pins the wording for the blocked state.
        EXPECT_FALSE(got.next_action.empty());
    }
}

// Seven risks compete for four places: five errors, one waiting task and one git conflict. Errors
// come first in task order, so t0 to t3 stay, while t4, the waiting task and the conflict drop out
// although the conflict is also of level high.
TEST(DeriveWorkflow, KeepsOnlyTheFirstFourRisksSoTaskErrorsCrowdOutGit) {
    std::vector<TaskSummary> tasks;
    for (int i = 0; i < 5; ++i) tasks.push_back(task("t" + std::to_string(i), "error"));
    tasks.push_back(task("w", "waiting"));
    const auto got = derive_workflow({git("检测到 Git 冲突风险，请优先处理冲突文件")}, tasks, 0.0f, kNow);
    ASSERT_EQ(got.risks.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(got.risks[i].level, "high");
        EXPECT_EQ(got.risks[i].title, "t" + std::to_string(i) + " 卡住了");
        EXPECT_EQ(got.risks[i].detail, "当前任务报错，需要先处理。");
    }
    // The message counts the tasks and not the shortened risk list, hence 5 beside four risks.
    EXPECT_EQ(got.message, "有 5 个活跃任务卡住了，先处理阻塞项。");
    EXPECT_EQ(got.next_action, "先打开任务面板，看清是哪一项报错，再处理最上面的阻塞。");
}

TEST(DeriveWorkflow, RiskDetailsFallBackInOrderAndCarryTheTaskIds) {
    auto failing = task("Agent", "error");
    failing.blocker = "blocked on review";
    failing.description = "ignored: blocker comes first";
    failing.task_id = "t-1";
    failing.workflow_id = "w-1";
    failing.next_action_hint = "look";
    auto waiting = task("Codex", "waiting");  // neither waitingOn nor description
    // The waiting task is passed first, yet the failing one leads the result: risks are grouped by
    // kind before input order counts.
    const auto got = derive_workflow({git("工作区里有点乱")}, {waiting, failing}, 0.0f, kNow);
    ASSERT_EQ(got.risks.size(), 3u);
    EXPECT_EQ(got.risks[0],
              (WorkflowRisk{"high", "Agent 卡住了", "blocked on review", "tool-Agent", "t-1", "w-1", "look"}));
    // With no text of its own the waiting task gets the stock sentence, and ids that were never
    // set stay empty rather than becoming empty strings.
    EXPECT_EQ(got.risks[1], (WorkflowRisk{"medium", "Codex 在等确认", "当前任务暂停，等你给下一步指令。", "tool-Codex",
                                          std::nullopt, std::nullopt, std::nullopt}));
    // A git risk names the provider's display name as its source, where a task risk names the
    // tool.
    EXPECT_EQ(got.risks[2], (WorkflowRisk{"low", "Git 状态提示", "工作区里有点乱", "Git Status", std::nullopt,
                                          std::nullopt, std::nullopt}));
}

// The words are tried in a fixed order, conflict, deletion, configuration, whatever their place in
// the text. So "删除了配置文件" holds two of them and is filed as a deletion. The English "config" is not
// among the words and ends in the low default.
TEST(DeriveWorkflow, GitRiskLevelFollowsTheFirstWordFound) {
    struct Case {
        std::string message;
        std::string level;
        std::string title;
    };
    for (const auto& c : std::vector<Case>{{"有冲突也有删除", "high", "Git 冲突风险"},
                                           {"删除了配置文件", "medium", "Git 删除改动"},
                                           {"改了配置文件", "medium", "Git 配置改动"},
                                           {"config changed", "low", "Git 状态提示"}}) {
        SCOPED_TRACE(c.message);
        const auto got = derive_workflow({git(c.message)}, {}, 0.0f, kNow);
        ASSERT_EQ(got.risks.size(), 1u);
        EXPECT_EQ(got.risks[0].level, c.level);
        EXPECT_EQ(got.risks[0].title, c.title);
    }
}

// The list order is set against the expected choice: done stands first but loses to busy, and
// waiting stands last but wins over both. The title falls back from title to name, the detail to
// the hint and then to a stock sentence for the status.
TEST(DeriveWorkflow, FocusPrefersErrorThenWaitingThenBusyThenCompleted) {
    auto busy = task("Busy", "thinking");
    busy.title = "Refactor";
    busy.next_action_hint = "hint";
    auto waiting = task("Wait", "waiting");
    auto done = task("Done", "completed");

    auto focus = derive_workflow({}, {done, busy}, 0.0f, kNow).focus;
    ASSERT_TRUE(focus);
    EXPECT_EQ(focus->title, "Refactor");
    EXPECT_EQ(focus->detail, "hint");
    EXPECT_EQ(focus->status, "thinking");
    EXPECT_EQ(focus->next_action_hint, "hint");

    focus = derive_workflow({}, {done, busy, waiting}, 0.0f, kNow).focus;
    ASSERT_TRUE(focus);
    EXPECT_EQ(focus->title, "Wait");
    EXPECT_EQ(focus->detail, "这项任务正在等你确认。");

    focus = derive_workflow({}, {done}, 0.0f, kNow).focus;
    ASSERT_TRUE(focus);
    EXPECT_EQ(focus->detail, "这项工作刚刚收尾，适合检查一下。");
    EXPECT_EQ(focus->source, "tool-Done");

    // An idle task is no candidate, so with no git description either there is no focus.
    auto idle = task("Idle", "idle");
    EXPECT_FALSE(derive_workflow({}, {idle}, 0.0f, kNow).focus);
}

// Used when no task qualifies. Both results could serve, so the expected text shows that the first
// one is taken. Without a task_status the focus reads "idle", and its source is the provider id,
// unlike the name used in git risks.
TEST(DeriveWorkflow, FocusFallsBackToTheFirstGitResultWithADescription) {
    auto first = git(std::nullopt);
    first.task_description = "工作区 2 个改动";
    auto second = git(std::nullopt);
    second.task_description = "never read";
    second.task_status = TaskStatus::Completed;

    const auto focus = derive_workflow({first, second}, {}, 0.0f, kNow).focus;
    ASSERT_TRUE(focus);
    EXPECT_EQ(*focus, (WorkflowFocus{"Git Status", "工作区 2 个改动", "git-status", "idle", std::nullopt, std::nullopt,
                                     std::nullopt, std::nullopt, std::nullopt}));

    first.task_status = TaskStatus::Completed;
    // waiting_on outranks the description that is still set from above.
    first.waiting_on = "you";
    const auto with_status = derive_workflow({first}, {}, 0.0f, kNow).focus;
    ASSERT_TRUE(with_status);
    EXPECT_EQ(with_status->status, "completed");
    EXPECT_EQ(with_status->detail, "you");

    // A warning feeds the risks but is no description, so it cannot become the focus.
    EXPECT_FALSE(derive_workflow({git("warn only")}, {}, 0.0f, kNow).focus);
}

// True for the states where work stands still until the user acts or looks, false for the ones
// that run on or have nothing to show.
TEST(DeriveWorkflow, RemindsOnlyForStatesThatNeedTheUser) {
    EXPECT_TRUE(reminder_needed(WorkflowState::WaitingInput));
    EXPECT_TRUE(reminder_needed(WorkflowState::Blocked));
    EXPECT_TRUE(reminder_needed(WorkflowState::Review));
    EXPECT_FALSE(reminder_needed(WorkflowState::Working));
    EXPECT_FALSE(reminder_needed(WorkflowState::MultiTool));
    EXPECT_FALSE(reminder_needed(WorkflowState::Idle));
}

}  // namespace
}  // namespace kestro::monitor
