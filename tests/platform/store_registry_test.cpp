/*
 * Opens stores by relative path through a registry shared by the whole process and checks that one
 * file has one store, whatever the spelling of the path or the thread that asks. Paths outside the
 * given folder are refused with an error, and page names are held to a stricter rule. Saving all
 * stores goes over the ones still registered, so the fixture empties the registry after each test.
 */
#include "platform/store_registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/fake_app.h"
#include "support/temp_dir.h"

namespace kestro::platform {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;

using testing::read_text;

// With no delay set, files change only when a test saves, which keeps the checks on their contents
// free of timing.
StoreOptions no_auto_save() {
    StoreOptions options;
    options.auto_save.reset();
    return options;
}

class StoreRegistryTest : public ::testing::Test {
protected:
    // Runs before the fixture's folder is destroyed, and keeps stores of one test out of the
    // counts of save_all_stores() in the next.
    void TearDown() override { forget_all_stores_for_testing(); }

    std::shared_ptr<Store> open(std::string_view relative, StoreOptions options = no_auto_save()) {
        auto store = open_store(dir.path(), relative, std::move(options));
        // The error text is evaluated only when the check fails, so it is not read from a result
        // that holds a store.
        EXPECT_TRUE(store.has_value()) << store.error();
        return store ? *store : nullptr;
    }

    testing::TempDir dir;
};

TEST_F(StoreRegistryTest, OnePathGivesOneStoreAndTheFileIsReadOnlyAtCreation) {
    dir.write("s.json", R"({"k":1})");
    auto first = open("s.json");
    // Changes the file behind the open store: the second opening must hand back the first store,
    // still with 1, and not read the 2.
    dir.write("s.json", R"({"k":2})");
    auto second = open("./s.json");
    EXPECT_EQ(first, second);
    EXPECT_EQ(second->get("k"), json(1));
    EXPECT_EQ(find_store(dir.path(), "s.json"), first);
    EXPECT_EQ(find_store(dir.path(), "other.json"), nullptr);

    // reload is the one way to pick up a change made by another program
    second->reload();
    EXPECT_EQ(first->get("k"), json(2));
}

TEST_F(StoreRegistryTest, OpeningsFromManyThreadsShareOneStoreAndKeepEveryWrite) {
    std::vector<std::thread> threads;
    // Sized before the threads start, so each writes only its own element and no lock is needed.
    std::vector<std::shared_ptr<Store>> seen(8);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            auto store = open_store(dir.path(), "shared.json");
            if (!store) return;
            seen[static_cast<size_t>(t)] = *store;
            for (int i = 0; i < 100; ++i) (*store)->set(std::to_string(t) + "-" + std::to_string(i), i);
            (void)(*store)->save();
        });
    for (auto& thread : threads) thread.join();
    for (const auto& store : seen) EXPECT_EQ(store, seen[0]);
    // 8 threads times 100 distinct keys; a second store or a lost write would leave fewer.
    EXPECT_EQ(seen[0]->length(), 800u);
    ASSERT_TRUE(seen[0]->save());
    EXPECT_EQ(json::parse(read_text(dir.path() / "shared.json")).size(), 800u);
}

TEST_F(StoreRegistryTest, RefusesPathsThatLeaveTheAppDataFolder) {
    // The fourth path goes down one folder and up two, so it ends outside although it does not
    // begin with dots; the last one names a folder, not a file.
    for (std::string_view path : {"", "/etc/passwd", "../outside.json", "a/../../outside.json", "sub/"}) {
        SCOPED_TRACE(path);
        auto store = open_store(dir.path(), path);
        ASSERT_FALSE(store.has_value());
        EXPECT_THAT(store.error(), HasSubstr("store path"));
    }
}

TEST(PageStoreName, OnlyAPlainFileNameInTheAppDataFolder) {
    // The explicit length of 7 keeps the zero byte inside the name; taken as a plain literal it
    // would end after "a". The name with ".tmp-1-1" has the form of a store's temporary file.
    const std::pair<std::string_view, bool> cases[] = {
        {"orvika-store.json", true},
        {"orvika-settings.json", true},
        {"skins/doux/skin.json", false},
        {"sub/x.json", false},
        {"..", false},
        {".orvika-store.json.tmp-1-1", false},
        {"/etc/passwd", false},
        {"a\\b.json", false},
        {std::string_view("a\0.json", 7), false},
        {"", false},
    };
    for (const auto& [name, ok] : cases) {
        SCOPED_TRACE(std::string(name));
        auto checked = check_page_store_name(name);
        EXPECT_EQ(checked.has_value(), ok);
        if (!ok) {
            EXPECT_THAT(checked.error(), HasSubstr("store path must be a plain file name in the app data folder"));
        }
    }
}

TEST_F(StoreRegistryTest, AppHandleErrorIsPassedOnUnchanged) {
    testing::FakeApp app;  // no app-data folder
    auto store = open_store(app, "x.json");
    ASSERT_FALSE(store.has_value());
    EXPECT_EQ(store.error(), app.app_data_dir().error());
    // The same call now succeeds, so the earlier failure was not remembered.
    app.app_data = dir.path();
    EXPECT_TRUE(open_store(app, "x.json").has_value());
}

TEST_F(StoreRegistryTest, SaveAllWritesEveryOpenStoreAndCountsFailures) {
    auto touched = open("a.json");
    touched->set("k", 1);
    // Opened but not changed: it must still be written, as an empty object.
    open("untouched.json");
    EXPECT_EQ(save_all_stores(), 0u);
    EXPECT_EQ(json::parse(read_text(dir.path() / "a.json")), json({{"k", 1}}));
    EXPECT_EQ(json::parse(read_text(dir.path() / "untouched.json")), json::object());

    // A folder in the file's place makes this one save fail, while the opening still succeeds with
    // an empty store.
    fs::create_directories(dir.path() / "blocked.json");
    open("blocked.json");
    ::testing::internal::CaptureStderr();
    // The two other stores are saved as before, so only the blocked one counts.
    EXPECT_EQ(save_all_stores(), 1u);
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("store: "));
}

}  // namespace
}  // namespace kestro::platform
