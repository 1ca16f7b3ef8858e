/*
 * Starts real child processes through run_process and checks what comes back: output, exit code,
 * CPU time and the reason the run ended. A child that ran gives a result even when it failed or
 * was stopped, while a program that could not start gives an error text. Most scripts go through
 * the shell() helper, which also sets a time limit.
 */
#include "platform/spawn.h"

#include <csignal>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace kestro::platform {
namespace {

using namespace std::chrono_literals;

// The default limit of 4 s ends a child that hangs, so that it cannot stall the test run.
SpawnRequest shell(std::string script, std::chrono::milliseconds limit = 4000ms) {
    SpawnRequest request;
    request.argv = {"/bin/sh", "-c", std::move(script)};
    request.time_limit = limit;
    return request;
}

TEST(Spawn, CapturesBothStreamsAndTheExitCode) {
    auto result = run_process(shell("printf out; printf err >&2; exit 3"));
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->end, SpawnEnd::Exited);
    EXPECT_EQ(result->exit_code, 3);
    EXPECT_EQ(result->out, "out");
    EXPECT_EQ(result->err, "err");
    EXPECT_FALSE(result->succeeded());
}

TEST(Spawn, PassesArgumentsVerbatimWithoutAShell) {
    SpawnRequest request;
    // printf repeats its format for each argument left over, so every argument shows up followed
    // by its own bar; a shell would have expanded or unquoted the last two.
    request.argv = {"printf", "%s|", "a b", "$(touch /tmp/never)", "'q'"};
    auto result = run_process(request);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_TRUE(result->succeeded());
    EXPECT_EQ(result->out, "a b|$(touch /tmp/never)|'q'|");
}

TEST(Spawn, DrainsLargeOutputOnBothStreamsWithoutDeadlock) {
    // Far beyond a pipe's buffer on each stream, written interleaved.
    auto result =
        run_process(shell("i=0; while [ $i -lt 2000 ]; do "
                          "echo 0123456789012345678901234567890123456789012345678901234567890123456789; "
                          "echo 0123456789012345678901234567890123456789012345678901234567890123456789 >&2; "
                          "i=$((i+1)); done"));
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_TRUE(result->succeeded());
    // Each line is 70 digits and a newline, so 142000 bytes per stream. Reading one stream to its
    // end before the other would leave the child blocked on the full pipe.
    EXPECT_EQ(result->out.size(), 2000u * 71u);
    EXPECT_EQ(result->err.size(), 2000u * 71u);
}

TEST(Spawn, GivesTheChildAnEmptyStandardInput) {
    // cat returns only at the end of its input; with an inherited terminal it would wait until the
    // time limit.
    auto result = run_process(shell("cat; echo done"));
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->out, "done\n");
}

TEST(Spawn, AppliesEnvironmentEdits) {
    ::setenv("KESTRO_SPAWN_DROP", "inherited", 1);
    ::setenv("KESTRO_SPAWN_KEEP", "kept", 1);
    // The form with the dash prints "unset" only when the variable is absent, so a variable merely
    // set to empty would not pass.
    auto request = shell("echo ${KESTRO_SPAWN_DROP-unset} $KESTRO_SPAWN_KEEP $KESTRO_SPAWN_NEW");
    request.env_changes = {{"KESTRO_SPAWN_DROP", std::nullopt}, {"KESTRO_SPAWN_NEW", "fresh"}};
    auto result = run_process(request);
    ::unsetenv("KESTRO_SPAWN_DROP");
    ::unsetenv("KESTRO_SPAWN_KEEP");
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->out, "unset kept fresh\n");
}

// A killed grandchild may linger as a zombie until its new parent reaps it.
bool dead_or_zombie(pid_t pid) {
    // Waits up to 100 rounds of 10 ms, about 1 s, because the kill and the reaping happen outside
    // this process.
    for (int i = 0; i < 100; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return true;
        // Searched from the right because a process name may itself hold a parenthesis; the state
        // letter stands two places after the last one.
        const auto close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(Spawn, KillsTheWholeProcessGroupAtTheTimeLimit) {
    testing::TempDir dir;
    const auto pid_file = dir.path() / "grandchild.pid";
    const auto started = std::chrono::steady_clock::now();
    // The background sleeper keeps the pipes open, as a hanging helper would.
    auto result = run_process(shell("sleep 30 & echo $! > '" + pid_file.string() + "'; sleep 30", 300ms));
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->end, SpawnEnd::TimedOut);
    // Both sleepers last 30 s, so a run that waited for either, or for the pipes to close, would
    // be far over this bound.
    EXPECT_LT(took, 3s);

    std::ifstream in(pid_file);
    pid_t grandchild = 0;
    in >> grandchild;
    // Must come before the check below: a pid left at 0 has no stat record and would pass as dead.
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(dead_or_zombie(grandchild));
}

TEST(Spawn, CountsTheCpuTheChildSpentNotTheTimeItSlept) {
    // The work runs in a grandchild the shell waits for, as git's helpers do.
    auto busy = run_process(shell("sh -c 'i=0; while [ $i -lt 200000 ]; do i=$((i+1)); done'"));
    ASSERT_TRUE(busy.has_value()) << busy.error();
    EXPECT_GT(busy->cpu_time, 20ms);
    auto idle = run_process(shell("sleep 0.3"));
    ASSERT_TRUE(idle.has_value()) << idle.error();
    // The child sleeps for 300 ms, so a figure taken from elapsed time would be over this bound.
    EXPECT_LT(idle->cpu_time, 100ms);
}

TEST(Spawn, StopsARunawayWriter) {
    auto request = shell("yes");
    // The writer has no end of its own, so reaching 1 MiB must stop it, ahead of the time limit.
    request.max_output_bytes = 1 << 20;
    auto result = run_process(request);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->end, SpawnEnd::TooLarge);
}

TEST(Spawn, ReportsAProgramThatCannotStart) {
    SpawnRequest request;
    request.argv = {"kestro-no-such-program-anywhere"};
    auto result = run_process(request);
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().find("kestro-no-such-program-anywhere"), std::string::npos);
}

}  // namespace
}  // namespace kestro::platform
