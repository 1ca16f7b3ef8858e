/*
 * Starts a child in a process group of its own with both outputs on pipes, then works in two
 * stages against one deadline: a poll loop collects output until both pipes end, and a wait loop
 * checks for the exit. A time-out or an oversized stream sets cut, which leads to the shared tail
 * that kills the group, reaps the child and returns what was captured. Once the child has started,
 * the result is an output, not an error.
 */
#include "platform/spawn.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/fd.h"

extern char** environ;

namespace kestro::platform {
namespace {

using Steady = std::chrono::steady_clock;

// Ties both spawn objects to a scope, so the early return after a failed start frees them too.
// Copying is off because a copy would destroy the same objects twice.
struct SpawnAttrs final {
    posix_spawnattr_t attr{};
    posix_spawn_file_actions_t actions{};
    SpawnAttrs() {
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnAttrs() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnAttrs(const SpawnAttrs&) = delete;
    SpawnAttrs& operator=(const SpawnAttrs&) = delete;
};

// Each change first erases the old entry, so a later change of the same name wins and no name it
// sets appears twice. The test for '=' right after the name keeps "PATHX=1" when "PATH" is
// changed.
std::vector<std::string> edited_environment(const SpawnRequest& request) {
    std::vector<std::string> env;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) env.emplace_back(*entry);
    for (const auto& [name, value] : request.env_changes) {
        std::erase_if(env, [&](const std::string& kv) {
            return kv.size() > name.size() && kv.compare(0, name.size(), name) == 0 && kv[name.size()] == '=';
        });
        if (value) env.push_back(name + "=" + *value);
    }
    return env;
}

// The result borrows the strings' buffers and ends with the null pointer that argv and envp need.
// The texts must outlive it and stay unmodified while it is in use.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (auto& text : texts) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

std::string errno_text(std::string_view what, int err) {
    return std::string(what) + ": " + std::strerror(err);
}

std::chrono::microseconds cpu_of(const rusage& usage) {
    const auto micros = [](const timeval& t) {
        return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
    };
    return micros(usage.ru_utime) + micros(usage.ru_stime);
}

// Waits without a limit, so it belongs after kill_group(). If the wait fails for a reason other
// than an interruption, cpu_time keeps its zero.
void wait_blocking(pid_t pid, SpawnOutput& output) {
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) return;
    }
    output.cpu_time = cpu_of(usage);
}

void kill_group(pid_t pid) {
    // The child leads its own group, so this also reaches anything it started.
    ::kill(-pid, SIGKILL);
}

}  // namespace

