// The shipped agents' providers read every recent session, not the newest file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "monitor/adapters/jsonl_adapter.h"
#include "support/temp_dir.h"

namespace kestro::monitor::adapters {
namespace {

namespace fs = std::filesystem;
using S = TaskStatus;

constexpr uint64_t kNow = 1'772'443'900'000;  // 2026-03-02T09:31:40Z

std::string at(uint64_t ms) {
    return std::to_string(ms);
}

// Claude Code lines, with times in milliseconds for short tests.
std::string running(uint64_t ms, const std::string& command = "npm test") {
    // The message ends in a tool call and has no stop reason yet, which reads as Running with the
    // description "Bash: " and the command. The command is put into the JSON as it stands, so it
    // must not contain quotes or backslashes.
    return R"({"type":"assistant","message":{"role":"assistant","model":"claude-opus-4-5","content":[{"type":"tool_use",)"
           R"("id":"t","name":"Bash","input":{"command":")" +
           command + R"("}}],"stop_reason":null},"timestamp":)" + at(ms) + "}\n";
}
// This is a tool call as well, but the tool's name turns it into Waiting, and the question text
// becomes both the description and what is waited for.
std::string asking(uint64_t ms) {
    return R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"tool_use","id":"q","name":)"
           R"("AskUserQuestion","input":{"questions":[{"question":"Ship it now?","header":"Ship","options":[]}]}}],)"
           R"("stop_reason":null},"timestamp":)" +
           at(ms) + "}\n";
}
// A text with the stop reason end_turn reads as a finished turn: Completed, described by the text
// "Done.".
std::string answered(uint64_t ms) {
    return R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":"Done."}],)"
           R"("stop_reason":"end_turn"},"timestamp":)" +
           at(ms) + "}\n";
}

