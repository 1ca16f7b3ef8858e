// The headless harness over a providers folder with an agent's session log
// and a git repository: the workflow state follows what is appended and
// changed between rounds.

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/spawn.h"
#include "support/temp_dir.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// UTC time with milliseconds, as in "2026-03-02T09:20:05.007Z". strftime has no field for
// milliseconds, so snprintf adds them over its terminating null, padded to three digits.
std::string rfc3339_now() {
    const auto now = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(ms % 1000));
    return text;
}

class HarnessRun : public ::testing::Test {
protected:
    // Commits package.json and notes.txt so that the first round meets an unchanged working tree.
    // The test later deletes one and edits the other. The session log starts empty, and two
    // provider files point at the log folder and the repository.
    void SetUp() override {
        repo_ = dir_.path() / "repo";
        fs::create_directories(repo_);
        git({"init", "-q", "-b", "main"});
        dir_.write("repo/package.json", "{}\n");
        dir_.write("repo/notes.txt", "one\n");
        git({"add", "-A"});
        git({"commit", "-q", "-m", "start"});

        log_ = dir_.write("home/.claude/projects/-work-shop/session.jsonl", "");
        // ${HOME} is left for the harness to resolve, from the HOME variable the test gives it.
        // The git provider below has the repository's full path written in instead.
        dir_.write("providers/claude-code.toml", R"([meta]
id = "claude-code"
name = "Claude Code"
category = "ai-agent"

[detect]
adapter = "jsonl"

[detect.paths]
linux = "${HOME}/.claude/projects"
macos = "${HOME}/.claude/projects"

[activity]
adapter = "jsonl"

[activity.jsonl]
file_pattern = "*.jsonl"
timestamp_field = "timestamp"
)");
        dir_.write("providers/git-status.toml",
                   "[meta]\nid = \"git\"\nname = \"Git\"\ncategory = \"vcs\"\n\n"
                   "[detect]\nadapter = \"git_status\"\n\n[detect.paths]\nlinux = \"" +
                       repo_.string() + "\"\nmacos = \"" + repo_.string() +
                       "\"\n\n[activity]\nadapter = \"git_status\"\n");
    }

    // Keeps the machine's global and system git settings out, so hooks or signing set up there
    // cannot change the outcome. With those gone, commit needs a name and address, which the -c
    // options supply.
    void git(std::vector<std::string> args) {
        platform::SpawnRequest request;
        request.argv = {"git", "-C", repo_.string(), "-c", "user.name=Test", "-c", "user.email=t@example.org"};
        request.argv.insert(request.argv.end(), args.begin(), args.end());
        request.env_changes = {{"GIT_CONFIG_GLOBAL", "/dev/null"}, {"GIT_CONFIG_NOSYSTEM", "1"}};
        const auto run = platform::run_process(request);
        ASSERT_TRUE(run.has_value()) << run.error();
        ASSERT_TRUE(run->succeeded()) << run->err;
    }

    // Takes a JSON object without its last closing brace and adds the timestamp and that brace, so
    // {"type":"user" becomes {"type":"user","timestamp":"..."}. The stream closes on return, so
    // the line is in the file before the test goes on.
    void append(const std::string& line_without_time) {
        std::ofstream out(log_, std::ios::app);
        out << line_without_time << ",\"timestamp\":\"" << rfc3339_now() << "\"}\n";
    }

    // The harness's output so far, one parsed update per complete line.
    std::vector<json> updates() {
        std::ifstream in(output_);
        std::vector<json> out;
        std::string line;
        while (std::getline(in, line)) {
            // A line that ends at the end of the file has no newline yet and may be half written,
            // so it is left for the next call instead of being parsed.
            if (!in.eof()) out.push_back(json::parse(line));
        }
        return out;
    }

    // Counts from 1 and returns that update even if newer ones have arrived. Polls 600 times, 50
    // ms apart, for about 30 seconds. After that it records a failure and returns an empty object,
    // on which value() gives its defaults.
    json wait_for_update(size_t count) {
        for (int i = 0; i < 600; ++i) {
            auto seen = updates();
            if (seen.size() >= count) return seen[count - 1];
            std::this_thread::sleep_for(50ms);
        }
        ADD_FAILURE() << "no update " << count;
        return json::object();
    }

    testing::TempDir dir_;
    fs::path repo_;
    fs::path log_;
    // Built from dir_, which must stay declared above it, because members are initialised in
    // declaration order.
    fs::path output_ = dir_.path() / "updates.jsonl";
};

