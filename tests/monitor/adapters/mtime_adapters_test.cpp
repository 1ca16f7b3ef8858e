/*
 * Turns real files with chosen modification times into activity results and checks what the probes
 * report. Tests write files through the MtimeTree fixture, point a FileMtimeAdapter or
 * VscodeExtAdapter at the temporary folder and compare the result with the ages they set. Wall
 * time stands still at kNow, so ages are exact, while a stepping monotonic clock reaches the
 * walk's time bound without real waiting. ExtensionStorage reuses the same tree with the folder
 * layout of editor extensions.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "monitor/adapters/file_mtime_adapter.h"
#include "monitor/adapters/vscode_ext_adapter.h"
#include "support/temp_dir.h"

namespace kestro::monitor::adapters {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr uint64_t kNow = 1'700'000'000'000ULL;

// Splits milliseconds into seconds and nanoseconds: 1'699'999'989'100 becomes 1'699'999'989 s and
// 100'000'000 ns. Times must lie after 1970, because tv_nsec has to be non-negative. A failed
// ASSERT_EQ leaves only this helper; the calling test runs on.
void set_mtime_ms(const fs::path& path, int64_t unix_ms) {
    timespec times[2];
    times[0].tv_sec = unix_ms / 1000;
    times[0].tv_nsec = (unix_ms % 1000) * 1'000'000;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Every reading of the monotonic clock moves it on, as a slow disk would.
class SteppingClock final : public platform::Clock {
public:
    explicit SteppingClock(std::chrono::milliseconds step) : step_(step) {}
    uint64_t now_unix_ms() const override { return kNow; }
    // Steps before answering, so two readings are never equal and the code under test uses up its
    // time simply by looking at the clock.
    std::chrono::steady_clock::time_point now_steady() const override {
        elapsed_ += step_;
        return std::chrono::steady_clock::time_point(elapsed_);
    }

private:
    std::chrono::milliseconds step_;
    // Mutable because the interface makes now_steady const, yet each reading has to move the time.
    mutable std::chrono::milliseconds elapsed_{0};
};

// The age is cut to whole seconds before both the level and the reported time are derived: 10'900
// ms counts as 10 s, which is still high and reports kNow - 10'000, while 11'000 ms is the first
// medium age.
TEST(ModificationResult, WholeSecondsOfAgeGiveTheLevel) {
    struct Case {
        int64_t age_ms;
        ActivityLevel level;
        uint64_t last_active;
    };
    for (const auto& c : std::vector<Case>{{0, ActivityLevel::ActiveHigh, kNow},
                                           {10'900, ActivityLevel::ActiveHigh, kNow - 10'000},
                                           {11'000, ActivityLevel::ActiveMedium, kNow - 11'000},
                                           {60'900, ActivityLevel::ActiveLow, kNow - 60'000},
                                           {61'000, ActivityLevel::Inactive, kNow - 61'000}}) {
        SCOPED_TRACE(c.age_ms);
        const auto result = modification_result("id", "Name", static_cast<int64_t>(kNow) - c.age_ms, kNow);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->activity, c.level);
        EXPECT_EQ(result->last_active_ts, c.last_active);
        EXPECT_EQ(result->provider_id, "id");
        EXPECT_EQ(result->files_changed, std::nullopt);
        EXPECT_EQ(result->task_status, std::nullopt);
    }
    // A single millisecond in the future gives no result at all; it is not rounded down to age 0.
    EXPECT_EQ(modification_result("id", "Name", static_cast<int64_t>(kNow) + 1, kNow), std::nullopt);
}

class MtimeTree : public ::testing::Test {
protected:
    // A negative age dates the file after kNow: -60'000 puts it one minute in the future.
    fs::path file(const std::string& relative, int64_t age_ms) {
        const auto path = dir_.write(relative, "{}");
        set_mtime_ms(path, static_cast<int64_t>(kNow) - age_ms);
        return path;
    }

    testing::TempDir dir_;
    platform::ManualClock clock_{kNow};
};

// newer.txt is one second old, so if the pattern let it through the level would be high instead of
// medium.
TEST_F(MtimeTree, ReportsTheNewestMatchingFile) {
    file("logs/a.log", 50'000);
    file("logs/deep/b.log", 20'000);
    file("logs/deep/newer.txt", 1'000);  // does not match
    FileMtimeAdapter adapter("watch", "Watcher", dir_.path().string(), "**/*.log", clock_);
    const auto result = adapter.probe();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->activity, ActivityLevel::ActiveMedium);
    EXPECT_EQ(result->last_active_ts, kNow - 20'000);
    EXPECT_EQ(result->provider_name, "Watcher");
}

