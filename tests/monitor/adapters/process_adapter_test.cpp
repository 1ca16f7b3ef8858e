/*
 * Checks how the processes in a shared table become an activity result: the CPU of matching rows
 * is summed, compared with a threshold and reported with a count. The fixture holds one scanner
 * and one manual clock; a test puts rows into the fake table with set, builds an adapter with
 * fallback and probes it. Because adapters share the scanner, one built earlier sees rows set
 * later, which is how a busy round followed by quiet ones is played out. The last test does not
 * probe but checks which configuration table each setting comes from.
 */
#include "monitor/adapters/process_adapter.h"

#include <gtest/gtest.h>

#include <unordered_map>

namespace kestro::monitor::adapters {
namespace {

using platform::ProcessInfo;
using namespace std::chrono_literals;

class FakeTable final : public platform::ProcessTable {
public:
    explicit FakeTable(std::vector<ProcessInfo> processes) : processes_(std::move(processes)) {}
    // Does nothing, so a scan leaves the rows exactly as the test put them.
    void refresh() override {}
    // The pointer leads into processes_ and is valid only until set replaces the rows. An unknown
    // pid gives null, as for a parent that has already exited.
    const ProcessInfo* find(platform::ProcessId pid) const override {
        for (const auto& p : processes_) {
            if (p.pid == pid) return &p;
        }
        return nullptr;
    }
    const std::vector<ProcessInfo>& processes() const override { return processes_; }
    std::vector<ProcessInfo> processes_;
};

class ProcessProbe : public ::testing::Test {
protected:
    ProcessProbe() { scanner->table = std::make_unique<FakeTable>(std::vector<ProcessInfo>{}); }

    void set(std::vector<ProcessInfo> processes) {
        // The cast relies on the table installed by the constructor, so set must not be called
        // once a test has reset scanner->table.
        static_cast<FakeTable&>(*scanner->table).processes_ = std::move(processes);
    }

    // Builds through from_fallback, so the adapter's id is "claude-process" whatever name is
    // passed. The settings are filled in by position: enabled, names, exclusions, threshold, mode.
    std::unique_ptr<ProcessAdapter> fallback(std::vector<std::string> names, std::optional<float> threshold = 10.0f,
                                             std::vector<std::string> exclude = {},
                                             config::ProcessMatchMode mode = config::ProcessMatchMode::ExactOrContains,
                                             std::string name = "Claude Code") {
        config::ProviderConfig provider;
        provider.meta = {"claude", std::move(name), "agent", 5};
        provider.process_fallback =
            config::ProcessFallbackConfig{true, std::move(names), std::move(exclude), threshold, mode};
        return ProcessAdapter::from_fallback(provider, scanner, clock);
    }

    SharedProcessScannerRef scanner = std::make_shared<SharedProcessScanner>();
    platform::ManualClock clock;
};

// With the fixture's threshold of 10 a sum must exceed 10 for low and 20 for medium: 15.0 + 5.5 =
// 20.5 is medium, while 12.0 + 8.0 = 20.0 stays low.
TEST_F(ProcessProbe, LevelsFollowTheCpuSumWithStrictThresholds) {
    struct Case {
        std::vector<float> cpu;
        ActivityLevel level;
    };
    const Case cases[] = {
        {{10.0f}, ActivityLevel::Inactive},  // exactly the threshold
        {{10.5f}, ActivityLevel::ActiveLow},
        {{12.0f, 8.0f}, ActivityLevel::ActiveLow},  // exactly twice the threshold
        {{15.0f, 5.5f}, ActivityLevel::ActiveMedium},
        {{250.0f}, ActivityLevel::ActiveMedium},  // several cores; never more than medium
    };
    for (const auto& c : cases) {
        std::vector<ProcessInfo> table;
        // Pids start at 2 because every row names 1 as its parent, and 1 has no row of its own
        // here.
        for (size_t i = 0; i < c.cpu.size(); ++i)
            table.push_back({static_cast<uint32_t>(i + 2), "claude", 1, c.cpu[i]});
        set(table);
        auto adapter = fallback({"claude"});
        const auto result = adapter->probe();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->activity, c.level) << c.cpu[0];
    }
}

TEST_F(ProcessProbe, ActiveResultsCarryTheRoundsTimeAndCount) {
    set({{2, "claude", 1, 7.31f}, {3, "Claude", 1, 7.0f}, {4, "bash", 1, 99.0f}});
    // "Claude" matches as well, since process names are compared in lower case, and bash adds
    // nothing despite its 99 %. The sum 7.31 + 7.0 = 14.31 is shown as 14.3.
    auto adapter = fallback({"claude"});
    const auto result = adapter->probe();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->provider_id, "claude-process");
    EXPECT_EQ(result->provider_name, "Claude Code (process)");
    EXPECT_TRUE(result->is_fallback);
    EXPECT_EQ(result->task_kind, "process_activity");
    EXPECT_EQ(result->last_active_ts, clock.now_unix_ms());
    EXPECT_EQ(result->task_status, std::nullopt);
    EXPECT_EQ(result->task_description, "进程活动：2 个匹配进程，CPU 14.3%");
    // The two matching processes appear only in the description; they are not counted as sessions.
    EXPECT_EQ(result->active_session_count, 0u);
}

