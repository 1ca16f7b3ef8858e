// Skin records, folder import, listing, removal and the confined file lookup
// for serving imported skins.

#include "skins/library.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "skins/skin_fixtures.h"

namespace kestro::skins {
namespace {

namespace fs = std::filesystem;
using testing::skins::read_file;
using testing::skins::Sandbox;
using testing::skins::tree;
using testing::skins::write_skin;

TEST(SkinRecords, WriteCompactJsonWithKeysInWireOrder) {
    EXPECT_EQ(write_json(ImportResult{false, "", "指定的文件不存在"}),
              R"({"success":false,"skin_id":"","message":"指定的文件不存在"})");
    // Neither entry has a refusal reason set, and then the record carries no key for one.
    EXPECT_EQ(write_json(std::vector<SkinEntry>{{"vita", true}, {"cat", false}}),
              R"([{"id":"vita","builtin":true},{"id":"cat","builtin":false}])");
    EXPECT_EQ(write_json(std::vector<SkinEntry>{}), "[]");
}

TEST(SkinsDir, IsSkinsUnderAppDataOrTheFrameworkError) {
    Sandbox box;
    // The path is only worked out here. The next check holds that asking for it creates no folder.
    EXPECT_EQ(get_skins_dir(box.app).value(), box.data / "skins");
    EXPECT_FALSE(fs::exists(box.skins));
    testing::FakeApp no_data;
    EXPECT_EQ(get_skins_dir(no_data).error(), "Failed to get app data dir: no app data folder");
}

// The test framework builds a new fixture for each test, so every one starts with its own sandbox
// and no imported skins. Sources go under box.in, and imported copies land in box.skins.
class SkinLibrary : public ::testing::Test {
protected:
    Sandbox box;

