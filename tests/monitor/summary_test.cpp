/*
 * Covers the one-line developer summary and the two text helpers tested before it. The summary
 * takes probe results and task summaries and reports the first rule that applies: a failed task, a
 * waiting one, a git warning, a busy task, then AI tools, git changes and finally the terminal.
 * The tables fix that precedence by putting competing signals in the same row. Later tests show
 * that a result's category can outweigh its name and that a second git result is not consulted.
 */
#include "monitor/summary.h"

#include <gtest/gtest.h>

namespace kestro::monitor {
namespace {

TaskSummary task(std::string name, std::string status) {
    TaskSummary t;
    t.tool = "tool";
    t.name = std::move(name);
    t.status = std::move(status);
    return t;
}

ProbeResult provider(std::string name, ActivityLevel level = ActivityLevel::ActiveHigh) {
    ProbeResult r;
    // The name is copied into the id before it is moved away; in the other order the id would be
    // taken from a moved-from string.
    r.provider_id = name;
    r.provider_name = std::move(name);
    r.activity = level;
    return r;
}

ProbeResult git(std::optional<uint32_t> files, std::optional<std::string> warning = std::nullopt) {
    // The result is marked inactive, yet the summaries below still report its changes and
    // warnings, so git signals do not depend on the activity level.
    ProbeResult r = provider("Git Status", ActivityLevel::Inactive);
    r.provider_id = "git-status";
    r.files_changed = files;
    r.error_message = std::move(warning);
    return r;
}

TEST(ShortenText, CountsCodePointsAndKeepsTheBudget) {
    EXPECT_EQ(shorten_text("abc", 3), "abc");
    // The ellipsis counts towards the limit: with a budget of 3, two characters and the mark
    // remain.
    EXPECT_EQ(shorten_text("abcd", 3), "ab…");
    EXPECT_EQ(shorten_text("任务任务任务", 4), "任务任…");
    // Two characters fit a budget of 2 although they take six bytes in UTF-8, so a byte count
    // would cut them.
    EXPECT_EQ(shorten_text("任务", 2), "任务");
}

TEST(CombineSignals, DropsAMissingOrRepeatedSecondary) {
    EXPECT_EQ(combine_signals("A", std::nullopt), "A");
    // A secondary equal to the primary would only repeat it, so it is dropped like a missing one.
    EXPECT_EQ(combine_signals("A", "A"), "A");
    EXPECT_EQ(combine_signals("A", "B"), "A · B");
}

struct Case {
    const char* name;
    std::vector<ProbeResult> providers;
    std::vector<TaskSummary> tasks;
    std::string expected;
};

TEST(DeveloperSummary, FollowsTheRuleOrder) {
    // Row order follows precedence, so a row with several signals shows which one wins. Limits
    // include the ellipsis: the 20-letter busy name keeps 17 letters plus the mark, 18 in all, and
    // the other git warning ends at 24 the same way, while a waiting name is not cut. AI names
    // stop at two, which leaves "Third" out. A git result with 0 or unknown changes gives no text
    // itself but still keeps the terminal from being reported.
    const std::vector<Case> cases = {
        {"nothing", {}, {}, "暂无开发信号"},
        {"error before waiting", {}, {task("Waiter", "waiting"), task("Broken", "error")}, "卡住了：Broken"},
        {"waiting name in full",
         {},
         {task("A very long waiting task name", "waiting")},
         "等你点头：A very long waiting task name"},
        {"git conflict beats a busy task",
         {git(3, "检测到 Git 冲突风险，请优先处理冲突文件")},
         {task("Busy", "running")},
         "Git 风险：冲突文件待处理"},
        {"git deletion", {git(1, "检测到 1 个删除改动，请确认影响范围")}, {}, "Git 风险：存在删除改动"},
        {"git configuration", {git(1, "检测到 1 个配置文件改动，提交前建议复查")}, {}, "Git 风险：配置改动待确认"},
        {"other git warning shortened to 24",
         {git(9, "当前有 9 个文件改动，建议先收束再继续，然后再提交")},
         {},
         "Git 要看：当前有 9 个文件改动，建议先收束再继续，然后…"},
        {"busy name cut to 18", {}, {task("abcdefghijklmnopqrst", "generating")}, "在忙：abcdefghijklmnopq…"},
        {"busy task's own tool is not its secondary",
         {provider("Claude Code"), provider("Codex CLI"), git(3)},
         {task("Claude Code", "thinking")},
         "在忙：Claude Code · Git 3 改动"},
        {"busy with another AI tool",
         {provider("Claude Code")},
         {task("Codex CLI", "thinking")},
         "在忙：Codex CLI · AI Claude Code"},
        {"busy with nothing else", {}, {task("Solo", "running")}, "在忙：Solo"},
        {"busy with an active terminal",
         {provider("Shell (process)", ActivityLevel::ActiveLow)},
         {task("Solo", "running")},
         "在忙：Solo · 终端活跃"},
        {"two AI tools joined, inactive and process ones left out",
         {provider("Sleeper", ActivityLevel::Inactive), provider("Agent (process)"), provider("Claude Code"),
          provider("Codex", ActivityLevel::ActiveLow), provider("Third")},
         {},
         "AI Claude Code+Codex"},
        {"AI alone even with git changes", {provider("Claude Code"), git(5)}, {}, "AI Claude Code"},
        {"git changes without AI", {git(5)}, {}, "Git 5 改动"},
        {"terminal ignored while a git result exists",
         {git(0), provider("Terminal (process)", ActivityLevel::ActiveHigh)},
         {},
         "暂无开发信号"},
        {"terminal ignored with git files absent", {git(std::nullopt), provider("zsh process")}, {}, "暂无开发信号"},
        {"terminal without git", {provider("Some CLI", ActivityLevel::ActiveMedium)}, {}, "AI Some CLI"},
        {"process terminal without git", {provider("Shell (process)", ActivityLevel::ActiveMedium)}, {}, "终端活跃"},
        {"inactive terminal", {provider("Shell (process)", ActivityLevel::Inactive)}, {}, "暂无开发信号"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(developer_summary(c.providers, c.tasks), c.expected);
    }
}

TEST(DeveloperSummary, TheCategoryOfAResultDecidesWhetherItIsAnAiToolOrTheTerminal) {
    // Builds a medium-activity result with an explicit category, so that name and category can
    // point in different directions.
    const auto of = [](std::string name, std::string category, bool fallback = false) {
        ProbeResult r = provider(std::move(name), ActivityLevel::ActiveMedium);
        r.category = std::move(category);
        // With this flag set, even an "ai-agent" result is read as the terminal, because it tells
        // of a running process and not of the agent's own activity.
        r.is_fallback = fallback;
        return r;
    };
    struct ByCategory {
        const char* name;
        std::vector<ProbeResult> providers;
        std::string expected;
    };
    // In the last row both an AI tool and a shell are active, and the AI tool alone is named.
    const ByCategory cases[] = {
        // The shipped terminal provider is named "Terminal" alone: no AI tool, whatever its name holds.
        {"a terminal is no AI tool", {of("Terminal", "terminal")}, "终端活跃"},
        {"an agent whose name says CLI is an AI tool and no terminal", {of("Codex CLI", "ai-agent")}, "AI Codex CLI"},
        {"an agent's process watch is the terminal", {of("Shop Agent", "ai-agent", true)}, "终端活跃"},
        {"an editor extension is an AI tool",
         {of("Copilot Chat", "ai-extension"), of("Shell", "shell")},
         "AI Copilot Chat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The task list is empty, so no busy or waiting text can hide how the providers are
        // classified.
        EXPECT_EQ(developer_summary(c.providers, {}), c.expected);
    }
}

TEST(DeveloperSummary, ReadsOnlyTheFirstGitResult) {
    // The second result carries a conflict warning, which would outrank a plain change count if it
    // were read. The expected text still gives the 4 changes of the first.
    auto second = git(2, "检测到 Git 冲突风险，请优先处理冲突文件");
    EXPECT_EQ(developer_summary({git(4), second}, {}), "Git 4 改动");
}

}  // namespace
}  // namespace kestro::monitor
