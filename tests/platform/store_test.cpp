/*
 * Exercises a JSON key-value store against real files: opening, changing, notifying listeners,
 * saving and recovering from bad contents or failed writes. A save writes a temporary file beside
 * the target and renames it into place, so a failure leaves the old file whole and the changes in
 * memory for the next save. The fixture routes that rename through a switch which can make it fail
 * with a chosen errno and counts its calls. The stores have no scheduler here, so a test decides
 * when each write happens.
 */
#include "platform/store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include "support/switchable_rename.h"
#include "support/temp_dir.h"

namespace kestro::platform {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;

using testing::read_text;

// Files in the folder whose names start with prefix.
std::vector<fs::path> files_starting(const fs::path& dir, std::string_view prefix) {
    std::vector<fs::path> out;
    // Looks at this folder only, in no fixed order, and throws if the folder does not exist.
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().starts_with(prefix)) out.push_back(entry.path());
    return out;
}

class StoreTest : public ::testing::Test {
protected:
    // Without a scheduler nothing is saved but by an explicit save(). The store renames through `rename`.
    std::shared_ptr<Store> open(std::string_view relative, StoreOptions options = {}) {
        // Replaces any rename set by the caller, so that each store opened here obeys the
        // fixture's switch.
        options.rename = rename.fn();
        auto store = std::make_shared<Store>(dir.path() / relative, std::move(options));
        store->load_from_disk();
        return store;
    }

    testing::TempDir dir;
    testing::SwitchableRename rename;
};

TEST_F(StoreTest, MissingFileOpensEmptyAndSaveWritesPrettyJsonCreatingFolders) {
    auto store = open("nested/folder/a.json");
    EXPECT_EQ(store->length(), 0u);
    // Opening leaves the disk untouched; the folders are made by the save.
    EXPECT_FALSE(fs::exists(dir.path() / "nested"));

    store->set("b", json::parse(R"({"y":[1,2],"x":"任务"})"));
    store->set("a", 1.5);
    ASSERT_TRUE(store->save());
    // Names come out sorted, though "b" was set first, and text outside ASCII is written as it is,
    // not as escapes.
    EXPECT_EQ(read_text(dir.path() / "nested/folder/a.json"),
              "{\n"
              "  \"a\": 1.5,\n"
              "  \"b\": {\n"
              "    \"x\": \"任务\",\n"
              "    \"y\": [\n"
              "      1,\n"
              "      2\n"
              "    ]\n"
              "  }\n"
              "}\n");
    EXPECT_TRUE(files_starting(dir.path() / "nested/folder", ".a.json.tmp").empty());
}

TEST_F(StoreTest, OperationsAndTheirChangeNotifications) {
    StoreOptions options;
    // A default fills in a name the file does not hold, and then shows up among the entries like
    // one that was read.
    options.defaults = {{"theme", "dark"}};
    dir.write("ops.json", R"({"a":0,"b":[true],"a":1})");  // a repeated name: the later one counts
    auto store = open("ops.json", options);

    std::vector<std::string> changes;
    // A removal arrives without a value and is noted as "-", which keeps it apart from an entry
    // set to null, noted as "null".
    const auto id = store->add_change_listener([&](const std::string& key, const std::optional<json>& value) {
        changes.push_back(key + "=" + (value ? value->dump() : "-"));
    });

    EXPECT_EQ(store->keys(), (std::vector<std::string>{"a", "b", "theme"}));
    EXPECT_EQ(store->values(), (std::vector<json>{1, json::array({true}), "dark"}));
    EXPECT_EQ(store->entries().at(1), (std::pair<std::string, json>{"b", json::array({true})}));
    EXPECT_TRUE(store->has("a"));
    EXPECT_EQ(store->get("missing"), std::nullopt);

    store->set("c", nullptr);  // a null value is an entry like any other
    EXPECT_TRUE(store->has("c"));
    EXPECT_TRUE(store->remove("a"));
    EXPECT_FALSE(store->remove("a"));
    EXPECT_EQ(store->length(), 3u);

    // Back to the defaults: "b" and "c" are reported as removed, while "theme" already has its
    // default value and is not reported.
    store->reset();
    EXPECT_EQ(store->to_json(), json({{"theme", "dark"}}));
    store->clear();
    EXPECT_EQ(store->length(), 0u);
    // Nothing was saved in this test, so the file still has its first contents and all three
    // entries are reported as new.
    store->reload();
    EXPECT_EQ(store->to_json(), json::parse(R"({"a":1,"b":[true],"theme":"dark"})"));

    store->remove_change_listener(id);
    store->set("quiet", 1);
    EXPECT_EQ(changes, (std::vector<std::string>{"c=null", "a=-", "b=-", "c=-", "theme=-", "a=1", "b=[true]",
                                                 "theme=\"dark\""}));
}

