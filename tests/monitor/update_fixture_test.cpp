// The updates the pages' tests read (web/src/test/monitor-updates.jsonl) are
// what the engine writes: this runs the real engine, on a clock of its own,
// over an agent's session log, a git working tree and a provider whose folder
// is missing, and compares its lines with the committed file. When the engine
// writes something else, the test fails and says how to write the file anew:
//   web/src/test/monitor-updates.sh

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "monitor/engine_from_providers.h"
#include "monitor/records.h"
#include "platform/clock.h"
#include "platform/spawn.h"
#include "support/temp_dir.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// 2026-12-16T08:00:00Z: the rounds run from here, a second apart.
constexpr uint64_t kStartMs = 1'797'408'000'000ULL;

const fs::path kFixture = fs::path(KESTRO_SOURCE_DIR) / "web/src/test/monitor-updates.jsonl";

std::string iso(uint64_t unix_ms) {
    const auto seconds = static_cast<std::time_t>(unix_ms / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    return std::string(text) + "." + std::to_string(1000 + unix_ms % 1000).substr(1) + "Z";
}

class UpdateFixture {
public:
    UpdateFixture() : clock_(kStartMs) {
        repo_ = dir_.path() / "home/repo";
        fs::create_directories(repo_);
        git({"init", "-q", "-b", "main"});
        dir_.write("home/repo/package.json", "{}\n");
        git({"add", "-A"});
        git({"commit", "-q", "-m", "start"});
        log_ = dir_.write("home/agent/sessions/shop.jsonl", "");
        // An agent read by the generic rules, with a process watch whose program never runs here: its
        // source answers with one of its two adapters and reads as degraded.
        dir_.write("providers/shop-agent.toml", R"([meta]
id = "shop-agent"
name = "Shop Agent"
category = "ai-agent"

[detect]
adapter = "jsonl"

[detect.paths]
linux = "${HOME}/agent/sessions"
macos = "${HOME}/agent/sessions"

[activity]
adapter = "jsonl"

[activity.jsonl]
file_pattern = "*.jsonl"
timestamp_field = "timestamp"

[process_fallback]
names = ["kestro-fixture-absent-program"]
match_mode = "exact_only"
)");
        const auto git_provider = [](const std::string& id, const std::string& folder) {
            return "[meta]\nid = \"" + id +
                   "\"\nname = \"Git\"\ncategory = \"vcs\"\n\n[detect]\nadapter = \"git_status\"\n\n" +
                   "[detect.paths]\nlinux = \"${HOME}/" + folder + "\"\nmacos = \"${HOME}/" + folder + "\"\n\n" +
                   "[activity]\nadapter = \"git_status\"\n";
        };
        dir_.write("providers/git-status.toml", git_provider("git", "repo"));
        dir_.write("providers/git-missing.toml", git_provider("git-missing", "missing"));
    }

    // One line of the agent's log, dated a second before the round that reads it.
    void append(const std::string& line_without_time) {
        const uint64_t at = clock_.now_unix_ms();
        {
            std::ofstream out(log_, std::ios::app);
            out << line_without_time << ",\"timestamp\":\"" << iso(at) << "\"}\n";
        }
        // The file was last written then too (to the second; no line goes by it).
        const auto ago =
            std::chrono::system_clock::now() - std::chrono::system_clock::time_point(std::chrono::milliseconds(at));
        const auto when =
            std::chrono::file_clock::now() - std::chrono::duration_cast<fs::file_time_type::duration>(ago);
        fs::last_write_time(log_, when);
    }

    void change(const std::string& relative, const std::string& content) {
        dir_.write("home/repo/" + relative, content);
    }

    std::string round() {
        clock_.advance(1000ms);
        return monitor::to_json(engine_->scan());
    }

    void start() {
        monitor::EngineOptions options;
        options.clock = &clock_;
        options.log = [](std::string_view) {};
        monitor::adapters::BuildOptions build;
        build.env = monitor::config::PathEnvironment{(dir_.path() / "home").string(), std::nullopt, std::nullopt};
        engine_ = monitor::engine_from_providers(dir_.path() / "providers", std::move(options), std::move(build));
    }

private:
    void git(std::vector<std::string> args) {
        platform::SpawnRequest request;
        request.argv = {"git", "-C", repo_.string(), "-c", "user.name=Test", "-c", "user.email=t@example.org"};
        request.argv.insert(request.argv.end(), args.begin(), args.end());
        request.env_changes = {{"GIT_CONFIG_GLOBAL", "/dev/null"}, {"GIT_CONFIG_NOSYSTEM", "1"}};
        const auto run = platform::run_process(request);
        ASSERT_TRUE(run.has_value()) << run.error();
        ASSERT_TRUE(run->succeeded()) << run->err;
    }

    testing::TempDir dir_;
    platform::ManualClock clock_;
    fs::path repo_;
    fs::path log_;
    std::shared_ptr<monitor::MonitorEngine> engine_;
};

std::vector<std::string> engine_lines() {
    UpdateFixture f;
    f.start();
    std::vector<std::string> lines;
    // The agent takes a prompt and thinks.
    f.append(R"({"type":"user","message":{"role":"user","content":"fix the build"})");
    lines.push_back(f.round());
    // It asks for approval while a configuration file changes in the working tree.
    f.append(R"({"type":"permission_request","message":{"role":"assistant"})");
    f.change("package.json", "{\"name\":\"shop\"}\n");
    lines.push_back(f.round());
    // Its command fails.
    f.append(R"({"type":"error","message":{"role":"assistant","details":{"error":"Bash exited with 1"}})");
    lines.push_back(f.round());
    return lines;
}

std::vector<std::string> committed_lines() {
    std::ifstream in(kFixture);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

TEST(MonitorUpdateFixture, ThePagesReadWhatTheEngineWrites) {
    const auto lines = engine_lines();
    ASSERT_EQ(lines.size(), 3u);
    // Two runs write the same lines: nothing in them depends on the machine or the hour.
    ASSERT_EQ(engine_lines(), lines);
    if (const char* write = std::getenv("KESTRO_WRITE_UPDATE_FIXTURE"); write != nullptr && std::string(write) == "1") {
        std::ofstream out(kFixture, std::ios::binary | std::ios::trunc);
        for (const auto& line : lines) out << line << '\n';
        ASSERT_TRUE(out.good()) << "cannot write " << kFixture;
    }
    EXPECT_EQ(committed_lines(), lines)
        << kFixture << " differs from what the engine writes: rerun this test with "
        << "KESTRO_WRITE_UPDATE_FIXTURE=1 to write it anew, then run the page tests on it.";
}

}  // namespace
}  // namespace kestro