// Splits the milliseconds into seconds and nanoseconds. With AT_SYMLINK_NOFOLLOW a link would get
// the time itself and its target would keep its own.
void set_mtime(const fs::path& path, uint64_t unix_ms) {
    const timespec times[2] = {{static_cast<time_t>(unix_ms / 1000), static_cast<long>(unix_ms % 1000) * 1'000'000},
                               {static_cast<time_t>(unix_ms / 1000), static_cast<long>(unix_ms % 1000) * 1'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Uses the shipped id "claude-code", which selects the reading that weighs all recent sessions
// against each other. Logs lie below dir/projects, dir is the home folder, and the clock stands at
// kNow.
class Sessions : public ::testing::Test {
protected:
    // Each call starts with a new adapter that knows nothing of earlier rounds; the tests that
    // follow changes over several rounds keep one of their own.
    std::optional<ProbeResult> probe() {
        JsonlAdapter adapter("claude-code", "Claude Code", dir.path() / "projects", "*.jsonl", "timestamp", clock,
                             dir.path());
        return adapter.probe();
    }
    fs::path log(const std::string& relative, const std::string& content, uint64_t mtime_ms) {
        const auto path = dir.write("projects/" + relative, content);
        set_mtime(path, mtime_ms);
        return path;
    }

    testing::TempDir dir;
    platform::ManualClock clock{kNow};
};

TEST_F(Sessions, TheSessionThatNeedsTheUserSpeaksAndTheOthersAreCounted) {
    // The oldest of the three sessions, at two minutes. It must still speak for all of them, as
    // Waiting goes before a newer Running or Completed.
    log("-home-dev-shop/a.jsonl", asking(kNow - 120'000), kNow - 120'000);
    log("-home-dev-api/b.jsonl", running(kNow - 5'000), kNow - 5'000);
    log("-home-dev-web/c.jsonl", answered(kNow - 60'000), kNow - 60'000);
    // A warm-up and a sub-agent written after all of them are not sessions.
    log("-home-dev-shop/agent-1f2e.jsonl", answered(kNow - 1'000), kNow - 1'000);
    log("-home-dev-api/b/subagents/agent-9.jsonl", answered(kNow - 1'000), kNow - 1'000);
    const auto result = probe();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->task_status, S::Waiting);
    EXPECT_EQ(result->task_description, "Ship it now?");
    EXPECT_EQ(result->waiting_on, "Ship it now?");
    EXPECT_EQ(result->active_session_count, 2u);             // the waiting one and the running one
    EXPECT_EQ(result->activity, ActivityLevel::ActiveHigh);  // the tool is busy: its sub-agent wrote a second ago
    EXPECT_EQ(result->last_active_ts, kNow - 1'000);
}

TEST_F(Sessions, WithoutWaitingOrErrorsTheNewestBusySessionSpeaks) {
    // The finished session is the newest, at 2 s, but busy ones go before it. Of the two busy ones
    // the log written 8 s ago beats the one from 30 s ago, hence "make test" and a count of two.
    log("p/a.jsonl", running(kNow - 30'000, "make lint"), kNow - 30'000);
    log("p/b.jsonl", running(kNow - 8'000, "make test"), kNow - 8'000);
    log("p/c.jsonl", answered(kNow - 2'000), kNow - 2'000);
    const auto result = probe();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->task_status, S::Running);
    EXPECT_EQ(result->task_description, "Bash: make test");
    EXPECT_EQ(result->model_name, "claude-opus-4-5");
    EXPECT_EQ(result->active_session_count, 2u);
}

TEST_F(Sessions, ASubAgentAtWorkKeepsItsSessionRunning) {
    // The session's own log has been silent for fifteen minutes. What keeps it running is the log
    // below p/s1/subagents, a folder named after the session's file.
    log("p/s1.jsonl", running(kNow - 15 * 60'000, "Task"), kNow - 15 * 60'000);
    log("p/s1/subagents/agent-a1.jsonl", running(kNow - 3'000), kNow - 3'000);
    const auto result = probe();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->task_status, S::Running);
    // The sub-agent runs "npm test", so this text shows that the description is still taken from
    // the session's own log. The sub-agent adds its time but is not counted as a second session.
    EXPECT_EQ(result->task_description, "Bash: Task");
    EXPECT_EQ(result->active_session_count, 1u);
    EXPECT_EQ(result->last_active_ts, kNow - 3'000);
}

TEST_F(Sessions, StatesHoldForTheirWindowsAndTheLevelFollowsTheNewestMeaningfulLine) {
    struct Case {
        const char* name;
        std::string content;
        uint64_t mtime_ago;
        std::optional<S> status;
        ActivityLevel level;
    };
    // A line with neither a time nor a state. Appended to a log, it renews the modification time
    // without any work having been done.
    const std::string snapshot =
        R"({"type":"file-history-snapshot","messageId":"m","snapshot":{},"isSnapshotUpdate":true})"
        "\n";
    // In the first row the file is 1 s old, but the level follows the running line of 50 s ago and
    // is ActiveLow. State and level are judged apart, so a question can be Waiting and Inactive at
    // once. In "but not for ever" the file is still inside the window while the line is just past
    // it, and the line decides.
    const Case cases[] = {
        {"bookkeeping written later", running(kNow - 50'000) + snapshot, 1'000, S::Running, ActivityLevel::ActiveLow},
        {"running, silent past its window", running(kNow - kLiveMs - 1), kLiveMs + 1, std::nullopt,
         ActivityLevel::Inactive},
        {"a question waits longer", asking(kNow - 50 * 60'000), 50 * 60'000, S::Waiting, ActivityLevel::Inactive},
        {"but not for ever", asking(kNow - kWaitingLiveMs - 1), kWaitingLiveMs - 1, std::nullopt,
         ActivityLevel::Inactive},
        {"a day-old log", running(kNow - 86'400'000), 86'400'000, std::nullopt, ActivityLevel::Inactive},
        {"a line without a time takes the file's",
         R"({"type":"user","message":{"role":"user","content":"go"}})"
         "\n",
         20'000, S::Thinking, ActivityLevel::ActiveMedium},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case with an empty tree, so the log of the case before cannot take part.
        fs::remove_all(dir.path() / "projects");
        log("p/s.jsonl", c.content, kNow - c.mtime_ago);
        const auto result = probe();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->task_status, c.status);
        EXPECT_EQ(result->activity, c.level);
        if (!c.status) {
            EXPECT_EQ(result->active_session_count, 0u);
        }
    }
}

TEST_F(Sessions, OnlyTheNewestRecentLogsAreRead) {
    // The waiting session is older than the fifty newest: it is not looked at.
    log("p/old-waiting.jsonl", asking(kNow - 40 * 60'000), kNow - 40 * 60'000);
    // Fills the limit exactly, with logs aged from 60 s upwards in steps of one second. All of
    // them are newer than the waiting session at forty minutes, which is therefore the first to be
    // left out.
    for (size_t i = 0; i < kMaxSessionFiles; ++i) {
        const uint64_t t = kNow - 60'000 - i * 1'000;
        log("p/s" + std::to_string(i) + ".jsonl", answered(t), t);
    }
    auto result = probe();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->task_status, S::Completed);
    // With fifty logs the last one written is s49, at 109 s the oldest of them. Taking it away
    // frees one place, which goes to the waiting session. The name has to follow kMaxSessionFiles
    // if that value changes.
    fs::remove(dir.path() / "projects/p/s49.jsonl");
    result = probe();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->task_status, S::Waiting);
}

TEST_F(Sessions, BadFilesGiveAClearReadingOrNothing) {
    // The one usable log is also older than the bad ones, so it answers only if they are passed
    // over and not merely outranked.
    log("p/good.jsonl", answered(kNow - 30'000), kNow - 30'000);
    std::string deep = "{\"type\":\"user\",\"x\":" + std::string(100'000, '[') + std::string(100'000, ']') + "}\n";
    // Twice the most that is read back from the end of a log, so the start of this line is out of
    // reach.
    std::string huge =
        R"({"type":"user","message":{"role":"user","content":")" + std::string(2 * kJsonlTailMaxBytes, 'x') + "\"}}\n";
    // None of these lines is valid JSON, and the last is not valid UTF-8 either.
    log("p/broken.jsonl", "{\"type\":\"assistant\",\"message\":{\n{]}\n\xff\xfe\n", kNow - 1'000);
    log("p/deep.jsonl", deep, kNow - 1'000);
    log("p/huge.jsonl", huge, kNow - 1'000);
    // A running line dated a day ahead of the clock. If it counted, the result would be Running
    // and not Completed.
    log("p/future.jsonl", running(kNow + 86'400'000), kNow + 86'400'000);
    // Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody
    // does here. The link below leads to a device that has no end.
    ASSERT_EQ(::mkfifo((dir.path() / "projects/p/fifo.jsonl").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir.path() / "projects/p/device.jsonl");
    const auto result = probe();  // returns: a FIFO or a device is never opened for reading
    ASSERT_TRUE(result);
    EXPECT_EQ(result->task_status, S::Completed);
    EXPECT_EQ(result->task_description, "Done.");
    EXPECT_EQ(result->active_session_count, 0u);
    EXPECT_EQ(result->last_active_ts, kNow - 1'000);  // the unreadable logs were written, all the same
}

TEST_F(Sessions, ARoundReadsLongLastLinesWithinItsBudget) {
    // Every session ends in a line of nearly a mebibyte (a large tool result); the oldest one asks.
    const auto padded = [](const std::string& line) {
        // Cuts off the closing brace and the newline, adds a field of a million bytes and closes
        // the object again. The line stays valid JSON and keeps its meaning.
        return line.substr(0, line.size() - 2) + ",\"pad\":\"" + std::string(1'000'000, 'x') + "\"}\n";
    };
    // Two more sessions than the round's budget covers at the largest tail size, so the reader
    // must run out before it reaches the last one.
    const size_t sessions = kRoundReadBudget / kJsonlTailMaxBytes + 2;
    for (size_t i = 0; i < sessions; ++i) {
        // Sessions get older by one second each, so the asking one, written last, is the oldest.
        // If its line were read, the result would be Waiting.
        const uint64_t t = kNow - 10'000 - i * 1'000;
        log("p/s" + std::to_string(i) + ".jsonl", padded(i + 1 == sessions ? asking(t) : answered(t)), t);
    }
    const auto result = probe();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->task_status, S::Completed);  // the newest sessions were read whole, the oldest not
}

TEST_F(Sessions, AnotherUsersLogIsNotOurSession) {
    if (::geteuid() != 0) GTEST_SKIP() << "handing a file to another user needs root";
    log("p/mine.jsonl", answered(kNow - 30'000), kNow - 30'000);
    // Newer than our own log and asking, so it would speak for the provider if the owner were not
    // checked.
    const auto theirs = log("p/theirs.jsonl", asking(kNow - 1'000), kNow - 1'000);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    const auto result = probe();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->task_status, S::Completed);
}

TEST_F(Sessions, RoundsAfterTheFirstSeeWhatChangedInTheTree) {
    // One adapter for all rounds: the later probes must notice changes to a tree that the first
    // one has already walked.
    JsonlAdapter adapter("claude-code", "Claude Code", dir.path() / "projects", "*.jsonl", "timestamp", clock,
                         dir.path());
    // Two hours old, which is too long ago for any state; the first round therefore reports none.
    const auto old = log("p/old.jsonl", answered(kNow - 7'200'000), kNow - 7'200'000);
    // A question from a second ago would give Waiting at once, so an empty status shows that
    // hidden folders are passed over.
    log("p/.hidden/h.jsonl", asking(kNow - 1'000), kNow - 1'000);
    auto result = adapter.probe();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->task_status, std::nullopt);

    // A session of hours ago taken up again.
    {
        // The inner block closes the stream before the time is set. Bytes flushed later would move
        // the modification time to the real present.
        std::ofstream out(old, std::ios::app);
        out << running(kNow - 1'000);
    }
    set_mtime(old, kNow - 1'000);
    result = adapter.probe();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->task_status, S::Running);

    // A new session in a new folder; a note beside it is no log.
    log("q/new.jsonl", asking(kNow - 500), kNow - 500);
    log("q/notes.txt", asking(kNow - 400), kNow - 400);
    result = adapter.probe();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->task_status, S::Waiting);
    EXPECT_EQ(result->active_session_count, 2u);

    // Once the asking log is gone its state must go with it, although an earlier round has read
    // it; the running session speaks again.
    fs::remove(dir.path() / "projects/q/new.jsonl");
    result = adapter.probe();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->task_status, S::Running);
    EXPECT_EQ(result->active_session_count, 1u);

    // Without the projects folder there is no result at all, whatever the adapter remembers.
    fs::remove_all(dir.path() / "projects");
    EXPECT_EQ(adapter.probe(), std::nullopt);
}

TEST_F(Sessions, WhatTheWatchCannotSeeAWalkFindsWithinAMinute) {
    JsonlAdapter adapter("claude-code", "Claude Code", dir.path() / "projects", "*.jsonl", "timestamp", clock,
                         dir.path());
    // An old session behind a link: the watch does not follow links.
    const auto old = dir.write("kept/s.jsonl", answered(kNow - 7'200'000));
    // Two hours old at the first probe, so that round finds the log through the link but reports
    // no state for it.
    set_mtime(old, kNow - 7'200'000);
    fs::create_directories(dir.path() / "projects");
    fs::create_directory_symlink(dir.path() / "kept", dir.path() / "projects/-home-dev-kept");
    ASSERT_TRUE(adapter.probe());
    {
        std::ofstream out(old, std::ios::app);
        out << running(kNow - 1'000);
    }
    set_mtime(old, kNow - 1'000);
    // The clock has not moved and nothing below projects itself has changed, so the appended line
    // goes unnoticed in this round.
    auto result = adapter.probe();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->task_status, std::nullopt);
    // Moves the clock by just the interval after which the tree is walked again. The line is then
    // kRewalkMs plus one second old and must still lie inside the running window for the check
    // below to hold.
    clock.set_unix_ms(kNow + kRewalkMs);
    result = adapter.probe();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->task_status, S::Running);
}

TEST_F(Sessions, ALogRewrittenUnderTheReaderGivesAWholeReading) {
    // The long run of blanks makes the first version far larger than its replacement, so the file
    // really shrinks when it is rewritten.
    const auto path = log("p/s.jsonl", running(kNow - 2'000) + std::string(100'000, ' ') + "\n", kNow - 2'000);
    // Cut to a shorter file with other content, as an editor's save would.
    {
        std::ofstream out(path, std::ios::trunc);
        out << asking(kNow - 1'000);
    }
    set_mtime(path, kNow - 1'000);
    const auto result = probe();
    ASSERT_TRUE(result);
    // The answer comes from the new content alone; anything left of the old running line would
    // show as Running.
    EXPECT_EQ(result->task_status, S::Waiting);
}

}  // namespace
}  // namespace kestro::monitor::adapters