Result<SpawnOutput> run_process(const SpawnRequest& request) {
    if (request.argv.empty() || request.argv.front().empty()) return fail("no program to run");
    // Taken before the pipes and the start, so the time spent launching counts against the limit.
    const auto deadline = Steady::now() + request.time_limit;

    int out_pipe[2];
    int err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) return fail(errno_text("pipe", errno));
    Fd out_read(out_pipe[0]);
    Fd out_write(out_pipe[1]);
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) return fail(errno_text("pipe", errno));
    Fd err_read(err_pipe[0]);
    Fd err_write(err_pipe[1]);

    SpawnAttrs spawn;
    sigset_t empty_mask;
    sigemptyset(&empty_mask);
    sigset_t defaults;
    sigemptyset(&defaults);
    // Ignored signals stay ignored across exec, and so does a blocked mask. Both are set back so
    // that the child reacts to these signals whatever this process has chosen for itself.
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigmask(&spawn.attr, &empty_mask);
    posix_spawnattr_setsigdefault(&spawn.attr, &defaults);
    // Group 0 means a new group whose id is the child's pid; kill_group() relies on that when it
    // signals -pid.
    posix_spawnattr_setpgroup(&spawn.attr, 0);
    posix_spawnattr_setflags(&spawn.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_addopen(&spawn.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&spawn.actions, out_write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&spawn.actions, err_write.get(), STDERR_FILENO);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Descriptors other threads opened without close-on-exec stay out of the child.
    posix_spawn_file_actions_addclosefrom_np(&spawn.actions, 3);
#endif

    // The copies supply the writable char pointers the call takes, and args and env have to live
    // until posix_spawnp returns.
    std::vector<std::string> args = request.argv;
    std::vector<std::string> env = edited_environment(request);
    auto argv = pointers(args);
    auto envp = pointers(env);

    pid_t pid = -1;
    const int spawn_error = ::posix_spawnp(&pid, argv[0], &spawn.actions, &spawn.attr, argv.data(), envp.data());
    // A pipe reports its end only when no process holds a write end, so the parent's must go
    // before the read loop starts.
    out_write.reset();
    err_write.reset();
    if (spawn_error != 0) return fail(errno_text("cannot start " + request.argv.front(), spawn_error));

    SpawnOutput output;
    ::fcntl(out_read.get(), F_SETFL, O_NONBLOCK);
    ::fcntl(err_read.get(), F_SETFL, O_NONBLOCK);
    Fd* streams[2] = {&out_read, &err_read};
    std::string* sinks[2] = {&output.out, &output.err};
    std::optional<SpawnEnd> cut;

    // Both streams are drained together so a child filling one pipe never stalls.
    while ((out_read.get() >= 0 || err_read.get() >= 0) && !cut) {
        // Rounded up, so 0.4 ms left becomes a wait of 1 ms instead of counting as already over.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Steady::now()).count();
        if (left <= 0) {
            cut = SpawnEnd::TimedOut;
            break;
        }
        pollfd fds[2];
        nfds_t count = 0;
        // Maps a poll slot back to its stream. Once standard output has ended, slot 0 holds
        // standard error and index_of[0] is 1.
        int index_of[2] = {-1, -1};
        for (int i = 0; i < 2; ++i) {
            if (streams[i]->get() < 0) continue;
            fds[count] = pollfd{streams[i]->get(), POLLIN, 0};
            index_of[count] = i;
            ++count;
        }
        const int ready = ::poll(fds, count, static_cast<int>(std::min<long long>(left, 1000)));
        if (ready < 0 && errno != EINTR) {
            cut = SpawnEnd::TimedOut;
            break;
        }
        for (nfds_t k = 0; k < count && ready > 0; ++k) {
            // Any event leads to a read, not only POLLIN: a hang-up can arrive alone, and the read
            // then returns 0 and ends the stream.
            if (fds[k].revents == 0) continue;
            const int i = index_of[k];
            char buffer[65536];
            const ssize_t got = ::read(streams[i]->get(), buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(got));
                // Tested per stream and after the append, so the captured text can pass the limit
                // by up to one buffer.
                if (sinks[i]->size() > request.max_output_bytes) cut = SpawnEnd::TooLarge;
            } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                streams[i]->reset();
            }
        }
    }

    if (!cut) {
        // Output is closed; give the child the rest of its time to exit.
        while (true) {
            int status = 0;
            rusage usage{};
            // 0 means still running. The check comes before the deadline test below, so a child
            // that has just finished is reported as exited even if its time is up.
            const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
            if (done == pid) {
                output.cpu_time = cpu_of(usage);
                if (WIFEXITED(status)) {
                    output.end = SpawnEnd::Exited;
                    output.exit_code = WEXITSTATUS(status);
                } else {
                    output.end = SpawnEnd::Signalled;
                }
                return output;
            }
            if (done < 0 && errno != EINTR) {
                output.end = SpawnEnd::Signalled;
                return output;
            }
            if (Steady::now() >= deadline) {
                cut = SpawnEnd::TimedOut;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // Killing comes before reaping: until it is waited for, the child keeps its pid reserved, so
    // the group id cannot pass to another process.
    kill_group(pid);
    wait_blocking(pid, output);
    // The reason for the cut replaces the wait status, and exit_code stays at -1.
    output.end = *cut;
    return output;
}

}  // namespace kestro::platform
