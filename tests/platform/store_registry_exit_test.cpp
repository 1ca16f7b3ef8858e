// Kept apart from the other store tests: the child process must not inherit a
// running save thread from earlier tests.

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/store_registry.h"
#include "support/temp_dir.h"

namespace kestro::platform {
namespace {

using testing::read_text;

TEST(StoreAtExit, ChangesNotYetSavedReachTheFileWhenTheProgramExits) {
    GTEST_FLAG_SET(death_test_style, "fast");
    testing::TempDir dir;
    EXPECT_EXIT(
        {
            StoreOptions manual;
            manual.auto_save.reset();
            auto store = open_store(dir.path(), "exit.json", manual);
            if (!store) std::_Exit(2);
            (*store)->set("k", 1);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(nlohmann::json::parse(read_text(dir.path() / "exit.json")), nlohmann::json({{"k", 1}}));
}

}  // namespace
}  // namespace kestro::platform
