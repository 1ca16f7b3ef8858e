/*
 * Runs copy_dir_contents on folders built in temporary space and compares the names that arrive
 * with an exact set, so an extra entry fails the test as surely as a missing one. Both tests
 * create the target folder before the call.
 */
#include "skins/tree_copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "skins/skin_fixtures.h"

namespace kestro::skins {
namespace {

namespace fs = std::filesystem;
using testing::skins::read_file;
using testing::skins::tree;
using testing::skins::write_skin;

TEST(TreeCopy, TurnsLinksToSkinFilesIntoFilesAndSkipsOtherLinksAndSpecialFiles) {
    testing::TempDir tmp;
    const auto src = tmp.path() / "linked";
    write_skin(src);
    std::ofstream(tmp.path() / "outside.txt") << "secret";
    // The target exists and is readable, so the link can be left out only because it resolves
    // outside src.
    fs::create_symlink(tmp.path() / "outside.txt", src / "out-link");
    fs::create_symlink("idle.png", src / "in-link");
    fs::create_symlink("nowhere", src / "dangling");
    fs::create_directory_symlink(tmp.path(), src / "dir-link");
    ASSERT_EQ(::mkfifo((src / "pipe").c_str(), 0600), 0);

    const auto dst = tmp.path() / "copy";
    fs::create_directory(dst);
    ASSERT_TRUE(copy_dir_contents(src, dst));
    EXPECT_EQ(tree(dst), (std::set<std::string>{"skin.json", "pet.png", "idle.png", "in-link"}));
    // A link to another file of the skin arrives as a copy of that file.
    EXPECT_FALSE(fs::is_symlink(dst / "in-link"));
    EXPECT_EQ(read_file(dst / "in-link"), testing::skins::kSheet);
}

TEST(TreeCopy, TargetInsideTheSourceIsNotCopiedIntoItself) {
    testing::TempDir tmp;
    write_skin(tmp.path());
    fs::create_directory(tmp.path() / "copy");
    // The target is itself a child of the source. A walk that entered it would leave a "copy"
    // entry inside the copy, which the exact set rules out.
    ASSERT_TRUE(copy_dir_contents(tmp.path(), tmp.path() / "copy"));
    EXPECT_EQ(tree(tmp.path() / "copy"), (std::set<std::string>{"skin.json", "pet.png", "idle.png"}));
}

}  // namespace
}  // namespace kestro::skins