TEST_F(HarnessRun, WorkflowFollowsTheLogAndTheWorkingTree) {
    struct Step {
        std::string state;
        int confidence;
        std::string message;
        std::string summary;
    };
    // Entry i is what round i + 1 must report, and changes[i] then prepares entry i + 1. So there
    // are five entries but four changes.
    const std::vector<Step> expected = {
        {"working", 68, "工作流还在推进，我继续替你盯着。", "在忙：Claude Code"},
        {"waiting_input", 88, "有 1 个任务在等你确认。", "等你点头：Claude Code"},
        {"blocked", 92, "有 1 个活跃任务卡住了，先处理阻塞项。", "卡住了：Claude Code"},
        {"waiting_input", 84, "Git 里有删除改动，最好先确认影响范围。", "Git 风险：存在删除改动"},
        {"waiting_input", 84, "Git 里有配置改动，提交前值得再确认一下。", "Git 风险：配置改动待确认"},
    };
    // Each change is made right after an update appears, well inside the pause before the next round.
    const std::vector<std::function<void()>> changes = {
        [&] {
            append(R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"tool_use","id":"q",)"
                   R"("name":"AskUserQuestion","input":{"questions":[{"question":"Keep the old API?"}]}}]})");
        },
        [&] {
            // The question from the step before is still unanswered in the log, yet the error line
            // now decides the state: blocked at 92 instead of waiting_input at 88.
            append(R"({"type":"assistant","isApiErrorMessage":true,"message":{"role":"assistant",)"
                   R"("content":[{"type":"text","text":"API Error: 500 Internal server error"}]})");
        },
        [&] {
            // The new user line moves the session on from the API error. With the agent no longer
            // blocked, the deleted file determines the next state, at confidence 84.
            append(R"({"type":"user","message":{"role":"user","content":"go on"})");
            fs::remove(repo_ / "notes.txt");
        },
        [&] {
            // Restores notes.txt first, so the deletion is gone and the staged package.json is the
            // one risk left to report.
            git({"checkout", "-q", "--", "notes.txt"});
            dir_.write("repo/package.json", "{\"name\":\"shop\"}\n");
            git({"add", "package.json"});
        },
    };

    // Written before the harness starts, so the first round already finds a session at work.
    append(R"({"type":"user","message":{"role":"user","content":"fix the build"})");
    const std::string harness = std::string(KESTRO_BINARY_DIR) + "/bench/kestro_harness";
    // Checked before the thread exists: an ASSERT leaves the test, and destroying a thread that
    // has not been joined ends the whole process. For the same reason the checks in the loop below
    // are EXPECTs.
    ASSERT_TRUE(fs::exists(harness)) << harness;
    std::optional<Result<platform::SpawnOutput>> run;
    std::thread runner([&] {
        platform::SpawnRequest request;
        request.argv = {harness, (dir_.path() / "providers").string(), std::to_string(expected.size()), "1500",
                        output_.string()};
        // Makes ${HOME} in the provider file lead to the test's session log and gives the harness
        // the same isolated git settings as the fixture's own git calls.
        request.env_changes = {{"HOME", (dir_.path() / "home").string()},
                               {"GIT_CONFIG_GLOBAL", "/dev/null"},
                               {"GIT_CONFIG_NOSYSTEM", "1"}};
        // Bounds the join below, so a harness that hangs fails the test instead of blocking it.
        request.time_limit = 120s;
        run = platform::run_process(request);
    });

    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("round " + std::to_string(i + 1));
        const json update = wait_for_update(i + 1);
        EXPECT_EQ(update.value("workflowState", ""), expected[i].state);
        EXPECT_EQ(update.value("workflowConfidence", 0), expected[i].confidence);
        EXPECT_EQ(update.value("workflowMessage", ""), expected[i].message);
        EXPECT_EQ(update.value("developerSummary", ""), expected[i].summary);
        for (const char* key : {"nextAction", "focusTask", "riskItems", "reminderNeeded"}) {
            EXPECT_TRUE(update.contains(key)) << key;
        }
        EXPECT_TRUE(update["nextAction"].is_string());
        // The first round is the one "working" entry; the other four ask for the user's attention
        // and must set the reminder.
        EXPECT_EQ(update.value("reminderNeeded", false), expected[i].state != "working");
        if (i < changes.size()) changes[i]();
    }
    // The thread writes run, so it may be read only once the join is done.
    runner.join();
    ASSERT_TRUE(run && run->has_value());
    EXPECT_TRUE((*run)->succeeded()) << (*run)->err;

    const auto all = updates();
    ASSERT_EQ(all.size(), expected.size());
    // The last round's git risk names the configuration change, and the agent is the focus.
    const auto& last = all.back();
    ASSERT_FALSE(last["riskItems"].empty());
    EXPECT_EQ(last["riskItems"].back().value("title", ""), "Git 配置改动");
    // The state of this round came from the git risk, but the focus stays on the agent's task.
    EXPECT_EQ(last["focusTask"].value("source", ""), "claude-code");
}

}  // namespace
}  // namespace kestro
