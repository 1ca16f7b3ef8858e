/*
 * Builds monitor engines from provider folders on disk and checks what one scan reports, with a
 * temporary directory as home and a clock set by hand. start() loads the providers, removes the
 * process table and hands back the engine with the log lines it wrote. A test then lays out
 * session files, or puts a FakeTable in the scanner, before it calls scan() and looks results up
 * with find(). Files may be written before or after start(), but a table must be set after it,
 * because start() clears the one the engine came with.
 */
#include "monitor/engine_from_providers.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace kestro::monitor {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;

// 2026-03-02T09:31:40Z in Unix milliseconds, two seconds after the newest line of the Claude
// session below, so that session counts as recent.
constexpr uint64_t kNow = 1'772'443'900'000;

struct Started {
    std::shared_ptr<MonitorEngine> engine;
    std::vector<std::string> log;
};

// The temporary home goes in as the path environment, so provider paths under the home folder lead
// to the test's files and not to those of the user who runs it.
Started start(const fs::path& providers, const fs::path& home, const platform::Clock& clock) {
    Started started;
    EngineOptions options;
    options.clock = &clock;
    options.log = [&started](std::string_view line) { started.log.emplace_back(line); };
    adapters::BuildOptions build;
    build.platform_key = "linux";
    build.env = config::PathEnvironment{home.string(), std::nullopt, std::nullopt};
    started.engine = engine_from_providers(providers, options, build);
    started.engine->scanner()->table.reset();  // the host's own processes stay out of this test
    return started;
}

// The pointer refers to an element of update.providers, so the update must outlive it. Null means
// the round holds no result with that id; with duplicates the first one wins.
const ProbeResult* find(const MonitorUpdate& update, std::string_view id) {
    for (const auto& p : update.providers) {
        if (p.provider_id == id) return &p;
    }
    return nullptr;
}

// Splits the milliseconds into whole seconds and nanoseconds: 1772443205810 becomes 1772443205 s
// and 810,000,000 ns. Access and modification time get the same value. A failed ASSERT leaves this
// helper but not the calling test.
void set_mtime(const fs::path& path, uint64_t unix_ms) {
    const timespec times[2] = {{static_cast<time_t>(unix_ms / 1000), static_cast<long>(unix_ms % 1000) * 1'000'000},
                               {static_cast<time_t>(unix_ms / 1000), static_cast<long>(unix_ms % 1000) * 1'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(EngineFromProviders, ReportsAClaudeSessionBeingWrittenInItsFirstRound) {
    testing::TempDir home;
    platform::ManualClock clock{kNow};
    // The home is still empty here, so the session written further down also shows that a log
    // created after loading is found by the first scan.
    auto started = start(fs::path(KESTRO_SOURCE_DIR) / "providers", home.path(), clock);
    EXPECT_THAT(started.log, Contains("monitor: loaded provider 'Claude Code' (2 adapter(s))"));
    EXPECT_THAT(started.log, Contains("monitor: loaded provider 'Terminal' (1 adapter(s))"));
    EXPECT_THAT(started.log, Contains("monitor: skipped provider 'Git' (not found on this system)"));
    EXPECT_THAT(started.log.back(),
                ::testing::MatchesRegex("monitor: [0-9]+ providers configured, [0-9]+ adapters active"));

    const auto session = home.write(".claude/projects/-home-dev-shop/2b6f0c9e.jsonl",
                                    "{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":\"hi\"},"
                                    "\"cwd\":\"/home/dev/shop\",\"timestamp\":\"2026-03-02T09:31:30.000Z\"}\n");
    {
        // The inner block closes the stream before set_mtime runs. A write flushed later would
        // replace the chosen modification time with the real one.
        std::ofstream append(session, std::ios::app);
        append << "{\"type\":\"assistant\",\"message\":{\"role\":\"assistant\",\"model\":\"claude-sonnet-4-5\","
                  "\"content\":[{\"type\":\"tool_use\",\"name\":\"Bash\"}]},\"cwd\":\"/home/dev/shop\","
                  "\"timestamp\":\"2026-03-02T09:31:38.000Z\"}\n";
    }
    set_mtime(session, 1772443898000);
    const auto update = started.engine->scan();
    const auto* claude = find(update, "claude-code");
    ASSERT_NE(claude, nullptr);
    EXPECT_EQ(claude->activity, ActivityLevel::ActiveHigh);
    EXPECT_EQ(claude->task_status, TaskStatus::Running);  // the newest line: a command
    EXPECT_EQ(claude->task_description, "Bash");
    // The file's modification time and the newest line's timestamp are both 09:31:38Z, so this
    // check holds whichever of the two the adapter reports.
    EXPECT_EQ(claude->last_active_ts, 1772443898000u);
    ASSERT_FALSE(update.active_tasks.empty());
    EXPECT_EQ(update.active_tasks[0].tool, "claude-code");
    EXPECT_EQ(update.active_tasks[0].status, "running");
    EXPECT_EQ(find(update, "codex-cli"), nullptr);  // no sessions folder yet
}

// A process table that holds exactly what the test puts in it.
class FakeTable final : public platform::ProcessTable {
public:
    explicit FakeTable(std::vector<platform::ProcessInfo> processes) : processes_(std::move(processes)) {}
    // Keeps the given list unchanged when the engine refreshes the table during a scan.
    void refresh() override {}
    const platform::ProcessInfo* find(platform::ProcessId) const override { return nullptr; }
    const std::vector<platform::ProcessInfo>& processes() const override { return processes_; }

private:
    std::vector<platform::ProcessInfo> processes_;
};

TEST(EngineFromProviders, ACodexRolloutAloneReadsAsAnAgentNotAsTheTerminal) {
    testing::TempDir home;
    platform::ManualClock clock{1'772'443'210'000};  // a few seconds after the log's last line
    const auto rollout = home.write(
        ".codex/sessions/2026/03/02/rollout-2026-03-02T09-20-00-0199a3c4.jsonl",
        R"({"timestamp":"2026-03-02T09:20:00.001Z","type":"session_meta","payload":{"id":"0199a3c4","cwd":"/home/dev/api"}})"
        "\n"
        R"({"timestamp":"2026-03-02T09:20:05.810Z","type":"response_item","payload":{"type":"function_call","name":"shell","arguments":"{\"command\":[\"rg\",\"orders\"]}","call_id":"c1"}})"
        "\n");
    // 09:20:05.810Z, the timestamp of the function_call line, which leaves the log 4.19 seconds
    // old by the clock above.
    set_mtime(rollout, 1'772'443'205'810);
    auto started = start(fs::path(KESTRO_SOURCE_DIR) / "providers", home.path(), clock);

    const auto update = started.engine->scan();
    const auto* codex = find(update, "codex-cli");
    ASSERT_NE(codex, nullptr);
    EXPECT_NE(codex->activity, ActivityLevel::Inactive);
    // The logged call runs a shell command, yet the summary has to name the agent and must not
    // mention a terminal. No process table is present, so the rollout file is what puts Codex in
    // the round.
    EXPECT_THAT(update.developer_summary, ::testing::StartsWith("在忙：Codex"));
    EXPECT_THAT(update.developer_summary, ::testing::Not(::testing::HasSubstr("终端")));
}