TEST_F(StoreTest, UnusableFileOpensEmptyAndIsSetAsideBeforeTheFirstWrite) {
    // Deep enough to exhaust the stack of a parser that calls itself for each level.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // 128 arrays inside the object; one level fewer is still accepted, as the test on refused
    // saves shows.
    const std::string one_past = "{\"a\":" + std::string(128, '[') + std::string(128, ']') + "}";
    const std::pair<std::string_view, std::string> cases[] = {
        {"array", "[1,2]"},  {"null", "null"},       {"garbage", "{\"a\":1,,}"},       {"empty", ""},
        {"string", "\"x\""}, {"deep nesting", deep}, {"bad utf8", "{\"a\":\"\xff\"}"}, {"one level too deep", one_past},
    };
    int n = 0;
    for (const auto& [name, content] : cases) {
        SCOPED_TRACE(std::string(name));
        // Each case has its own folder, so the count of files set aside belongs to that case
        // alone.
        const auto folder = "c" + std::to_string(n++);
        const auto file = dir.write(folder + "/s.json", content);
        auto store = open(folder + "/s.json");
        EXPECT_EQ(store->length(), 0u);
        EXPECT_EQ(read_text(file), content);  // nothing happens until something is written

        store->set("fresh", true);
        ASSERT_TRUE(store->save());
        const auto aside = files_starting(dir.path() / folder, "s.json.corrupt-");
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(read_text(aside[0]), content);
        EXPECT_EQ(json::parse(read_text(file)), json({{"fresh", true}}));

        ASSERT_TRUE(store->save());  // the new file is ours: nothing more is set aside
        EXPECT_EQ(files_starting(dir.path() / folder, "s.json.corrupt-").size(), 1u);
    }
}

// Depth 1 is an empty array and each round wraps it once more, so 3 gives [[[]]].
json nested_arrays(size_t depth) {
    json value = json::array();
    for (size_t i = 1; i < depth; ++i) value = json::array({std::move(value)});
    return value;
}

TEST_F(StoreTest, SaveRefusesAValueTheNextOpenWouldSetAside) {
    auto store = open("s.json");
    store->set("k", nested_arrays(127));
    ASSERT_TRUE(store->save());
    EXPECT_EQ(open("s.json")->get("k"), nested_arrays(127));

    // One level too many for loading, so the save must fail here; written out, it would make the
    // next opening treat the whole file as unusable and start empty.
    store->set("k", nested_arrays(128));
    auto saved = store->save();
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(),
              "could not save " + (dir.path() / "s.json").string() + ": a value nests deeper than 127 levels");
    // Opens a second store to read the disk: the file still holds the value from the last good
    // save.
    EXPECT_EQ(open("s.json")->get("k"), nested_arrays(127));
}

TEST_F(StoreTest, FolderInPlaceOfTheFileFailsTheSaveAndKeepsMemory) {
    fs::create_directories(dir.path() / "s.json");
    // A file inside lets the test see that the folder was neither emptied nor moved.
    dir.write("s.json/keep", "x");
    auto store = open("s.json");
    EXPECT_EQ(store->length(), 0u);
    store->set("k", 1);
    auto saved = store->save();
    ASSERT_FALSE(saved.has_value());
    EXPECT_THAT(saved.error(), HasSubstr((dir.path() / "s.json").string()));
    EXPECT_EQ(store->get("k"), json(1));
    EXPECT_EQ(read_text(dir.path() / "s.json/keep"), "x");
    EXPECT_TRUE(files_starting(dir.path(), ".s.json.tmp").empty());
    // A folder is not taken for a damaged file, so nothing is set aside.
    EXPECT_TRUE(files_starting(dir.path(), "s.json.corrupt").empty());
}

TEST_F(StoreTest, AFailingSaveIsSaidOncePerCauseAndAgainAfterASuccess) {
    auto store = open("s.json");
    const auto saves_said = [&](int saves) {
        ::testing::internal::CaptureStderr();
        for (int i = 0; i < saves; ++i) {
            // Each round needs a change first, because a save that finds nothing new does not
            // write and so could not fail.
            store->set("k", i);
            EXPECT_FALSE(store->save().has_value());
        }
        return ::testing::internal::GetCapturedStderr();
    };
    fs::create_directories(dir.path() / "s.json");
    const std::string folder_line = saves_said(3);
    EXPECT_THAT(folder_line, ::testing::StartsWith("store: could not save " + (dir.path() / "s.json").string()));
    EXPECT_EQ(std::count(folder_line.begin(), folder_line.end(), '\n'), 1) << folder_line;

    // A different cause from the folder, so it is reported although the saves were failing
    // already.
    rename.fail_with(EIO);
    fs::remove(dir.path() / "s.json");
    // Two saves fail for the same reason; a second report would begin with "store:" on a new line.
    EXPECT_THAT(saves_said(2), ::testing::AllOf(HasSubstr("rename"), ::testing::Not(HasSubstr("\nstore:"))));

    rename.work();
    ASSERT_TRUE(store->save());
    // The same cause as before, but the success in between makes it news again.
    rename.fail_with(EIO);
    EXPECT_THAT(saves_said(1), HasSubstr("rename"));
}

