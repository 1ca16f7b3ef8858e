/*
 * Checks the git status probe at three depths. The classification tests pass porcelain text
 * through classify_git_status and git_status_result without starting a process. The GitRepo tests
 * change a real repository and probe it with the installed git, while the FakeGit tests put a
 * shell script named git first on PATH to observe the call and to force bad output or a hang.
 * Throughout, a clean tree gives an Inactive result, whereas a failed probe gives no result at
 * all.
 */
#include "monitor/adapters/git_status_adapter.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/git_repo.h"
#include "support/temp_dir.h"

namespace kestro::monitor::adapters {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// One porcelain input with its expected outcome. `warning` is compared with error_message, and
// `total` with files_changed, which also counts lines too short to classify.
struct ClassifyCase {
    const char* name;
    std::string porcelain;
    ActivityLevel level;
    std::optional<TaskStatus> status;
    std::optional<std::string> warning;
    std::optional<std::string> description;
    uint32_t total;
};

TEST(GitStatusClassification, TurnsPorcelainLinesIntoLevelStatusAndTexts) {
    const std::string conflict = "检测到 Git 冲突风险，请优先处理冲突文件";
    // The cases pin down an order of precedence: a conflict beats a deletion, and a warning
    // replaces the workspace text and becomes the description too. Completed appears for purely
    // staged changes without a warning, so a staged package.json has no status. In " M a" the
    // first column is the index and the second the working tree, so it counts as unstaged. A
    // quoted path ends in package.json" with its quote, so the configuration name does not match.
    const std::vector<ClassifyCase> cases = {
        {"clean", "", ActivityLevel::Inactive, std::nullopt, std::nullopt, std::nullopt, 0},
        {"blank lines are not changes", "\n  \r\n", ActivityLevel::Inactive, std::nullopt, std::nullopt, std::nullopt,
         0},
        {"two staged", "M  a.txt\nA  b.txt\n", ActivityLevel::ActiveLow, TaskStatus::Completed, std::nullopt,
         "有 2 个暂存改动已收束，适合检查后提交", 2},
        {"three staged", "M  a\nM  b\r\nM  c\n", ActivityLevel::ActiveMedium, TaskStatus::Completed, std::nullopt,
         "有 3 个暂存改动已收束，适合检查后提交", 3},
        {"staged package.json is a configuration change", "M  web/package.json\n", ActivityLevel::ActiveMedium,
         std::nullopt, "检测到 1 个配置文件改动，提交前建议复查", "检测到 1 个配置文件改动，提交前建议复查", 1},
        {"conflict wins over deletion", "UU a.txt\n D b.txt\n", ActivityLevel::ActiveHigh, std::nullopt, conflict,
         conflict, 2},
        {"both added is a conflict", "AA a\n", ActivityLevel::ActiveHigh, std::nullopt, conflict, conflict, 1},
        {"both deleted is a conflict", "DD a\n", ActivityLevel::ActiveHigh, std::nullopt, conflict, conflict, 1},
        {"untracked counts as unstaged", "?? notes.txt\n", ActivityLevel::ActiveLow, std::nullopt, std::nullopt,
         "工作区 1 个改动：暂存 0 / 未暂存 1 / 删除 0", 1},
        {"short lines count but are not classified", "M\nMM\n", ActivityLevel::ActiveLow, std::nullopt, std::nullopt,
         "工作区 2 个改动：暂存 0 / 未暂存 0 / 删除 0", 2},
        {"only the first three key files are listed",
         " M src/App.vue\n M web/src/main.ts\n M src/main.cpp\n M src/app/app.cpp\n", ActivityLevel::ActiveMedium,
         std::nullopt, std::nullopt,
         "工作区 4 个改动：暂存 0 / 未暂存 4 / 删除 0 / 关键文件 src/App.vue, web/src/main.ts, src/main.cpp", 4},
        {"another toolchain's names are plain files", " M Cargo.toml\n M core/lib.rs\n", ActivityLevel::ActiveLow,
         std::nullopt, std::nullopt, "工作区 2 个改动：暂存 0 / 未暂存 2 / 删除 0", 2},
        {"the pages' lock file is configuration", " M web/package-lock.json\n", ActivityLevel::ActiveMedium,
         std::nullopt, "检测到 1 个配置文件改动，提交前建议复查", "检测到 1 个配置文件改动，提交前建议复查", 1},
        {"a quoted path keeps its closing quote", "A  \"\\303\\274ber/package.json\"\n", ActivityLevel::ActiveLow,
         TaskStatus::Completed, std::nullopt, "有 1 个暂存改动已收束，适合检查后提交", 1},
        {"a rename keeps both names", "R  old.txt -> web/tsconfig.json\n", ActivityLevel::ActiveMedium, std::nullopt,
         "检测到 1 个配置文件改动，提交前建议复查", "检测到 1 个配置文件改动，提交前建议复查", 1},
        {"texts inside a path count as configuration", " M .env.local\n M src/config/x.ts\n M web/manifest.json\n",
         ActivityLevel::ActiveMedium, std::nullopt, "检测到 3 个配置文件改动，提交前建议复查",
         "检测到 3 个配置文件改动，提交前建议复查", 3},
        {"matching is case-sensitive", " M Package.JSON\n", ActivityLevel::ActiveLow, std::nullopt, std::nullopt,
         "工作区 1 个改动：暂存 0 / 未暂存 1 / 删除 0", 1},
        {"configuration and key file in the workspace text", "MM CMakeLists.txt\n M a\n M b\n",
         ActivityLevel::ActiveMedium, std::nullopt, "检测到 1 个配置文件改动，提交前建议复查",
         "检测到 1 个配置文件改动，提交前建议复查", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The timestamp is passed in rather than read from a clock, so 1234 must come back
        // unchanged as last_active_ts.
        const auto result = git_status_result(classify_git_status(c.porcelain), 1234);
        EXPECT_EQ(result.activity, c.level);
        EXPECT_EQ(result.task_status, c.status);
        EXPECT_EQ(result.error_message, c.warning);
        EXPECT_EQ(result.task_description, c.description);
        EXPECT_EQ(result.files_changed, c.total);
        EXPECT_EQ(result.provider_id, "git-status");
        EXPECT_EQ(result.provider_name, "Git Status");
        EXPECT_EQ(result.last_active_ts, 1234u);
    }
}

TEST(GitStatusClassification, ShowsConfigCountInTheWorkspaceTextOnlyWithoutAWarning) {
    // Eight changes win the warning only when nothing riskier is there.
    auto counts = classify_git_status(" M a\n M b\n M c\n M d\n M e\n M f\n M g\n M h\n");
    EXPECT_EQ(git_status_result(counts, 0).error_message, "当前有 8 个文件改动，建议先收束再继续");
    // The counts are edited by hand because the classifier would not give this mix: it counts
    // CMakeLists.txt as configuration, and that warning would hide the workspace text. With config
    // at 0 and the total lowered from 8 to 3, no warning is left and the key file becomes visible.
    counts.summary.config = 0;
    counts.total = 3;
    counts.summary.unstaged = 3;
    counts.summary.key_files = {"CMakeLists.txt"};
    EXPECT_EQ(git_status_result(counts, 0).task_description,
              "工作区 3 个改动：暂存 0 / 未暂存 3 / 删除 0 / 关键文件 CMakeLists.txt");
}

// Real repositories, made with the real git.
class GitRepo : public testing::GitRepo {
protected:
    // Makes a new adapter for each call, so a test can change the tree and probe again without
    // carried-over state. A null adapter is recorded as a failure and returned as no result, which
    // the callers' ASSERT_TRUE then stops on. The fixture's clock makes last_active_ts
    // predictable.
    std::optional<ProbeResult> probe() {
        auto adapter = GitStatusAdapter::create(dir_.path().string(), clock_);
        EXPECT_NE(adapter, nullptr);
        return adapter ? adapter->probe() : std::nullopt;
    }
};

TEST_F(GitRepo, CleanTreeIsInactiveButStillAnswers) {
    init_with({"a.txt"});
    const auto result = probe();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->activity, ActivityLevel::Inactive);
    EXPECT_EQ(result->files_changed, 0u);
    EXPECT_EQ(result->error_message, std::nullopt);
    EXPECT_EQ(result->task_description, std::nullopt);
    EXPECT_EQ(result->last_active_ts, 1'700'000'000'000ULL);
}

// Two staged files stay at the low level; the table above shows that a third would raise it to
// medium.
TEST_F(GitRepo, StagedOnlyChangesReadAsSettled) {
    init_with({"a.txt"});
    dir_.write("b.txt", "new\n");
    dir_.write("c.txt", "new\n");
    git({"add", "b.txt", "c.txt"});
    const auto result = probe();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->activity, ActivityLevel::ActiveLow);
    EXPECT_EQ(result->task_status, TaskStatus::Completed);
    EXPECT_EQ(result->task_description, "有 2 个暂存改动已收束，适合检查后提交");
}