// a.log is an ordinary old file, so the empty answer shows that a future file is not skipped in
// favour of the next newest one.
TEST_F(MtimeTree, OneFutureFileSilencesTheProbe) {
    file("a.log", 500'000);
    file("b.log", -60'000);
    FileMtimeAdapter adapter("watch", "Watcher", dir_.path().string(), "*.log", clock_);
    EXPECT_EQ(adapter.probe(), std::nullopt);
}

// The file present has age 0 and would report high activity, so each empty answer is due to the
// folder, the pattern without a match or the unclosed bracket.
TEST_F(MtimeTree, NothingToReportWithoutFolderMatchesOrAValidPattern) {
    file("a.log", 0);
    EXPECT_EQ(FileMtimeAdapter("w", "W", (dir_.path() / "missing").string(), "*.log", clock_).probe(), std::nullopt);
    EXPECT_EQ(FileMtimeAdapter("w", "W", dir_.path().string(), "*.json", clock_).probe(), std::nullopt);
    EXPECT_EQ(FileMtimeAdapter("w", "W", dir_.path().string(), "[a-.log", clock_).probe(), std::nullopt);
}

TEST_F(MtimeTree, LongWalkStopsAndReportsWhatItSaw) {
    // Ascending names: the walk sees a, b and c, then stops before the newest.
    file("a.log", 40'000);
    file("b.log", 30'000);
    // Older than b.log but read after it, which tells keeping the newest time apart from keeping
    // the last one read.
    file("c.log", 35'000);
    file("d.log", 0);
    file("e.log", 0);
    SteppingClock slow(1500ms);
    FileMtimeAdapter adapter("watch", "Watcher", dir_.path().string(), "*.log", slow);
    ::testing::internal::CaptureStderr();
    const auto result = adapter.probe();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "monitor: file_mtime adapter 'watch' glob timed out after 3s\n");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->last_active_ts, kNow - 30'000);
}

TEST_F(MtimeTree, AWalkPastItsEntryLimitAnswersFromWhatItReadAndSaysSoOnce) {
    // All files share one age, so the answer is the same whichever entries are read before the
    // limit of 10.
    for (int i = 0; i < 30; ++i) file("many/" + std::to_string(100 + i) + ".log", 5'000);
    FileMtimeAdapter adapter("watch", "Watcher", dir_.path().string(), "**/*.log", clock_, {10, 1000ms});
    ::testing::internal::CaptureStderr();
    const auto first = adapter.probe();
    // The second probe on the same adapter must add no further message, since the captured text
    // holds just one.
    const auto second = adapter.probe();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "monitor: file_mtime adapter 'watch' walk stopped at its limit of 10 entries or 1000 ms; answering "
              "from what it saw\n");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->last_active_ts, kNow - 5'000);
    EXPECT_EQ(second, first);
}

// In /x/Cursor/Code/y only Cursor is swapped and the Code already there stays, whereas
// /a/Code/b/Code/c has both its segments replaced. A name that merely contains an editor's name,
// or one ending the path without a separator after it, gives nothing.
TEST(SiblingStorageFolder, SwapsTheFirstEditorSegmentFound) {
    struct Case {
        std::string in;
        std::optional<std::string> out;
    };
    for (const auto& c : std::vector<Case>{
             {"/home/u/.config/Code/User/globalStorage", "/home/u/.config/Cursor/User/globalStorage"},
             {"/home/u/.config/Cursor/User/globalStorage", "/home/u/.config/Code/User/globalStorage"},
             {"/x/Cursor/Code/y", "/x/Code/Code/y"},
             {"/a/Code/b/Code/c", "/a/Cursor/b/Cursor/c"},
             {"C:\\Users\\u\\Code\\User", "C:\\Users\\u\\Cursor\\User"},
             {"/home/u/.config/VSCodium/User", std::nullopt},
             {"/home/u/Code", std::nullopt},
         }) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(sibling_storage_folder(c.in), c.out);
    }
}

class ExtensionStorage : public MtimeTree {
protected:
    // Only builds the path; the folder exists once a test has written a file below it.
    std::string storage(const std::string& editor) { return (dir_.path() / editor / "User/globalStorage").string(); }
    // For "agent" this gives the name "Name agent" and the extension folder "pub.agent", which the
    // tests create under globalStorage.
    static config::VariantConfig variant(std::string id) { return {id, "Name " + id, "pub." + id}; }
};

TEST_F(ExtensionStorage, FindsAVariantInTheSiblingEditor) {
    file("Cursor/User/globalStorage/pub.agent/state/session.json", 5'000);
    // The adapter is given the Code folder, which is never created here; the session file lies
    // under Cursor.
    VscodeExtAdapter adapter(storage("Code"), {variant("agent")}, clock_);
    const auto result = adapter.probe();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->provider_id, "agent");
    EXPECT_EQ(result->provider_name, "Name agent");
    EXPECT_EQ(result->activity, ActivityLevel::ActiveHigh);
}

// Ages of 20 s and 25 s are both medium, so list order decides between first and second. The
// missing variant leads the list to show that it does not end the search.
TEST_F(ExtensionStorage, BestVariantWinsStrictlyAndMissingOnesArePassedOver) {
    file("Code/User/globalStorage/pub.first/a.json", 20'000);
    file("Code/User/globalStorage/pub.second/a.json", 25'000);  // same level: the first stays
    file("Code/User/globalStorage/pub.third/a.txt", 0);         // no JSON: not found here
    VscodeExtAdapter tie(storage("Code"), {variant("missing"), variant("first"), variant("second"), variant("third")},
                         clock_);
    auto result = tie.probe();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->provider_id, "first");

    file("Code/User/globalStorage/pub.fourth/a.json", 1'000);
    // The later entry wins here because 1 s is high, a strictly better level than the medium of
    // first.
    VscodeExtAdapter higher(storage("Code"), {variant("first"), variant("fourth")}, clock_);
    result = higher.probe();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->provider_id, "fourth");

    EXPECT_EQ(VscodeExtAdapter(storage("Code"), {variant("third")}, clock_).probe(), std::nullopt);
    EXPECT_EQ(VscodeExtAdapter(storage("Code"), {}, clock_).probe(), std::nullopt);
}

// Every file has age 0, so there is a result whichever of them the walk reaches. The message
// carries the variant's id, not its display name.
TEST_F(ExtensionStorage, LongWalkNamesTheVariant) {
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        file(std::string("Code/User/globalStorage/pub.slow/") + name + ".json", 0);
    }
    SteppingClock slow(1500ms);
    VscodeExtAdapter adapter(storage("Code"), {variant("slow")}, slow);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(adapter.probe());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "monitor: vscode_ext variant 'slow' glob timed out after 3s\n");
}

TEST(VscodeExtFromConfig, NeedsAPathAndAVariantsList) {
    config::ProviderConfig provider;
    provider.activity.adapter = "vscode_ext";
    provider.detect.paths = config::TextTable{{"linux", "${HOME}/.config/Code/User/globalStorage"}};
    config::PathEnvironment env;
    env.home = "/home/u";
    EXPECT_EQ(VscodeExtAdapter::from_config(provider, "linux", env), nullptr);  // no variants
    // An empty list still counts as a list; only an absent one prevents the adapter.
    provider.variants = std::vector<config::VariantConfig>{};
    EXPECT_NE(VscodeExtAdapter::from_config(provider, "linux", env), nullptr);
    EXPECT_EQ(VscodeExtAdapter::from_config(provider, "macos", env), nullptr);  // no path there
}

}  // namespace
}  // namespace kestro::monitor::adapters
