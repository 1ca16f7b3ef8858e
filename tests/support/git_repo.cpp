/*
 * Runs the real git program on the fixture's temporary folder, passing -C each time so the test's
 * working directory does not matter. Commands that change the repository go through git(), while
 * status_lines() starts its own process because it needs the output.
 */
#include "support/git_repo.h"

#include <cstdlib>

#include "platform/spawn.h"

namespace kestro::testing {

// Changes the environment of the whole test process, once before the suite's first test.
void GitRepo::SetUpTestSuite() {
    ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
}

void GitRepo::git(std::vector<std::string> args) {
    platform::SpawnRequest request;
    request.argv = {"git", "-C", dir_.path().string(), "-c", "user.name=Test", "-c", "user.email=t@example.org"};
    // The caller's arguments follow the global options, as git requires; args must not be empty,
    // because front() is read below.
    request.argv.insert(request.argv.end(), args.begin(), args.end());
    const auto run = platform::run_process(request);
    // A fatal assertion leaves only this function, so init_with() would carry on with its next
    // step.
    ASSERT_TRUE(run.has_value()) << run.error();
    if (args.front() != "merge") {
        ASSERT_TRUE(run->succeeded()) << run->err;
    }
}

void GitRepo::init_with(const std::vector<std::string>& files) {
    git({"init", "-q", "-b", "main"});
    for (const auto& file : files) dir_.write(file, "one\n");
    git({"add", "-A"});
    git({"commit", "-q", "-m", "start"});
}

size_t GitRepo::status_lines() {
    platform::SpawnRequest request;
    // Without optional locks, so asking leaves the index as it is.
    request.argv = {"git", "-C", dir_.path().string(), "status", "--porcelain"};
    request.env_changes = {{"GIT_OPTIONAL_LOCKS", "0"}};
    const auto run = platform::run_process(request);
    EXPECT_TRUE(run && run->succeeded());
    if (!run) return 0;
    size_t lines = 0;
    for (const char c : run->out) lines += c == '\n' ? 1 : 0;
    return lines;
}

}  // namespace kestro::testing