// Tests both sides of the limit in one repository. init_with leaves a clean tree, so rewriting f0
// to f6 gives exactly seven unstaged changes.
TEST_F(GitRepo, SevenChangesAreMediumAndEightRaiseTheWarning) {
    std::vector<std::string> files;
    for (int i = 0; i < 8; ++i) files.push_back("f" + std::to_string(i) + ".txt");
    init_with(files);
    for (int i = 0; i < 7; ++i) dir_.write(files[i], "two\n");
    auto result = probe();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->activity, ActivityLevel::ActiveMedium);
    EXPECT_EQ(result->task_description, "工作区 7 个改动：暂存 0 / 未暂存 7 / 删除 0");

    // The first seven files are still modified, so this one makes eight: the level goes to high
    // and the warning takes the place of the workspace text.
    dir_.write(files[7], "two\n");
    result = probe();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->activity, ActivityLevel::ActiveHigh);
    EXPECT_EQ(result->error_message, "当前有 8 个文件改动，建议先收束再继续");
    EXPECT_EQ(result->task_description, result->error_message);
}

TEST_F(GitRepo, DeletionIsHighWithTheDeletionWarning) {
    init_with({"a.txt", "b.txt"});
    // Removed from the working tree without git rm, so the deletion is unstaged. A single one is
    // enough for the high level.
    fs::remove(dir_.path() / "a.txt");
    const auto result = probe();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->activity, ActivityLevel::ActiveHigh);
    EXPECT_EQ(result->error_message, "检测到 1 个删除改动，请确认影响范围");
}

