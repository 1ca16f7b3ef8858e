// The git adapter asks git only when the working tree or the repository
// changed, shows each change in the round after it, and says once, not every
// round, why git gave nothing.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "monitor/adapters/git_status_adapter.h"
#include "support/git_repo.h"

namespace kestro::monitor::adapters {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Tries each colon-separated entry of PATH in turn and returns the first candidate that access()
// reports as executable. An unset PATH counts as empty, and the result is an empty string when no
// entry matches.
std::string program_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        const fs::path candidate = fs::path(rest.substr(0, colon)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        // The last entry has no colon after it. Without this case npos + 1 would wrap to 0 and the
        // loop would start again from the same text, so the view is emptied instead to end the
        // loop.
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return {};
}

// The temporary stream is closed at the end of the statement, so the new bytes have reached the
// file before a following probe looks at it.
void append(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::app) << text;
}

// The real git behind a stand-in that counts the status runs.
class WatchedRepo : public testing::GitRepo {
protected:
    void SetUp() override {
        // Kept as a copy, since the pointer from getenv need not stay valid after setenv. adapter
        // tests that spoil PATH build it again from this value.
        saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        const std::string real = program_on_path("git");
        ASSERT_FALSE(real.empty());
        const auto script = bin_.write("git", "#!/bin/sh\n[ \"$3\" = status ] && echo run >> '" +
                                                  (bin_.path() / "runs").string() + "'\nexec '" + real + "' \"$@\"\n");
        fs::permissions(script, fs::perms::owner_all);
        ::setenv("PATH", (bin_.path().string() + ":" + saved_path_).c_str(), 1);
    }
    // PATH belongs to the whole process, so it has to be put back for the tests that run after
    // this one.
    void TearDown() override { ::setenv("PATH", saved_path_.c_str(), 1); }

    // Builds the adapter on the fixture's manual clock and collects what it logs in log_. The
    // callback holds this fixture, so the adapter must not outlive it; the tests keep it in a
    // local variable.
    std::unique_ptr<GitStatusAdapter> adapter() {
        auto made = GitStatusAdapter::create(
            dir_.path().string(), clock_,
            GitStatusOptions{.log = [this](std::string_view line) { log_.emplace_back(line); }});
        EXPECT_NE(made, nullptr);
        return made;
    }

    // Status runs so far.
    size_t runs() {
        size_t count = 0;
        for (const char c : testing::read_text(bin_.path() / "runs")) count += c == '\n' ? 1 : 0;
        return count;
    }

    testing::TempDir bin_;
    std::string saved_path_;
    std::vector<std::string> log_;
};

// Runs one adapter through a chain of changes, with one probe after each. The number of status
// runs shows whether git was asked, and the result shows whether the change arrived in that same
// round.
TEST_F(WatchedRepo, AsksGitOnlyAfterAChangeAndShowsItInTheNextRound) {
    init_with({"a.txt", "src/b.txt"});
    dir_.write(".gitignore", "build/\n");
    dir_.write("build/old.o", "x");
    git({"add", ".gitignore"});
    git({"commit", "-q", "-m", "ignore builds"});
    // The branch points at the commit before the ignore rule, so the later checkout changes HEAD,
    // the index and the working tree together and takes the committed .gitignore away.
    git({"branch", "other", "HEAD~1"});
    auto git_status = adapter();
    ASSERT_TRUE(git_status->probe());
    ASSERT_TRUE(git_status->probe());  // the round that starts watching asks once more

    const auto p = [this](const char* relative) { return dir_.path() / relative; };
    struct Step {
        const char* name;
        std::function<void()> act;
        size_t runs;
    };
    // The order matters, since each step starts from what the earlier ones left: the commit needs
    // the staged files, and the soft reset takes back that very commit.
    const Step steps[] = {
        {"nothing changed", [] {}, 0},
        {"still nothing, a round later", [&] { clock_.advance(3s); }, 0},
        {"an edit in place", [&] { append(p("src/b.txt"), "two\n"); }, 1},
        {"a new file in a new folder", [&] { dir_.write("new/c.txt", "x"); }, 1},
        {"a write into an ignored folder", [&] { dir_.write("build/sub/out.o", "x"); }, 0},
        {"staging",
         [&] {
             git({"add", "-A"});
         },
         1},
        {"a commit",
         [&] {
             git({"commit", "-q", "-m", "work"});
         },
         1},
        {"HEAD moving alone",
         [&] {
             git({"reset", "-q", "--soft", "HEAD~1"});
         },
         1},
        {"a checkout",
         [&] {
             git({"checkout", "-q", "-f", "other"});
         },
         1},
        {"a new ignore rule", [&] { dir_.write(".gitignore", "build/\n*.txt\n"); }, 1},
        {"a minute of quiet", [&] { clock_.advance(kGitStatusRecheck); }, 1},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        // Counted after the action, so any git status the action runs is left out. status_lines()
        // is called after the difference has been checked, so it cannot disturb the count either.
        const size_t before = runs();
        const auto result = git_status->probe();
        EXPECT_EQ(runs() - before, step.runs);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->files_changed, status_lines());
        // Holds for the steps with no git run too: three seconds later, a reused answer must still
        // carry the present time.
        EXPECT_EQ(result->last_active_ts, clock_.now_unix_ms());
    }
    EXPECT_TRUE(log_.empty());
}

