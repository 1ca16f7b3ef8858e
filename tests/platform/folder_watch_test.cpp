/*
 * Exercises a folder watch on a real temporary tree: a test opens the watch, changes the disk,
 * then calls take() and compares the changed, notable and lost flags. The fixture writes the same
 * small tree for each test, and watch_tree covers it with a filter that skips a name, a folder and
 * a file. Since take() hands over what has gathered and clears it, a check sees only what happened
 * after the one before.
 */
#include "platform/folder_watch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace kestro::platform {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary and closes at the end of the statement, so the text is on disk before
// the caller asks the watch.
void append(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::app) << text;
}

class FolderWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* file : {"src/a.txt", "src/deep/b.txt", "build/out.o", ".git/index", "notes.log", "keep.txt"}) {
            dir_.write(file, "x\n");
        }
    }

    // Uses EXPECT because ASSERT needs a function that returns void. The watch is moved out to the
    // caller; the default limit leaves ample room above the three folders that remain after
    // filtering.
    FolderWatch watch_tree(size_t max_folders = 100) {
        auto watch = FolderWatch::open(max_folders);
        EXPECT_TRUE(watch.has_value()) << watch.error();
        TreeFilter filter;
        filter.skip_names = {".git"};
        filter.skip_folders = {"build"};
        filter.skip_files = {"notes.log"};
        filter.notable_names = {".gitignore"};
        auto added = watch->add_tree(dir_.path(), filter);
        EXPECT_TRUE(added.has_value()) << added.error();
        return std::move(*watch);
    }

    testing::TempDir dir_;
};

TEST_F(FolderWatchTest, ReportsWritesCreationsRemovalsAndModesButNotReadsOrSkippedEntries) {
    const auto p = [this](const char* relative) { return dir_.path() / relative; };
    struct Case {
        const char* name;
        std::function<void()> act;
        bool changed;
        bool notable = false;
    };
    // The rows share one tree and one watch and must run in this order: the rename needs the
    // src/c.txt made earlier, and the write inside the later folder needs fresh/inner from the row
    // before it.
    const Case cases[] = {
        {"nothing", [] {}, false},
        {"reading files and folders",
         [&] {
             (void)testing::read_text(p("src/deep/b.txt"));
             // Opens every folder, skipped ones included. If listing counted as a change, a caller
             // that rescans after each report would wake itself without end.
             for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) (void)entry.is_directory();
         },
         false},
        {"a write in place, deep down", [&] { append(p("src/deep/b.txt"), "more\n"); }, true},
        {"a new file", [&] { dir_.write("src/c.txt", "x"); }, true},
        {"a removed file", [&] { fs::remove(p("keep.txt")); }, true},
        {"a mode change", [&] { fs::permissions(p("src/a.txt"), fs::perms::owner_all); }, true},
        {"a rename", [&] { fs::rename(p("src/c.txt"), p("src/d.txt")); }, true},
        {"a skipped folder", [&] { dir_.write("build/sub/new.o", "x"); }, false},
        {"a skipped name", [&] { append(p(".git/index"), "x"); }, false},
        {"a skipped file", [&] { append(p("notes.log"), "x"); }, false},
        {"a folder made later, then a file in it", [&] { dir_.write("fresh/inner/f.txt", "x"); }, true},
        {"a write inside that later folder", [&] { append(p("fresh/inner/f.txt"), "y"); }, true},
        {"a notable name", [&] { dir_.write("src/.gitignore", "*.o\n"); }, true, true},
    };
    auto watch = watch_tree();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The change is made and then asked for at once, with no wait in between, so take() must
        // find it already there.
        c.act();
        const auto seen = watch.take();
        EXPECT_EQ(seen.changed, c.changed);
        EXPECT_EQ(seen.notable, c.notable);
        EXPECT_FALSE(seen.lost);
        EXPECT_FALSE(watch.take().changed);  // each change is told once
    }
    // When take() looks, fresh already holds inner, and the two are counted as one addition. The
    // new build/sub lies in a skipped folder and adds nothing.
    EXPECT_EQ(watch.folders_added(), 1u);
}

TEST_F(FolderWatchTest, AFolderMovedOutOfTheTreeIsNoLongerWatched) {
    auto watch = watch_tree();
    // The folder lives on under another path, so a watch still tied to it or to src/deep would
    // report the append below.
    fs::rename(dir_.path() / "src", dir_.path() / "build/src");  // into a skipped folder
    EXPECT_TRUE(watch.take().changed);
    append(dir_.path() / "build/src/deep/b.txt", "x");
    EXPECT_FALSE(watch.take().changed);
}

TEST_F(FolderWatchTest, SaysWhenItNoLongerCoversTheTree) {
    auto watch = watch_tree();
    fs::remove_all(dir_.path());
    // With the root gone there is nothing left to report from; lost tells the caller that silence
    // no longer means no change.
    EXPECT_TRUE(watch.take().lost);

    auto lone = FolderWatch::open(10);
    ASSERT_TRUE(lone.has_value());
    EXPECT_FALSE(lone->add_tree(dir_.path(), {}).has_value());  // nothing left to watch
}

TEST_F(FolderWatchTest, KeepsToItsLimit) {
    // The root, src and src/deep: three folders once build and .git are left out.
    auto small = FolderWatch::open(2);
    ASSERT_TRUE(small.has_value());
    // The limit of 2 is one short, and the whole call fails with an error instead of watching a
    // part of the tree.
    const auto added = small->add_tree(dir_.path(), TreeFilter{{".git"}, {"build"}, {}, {}});
    ASSERT_FALSE(added.has_value());
    EXPECT_EQ(added.error(), "more than 2 folders to watch");

    // Three folders fill a limit of 3 exactly, which is allowed. The fourth appears while the
    // watch runs, when no call can return an error, so it is told through lost.
    auto watch = watch_tree(3);
    EXPECT_EQ(watch.folder_count(), 3u);
    fs::create_directory(dir_.path() / "one-more");
    EXPECT_TRUE(watch.take().lost);
}

TEST_F(FolderWatchTest, ALoneFolderReportsItsEntriesOnly) {
    auto watch = FolderWatch::open(10);
    ASSERT_TRUE(watch.has_value());
    // Watches the folder without its subfolders, so the write to deep/b.txt goes unseen. The true
    // marks each change here as notable: a.txt is on no list of notable names.
    ASSERT_TRUE(watch->add_folder(dir_.path() / "src", true).has_value());
    append(dir_.path() / "src/deep/b.txt", "x");
    EXPECT_FALSE(watch->take().changed);
    append(dir_.path() / "src/a.txt", "x");
    const auto seen = watch->take();
    EXPECT_TRUE(seen.changed);
    EXPECT_TRUE(seen.notable);
}

}  // namespace
}  // namespace kestro::platform