// Both branches change the same line of a.txt after a common commit, so the merge is expected to
// fail and leave the file unmerged in the index, which is the state the probe has to report.
TEST_F(GitRepo, MergeConflictIsReported) {
    init_with({"a.txt"});
    git({"checkout", "-q", "-b", "side"});
    dir_.write("a.txt", "side\n");
    git({"commit", "-q", "-am", "side"});
    git({"checkout", "-q", "main"});
    dir_.write("a.txt", "main\n");
    git({"commit", "-q", "-am", "main"});
    git({"merge", "-q", "side"});
    const auto result = probe();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->activity, ActivityLevel::ActiveHigh);
    EXPECT_EQ(result->error_message, "检测到 Git 冲突风险，请优先处理冲突文件");
}

// Repeats the quoted-path table case with real git, which by default escapes and quotes non-ASCII
// names. The file must be staged: as untracked, its new folder would be listed as one entry
// without the file name.
TEST_F(GitRepo, QuotedPathDoesNotEndInAConfigurationName) {
    init_with({"a.txt"});
    dir_.write("über/package.json", "{}\n");
    git({"add", "-A"});
    const auto result = probe();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->error_message, std::nullopt);
    EXPECT_EQ(result->task_status, TaskStatus::Completed);
}

// Writes 30 × 100 = 3000 untracked files. The count is only required to be at least 1, because git
// by default reports a wholly untracked folder as a single line.
TEST_F(GitRepo, LargeUntrackedTreeStaysWithinTheLimit) {
    init_with({"a.txt"});
    for (int d = 0; d < 30; ++d) {
        for (int f = 0; f < 100; ++f) dir_.write("big/d" + std::to_string(d) + "/f" + std::to_string(f), "x");
    }
    const auto started = std::chrono::steady_clock::now();
    const auto result = probe();
    EXPECT_LT(std::chrono::steady_clock::now() - started, kGitStatusTimeLimit);
    ASSERT_TRUE(result);
    EXPECT_GE(result->files_changed.value_or(0), 1u);
}

