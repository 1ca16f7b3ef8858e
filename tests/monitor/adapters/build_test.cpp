/*
 * Exercises build_adapters, which turns one provider configuration into a list of activity
 * adapters, and the mapping from an age to an activity level. The build tests start from
 * provider(), change the settings that matter and pass the result through build(), which fixes the
 * platform and home folder and collects the log lines. Results are judged by the concrete type and
 * order of the adapters, and by the log, which separates a silent skip from a reported refusal.
 * Where an adapter is built for a path or pattern that must not be followed, it is also probed and
 * has to find nothing.
 */
#include "monitor/adapters/build.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "monitor/adapters/file_mtime_adapter.h"
#include "monitor/adapters/git_status_adapter.h"
#include "monitor/adapters/jsonl_adapter.h"
#include "monitor/adapters/process_adapter.h"
#include "monitor/adapters/sqlite_adapter.h"
#include "monitor/adapters/vscode_ext_adapter.h"
#include "support/temp_dir.h"

namespace kestro::monitor::adapters {
namespace {

using ::testing::ElementsAre;

// The jsonl table is filled in whatever the type, so a test for a missing table has to reset it.
// Passing std::nullopt as the path leaves detect.paths unset. The type is copied into detect
// before the later move empties the parameter.
config::ProviderConfig provider(std::string type, std::optional<std::string> macos_path = "/home/u/.tool") {
    config::ProviderConfig p;
    p.meta = {"tool", "Tool", "agent", 5};
    p.detect.adapter = type;
    // The key has to equal the platform_key set in build(), or the path would not be found for
    // this platform.
    if (macos_path) p.detect.paths = config::TextTable{{"macos", *macos_path}};
    p.activity.adapter = std::move(type);
    p.activity.jsonl = config::JsonlActivityConfig{"*.jsonl", "timestamp"};
    return p;
}

config::ProcessFallbackConfig fallback(bool enabled = true) {
    return config::ProcessFallbackConfig{
        enabled, {"tool"}, std::nullopt, std::nullopt, config::ProcessMatchMode::ExactOrContains};
}

struct Built {
    std::vector<std::unique_ptr<ActivityAdapter>> adapters;
    std::vector<std::string> log;
    // Keeps the list order, since the tests check that the main adapter precedes the fallback. A
    // process adapter reports its id instead of a fixed word, because main and fallback share that
    // class and differ only by id: "tool" and "tool-process".
    std::vector<std::string> kinds() const {
        std::vector<std::string> out;
        for (const auto& a : adapters) {
            if (dynamic_cast<JsonlAdapter*>(a.get())) {
                out.push_back("jsonl");
            } else if (dynamic_cast<SqliteAdapter*>(a.get())) {
                out.push_back("sqlite");
            } else if (auto* p = dynamic_cast<ProcessAdapter*>(a.get())) {
                out.push_back(p->id());
            } else {
                out.push_back("other");
            }
        }
        return out;
    }
};

Built build(const config::ProviderConfig& p, std::string home = "/home/u") {
    Built built;
    BuildOptions options;
    options.platform_key = "macos";
    options.env = config::PathEnvironment{std::move(home), std::nullopt, std::nullopt};
    // The callback holds a reference to the local `built`, so it must not be called after this
    // function returns.
    options.log = [&built](std::string_view line) { built.log.emplace_back(line); };
    built.adapters = build_adapters(p, std::make_shared<SharedProcessScanner>(), options);
    return built;
}

TEST(BuildAdapters, MainAdapterFirstThenTheFallback) {
    auto jsonl = provider("jsonl");
    jsonl.process_fallback = fallback();
    EXPECT_THAT(build(jsonl).kinds(), ElementsAre("jsonl", "tool-process"));

    // Without a path the main adapter is dropped silently, yet the fallback is still built.
    auto no_path = provider("jsonl", std::nullopt);
    no_path.process_fallback = fallback();
    const auto lone = build(no_path);
    EXPECT_THAT(lone.kinds(), ElementsAre("tool-process"));
    EXPECT_TRUE(lone.log.empty());

    auto no_table = provider("jsonl");
    no_table.activity.jsonl.reset();
    EXPECT_TRUE(build(no_table).adapters.empty());

    // The test does not create state.db: what decides here is the activity.sqlite table, not the
    // file.
    auto sqlite = provider("sqlite", "${HOME}/state.db");
    EXPECT_TRUE(build(sqlite).adapters.empty());  // no activity.sqlite table
    sqlite.activity.sqlite = config::SqliteActivityConfig{"SELECT 1", "ts", std::nullopt, std::nullopt};
    EXPECT_THAT(build(sqlite).kinds(), ElementsAre("sqlite"));

    // The process type needs no path. A fallback table that is present but disabled counts the
    // same as none.
    auto process = provider("process", std::nullopt);
    process.process_fallback = fallback();
    EXPECT_THAT(build(process).kinds(), ElementsAre("tool", "tool-process"));
    process.process_fallback = fallback(false);
    EXPECT_THAT(build(process).kinds(), ElementsAre("tool"));
}

// Type names are compared with case, so "JSONL" is unknown and is logged as written.
TEST(BuildAdapters, UnknownTypesAreNamedAndKeepOnlyTheFallback) {
    auto upper = provider("JSONL");
    upper.process_fallback = fallback();
    const auto built = build(upper);
    EXPECT_THAT(built.kinds(), ElementsAre("tool-process"));
    EXPECT_THAT(built.log, ElementsAre("monitor: unknown adapter type: JSONL"));
}

TEST(BuildAdapters, RefusesTheRootFolder) {
    const auto built = build(provider("jsonl", "/"));
    EXPECT_TRUE(built.adapters.empty());
    EXPECT_THAT(built.log,
                ElementsAre("monitor: ignored path of provider 'Tool': / (not an absolute folder below the root)"));
}

TEST(BuildAdapters, RefusedPatternsAndRelativePathsStillBuildAnAdapterThatFindsNothing) {
    // Logs lie where each case would find them if it were followed: in the
    // home folder, beside it, and below the tests' working folder (the source tree).
    testing::TempDir dir;
    const std::string home = (dir.path() / "home").string();
    dir.write("home/.tool/a.jsonl", "{\"type\":\"tool_use\"}\n");
    dir.write("home/b.jsonl", "{\"type\":\"tool_use\"}\n");
    // Guards the relative cases: if the tests ran from another folder, these would find nothing
    // for the wrong reason and still pass.
    ASSERT_TRUE(std::filesystem::exists("tests/fixtures/jsonl/claude.jsonl"));
    struct Case {
        const char* type;
        const char* path;
        const char* pattern;
    };
    const Case cases[] = {
        {"jsonl", "tests/fixtures", "*.jsonl"},
        {"jsonl", "~/.tool", "*.jsonl"},
        {"jsonl", "${HOME}/.tool", "../*.jsonl"},
        {"jsonl", "${HOME}/.tool", "[abc"},
        {"jsonl", "${HOME}/.tool", "/etc/*"},
        {"file_mtime", "tests/fixtures", "**/*"},
        {"file_mtime", "${HOME}/.tool", "../*.jsonl"},
        {"vscode_ext", "tests", ""},
        {"sqlite", "tests/fixtures/jsonl/claude.jsonl", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.path + " " + c.pattern);
        auto p = provider(c.type, c.path);
        // All settings tables are filled for every type, so a missing table cannot explain an
        // empty result.
        p.activity.jsonl->file_pattern = c.pattern;
        p.activity.file_mtime = config::FileMtimeConfig{c.pattern};
        p.activity.sqlite = config::SqliteActivityConfig{"SELECT 1 AS ts", "ts", std::nullopt, std::nullopt};
        p.variants = std::vector<config::VariantConfig>{{"v", "V", "corpora"}};
        const auto built = build(p, home);
        // These refusals differ from the root folder's: the adapter exists and nothing is logged,
        // but its probe has no answer.
        ASSERT_EQ(built.adapters.size(), 1u);
        EXPECT_TRUE(built.log.empty());
        EXPECT_EQ(built.adapters[0]->probe(), std::nullopt);
    }
    // A relative path is no repository, wherever the program was started.
    EXPECT_TRUE(build(provider("git_status", "./src")).adapters.empty());
}

TEST(BuildAdapters, PathBasedTypesNeedTheirOwnSettings) {
    testing::TempDir repo;
    repo.write(".git/HEAD", "ref: refs/heads/main\n");
    // Returns a string, not the adapter, because `built` and its adapters are destroyed on return.
    // Any count other than one reads as "none".
    const auto built_as = [](const config::ProviderConfig& p) -> std::string {
        const auto built = build(p);
        if (built.adapters.size() != 1) return "none";
        const auto* a = built.adapters[0].get();
        if (dynamic_cast<const VscodeExtAdapter*>(a)) return "vscode_ext";
        if (dynamic_cast<const FileMtimeAdapter*>(a)) return "file_mtime";
        if (dynamic_cast<const GitStatusAdapter*>(a)) return "git_status";
        return "other";
    };

    auto extensions = provider("vscode_ext", "${HOME}/.config/Code/User/globalStorage");
    EXPECT_EQ(built_as(extensions), "none");
    // An empty list is enough: the table has to be present, not filled.
    extensions.variants = std::vector<config::VariantConfig>{};
    EXPECT_EQ(built_as(extensions), "vscode_ext");

    auto files = provider("file_mtime");
    EXPECT_EQ(built_as(files), "none");
    files.activity.file_mtime = config::FileMtimeConfig{"**/*.md"};
    EXPECT_EQ(built_as(files), "file_mtime");

    // The src folder is not created, so the repository must be found by going up to the parent
    // that holds .git.
    EXPECT_EQ(built_as(provider("git_status", (repo.path() / "src").string())), "git_status");
    EXPECT_EQ(built_as(provider("git_status", "/nonexistent/kestro/repo")), "none");
}

// Upper bounds are inclusive: 10 is still high, 30 medium and 60 low, and the next value drops one
// level. The largest uint64_t checks that no arithmetic on the age wraps around.
TEST(ActivityFromAge, RecencyBounds) {
    const std::pair<uint64_t, ActivityLevel> cases[] = {
        {0, ActivityLevel::ActiveHigh},    {10, ActivityLevel::ActiveHigh},       {11, ActivityLevel::ActiveMedium},
        {30, ActivityLevel::ActiveMedium}, {31, ActivityLevel::ActiveLow},        {60, ActivityLevel::ActiveLow},
        {61, ActivityLevel::Inactive},     {UINT64_MAX, ActivityLevel::Inactive},
    };
    for (const auto& [age, level] : cases) EXPECT_EQ(activity_from_age(age), level) << age;
}

}  // namespace
}  // namespace kestro::monitor::adapters
