/*
 * Reads a set of prepared paths with a limit of 16 bytes and compares each outcome with a table
 * row. A row without a kind must give the contents, and the others must match in every field of
 * the error.
 */
#include "platform/regular_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "support/temp_dir.h"

namespace kestro::platform {
namespace {

namespace fs = std::filesystem;
using Kind = RegularFileError::Kind;

TEST(ReadRegularFile, ReadsUpToTheLimitAndRefusesWhatIsNoRegularFileWithoutOpeningIt) {
    testing::TempDir dir;
    // The limit is inclusive: 16 bytes are read, 17 are refused and the error carries that size.
    dir.write("exact", std::string(16, 'x'));
    dir.write("over", std::string(17, 'x'));
    fs::create_directory(dir.path() / "folder");
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);  // opening it would wait for a writer
    // Links are followed and the target is judged: this one leads to a device whose data has no
    // end, the dangling one reports ENOENT like a missing path.
    fs::create_symlink("/dev/zero", dir.path() / "endless");
    fs::create_symlink(dir.path() / "exact", dir.path() / "link");
    fs::create_symlink(dir.path() / "gone", dir.path() / "dangling");

    struct Case {
        const char* name;
        std::optional<Kind> kind;  // none: read
        // The defaults are checked too, so an error of another kind must leave these fields at
        // zero or false.
        int err = 0;
        bool folder = false;
        uint64_t size = 0;
    };
    const Case cases[] = {
        {"exact", std::nullopt},
        {"link", std::nullopt},
        {"over", Kind::TooLarge, 0, false, 17},
        {"folder", Kind::NotRegular, 0, true},
        {"fifo", Kind::NotRegular},
        {"endless", Kind::NotRegular},
        {"missing", Kind::Unreadable, ENOENT},
        {"dangling", Kind::Unreadable, ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = read_regular_file(dir.path() / c.name, 16);
        if (!c.kind) {
            ASSERT_TRUE(read.has_value());
            EXPECT_EQ(*read, std::string(16, 'x'));
            continue;
        }
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().kind, *c.kind);
        EXPECT_EQ(read.error().err, c.err);
        EXPECT_EQ(read.error().folder, c.folder);
        EXPECT_EQ(read.error().size, c.size);
    }
}

}  // namespace
}  // namespace kestro::platform