// The hook is set in the repository's own configuration, where a plain git status would run it and
// create the marker. The probe has to succeed first, since a failed one would leave no marker
// either.
TEST_F(GitRepo, NeverRunsTheRepositorysFsmonitorHook) {
    init_with({"a.txt"});
    const auto marker = dir_.path() / "hook-ran";
    const auto hook = dir_.write("hook.sh", "#!/bin/sh\ntouch '" + marker.string() + "'\n");
    fs::permissions(hook, fs::perms::owner_all);
    git({"config", "core.fsmonitor", hook.string()});
    ASSERT_TRUE(probe());
    EXPECT_FALSE(fs::exists(marker));
}

// The search walks up from the given path until a folder is a repository, so neither the file
// itself nor the missing levels matter, and a trailing slash does no harm.
TEST_F(GitRepo, FindsTheRepositoryAboveAFileOrAMissingPath) {
    init_with({"src/deep/a.txt"});
    const auto from_file = GitStatusAdapter::create((dir_.path() / "src/deep/a.txt").string());
    ASSERT_NE(from_file, nullptr);
    EXPECT_EQ(from_file->repository(), dir_.path());
    const auto from_missing = GitStatusAdapter::create((dir_.path() / "not/yet/there/").string());
    ASSERT_NE(from_missing, nullptr);
    EXPECT_EQ(from_missing->repository(), dir_.path());
}

// Relies on the temporary folder not lying inside a repository. An empty path must give no adapter
// rather than stand for the current folder.
TEST(GitStatusAdapter, NoAdapterOutsideAnyRepository) {
    testing::TempDir dir;
    EXPECT_EQ(GitStatusAdapter::create((dir.path() / "x").string()), nullptr);
    EXPECT_EQ(GitStatusAdapter::create(""), nullptr);
}

// The repository is found once, in create(), so an adapter can outlive it. The later probe must
// then report nothing, not a clean tree.
TEST_F(GitRepo, NoResultOnceTheFolderStopsBeingARepository) {
    init_with({"a.txt"});
    auto adapter = GitStatusAdapter::create(dir_.path().string());
    ASSERT_NE(adapter, nullptr);
    fs::remove_all(dir_.path() / ".git");
    EXPECT_EQ(adapter->probe(), std::nullopt);
}

// A stand-in git on the search path shows what the probe hands to git.
class FakeGit : public ::testing::Test {
protected:
    void SetUp() override {
        // getenv may return null, and building a std::string from null is undefined, hence the
        // check.
        saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        dir_.write("repo/.git/HEAD", "ref: refs/heads/main\n");
    }
    // The environment belongs to the whole process, so without this later tests would run the fake
    // git.
    void TearDown() override { ::setenv("PATH", saved_path_.c_str(), 1); }

    // The script's folder goes in front of the saved PATH, so `git` resolves to it while tools
    // such as sleep are still found. Since PATH is built from saved_path_ each time, a test can
    // install several scripts in turn: the file is replaced and PATH does not grow.
    void install(const std::string& body) {
        const auto script = dir_.write("bin/git", "#!/bin/sh\n" + body);
        fs::permissions(script, fs::perms::owner_all);
        ::setenv("PATH", ((dir_.path() / "bin").string() + ":" + saved_path_).c_str(), 1);
    }