    // The folder's name matters, since the import derives the skin id from it; the manifest inside
    // is the same for every name.
    fs::path source(const std::string& name) {
        const fs::path dir = box.in / name;
        write_skin(dir);
        return dir;
    }
    ImportResult import_dir(const fs::path& dir) { return import_skin_from_dir(box.app, dir.string()); }
};

TEST_F(SkinLibrary, FolderImportCopiesTheSkinUnderItsSanitisedName) {
    const auto src = source("Cat Skin");
    fs::create_directories(src / "frames/deep");
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // next line looks at the folder.
    std::ofstream(src / "frames/deep/f1.png") << "F1";
    const auto before = tree(src);
    // The id comes from the folder, "Cat Skin" becoming "cat-skin" by lower case and a hyphen,
    // while the message shows the manifest's name, "Cat".
    EXPECT_EQ(import_dir(src), (ImportResult{true, "cat-skin", "成功导入角色: Cat"}));
    // The trees compare as sets of names, which says nothing about content, so a nested file is
    // also read back below.
    EXPECT_EQ(tree(box.skins / "cat-skin"), before);
    EXPECT_EQ(read_file(box.skins / "cat-skin/frames/deep/f1.png"), "F1");
    EXPECT_EQ(tree(src), before);  // nothing written into the source

    // Importing again leaves the first copy alone.
    std::ofstream(box.skins / "cat-skin/pet.png") << "EDITED";
    // This refusal carries the id, because the name was acceptable and merely taken. Refusals of
    // the source itself leave the id empty.
    EXPECT_EQ(import_dir(src), (ImportResult{false, "cat-skin", "角色 cat-skin 已存在"}));
    EXPECT_EQ(read_file(box.skins / "cat-skin/pet.png"), "EDITED");
}

TEST_F(SkinLibrary, FolderImportFailuresAnswerWithTheirMessage) {
    const auto not_a_dir = box.in / "file.txt";
    std::ofstream(not_a_dir) << "x";
    // Sanitising does not remove the dot, so this name reaches the id check and is refused there.
    const auto dotted = source("cat.skin");
    const auto invalid = box.in / "bare";
    fs::create_directories(invalid);
    // The capital is lowered before the lookup, so "Vita" collides with the built-in "vita".
    const auto builtin = source("Vita");
    const auto trailing = source("tail");

    EXPECT_EQ(import_dir(not_a_dir), (ImportResult{false, "", "指定的路径不是文件夹"}));
    EXPECT_EQ(import_dir(box.in / "missing"), (ImportResult{false, "", "指定的路径不是文件夹"}));
    EXPECT_EQ(import_dir(dotted), (ImportResult{false, "", "角色 ID 仅允许小写字母、数字、- 和 _，当前: cat.skin"}));
    EXPECT_EQ(import_dir(invalid), (ImportResult{false, "", "缺少 skin.json 文件"}));
    // A built-in id is taken even though the skins folder has no such folder.
    EXPECT_EQ(import_dir(builtin), (ImportResult{false, "vita", "角色 vita 已存在"}));
    EXPECT_FALSE(fs::exists(box.skins / "vita"));
    // With a trailing slash the last component of a filesystem path is empty, so the slash must be
    // dropped before the id is taken from the name.
    EXPECT_EQ(import_dir(trailing.string() + "/").skin_id, "tail");

    testing::FakeApp no_data;
    EXPECT_EQ(import_skin_from_dir(no_data, trailing.string()),
              (ImportResult{false, "", "Failed to get app data dir: no app data folder"}));
}

TEST_F(SkinLibrary, ManifestNameThatIsNotTextShowsTheId) {
    const auto src = box.in / "plain";
    // The manifest is otherwise complete, so a name of the wrong type costs only the display name:
    // the import goes through and the message falls back to the id.
    write_skin(src, R"({"name":7,"author":"a","format":"f","size":1,"animations":{"idle":{"file":"idle.png"}}})");
    EXPECT_EQ(import_dir(src).message, "成功导入角色: plain");
}

// A folder import that succeeds always gives a skin that is listed and whose
// files are served; a link that would lose one of its files fails by name.
TEST_F(SkinLibrary, FolderImportWithLinksSucceedsOnlyWithACompleteSkin) {
    std::ofstream(box.in / "outside.json") << testing::skins::kManifest;
    std::ofstream(box.in / "outside.png") << testing::skins::kAvatar;
    // Moves a file deeper into the skin and leaves a link in its old place. A relative link is
    // resolved from the folder holding it, so the target is computed against the file's parent:
    // skin.json moved to meta/cat.json gets the link "meta/cat.json". The rename comes first
    // because the link needs the name free.
    const auto move_behind_link = [](const fs::path& src, const std::string& file, const std::string& real) {
        fs::create_directories((src / real).parent_path());
        fs::rename(src / file, src / real);
        fs::create_symlink(fs::path(real).lexically_relative(fs::path(file).parent_path()), src / file);
    };
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> arrange;
        std::string error = {};  // empty: imports
    };
    const std::vector<Case> cases = {
        {"manifest linked inside", [&](const fs::path& s) { move_behind_link(s, "skin.json", "meta/cat.json"); }},
        {"avatar linked inside", [&](const fs::path& s) { move_behind_link(s, "pet.png", "art/pet.png"); }},
        {"animation linked inside", [&](const fs::path& s) { move_behind_link(s, "idle.png", "frames/idle.png"); }},
        {"a dangling avatar that validation does not read",
         [](const fs::path& s) { fs::create_symlink("nowhere.gif", s / "pet.gif"); }},
        {"manifest linked outside",
         [&](const fs::path& s) {
             // The regular file has to go first, as a link cannot be created over an existing
             // name.
             fs::remove(s / "skin.json");
             fs::create_symlink(box.in / "outside.json", s / "skin.json");
         },
         "skin.json 是链接，只能指向角色文件夹内的普通文件"},
        {"avatar linked outside",
         [&](const fs::path& s) {
             fs::remove(s / "pet.png");
             fs::create_symlink(box.in / "outside.png", s / "pet.png");
         },
         "pet.png 是链接，只能指向角色文件夹内的普通文件"},
        {"animation behind a folder link",
         [](const fs::path& s) {
             // The manifest is rewritten to reach the animation through "anim". That link stays
             // inside the skin and the file is real, yet the import is refused because a parent
             // folder is the link.
             std::ofstream(s / "skin.json", std::ios::trunc)
                 << R"({"name":"Cat","author":"me","format":"sprite","size":64,"animations":{"idle":{"file":"anim/idle.png"}}})";
             fs::create_directories(s / "frames");
             fs::rename(s / "idle.png", s / "frames/idle.png");
             fs::create_directory_symlink("frames", s / "anim");
         },
         "anim/idle.png 是链接，只能指向角色文件夹内的普通文件"},
        {"animation linked outside",
         [&](const fs::path& s) {
             fs::remove(s / "idle.png");
             fs::create_symlink(box.in / "outside.png", s / "idle.png");
         },
         "动画 idle 的文件路径越界: idle.png"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own id (cat0, cat1 and so on), so neither a source nor an imported
        // copy can collide with an earlier one.
        const std::string id = "cat" + std::to_string(n++);
        const auto src = source(id);
        c.arrange(src);
        const auto result = import_dir(src);
        if (!c.error.empty()) {
            EXPECT_EQ(result, (ImportResult{false, "", c.error}));
            // The refusal must also leave nothing behind under that id.
            EXPECT_FALSE(fs::exists(box.skins / id));
            continue;
        }
        ASSERT_EQ(result, (ImportResult{true, id, "成功导入角色: Cat"}));
        const auto listed = list_skins(box.app);
        // The comparison covers the refusal reason too, so the skin must be listed and also be
        // usable.
        EXPECT_NE(std::find(listed.begin(), listed.end(), SkinEntry{id, false}), listed.end());
        // These names include the ones turned into links, which must still lead to a served file
        // after the copy.
        for (const auto* file : {"skin.json", "pet.png", "idle.png"}) {
            EXPECT_TRUE(resolve_skin_file(box.app, id, file).has_value()) << file;
        }
        EXPECT_TRUE(remove_skin(box.app, id).success);
    }
}

TEST_F(SkinLibrary, FailedCopyLeavesNoHalfSkin) {
    const auto src = source("heavy");
    // Written before the size limit applies, since the limit of 64 KiB would stop this 256 KiB
    // file as well. Inside the callback the import can then fail partway through copying it.
    std::ofstream(src / "big.bin") << std::string(256 * 1024, 'x');
    const auto result = testing::skins::with_file_size_limit(64 * 1024, [&] { return import_dir(src); });
    EXPECT_EQ(result, (ImportResult{false, "", "复制文件失败: File too large"}));
    // The partly filled skin folder is taken away again, while the skins folder made on the way
    // stays. Otherwise a retry would be told that the id exists.
    EXPECT_FALSE(fs::exists(box.skins / "heavy"));
    EXPECT_TRUE(fs::is_directory(box.skins));
}

TEST_F(SkinLibrary, TargetIsCreatedExclusively) {
    // A dangling link reads as absent, so only the exclusive mkdir can catch it.
    fs::create_directories(box.skins);
    // Checks that follow links see nothing here, but mkdir fails on any existing name, even a
    // dangling link.
    fs::create_symlink(box.in / "elsewhere", box.skins / "racer");
    EXPECT_EQ(import_dir(source("racer")), (ImportResult{false, "racer", "角色 racer 已存在"}));
    // Nothing may be created through the link at its target either.
    EXPECT_FALSE(fs::exists(box.in / "elsewhere"));
}

TEST_F(SkinLibrary, ConcurrentImportsOfOneIdNeverMerge) {
    const auto a = source("twin");
    std::ofstream(a / "only-a.txt") << "A";
    // The same last folder name gives the same id, and the marker file in each source later shows
    // whose copy is in place.
    const auto b = box.in / "other" / "twin";
    write_skin(b);
    std::ofstream(b / "only-b.txt") << "B";
    // Sized before the threads start, so each one writes its own element and no lock is needed.
    std::vector<ImportResult> results(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] { results[i] = import_dir(i % 2 == 0 ? a : b); });
    // The results may be read only after every thread has finished.
    for (auto& t : threads) t.join();
    int won = 0;
    for (const auto& r : results) {
        if (r.success) ++won;
        else EXPECT_EQ(r, (ImportResult{false, "twin", "角色 twin 已存在"}));
    }
    EXPECT_EQ(won, 1);
    const auto files = tree(box.skins / "twin");
    // The two flags must differ: both markers would mean merged copies, and neither would mean an
    // incomplete one.
    EXPECT_NE(files.contains("only-a.txt"), files.contains("only-b.txt"));
}

TEST_F(SkinLibrary, ListsBuiltinsFirstThenImportedInByteOrder) {
    // Built-in skins keep this fixed order and are not sorted. They are listed even when there is
    // no app data folder.
    const std::vector<SkinEntry> builtins = {{"vita", true}, {"dinosaur", true}, {"doux", true},  {"mort", true},
                                             {"tard", true}, {"line", true},     {"glube", true}, {"boy", true}};
    EXPECT_EQ(list_skins(box.app), builtins);
    testing::FakeApp no_data;
    EXPECT_EQ(list_skins(no_data), builtins);

    // The "vita" folder on disk must not add a second entry next to the built-in one.
    for (const char* id : {"zeta", "alpha", "Beta", "vita"}) write_skin(box.skins / id);
    // A folder without skin.json is left out, as are a loose file and a folder whose name is not
    // valid UTF-8. A skin.json that cannot be parsed is listed with the reason, and a linked
    // folder is listed too.
    fs::create_directories(box.skins / "empty");
    std::ofstream(box.skins / "loose.json") << "{}";
    fs::create_directories(box.skins / "broken");
    std::ofstream(box.skins / "broken/skin.json") << "{not json";
    fs::create_directory_symlink(box.skins / "alpha", box.skins / "via-link");
    fs::create_directories(box.skins / "bad\xff");
    std::ofstream(box.skins / "bad\xff/skin.json") << "{}";

    auto expected = builtins;
    for (const char* id : {"Beta", "alpha", "broken", "via-link", "zeta"}) expected.push_back({id, false});
    // Eight built-ins take 0 to 7, then Beta is 8, alpha 9 and broken 10. Capitals come first
    // because the order is by byte value.
    expected[10].refused = "skin.json 格式错误: the text is not valid JSON";
    EXPECT_EQ(list_skins(box.app), expected);
}

TEST_F(SkinLibrary, RemovesOneImportedSkin) {
    write_skin(box.skins / "cat");
    write_skin(box.skins / "dog");
    EXPECT_EQ(remove_skin(box.app, "cat"), (ImportResult{true, "cat", "已移除角色: cat"}));
    EXPECT_FALSE(fs::exists(box.skins / "cat"));
    EXPECT_TRUE(fs::exists(box.skins / "dog/skin.json"));
    EXPECT_EQ(remove_skin(box.app, "dog").success, true);
    EXPECT_TRUE(fs::is_directory(box.skins));  // the skins folder itself stays
    // A second removal is a plain failure that still names the id.
    EXPECT_EQ(remove_skin(box.app, "dog"), (ImportResult{false, "dog", "角色 dog 不存在"}));
}

TEST_F(SkinLibrary, RemovalRefusesAnythingButOneNormalName) {
    write_skin(box.skins / "cat");
    write_skin(box.skins / "vita");
    // A real folder at the place "../x" would reach from the skins folder, so that joining the id
    // unchecked would delete something and show up in the tree.
    fs::create_directories(box.data / "x");
    const auto before = tree(box.dir.path());
    struct Case {
        std::string id;
        std::string message;
    };
    // The length 5 keeps the zero byte and the x after it; as a C string the id would end at "cat"
    // and match a real skin. "Cat" is well formed but differs in case, so it is merely not found.
    const std::vector<Case> cases = {
        {"", "角色 ID 不合法"},       {".", "角色 ID 不合法"},
        {"..", "角色 ID 不合法"},     {"../x", "角色 ID 不合法"},
        {"a/b", "角色 ID 不合法"},    {"a\\b", "角色 ID 不合法"},
        {"cat/", "角色 ID 不合法"},   {std::string("cat\0x", 5), "角色 ID 不合法"},
        {"vita", "内置角色不能移除"}, {"Cat", "角色 Cat 不存在"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(remove_skin(box.app, c.id), (ImportResult{false, c.id, c.message}));
    }
    // Compared over the whole sandbox, so a deletion outside the skins folder would show as well.
    EXPECT_EQ(tree(box.dir.path()), before);
    testing::FakeApp no_data;
    // Without an app data folder the id comes back empty, unlike the refusals above that repeat
    // it.
    EXPECT_EQ(remove_skin(no_data, "cat"), (ImportResult{false, "", "Failed to get app data dir: no app data folder"}));
}

TEST_F(SkinLibrary, RemovalNeverFollowsALink) {
    const auto outside = box.in / "keep";
    write_skin(outside);
    fs::create_directories(box.skins / "inner");
    write_skin(box.skins / "inner");
    // One link lies inside a skin and one stands in for a whole skin, so both the recursive
    // removal and the removal of the top entry meet a link.
    fs::create_directory_symlink(outside, box.skins / "inner" / "link-out");
    fs::create_directory_symlink(outside, box.skins / "linked");

    EXPECT_TRUE(remove_skin(box.app, "linked").success);
    // is_symlink looks at the entry itself, so it tells whether the link is gone without regard to
    // its target.
    EXPECT_FALSE(fs::is_symlink(box.skins / "linked"));
    EXPECT_TRUE(remove_skin(box.app, "inner").success);
    EXPECT_FALSE(fs::exists(box.skins / "inner"));
    // Checked after both removals: the files behind the links are all still there.
    EXPECT_EQ(tree(outside), (std::set<std::string>{"skin.json", "pet.png", "idle.png"}));
}

TEST_F(SkinLibrary, ServesOnlyRegularFilesConfinedToTheSkinFolder) {
    write_skin(box.skins / "cat");
    fs::create_directories(box.skins / "cat/frames");
    std::ofstream(box.skins / "cat/frames/a.png") << "A";
    std::ofstream(box.in / "secret.txt") << "S";
    fs::create_symlink(box.in / "secret.txt", box.skins / "cat/out.png");
    fs::create_symlink("frames/a.png", box.skins / "cat/alias.png");
    fs::create_symlink("../dog/pet.png", box.skins / "cat/sibling.png");
    // A pipe exists and has a path inside the skin, but it is no regular file, and opening it to
    // read could block.
    ASSERT_EQ(::mkfifo((box.skins / "cat/pipe").c_str(), 0600), 0);
    write_skin(box.skins / "dog");
    fs::create_directory_symlink(box.skins / "dog", box.skins / "dog-link");
    // Answers are fully resolved paths, so the expected ones start from the canonical folder in
    // case the sandbox path itself contains a link.
    const auto cat = fs::canonical(box.skins / "cat");

    struct Case {
        std::string id;
        std::string rel;
        std::optional<fs::path> expected;
    };
    // A link is served under its target's path if that stays in the same skin, so alias.png gives
    // frames/a.png while sibling.png gives nothing. Any ".." is refused, even in
    // "frames/../skin.json" which would end up inside. The length 11 keeps the zero byte after
    // skin.json, and dog-link fails because the skin folder itself is a link.
    const std::vector<Case> cases = {
        {"cat", "skin.json", cat / "skin.json"},
        {"cat", "frames/a.png", cat / "frames/a.png"},
        {"cat", "./frames//a.png", cat / "frames/a.png"},
        {"cat", "alias.png", cat / "frames/a.png"},
        {"cat", "out.png", std::nullopt},
        {"cat", "sibling.png", std::nullopt},
        {"cat", "frames", std::nullopt},
        {"cat", "", std::nullopt},
        {"cat", "pipe", std::nullopt},
        {"cat", "missing.png", std::nullopt},
        {"cat", "../dog/pet.png", std::nullopt},
        {"cat", "frames/../skin.json", std::nullopt},
        {"cat", (box.skins / "cat/skin.json").string(), std::nullopt},
        {"cat", "frames\\a.png", std::nullopt},
        {"cat", std::string("skin.json\0x", 11), std::nullopt},
        {"dog-link", "skin.json", std::nullopt},
        {"Cat", "skin.json", std::nullopt},
        {"..", "skin.json", std::nullopt},
        {"", "skin.json", std::nullopt},
        {"ghost", "skin.json", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id + " / " + c.rel);
        EXPECT_EQ(resolve_skin_file(box.app, c.id, c.rel), c.expected);
    }
}

}  // namespace
}  // namespace kestro::skins