TEST_F(StoreTest, OpeningRemovesOnlyTemporaryFilesItsStoppedWritersLeft) {
    // No process has this id: pid_max is far below it.
    const std::string dead = ".s.json.tmp-999999999-4";
    // This process is running, so a temporary file with its id may still be in use and has to
    // stay.
    const std::string alive = ".s.json.tmp-" + std::to_string(::getpid()) + "-1";
    // Near misses of the name pattern: no final number, an id that is not a number, another
    // store's file, and no leading dot.
    const std::vector<std::string> kept = {alive, ".s.json.tmp-999999999-", ".s.json.tmp-x-1",
                                           ".t.json.tmp-999999999-1", "s.json.tmp-999999999-1"};
    dir.write(dead, "{\"half");
    for (const auto& name : kept) dir.write(name, "x");
    // The name matches and the process is gone, yet a link is not a file that a writer left, so it
    // stays.
    fs::create_symlink(dir.path() / alive, dir.path() / ".s.json.tmp-999999998-1");

    open("s.json");
    EXPECT_FALSE(fs::exists(dir.path() / dead));
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir.path() / name)) << name;
    EXPECT_TRUE(fs::is_symlink(dir.path() / ".s.json.tmp-999999998-1"));
}

TEST_F(StoreTest, SaveInterruptedBeforeTheRenameLeavesThePreviousFileIntact) {
    const auto file = dir.write("s.json", "{\n  \"old\": 1\n}\n");
    auto store = open("s.json");
    store->set("new", 2);
    rename.fail_with(EIO);

    auto saved = store->save();
    ASSERT_FALSE(saved.has_value());
    EXPECT_THAT(saved.error(), HasSubstr("rename"));
    EXPECT_EQ(read_text(file), "{\n  \"old\": 1\n}\n");
    // The failed save removes its own temporary file.
    EXPECT_TRUE(files_starting(dir.path(), ".s.json.tmp").empty());
    EXPECT_EQ(store->get("new"), json(2));

    rename.work();
    // No new change is made: the failed save left the old one unsaved, so this call still has
    // something to write.
    ASSERT_TRUE(store->save());
    EXPECT_EQ(json::parse(read_text(file)), json({{"new", 2}, {"old", 1}}));
}

// A file-size limit stands in for a full disk: the write of the temporary file is refused part way.
TEST_F(StoreTest, ADiskThatTakesNoMoreBytesKeepsTheOldFileWholeAndTheNextSaveWritesEverything) {
    const auto file = dir.write("s.json", "{\n  \"theme\": \"dark\"\n}\n");
    auto store = open("s.json");
    store->set("theme", "light");
    // The size limit holds for a whole process and would hit the later writes of this test, so
    // only a child sets it.
    const pid_t child = ::fork();
    if (child == 0) {
        // By default this signal ends the process; ignored, it lets write return an error that the
        // store can report.
        std::signal(SIGXFSZ, SIG_IGN);
        // The new text takes 23 bytes, so 16 cut it off part way.
        const rlimit limit{16, 16};
        // Code 90 means that the limit could not be set, 91 that the save did not fail as
        // expected. _exit skips the exit handlers and destructors, which belong to the parent.
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(90);
        auto saved = store->save();
        ::_exit(!saved && saved.error().find("write: File too large") != std::string::npos ? 0 : 91);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_text(file), "{\n  \"theme\": \"dark\"\n}\n");
    EXPECT_TRUE(files_starting(dir.path(), ".s.json.tmp").empty());

    // The child worked on its own copy of the store, so the parent's earlier "theme" change is
    // still unsaved and goes out along with this one.
    store->set("mode", "quiet");
    ASSERT_TRUE(store->save());
    EXPECT_EQ(json::parse(read_text(file)), json({{"mode", "quiet"}, {"theme", "light"}}));
}

