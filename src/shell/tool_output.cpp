/*
 * Starts a child process with its standard output on a pipe, collects the bytes until the pipe
 * closes, then reaps the child.
 */
#include "shell/tool_output.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fd.h"

extern char** environ;

namespace kestro::shell {

std::optional<std::string> run_tool_output(const std::vector<std::string>& argv) {
    if (argv.empty()) return std::nullopt;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    const platform::Fd read_end(fds[0]);
    platform::Fd write_end(fds[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate on standard output stays open across exec, while both original pipe ends close
    // there through O_CLOEXEC.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    write_end.reset();  // the child holds its own copy; ours would keep the read below from ending
    if (rc != 0) return std::nullopt;

    std::string out;
    char buf[4096];
    for (;;) {
        // Reading comes before waitpid because a child that fills the pipe blocks until someone
        // drains it. A read error ends the loop like end of file, keeping what has arrived.
        const ssize_t n = platform::read_some(read_end.get(), buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    int status = 0;
    // A signal can interrupt the wait, so it is retried; otherwise the child could remain a
    // zombie.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return out;
}

}  // namespace kestro::shell