TEST_F(ProcessProbe, QuietProcessesReportJustFinishedForThreeMinutes) {
    // One adapter has to serve all rounds, as it remembers when it was last busy.
    auto adapter = fallback({"claude"});
    set({{2, "claude", 1, 50.0f}, {3, "claude", 1, 0.0f}});
    const uint64_t busy_at = clock.now_unix_ms();
    ASSERT_EQ(adapter->probe()->activity, ActivityLevel::ActiveMedium);

    set({{2, "claude", 1, 0.0f}, {3, "claude", 1, 0.0f}, {4, "claude", 1, 0.0f}});
    clock.advance(60s);
    // The count lags one round: this probe finds three rows but names the 2 of the busy round, and
    // the next one names 3. The reported time stays that of the busy round.
    auto first = adapter->probe();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->activity, ActivityLevel::Inactive);
    EXPECT_EQ(first->task_status, TaskStatus::Completed);
    EXPECT_EQ(first->last_active_ts, busy_at);
    EXPECT_EQ(first->task_description, "进程刚收尾：2 个进程刚安静下来");

    clock.advance(120s);  // exactly 180000 ms after the busy round
    auto second = adapter->probe();
    EXPECT_EQ(second->task_status, TaskStatus::Completed);
    EXPECT_EQ(second->task_description, "进程刚收尾：3 个进程刚安静下来");

    // At 180001 ms the finished state is over, and the time and description go with it.
    clock.advance(1ms);
    auto later = adapter->probe();
    EXPECT_EQ(later->task_status, std::nullopt);
    EXPECT_EQ(later->last_active_ts, std::nullopt);
    EXPECT_EQ(later->task_description, std::nullopt);

    set({});
    // Quiet processes still give an inactive result; no matching process gives none.
    EXPECT_EQ(adapter->probe(), std::nullopt);
}

TEST_F(ProcessProbe, NamesMatchByModeAndParentsCanExclude) {
    set({{1, "Code Helper", std::nullopt, 0.0f},
         {2, "node", 1, 30.0f},        // child of an excluded parent
         {3, "node", 99, 30.0f},       // its parent already left the table
         {4, "node-gyp", 7, 30.0f}});  // contains "node"
    // "code" is found in the parent "Code Helper", so pid 2 drops out. Pids 3 and 4 remain with 30
    // + 30 = 60.
    auto contains = fallback({"node"}, 10.0f, {"code"});
    auto result = contains->probe();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->task_description, "进程活动：2 个匹配进程，CPU 60.0%");

    // The same 60 comes from other rows: without exclusions pids 2 and 3 match exactly, and
    // node-gyp no longer does.
    auto exact = fallback({"node"}, 10.0f, {}, config::ProcessMatchMode::ExactOnly);
    EXPECT_EQ(exact->probe()->task_description, "进程活动：2 个匹配进程，CPU 60.0%");

    EXPECT_EQ(fallback({"Node"})->probe(), std::nullopt);  // configured names are not folded
    EXPECT_EQ(fallback({})->probe(), std::nullopt);
    // An empty name is contained in every process name, so all four rows match with 0 + 30 + 30 +
    // 30 = 90.
    EXPECT_EQ(fallback({""})->probe()->task_description, "进程活动：4 个匹配进程，CPU 90.0%");

    // A scanner without a table must lead to no result, not to a null access.
    scanner->table.reset();
    EXPECT_EQ(fallback({"node"})->probe(), std::nullopt);
}

