/*
 * Runs one engine scan over two canned probe results, an agent waiting for approval and a git
 * conflict warning, and checks the workflow fields of the update. Fixed adapters replace the real
 * probes, so what is tested is the way from adapter results through the engine to the derived
 * state, texts, focus and risks.
 */
#include <gtest/gtest.h>

#include "monitor/mod.h"

namespace kestro::monitor {
namespace {

class FixedAdapter final : public ActivityAdapter {
public:
    explicit FixedAdapter(ProbeResult result) : result_(std::move(result)) {}
    // Returns a copy, so result_ is still whole if the engine probes again.
    std::optional<ProbeResult> probe() override { return result_; }

private:
    ProbeResult result_;
};

TEST(RoundWorkflow, UpdateCarriesTheDerivedViewAndSummary) {
    ProbeResult agent;
    agent.provider_id = "claude";
    agent.provider_name = "Claude Code";
    agent.activity = ActivityLevel::ActiveHigh;
    agent.task_status = TaskStatus::Waiting;
    agent.waiting_on = "approve the edit";
    ProbeResult git;
    git.provider_id = "git-status";
    git.provider_name = "Git Status";
    git.activity = ActivityLevel::ActiveHigh;
    git.error_message = "检测到 Git 冲突风险，请优先处理冲突文件";

    std::vector<ProviderAdapters> providers(2);
    providers[0].id = "claude";
    providers[0].adapters.push_back(std::make_unique<FixedAdapter>(agent));
    providers[1].id = "git";
    providers[1].adapters.push_back(std::make_unique<FixedAdapter>(git));
    EngineOptions options;
    options.log = [](std::string_view) {};
    const auto engine =
        MonitorEngine::from_adapters(std::move(providers), std::make_shared<SharedProcessScanner>(), options);

    const auto update = engine->scan();
    // The conflict warning alone would give a blocked state with confidence 84; the waiting agent
    // outranks it.
    EXPECT_EQ(update.workflow_state, "waiting_input");
    EXPECT_EQ(update.workflow_confidence, 88);
    EXPECT_EQ(update.workflow_message, "有 1 个任务在等你确认。");
    EXPECT_EQ(update.next_action, "先回复等待确认的那一项，别让整条工作流挂着。");
    EXPECT_TRUE(update.reminder_needed);
    ASSERT_TRUE(update.focus_task);
    EXPECT_EQ(update.focus_task->detail, "approve the edit");
    ASSERT_EQ(update.risk_items.size(), 2u);
    // The waiting task takes slot 0, since task risks are listed before git risks.
    EXPECT_EQ(update.risk_items[1].title, "Git 冲突风险");
    EXPECT_EQ(update.developer_summary, "等你点头：Claude Code");
}

}  // namespace
}  // namespace kestro::monitor
