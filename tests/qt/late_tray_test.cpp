// A tray host that appears after the program started: the icon docks then and
// the pet's first placement happens under it.

#include <gtest/gtest.h>

#include "qt/shell_fixture.h"
#include "qt/tray_host.h"
#include "shell/tray.h"

namespace kestro::qt {
namespace {

class LateTrayTest : public ShellTest {
protected:
    // The placement thread holds the application: shut down, never destroyed.
    void TearDown() override {
        platform::forget_all_stores_for_testing();
        app_->shutdown();
        (void)app_.release();
    }
};

TEST_F(LateTrayTest, ThePetIsPlacedUnderTheTrayOnceAHostAppears) {
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "a tray host already runs on this display";
    auto pet = app_->get_window("pet");
    const auto before = pet->outer_position();
    ASSERT_TRUE(before);
    ASSERT_TRUE(tray::setup_tray(*app_, false, 0));
    spin_until([] { return false; }, 500);
    EXPECT_EQ(pet->outer_position()->y, before->y);  // nothing to place under yet

    TrayHost host;
    host.SetUp();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(spin_until([&] { return pet->outer_position()->y < 60; }, 15000))
        << "the pet stayed at y = " << pet->outer_position()->y;
    host.TearDown();
}

}  // namespace
}  // namespace kestro::qt

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    kestro::qt::leave_like_the_program(RUN_ALL_TESTS());
}
