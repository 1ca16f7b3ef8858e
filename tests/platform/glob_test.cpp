/*
 * Checks the glob code from single names up to walks over a folder tree. glob_match_name compares
 * one name, GlobPattern::compile refuses patterns that could leave their base, and GlobWalker
 * yields matching paths one at a time through next(). The walk helper drains a walker into paths
 * relative to the base, in the order they were yielded, so the tests check order and duplicates
 * along with the matches. Links, unreadable folders and limits each get a tree built for them.
 */
#include "platform/glob.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "support/temp_dir.h"

namespace kestro::platform {
namespace {

namespace fs = std::filesystem;

// With links_within left empty, linked folders are not entered at all. The result is not sorted
// here, because the order is part of what the tests check.
std::vector<std::string> walk(const fs::path& base, std::string_view pattern, const fs::path& links_within = {}) {
    auto walker = GlobWalker::open(base, pattern, links_within);
    EXPECT_TRUE(walker) << walker.error();
    std::vector<std::string> out;
    // EXPECT_TRUE lets the function run on after a failure, so it must leave before using a walker
    // that does not exist.
    if (!walker) return out;
    while (auto path = walker->next()) out.push_back(fs::path(*path).lexically_relative(base).string());
    return out;
}

TEST(GlobName, MatchesWildcardsAndClassesByCodePoint) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    // "任" takes three bytes but is one "?". A "]" right after the opening bracket is a member and
    // not the end. The pattern with many stars meets a long run of a's without a b, which costs a
    // plain backtracking matcher an enormous number of tries. A leading dot must be matched by a
    // dot in the pattern.
    const Case cases[] = {
        {"*.jsonl", "a.jsonl", true},
        {"*.jsonl", "a.jsonl.bak", false},
        {"*.jsonl", "a.JSONL", false},
        {"rollout-*.jsonl", "rollout-2025-01-01T00-00-00-abc.jsonl", true},
        {"rollout-*.jsonl", "session.jsonl", false},
        {"?.txt", "任.txt", true},
        {"?.txt", "ab.txt", false},
        {"[ab]*", "bx", true},
        {"[!ab]*", "bx", false},
        {"[a-c]1", "b1", true},
        {"[]]", "]", true},
        {"*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        {"*", ".hidden", false},
        {".*", ".hidden", true},
        {"*", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name);
        EXPECT_EQ(glob_match_name(c.pattern, c.name), c.matches);
    }
}

TEST(GlobPattern, RefusesPatternsThatLeaveTheirFolderOrCannotBeRead) {
    // "a/../../b" goes down one folder and up two, so it ends above the base although it starts
    // inside. "[abc" never closes its class, and the empty pattern names nothing.
    for (const char* bad : {"/etc/*", "../*.jsonl", "a/../../b", "[abc", "", "//"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(GlobPattern::compile(bad));
    }
    // A "." part and doubled slashes are harmless and accepted.
    EXPECT_TRUE(GlobPattern::compile("./a//b/**/*.jsonl"));
}

TEST(GlobWalker, YieldsEachFolderInNameOrderAtAnyDepth) {
    testing::TempDir dir;
    // Written out of name order, so a sorted result cannot come from the order of creation.
    for (const char* f : {"b.jsonl", "a.jsonl", "sub/z.jsonl", "sub/deeper/y.jsonl", "sub/x.txt", "c/q.jsonl",
                          ".hidden/h.jsonl", ".dot.jsonl"}) {
        dir.write(f, "x");
    }
    // "**" also stands for no folder at all, which is why a.jsonl at the top matches. Files and
    // folders are sorted together by name: sub/deeper is walked before sub/z.jsonl. Hidden names
    // are passed over unless the pattern spells out the dot, as two checks further down.
    EXPECT_EQ(walk(dir.path(), "**/*.jsonl"),
              (std::vector<std::string>{"a.jsonl", "b.jsonl", "c/q.jsonl", "sub/deeper/y.jsonl", "sub/z.jsonl"}));
    EXPECT_EQ(walk(dir.path(), "*.jsonl"), (std::vector<std::string>{"a.jsonl", "b.jsonl"}));
    // A final "*" yields folders as well as files.
    EXPECT_EQ(walk(dir.path(), "sub/*"), (std::vector<std::string>{"sub/deeper", "sub/x.txt", "sub/z.jsonl"}));
    EXPECT_EQ(walk(dir.path(), ".hidden/*"), (std::vector<std::string>{".hidden/h.jsonl"}));
    // A pattern with two "**" can reach a file along two routes; it is still yielded once.
    EXPECT_EQ(walk(dir.path(), "**/sub/**/*.jsonl"), (std::vector<std::string>{"sub/deeper/y.jsonl", "sub/z.jsonl"}));
}

TEST(GlobWalker, NeverEntersLinkedFoldersSoLoopsEnd) {
    testing::TempDir dir;
    dir.write("real/a.jsonl", "x");
    // real/loop leads back to the top and would make an endless path if entered. A link to a file
    // is different: it ends the walk there and is yielded under its own name.
    fs::create_directory_symlink(dir.path(), dir.path() / "real/loop");
    fs::create_directory_symlink(dir.path() / "real", dir.path() / "alias");
    fs::create_symlink(dir.path() / "real/a.jsonl", dir.path() / "link.jsonl");
    EXPECT_EQ(walk(dir.path(), "**/*.jsonl"), (std::vector<std::string>{"link.jsonl", "real/a.jsonl"}));
    // The base folder itself may be a link.
    EXPECT_EQ(walk(dir.path() / "alias", "**/*.jsonl"), (std::vector<std::string>{"a.jsonl"}));
}

TEST(GlobWalker, FollowsLinkedFoldersOnlyWhereTheyStayInsideTheGivenFolder) {
    testing::TempDir dir;
    const auto home = dir.path() / "home";
    const auto base = home / "base";
    dir.write("home/real/proj/a.jsonl", "x");
    dir.write("home/base/d/own.jsonl", "x");
    dir.write("outside/b.jsonl", "x");
    // Five links, one of them worth following. inside stays within home and is entered; out leaves
    // home and is refused. d/loop and same lead to folders already walked, and relative resolves
    // to the same place as inside, which comes first by name.
    fs::create_directory_symlink(home / "real/proj", base / "inside");
    fs::create_directory_symlink(dir.path() / "outside", base / "out");
    fs::create_directory_symlink(base, base / "d/loop");
    fs::create_directory_symlink(base / "d", base / "same");
    fs::create_directory_symlink("../real/proj/../proj", base / "relative");
    // The real folder d is met before the link to it, and the loop back to base ends there.
    EXPECT_EQ(walk(base, "**/*.jsonl", home), (std::vector<std::string>{"d/own.jsonl", "inside/a.jsonl"}));
    // Without a permitted folder even links that stay inside the base are left alone.
    EXPECT_EQ(walk(base, "**/*.jsonl"), std::vector<std::string>{"d/own.jsonl"});
}

TEST(GlobWalker, MissingOrUnreadableFoldersYieldNothing) {
    testing::TempDir dir;
    EXPECT_TRUE(walk(dir.path() / "missing", "**/*").empty());
    dir.write("file", "x");
    EXPECT_TRUE(walk(dir.path() / "file", "*").empty());
    // Root can read a folder whatever its mode, so this part would prove nothing there.
    if (::geteuid() != 0) {
        dir.write("locked/a.jsonl", "x");
        dir.write("open/b.jsonl", "x");
        fs::permissions(dir.path() / "locked", fs::perms::none);
        // The locked folder is passed over and the walk goes on to its neighbour.
        EXPECT_EQ(walk(dir.path(), "**/*.jsonl"), std::vector<std::string>{"open/b.jsonl"});
    }
}

TEST(GlobWalker, IsLazy) {
    testing::TempDir dir;
    dir.write("a/1.jsonl", "x");
    dir.write("b/2.jsonl", "x");
    auto walker = GlobWalker::open(dir.path(), "**/*.jsonl");
    ASSERT_TRUE(walker);
    // At this point the walk has read the base and a, but not b; a walker that collected
    // everything up front would miss the file written next.
    EXPECT_EQ(walker->next(), (dir.path() / "a/1.jsonl").string());
    // Folders not yet reached are read when the walk gets there.
    dir.write("b/3.jsonl", "x");
    EXPECT_EQ(walker->next(), (dir.path() / "b/2.jsonl").string());
    EXPECT_EQ(walker->next(), (dir.path() / "b/3.jsonl").string());
    EXPECT_EQ(walker->next(), std::nullopt);
}

TEST(GlobWalker, StopsAtItsLimitsWithWhatItReadAndSaysSo) {
    testing::TempDir dir;
    // 52 entries in all: "a" and "b", then 40 and 10 files in them.
    for (int i = 0; i < 40; ++i) dir.write("a/" + std::to_string(100 + i) + ".log", "x");
    for (int i = 0; i < 10; ++i) dir.write("b/" + std::to_string(100 + i) + ".log", "x");
    using std::chrono::milliseconds;
    struct Case {
        const char* name;
        WalkLimits limits;
        size_t matches;
        bool cut;
    };
    // The limit counts entries read, not matches. With 51, the two folders and a's 40 files use
    // 42, which leaves 9 files of b: 49 matches. With 10, the two folders leave 8. Using up
    // exactly 52 is not a cut, as nothing was left unread, and a time limit of 0 ends the walk
    // before the first match.
    const Case cases[] = {
        {"within the defaults", {}, 50, false},
        {"exactly every entry", {52, milliseconds(1000)}, 50, false},
        {"one entry short", {51, milliseconds(1000)}, 49, true},
        {"cut in the first folder", {10, milliseconds(1000)}, 8, true},
        {"no time at all", {50'000, milliseconds(0)}, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto walker = GlobWalker::open(dir.path(), "**/*.log", {}, c.limits);
        ASSERT_TRUE(walker);
        size_t matches = 0;
        while (walker->next()) ++matches;
        EXPECT_EQ(matches, c.matches);
        // Asked after next() has run dry, when it tells a finished walk from one that hit a limit.
        EXPECT_EQ(walker->cut_short(), c.cut);
    }
}

}  // namespace
}  // namespace kestro::platform