    // A file that does not exist reads as an empty string, so a script that never ran shows up as
    // a failed comparison.
    std::string read(const std::string& name) {
        std::ifstream in(dir_.path() / name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    testing::TempDir dir_;
    std::string saved_path_;
};

TEST_F(FakeGit, RunsGitWithTheSafeEnvironmentAndArguments) {
    const auto log = (dir_.path() / "log").string();
    // The script logs each argument followed by "|", then the environment it received.
    // ${GIT_DIR-unset} prints "unset" only if the variable is absent, so an empty value would be
    // noticed. `read line` succeeds only when standard input holds a line, which would add
    // "got-input" to the log. The closing exit 0 is needed because that read normally fails; with
    // no output, the probe then sees a clean tree.
    install("printf '%s|' \"$@\" > '" + log + "'\n" +
            "echo \"${GIT_DIR-unset} ${GIT_WORK_TREE-unset} ${GIT_INDEX_FILE-unset} $GIT_OPTIONAL_LOCKS "
            "$GIT_TERMINAL_PROMPT $GIT_CONFIG_COUNT $GIT_CONFIG_KEY_0 $GIT_CONFIG_VALUE_0\" >> '" +
            log + "'\nread line && echo got-input >> '" + log + "'\nexit 0\n");
    ::setenv("GIT_DIR", "/elsewhere/.git", 1);
    ::setenv("GIT_WORK_TREE", "/elsewhere", 1);
    ::setenv("GIT_INDEX_FILE", "/elsewhere/index", 1);
    auto adapter = GitStatusAdapter::create((dir_.path() / "repo").string());
    ASSERT_NE(adapter, nullptr);
    const auto result = adapter->probe();
    ::unsetenv("GIT_DIR");
    ::unsetenv("GIT_WORK_TREE");
    ::unsetenv("GIT_INDEX_FILE");
    // Checked after the variables are cleared, because a failing ASSERT leaves the test at once
    // and would otherwise leak them into later tests.
    ASSERT_TRUE(result);
    // The inherited GIT_ variables, which would point git at another repository, must be gone. The
    // numbers are GIT_OPTIONAL_LOCKS 0, GIT_TERMINAL_PROMPT 0 and GIT_CONFIG_COUNT 1, followed by
    // the one setting that turns core.fsmonitor off.
    EXPECT_EQ(read("log"), "-C|" + (dir_.path() / "repo").string() +
                               "|status|--porcelain|unset unset unset 0 0 1 core.fsmonitor false\n");
}

// One adapter meets three scripts in turn, so git is looked up again for each probe. The first
// prints a valid line but exits with 128, and its output must be discarded. The second prints the
// byte 0xFF, which cannot occur in UTF-8. The last is the control: earlier failures must not
// disable the adapter.
TEST_F(FakeGit, FailingOrNonUtf8GitGivesNoResult) {
    auto adapter = GitStatusAdapter::create((dir_.path() / "repo").string());
    ASSERT_NE(adapter, nullptr);
    install("echo ' M a'; exit 128\n");
    EXPECT_EQ(adapter->probe(), std::nullopt);
    install("printf ' M \\377\\n'\n");
    EXPECT_EQ(adapter->probe(), std::nullopt);
    install("printf ' M a\\n'\n");
    EXPECT_TRUE(adapter->probe());
}

TEST_F(FakeGit, HangingGitIsKilledAtTheLimit) {
    install("sleep 30\n");
    auto adapter = GitStatusAdapter::create((dir_.path() / "repo").string());
    ASSERT_NE(adapter, nullptr);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(adapter->probe(), std::nullopt);
    // The extra second leaves room for starting and killing the process, yet stays far from the
    // script's 30 seconds if the limit is short, so waiting for the script to end would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, kGitStatusTimeLimit + 1s);
}

}  // namespace
}  // namespace kestro::monitor::adapters
