#pragma once

// Runs a child program with an argument vector (never through a shell),
// standard input empty, both output streams captured and a hard time limit.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace kestro::platform {

struct SpawnRequest {
    // argv[0] is the program, looked up on the search path when it holds no slash.
    std::vector<std::string> argv;
    // Applied in order to a copy of this process's environment: a value sets
    // the variable, nullopt removes it.
    std::vector<std::pair<std::string, std::optional<std::string>>> env_changes;
    // After this the child's whole process group is killed.
    std::chrono::milliseconds time_limit{4000};
    // A stream that grows past this is treated like a time-out: the group is
    // killed, so a runaway child cannot exhaust memory.
    size_t max_output_bytes = 16 * 1024 * 1024;
};

enum class SpawnEnd {
    Exited,     // exit_code holds the status
    Signalled,  // killed by a signal it did not get from us
    TimedOut,   // the time limit passed; the group was killed
    TooLarge,   // output exceeded max_output_bytes; the group was killed
};

struct SpawnOutput {
    SpawnEnd end = SpawnEnd::Exited;
    int exit_code = -1;
    std::string out;
    std::string err;
    // User and system time of the child and of the children it waited for.
    std::chrono::microseconds cpu_time{0};

    [[nodiscard]] bool succeeded() const { return end == SpawnEnd::Exited && exit_code == 0; }
};

// Fails only when the child cannot be started (program missing, pipes or
// process creation failing); the text names the reason.
[[nodiscard]] Result<SpawnOutput> run_process(const SpawnRequest& request);

}  // namespace kestro::platform