TEST_F(WatchedRepo, NeverWritesInTheRepository) {
    // A touched file makes any git that may refresh the index rewrite it.
    init_with({"a.txt", "big.bin"});
    // Maps each path below .git to its modification time down to the nanosecond. Comparing two
    // such maps shows rewritten files as well as added and removed ones, such as a lock file left
    // behind.
    const auto snapshot = [this] {
        std::map<std::string, std::pair<int64_t, int64_t>> files;
        for (const auto& entry : fs::recursive_directory_iterator(dir_.path() / ".git")) {
            struct stat info {};
            ::lstat(entry.path().c_str(), &info);
            files[entry.path().string()] = {info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
        }
        return files;
    };
    auto git_status = adapter();
    // Leaves the access time alone and moves the modification time five seconds ahead. The content
    // stays the same, so only the file times recorded in the index are out of date.
    const timespec later[2] = {{UTIME_OMIT, 0}, {::time(nullptr) + 5, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir_.path() / "big.bin").c_str(), later, 0), 0);
    const auto before = snapshot();
    for (int round = 0; round < 4; ++round) {
        // Each round gets a real change, so that the adapter has a reason to run git and cannot
        // pass by reusing its last answer.
        append(dir_.path() / "a.txt", "x");
        ASSERT_TRUE(git_status->probe());
    }
    EXPECT_EQ(snapshot(), before);
}

TEST_F(WatchedRepo, WithoutRoomToWatchAsksGitEveryRound) {
    init_with({"a.txt", "src/deep/b.txt"});
    GitStatusOptions options;
    // The root, src and src/deep already make three folders, one more than allowed. With a working
    // watch three quiet rounds would cost two runs, as the test above shows; without one they cost
    // three.
    options.max_watched_folders = 2;
    auto git_status = GitStatusAdapter::create(dir_.path().string(), clock_, options);
    ASSERT_NE(git_status, nullptr);
    for (int round = 0; round < 3; ++round) ASSERT_TRUE(git_status->probe());
    EXPECT_EQ(runs(), 3u);
}

TEST_F(WatchedRepo, SaysOnceWhyGitGivesNothing) {
    init_with({"a.txt"});
    const std::string repo = dir_.path().string();
    // breaks makes git fail, line is the exact text expected in the log, and mends restores the
    // working state, because the cases share one adapter and one repository.
    struct Case {
        const char* name;
        std::function<void()> breaks;
        std::string line;
        std::function<void()> mends;
    };
    const Case cases[] = {
        {"a repository of another owner",
         [&] {
             // Root can really give the folder to another user. Other users cannot, so they set
             // the variable with which git itself pretends a different owner. An ASSERT in these
             // lambdas leaves the lambda, not the test.
             if (::geteuid() == 0) {
                 ASSERT_EQ(::chown(repo.c_str(), 65534, 65534), 0);
             } else {
                 ::setenv("GIT_TEST_ASSUME_DIFFERENT_OWNER", "1", 1);
             }
         },
         "monitor: git status in " + repo + ": fatal: detected dubious ownership in repository at '" + repo + "'",
         [&] {
             if (::geteuid() == 0) {
                 ASSERT_EQ(::chown(repo.c_str(), 0, 0), 0);
             }
             ::unsetenv("GIT_TEST_ASSUME_DIFFERENT_OWNER");
         }},
        {"no git on the search path", [&] { ::setenv("PATH", dir_.path().c_str(), 1); },
         "monitor: git status in " + repo + ": cannot start git: No such file or directory",
         [&] { ::setenv("PATH", (bin_.path().string() + ":" + saved_path_).c_str(), 1); }},
        {"a repository deleted while running", [&] { fs::rename(repo, repo + "-gone"); },
         "monitor: git status in " + repo + ": fatal: cannot change to '" + repo + "': No such file or directory",
         [&] { fs::rename(repo + "-gone", repo); }},
    };
    auto git_status = adapter();
    ASSERT_TRUE(git_status->probe());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops what earlier cases logged, so the check below sees the lines of this failure
        // alone.
        log_.clear();
        c.breaks();
        for (int round = 0; round < 3; ++round) {
            EXPECT_EQ(git_status->probe(), std::nullopt);
            clock_.advance(3s);
        }
        // Three failed rounds, three seconds apart, must leave exactly one line.
        EXPECT_THAT(log_, ::testing::ElementsAre(c.line));
        c.mends();
        // The adapter has to recover without being rebuilt. This also gives the next case a
        // working start, so that its failure counts as a new one and is logged again.
        EXPECT_TRUE(git_status->probe());
    }
}

}  // namespace
}  // namespace kestro::monitor::adapters