TEST(EngineFromProviders, TheTerminalProviderSeesCommonLinuxTerminals) {
    testing::TempDir home;
    platform::ManualClock clock{kNow};
    // "gnome-terminal-" is spelled with its trailing dash because Linux keeps just 15 characters
    // of a process name, which cuts gnome-terminal-server there.
    for (const char* name : {"ptyxis", "kgx", "foot", "footclient", "gnome-terminal-", "konsole", "urxvt", "xterm"}) {
        SCOPED_TRACE(name);
        // A new engine for each name keeps the activity seen for one terminal from carrying over
        // into the next check.
        auto started = start(fs::path(KESTRO_SOURCE_DIR) / "providers", home.path(), clock);
        started.engine->scanner()->table =
            std::make_unique<FakeTable>(std::vector<platform::ProcessInfo>{{41, name, 1, 60.0f}});
        const auto update = started.engine->scan();
        const auto* terminal = find(update, "terminal");
        ASSERT_NE(terminal, nullptr);
        EXPECT_THAT(terminal->task_description.value_or(""), ::testing::StartsWith("终端"));
    }
    // Short names match inside longer ones, so a busy daemon must not read as a terminal.
    auto started = start(fs::path(KESTRO_SOURCE_DIR) / "providers", home.path(), clock);
    // Both names contain the letters "st" (sy-st-emd, po-st-gres), so a plain substring search for
    // so short a name would report them.
    started.engine->scanner()->table = std::make_unique<FakeTable>(
        std::vector<platform::ProcessInfo>{{41, "systemd", 1, 60.0f}, {42, "postgres", 1, 60.0f}});
    EXPECT_EQ(find(started.engine->scan(), "terminal"), nullptr);
}

TEST(EngineFromProviders, AMissingFolderGivesAnEngineWithoutAdapters) {
    testing::TempDir home;
    platform::ManualClock clock{kNow};
    auto started = start(home.path() / "none", home.path(), clock);
    // ElementsAre also fixes the number of lines: a missing folder yields the closing count and no
    // line of its own.
    EXPECT_THAT(started.log, ElementsAre("monitor: 0 providers configured, 0 adapters active"));
    EXPECT_EQ(started.engine->adapter_count(), 0u);
    EXPECT_TRUE(started.engine->scan().providers.empty());
}

}  // namespace
}  // namespace kestro::monitor
