/*
 * Checks that an atomic write either replaces the whole target or leaves it untouched, with no
 * temporary file left in the folder. The tests hand in their own rename step, which lets them act
 * at the moment when the temporary file is complete but not yet in place, or make that step fail.
 */
#include "platform/atomic_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "support/temp_dir.h"

namespace kestro::platform {
namespace {

namespace fs = std::filesystem;
using testing::read_text;

// Lists hidden names too, so a leftover temporary file would show up however it is named.
size_t entries_in(const fs::path& dir) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++n;
    return n;
}

TEST(AtomicFile, ReplacesTheFileWholeAndKeepsItsPermissions) {
    testing::TempDir dir;
    const auto file = dir.write("entry.desktop", "old");
    // Tighter than a new file usually gets, so a replacement that did not copy the mode would be
    // noticed.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(write_file_atomically(file, "new text"));
    EXPECT_EQ(read_text(file), "new text");
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(entries_in(dir.path()), 1u);  // no temporary file stays behind
}

// Keeps the contract of the rename hook: 0 for success, otherwise the error number as the return
// value.
int real_rename(const fs::path& from, const fs::path& to) {
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Two writers of one file at once must not share a temporary file, or one
// would rename the other's half-written bytes into place.
TEST(AtomicFile, AWriteBetweenAnotherOnesFlushAndRenameLeavesItsTextAlone) {
    testing::TempDir dir;
    const auto file = dir.path() / "s.json";
    fs::path inner_temp;
    const auto outer =
        write_file_atomically(file, "outer", {.rename = [&](const fs::path& from, const fs::path& to) {
                                  // Runs a complete second write while the outer text waits in its
                                  // temporary file. The inner rename lands first and the outer one
                                  // replaces it, so "outer" is the final text. With one shared
                                  // name, the inner write would carry the outer's file away.
                                  const auto inner = write_file_atomically(
                                      file, "inner", {.rename = [&](const fs::path& f, const fs::path& t) {
                                          inner_temp = f;
                                          return real_rename(f, t);
                                      }});
                                  EXPECT_TRUE(inner);
                                  EXPECT_NE(inner_temp, from);
                                  EXPECT_EQ(read_text(from), "outer");
                                  return real_rename(from, to);
                              }});
    ASSERT_TRUE(outer);
    EXPECT_EQ(read_text(file), "outer");
    EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(AtomicFile, AFailedStepNamesItselfAndLeavesTheTargetAndNoTemporaryFile) {
    testing::TempDir dir;
    const auto file = dir.write("s.json", "old");
    // The hook fails without touching the disk, so cleaning up the temporary file is left to the
    // writer.
    const auto refused =
        write_file_atomically(file, "new", {.rename = [](const fs::path&, const fs::path&) { return EIO; }});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().step, "rename");
    EXPECT_EQ(refused.error().err, EIO);
    EXPECT_EQ(read_text(file), "old");
    EXPECT_EQ(entries_in(dir.path()), 1u);

    // Missing parent folders are not created; the write fails at its first step.
    const auto no_folder = write_file_atomically(dir.path() / "missing" / "s.json", "new");
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error().step, "create");
    EXPECT_EQ(no_folder.error().err, ENOENT);
}

}  // namespace
}  // namespace kestro::platform
