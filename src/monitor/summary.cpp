/*
 * Builds the one-line text that tells the developer what matters now. It goes down a fixed order
 * of urgency and returns at the first match: a failed task, a waiting task, a Git message, a
 * working task, then the AI, Git or terminal signals. Helpers sort the results into AI tools and
 * terminals and turn them into short phrases that can be joined. Some return pointers into the
 * caller's vectors, which must stay unchanged while the text is built.
 */
#include "monitor/summary.h"

#include <algorithm>

#include "monitor/workflow.h"
#include "platform/text.h"

namespace kestro::monitor {
namespace {

constexpr size_t kBusyNameBudget = 18;
constexpr size_t kGitMessageBudget = 24;

bool contains(std::string_view text, std::string_view word) {
    return text.find(word) != std::string_view::npos;
}

// A result of a terminal: a process watch, or a provider whose category says terminal or shell. A result the engine
// gave no category (a record built by hand) is judged by the words of its name.
bool is_terminal(const ProbeResult& result) {
    if (result.category) return result.is_fallback || *result.category == "terminal" || *result.category == "shell";
    const std::string name = text::to_lower(result.provider_name);
    return contains(name, "process") || contains(name, "cli") || contains(name, "terminal");
}

// A result of an AI tool: any category but version control and terminals, the pages' rule too.
bool is_ai_tool(const ProbeResult& result) {
    if (result.provider_id == "git-status") return false;
    if (result.category) {
        const std::string& c = *result.category;
        // A process watch is left out here whatever its category, while a result without a
        // category is judged by name below.
        return !result.is_fallback && c != "vcs" && c != "git" && c != "terminal" && c != "shell" && c != "process";
    }
    return !contains(text::to_lower(result.provider_name), "process");
}

std::vector<const ProbeResult*> ai_providers_of(const std::vector<ProbeResult>& providers) {
    std::vector<const ProbeResult*> out;
    for (const auto& result : providers) {
        if (result.activity != ActivityLevel::Inactive && is_ai_tool(result)) out.push_back(&result);
    }
    return out;
}

const ProbeResult* terminal_of(const std::vector<ProbeResult>& providers) {
    for (const auto& result : providers) {
        if (is_terminal(result)) return &result;
    }
    return nullptr;
}

// Names the first two providers only: A, B and C give "AI A+B".
std::optional<std::string> ai_text(const std::vector<const ProbeResult*>& ai_providers) {
    if (ai_providers.empty()) return std::nullopt;
    std::string names = ai_providers[0]->provider_name;
    if (ai_providers.size() > 1) names += "+" + ai_providers[1]->provider_name;
    return "AI " + names;
}

std::optional<std::string> git_changes_text(const ProbeResult* git) {
    if (git == nullptr || !git->files_changed || *git->files_changed == 0) return std::nullopt;
    return "Git " + std::to_string(*git->files_changed) + " 改动";
}

bool is_active(const ProbeResult* result) {
    return result != nullptr && result->activity != ActivityLevel::Inactive;
}

template <class Pred>
const TaskSummary* first_task(const std::vector<TaskSummary>& tasks, Pred pred) {
    const auto found = std::ranges::find_if(tasks, pred);
    return found == tasks.end() ? nullptr : &*found;
}

}  // namespace

std::string shorten_text(std::string_view text, size_t budget) {
    if (text::char_count(text) <= budget) return std::string(text);
    // With a zero budget, the unsigned budget - 1 below would wrap to a huge value.
    if (budget == 0) return "";
    // One place is kept for the ellipsis: with a budget of 24, a text counted as 30 is cut to 23
    // and the sign makes 24.
    return std::string(text::take_chars(text, budget - 1)) + "…";
}

// An equal secondary is dropped so that the same phrase is not shown twice.
std::string combine_signals(std::string_view primary, const std::optional<std::string>& secondary) {
    if (!secondary || *secondary == primary) return std::string(primary);
    return std::string(primary) + " · " + *secondary;
}

std::optional<std::string> pick_secondary_signal(const std::vector<const ProbeResult*>& ai_providers,
                                                 const ProbeResult* git, const ProbeResult* terminal,
                                                 std::optional<std::string_view> excluded) {
    if (auto ai = ai_text(ai_providers)) {
        // If the AI text contains the excluded name, the whole text is passed over and Git is
        // tried next: beside a task "Foo", "AI Foo+Bar" would say Foo twice.
        if (!excluded || !contains(*ai, *excluded)) return ai;
    }
    if (auto changes = git_changes_text(git)) return changes;
    if (is_active(terminal)) return "终端活跃";
    return std::nullopt;
}

std::string developer_summary(const std::vector<ProbeResult>& providers, const std::vector<TaskSummary>& tasks) {
    const auto with_status = [](std::string_view status) {
        return [status](const TaskSummary& task) { return task.status == status; };
    };
    if (const auto* task = first_task(tasks, with_status("error"))) return "卡住了：" + task->name;
    if (const auto* task = first_task(tasks, with_status("waiting"))) return "等你点头：" + task->name;

    const ProbeResult* git = find_git_result(providers);
    // A Git message goes before a working task, so a conflict shows even while a tool is busy. The
    // words are tried in order: a message that names both a conflict and a deletion is reported as
    // a conflict.
    if (git != nullptr && git->error_message) {
        const std::string& message = *git->error_message;
        if (contains(message, "冲突")) return "Git 风险：冲突文件待处理";
        if (contains(message, "删除")) return "Git 风险：存在删除改动";
        if (contains(message, "配置文件")) return "Git 风险：配置改动待确认";
        return "Git 要看：" + shorten_text(message, kGitMessageBudget);
    }

    const auto ai = ai_providers_of(providers);
    const ProbeResult* terminal = terminal_of(providers);
    if (const auto* task = first_task(tasks, [](const TaskSummary& t) { return is_working(t.status); })) {
        const std::string primary = "在忙：" + shorten_text(task->name, kBusyNameBudget);
        // The full task name is passed, not the shortened one, because the AI text holds uncut
        // provider names.
        return combine_signals(primary, pick_secondary_signal(ai, git, terminal, task->name));
    }

    // From here on no task is failed, waiting or working, so the text rests on the results alone.
    std::optional<std::string> primary = ai_text(ai);
    if (!primary) {
        if (git != nullptr) {
            primary = git_changes_text(git);
        } else if (is_active(terminal)) {
            primary = "终端活跃";
        }
    }
    if (!primary) return "暂无开发信号";
    return combine_signals(*primary, pick_secondary_signal(ai, git, terminal, std::nullopt));
}

}  // namespace kestro::monitor
