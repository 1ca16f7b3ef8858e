/*
 * Builds a rename callable that follows the test's switch, reporting failure as an errno value and
 * success as 0.
 */
#include "support/switchable_rename.h"

#include <cerrno>
#include <cstdio>

namespace kestro::testing {

platform::RenameFn SwitchableRename::fn() const {
    return [error = error_, calls = calls_](const std::filesystem::path& from, const std::filesystem::path& to) {
        ++*calls;
        // A forced failure returns early, leaving both paths untouched.
        if (const int err = error->load(); err != 0) return err;
        return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    };
}

}  // namespace kestro::testing