TEST_F(StoreTest, EveryFailedSaveIsToldAndSoIsTheFirstSuccessAfterOne) {
    std::vector<std::string> told;
    // The observer is shared by all stores and refers to local variables here, so it has to be
    // taken off before the test returns.
    set_store_save_observer([&](const fs::path& path, const Result<void>& saved) {
        const bool full = !saved && saved.error().ends_with("rename: No space left on device (os error 28)");
        told.push_back(path.filename().string() + (saved ? " saved" : full ? " full" : " failed"));
    });
    auto store = open("s.json");
    const auto change_and_save = [&](int n) {
        store->set("k", n);
        (void)store->save();
    };
    change_and_save(1);
    rename.fail_with(ENOSPC);
    change_and_save(2);
    change_and_save(3);
    rename.work();
    change_and_save(4);
    change_and_save(5);
    set_store_save_observer(nullptr);
    change_and_save(6);
    // Saves 2 and 3 fail and are both told, and 4 is the first success after them. Saves 1 and 5
    // follow no failure and stay silent, and 6 comes after the observer is gone.
    EXPECT_EQ(told, (std::vector<std::string>{"s.json full", "s.json full", "s.json saved"}));
}

// Pages save the same file after every monitor round from several threads: a save returns
// once its own changes are on disk, and one that finds them written already writes nothing.
TEST_F(StoreTest, SavesFromManyThreadsEachFindTheirChangesOnDiskAndShareWrites) {
    auto store = open("s.json");
    // A write ends in one rename, so the number of renames stands for the number of writes.
    const auto writes = [&] { return rename.calls(); };
    const auto file = dir.path() / "s.json";
    store->set("k", 1);
    ASSERT_TRUE(store->save());
    ASSERT_TRUE(store->save());
    EXPECT_EQ(writes(), 1);  // nothing changed in between
    store->set("k", 1);
    ASSERT_TRUE(store->save());
    EXPECT_EQ(writes(), 2);  // a set is a change, even to the same value

    constexpr int kThreads = 8;
    constexpr int kRounds = 20;
    std::vector<std::thread> threads;
    std::atomic<int> missing{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                // Only this thread writes this key, with rising values, so a lower number on disk
                // means that save() returned before its change was written.
                const std::string key = "t" + std::to_string(t);
                store->set(key, round);
                if (!store->save()) ++missing;
                // Parses without exceptions, since one leaving a thread would end the program; a
                // half-written file gives a discarded value and is counted below.
                const json on_disk = json::parse(read_text(file), nullptr, false);
                if (!on_disk.is_object() || !on_disk.contains(key) || on_disk[key].get<int>() < round) ++missing;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(missing.load(), 0);
    const json last = json::parse(read_text(file));
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(last["t" + std::to_string(t)], kRounds - 1);
}

TEST_F(StoreTest, ReplacedFileKeepsItsPermissions) {
    const auto file = dir.write("private.json", "{}");
    // The save puts a newly made file in place of this one, so the narrow permissions last only if
    // they are carried over.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    auto store = open("private.json");
    store->set("k", 1);
    ASSERT_TRUE(store->save());
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

// Store files are outside input: every document of the JSON test suite must
// load without harm, and only a JSON object may become entries.
TEST_F(StoreTest, SurvivesTheJsonTestSuiteAsFileContents) {
    const fs::path corpus = fs::path(KESTRO_CORPORA_DIR) / "json-test-suite/test_parsing";
    ASSERT_TRUE(fs::is_directory(corpus)) << corpus;
    int index = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        const auto name = entry.path().filename().string();
        SCOPED_TRACE(name);
        const std::string content = read_text(entry.path());
        const auto folder = "j" + std::to_string(index++);
        dir.write(folder + "/s.json", content);
        auto store = open(folder + "/s.json");
        ASSERT_NE(store, nullptr);
        // The JSON library's own verdict is the yardstick, and valid documents that are not
        // objects count as unusable too.
        const json expected = json::parse(content, nullptr, false);
        const bool is_object = !expected.is_discarded() && expected.is_object();
        // In the suite's naming, this prefix marks documents that a parser must refuse.
        if (name.starts_with("n_")) {
            EXPECT_EQ(store->length(), 0u);
        }
        // Compared with the parsed size, so repeated names count once on both sides.
        EXPECT_EQ(store->length(), is_object ? expected.size() : 0u);
        // Nothing was changed after opening, yet this save must still set an unusable file aside.
        ASSERT_TRUE(store->save());
        EXPECT_EQ(files_starting(dir.path() / folder, "s.json.corrupt-").size(), is_object ? 0u : 1u);
    }
    // Keeps the test from passing on a folder that holds few documents or none.
    EXPECT_GT(index, 300);
}

}  // namespace
}  // namespace kestro::platform
