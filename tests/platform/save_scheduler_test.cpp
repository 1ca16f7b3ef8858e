/*
 * Checks that changing a store arms a delayed save on a shared scheduler, that an explicit save
 * disarms it, and that the delayed save writes the file by itself.
 */
#include "platform/save_scheduler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "platform/store.h"
#include "support/temp_dir.h"

namespace kestro::platform {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using testing::read_text;

class SaveSchedulerTest : public ::testing::Test {
protected:
    std::shared_ptr<Store> open(std::string_view relative, StoreOptions options) {
        // The store gets a plain pointer to the scheduler, which as a fixture member outlives the
        // stores held in the test bodies.
        auto store = std::make_shared<Store>(dir.path() / relative, std::move(options), &scheduler);
        store->load_from_disk();
        return store;
    }

    testing::TempDir dir;
    SaveScheduler scheduler;
};

TEST_F(SaveSchedulerTest, ChangeArmsTheDelayedSaveAndAnExplicitSaveCancelsIt) {
    StoreOptions slow;
    // Long enough that the delay cannot run out during the test, so only save() can clear the
    // pending state.
    slow.auto_save = std::chrono::minutes(10);
    auto store = open("slow.json", slow);
    EXPECT_FALSE(store->remove("none"));
    EXPECT_FALSE(store->save_pending());  // removing nothing is no change
    store->set("k", 1);
    EXPECT_TRUE(store->save_pending());
    ASSERT_TRUE(store->save());
    EXPECT_FALSE(store->save_pending());
}

TEST_F(SaveSchedulerTest, DelayedSaveWritesTheFileWithoutAnExplicitSave) {
    StoreOptions fast;
    fast.auto_save = std::chrono::milliseconds(10);
    auto store = open("fast.json", fast);
    store->set("k", "v");
    const auto file = dir.path() / "fast.json";
    // Polls for at most 500 rounds of 10 ms, about 5 s, so a save that does not come fails the
    // test instead of hanging it.
    for (int i = 0; i < 500 && (store->save_pending() || !fs::exists(file)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(json::parse(read_text(file)), json({{"k", "v"}}));
}

}  // namespace
}  // namespace kestro::platform