// The label follows the provider's name in any letter case; the process is zsh each time.
TEST_F(ProcessProbe, TerminalLikeNamesAreLabelledAsTerminals) {
    set({{2, "zsh", 1, 50.0f}});
    for (const auto& [name, label] : std::vector<std::pair<std::string, std::string>>{
             {"Codex CLI", "终端"}, {"iTerm Terminal", "终端"}, {"Fish SHELL", "终端"}, {"Claude Code", "进程"}}) {
        // Both substr and label.size() count bytes, so the cut falls exactly after the multi-byte
        // label.
        EXPECT_EQ(fallback({"zsh"}, 10.0f, {}, config::ProcessMatchMode::ExactOrContains, name)
                      ->probe()
                      ->task_description->substr(0, label.size()),
                  label)
            << name;
    }
}

TEST(ProcessAdapterConfig, MainAndFallbackTakeTheirSettingsFromTheirOwnTables) {
    const auto scanner = std::make_shared<SharedProcessScanner>();
    config::ProviderConfig provider;
    provider.meta = {"term", "Terminal", "terminal", 5};
    EXPECT_EQ(ProcessAdapter::from_config(provider, scanner), nullptr);
    EXPECT_EQ(ProcessAdapter::from_fallback(provider, scanner), nullptr);

    provider.process_fallback = config::ProcessFallbackConfig{
        true, {"kitty"}, std::vector<std::string>{"tmux"}, 30.0f, config::ProcessMatchMode::ExactOnly};
    // The main adapter borrows names and exclusions from the fallback table but not its threshold
    // of 30 or its exact mode; those stay at 5 and ExactOrContains.
    const auto main = ProcessAdapter::from_config(provider, scanner);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->id(), "term");
    EXPECT_EQ(main->names(), std::vector<std::string>{"kitty"});
    EXPECT_EQ(main->threshold(), 5.0f);
    EXPECT_EQ(main->match_mode(), config::ProcessMatchMode::ExactOrContains);
    EXPECT_EQ(main->parent_exclusions(), std::vector<std::string>{"tmux"});
    EXPECT_FALSE(main->is_fallback());
    const auto fb = ProcessAdapter::from_fallback(provider, scanner);
    ASSERT_NE(fb, nullptr);
    EXPECT_EQ(fb->id(), "term-process");
    EXPECT_EQ(fb->threshold(), 30.0f);
    EXPECT_EQ(fb->match_mode(), config::ProcessMatchMode::ExactOnly);
    EXPECT_TRUE(fb->is_fallback());

    // Without a configured threshold the fallback uses 20, where the main adapter uses 5.
    provider.process_fallback->cpu_active_threshold.reset();
    EXPECT_EQ(ProcessAdapter::from_fallback(provider, scanner)->threshold(), 20.0f);
    provider.process_fallback->enabled = false;
    EXPECT_EQ(ProcessAdapter::from_fallback(provider, scanner), nullptr);
    EXPECT_NE(ProcessAdapter::from_config(provider, scanner), nullptr);  // names still come from that table

    // The adapter's own table replaces names and mode, while the exclusions still come from the
    // fallback table, even though that is disabled by now.
    provider.activity.process =
        config::ProcessActivityConfig{{"wezterm"}, std::nullopt, config::ProcessMatchMode::ExactOnly};
    const auto own = ProcessAdapter::from_config(provider, scanner);
    EXPECT_EQ(own->names(), std::vector<std::string>{"wezterm"});
    EXPECT_EQ(own->threshold(), 5.0f);
    EXPECT_EQ(own->match_mode(), config::ProcessMatchMode::ExactOnly);
    EXPECT_EQ(own->parent_exclusions(), std::vector<std::string>{"tmux"});
}

}  // namespace
}  // namespace kestro::monitor::adapters
