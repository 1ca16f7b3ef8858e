#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "support/temp_dir.h"

namespace kestro::testing {

// A real repository in a fresh folder, made and changed with the real git,
// which the developer's own git settings do not reach.
class GitRepo : public ::testing::Test {
protected:
    static void SetUpTestSuite();

    // Runs git in the repository as a test user; a failure fails the test
    // (except for a merge, which stops on a conflict on purpose).
    void git(std::vector<std::string> args);
    // A first commit holding these files, each with one line.
    void init_with(const std::vector<std::string>& files);
    // The lines `git status --porcelain` prints now.
    [[nodiscard]] size_t status_lines();

    TempDir dir_;
    platform::ManualClock clock_{1'700'000'000'000ULL};
};

}  // namespace kestro::testing
