// Skin records, skin.json validation, skin ids, folder import, listing,
// removal and the confined file lookup for serving imported skins.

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
using testing::skins::kManifest;
using testing::skins::read_file;
using testing::skins::Sandbox;
using testing::skins::tree;
using testing::skins::write_skin;

std::string manifest_with_animations(const std::string& animations) {
    return R"({"name":"Cat","author":"me","format":"sprite","size":64,"animations":)" + animations + "}";
}

TEST(SkinRecords, WriteCompactJsonWithKeysInWireOrder) {
    EXPECT_EQ(write_json(ImportResult{false, "", "指定的文件不存在"}),
              R"({"success":false,"skin_id":"","message":"指定的文件不存在"})");
    EXPECT_EQ(write_json(std::vector<SkinEntry>{{"vita", true}, {"cat", false}}),
              R"([{"id":"vita","builtin":true},{"id":"cat","builtin":false}])");
    EXPECT_EQ(write_json(std::vector<SkinEntry>{}), "[]");
}

TEST(SkinsDir, IsSkinsUnderAppDataOrTheFrameworkError) {
    Sandbox box;
    EXPECT_EQ(get_skins_dir(box.app).value(), box.data / "skins");
    EXPECT_FALSE(fs::exists(box.skins));
    testing::FakeApp no_data;
    EXPECT_EQ(get_skins_dir(no_data).error(), "Failed to get app data dir: no app data folder");
}

TEST(SanitizeSkinId, LowerCasesAndChecksTheResult) {
    struct Case {
        std::string raw;
        Result<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"My Cat", "my-cat"},
        {"Cat_2", "cat_2"},
        {"\u212Aat", "kat"},  // the Kelvin sign lower-cases to an ASCII k
        {" cat", fail("角色 ID 不能以 - 或 _ 开头: -cat")},
        {"_cat", fail("角色 ID 不能以 - 或 _ 开头: _cat")},
        {"my.cat", fail("角色 ID 仅允许小写字母、数字、- 和 _，当前: my.cat")},
        {"小猫", fail("角色 ID 仅允许小写字母、数字、- 和 _，当前: 小猫")},
        {"ÀB", fail("角色 ID 仅允许小写字母、数字、- 和 _，当前: àb")},
        {"a\tb", fail("角色 ID 仅允许小写字母、数字、- 和 _，当前: a\tb")},
        {"", fail("角色 ID 不能为空")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(sanitize_skin_id(c.raw), c.expected);
    }
}

struct ValidationCase {
    std::string name;
    std::string manifest;
    std::function<void(const fs::path&)> setup;
    std::string expected;  // empty: passes
};

TEST(ValidateSkinDir, ChecksInOrderAndStopsAtTheFirstFailure) {
    const auto nothing = [](const fs::path&) {};
    const auto no_avatar = [](const fs::path& d) { fs::remove(d / "pet.png"); };
    const std::vector<ValidationCase> cases = {
        {"valid", kManifest, nothing, ""},
        {"required keys may be null",
         R"({"name":null,"author":null,"format":null,"size":null,"animations":{"idle":{"file":"idle.png"}}})", nothing,
         ""},
        {"gif avatar alone", kManifest, [](const fs::path& d) { fs::rename(d / "pet.png", d / "pet.gif"); }, ""},
        {"no manifest", kManifest, [](const fs::path& d) { fs::remove(d / "skin.json"); }, "缺少 skin.json 文件"},
        {"manifest is a folder", kManifest,
         [](const fs::path& d) {
             fs::remove(d / "skin.json");
             fs::create_directory(d / "skin.json");
         },
         "无法读取 skin.json: Is a directory"},
        {"not utf-8", "{\"name\":\"\xff\"}", nothing, "无法读取 skin.json: stream did not contain valid UTF-8"},
        {"oversized manifest", std::string(kMaxManifestBytes + 1, ' '), nothing,
         "无法读取 skin.json: file is larger than 4194304 bytes"},
        {"top level not an object", "[1]", nothing, "skin.json 缺少必需字段: name"},
        {"missing size", R"({"name":"c","author":"a","format":"f","animations":{}})", nothing,
         "skin.json 缺少必需字段: size"},
        {"animations array", manifest_with_animations("[]"), nothing, "animations 字段格式无效"},
        {"animations empty", manifest_with_animations("{}"), nothing, "至少需要定义一个动画状态"},
        {"states in byte order", manifest_with_animations(R"({"walk":{"file":"idle.png"},"idle":{"loop":true}})"),
         nothing, "动画 idle 缺少 file 字段"},
        {"entry not an object", manifest_with_animations(R"({"idle":"idle.png"})"), nothing,
         "动画 idle 缺少 file 字段"},
        {"file not a string", manifest_with_animations(R"({"idle":{"file":3}})"), nothing, "动画 idle 缺少 file 字段"},
        {"dot-dot even inside", manifest_with_animations(R"({"idle":{"file":"frames/../idle.png"}})"), nothing,
         "动画 idle 的文件路径不合法: frames/../idle.png"},
        {"nul in file", manifest_with_animations(R"({"idle":{"file":"idle.png\u0000x"}})"), nothing,
         std::string("动画 idle 的文件路径不合法: idle.png") + '\0' + "x"},
        {"file missing", manifest_with_animations(R"({"idle":{"file":"walk.png"}})"), nothing,
         "动画 idle 引用的文件不存在: walk.png"},
        {"absolute file missing", manifest_with_animations(R"({"idle":{"file":"/nonexistent/kestro.png"}})"), nothing,
         "动画 idle 引用的文件不存在: /nonexistent/kestro.png"},
        {"absolute file outside", manifest_with_animations(R"({"idle":{"file":"/etc/hostname"}})"),
         [](const fs::path&) { ASSERT_TRUE(fs::exists("/etc/hostname")); }, "动画 idle 的文件路径越界: /etc/hostname"},
        {"link leaving the folder", manifest_with_animations(R"({"idle":{"file":"out.png"}})"),
         [](const fs::path& d) {
             std::ofstream(d.parent_path() / "secret.png") << "S";
             fs::create_symlink(d.parent_path() / "secret.png", d / "out.png");
         },
         "动画 idle 的文件路径越界: out.png"},
        {"no avatar", kManifest, no_avatar, "缺少 pet.png 或 pet.gif 角色头像文件"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir tmp;
        const fs::path skin = tmp.path() / "skin";
        write_skin(skin, c.manifest);
        c.setup(skin);
        const auto before = tree(tmp.path());
        const auto result = validate_skin_dir(skin);
        if (c.expected.empty()) {
            ASSERT_TRUE(result.has_value()) << result.error();
            EXPECT_TRUE(result->contains("animations"));
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), c.expected);
        }
        EXPECT_EQ(tree(tmp.path()), before);
    }
}

TEST(ValidateSkinDir, SiblingFolderSharingANamePrefixIsOutside) {
    testing::TempDir tmp;
    const fs::path skin = tmp.path() / "cat";
    const std::string file = tmp.path().string() + "/cat-2/idle.png";
    write_skin(tmp.path() / "cat-2");
    write_skin(skin, manifest_with_animations(R"({"idle":{"file":")" + file + R"("}})"));
    EXPECT_EQ(validate_skin_dir(skin).error(), "动画 idle 的文件路径越界: " + file);
}

TEST(ValidateSkinDir, ReportsTheParserErrorForMalformedJson) {
    testing::TempDir tmp;
    write_skin(tmp.path(), "{\"name\":");
    EXPECT_TRUE(validate_skin_dir(tmp.path()).error().starts_with("skin.json 格式错误: [json.exception.parse_error"));
}

TEST(ValidateSkinDir, RefusesAPipeNamedSkinJsonWithoutBlocking) {
    testing::TempDir tmp;
    write_skin(tmp.path());
    fs::remove(tmp.path() / "skin.json");
    ASSERT_EQ(::mkfifo((tmp.path() / "skin.json").c_str(), 0600), 0);
    EXPECT_EQ(validate_skin_dir(tmp.path()).error(), "无法读取 skin.json: not a regular file");
}

// Outside JSON of every shape: nothing crashes, and what a strict parser
// must reject never validates.
TEST(ValidateSkinDir, SurvivesTheJsonTestSuite) {
    const fs::path corpus = fs::path(KESTRO_CORPORA_DIR) / "json-test-suite" / "test_parsing";
    ASSERT_TRUE(fs::is_directory(corpus));
    testing::TempDir tmp;
    write_skin(tmp.path());
    int seen = 0;
    for (const auto& file : fs::directory_iterator(corpus)) {
        const std::string name = file.path().filename().string();
        fs::copy_file(file.path(), tmp.path() / "skin.json", fs::copy_options::overwrite_existing);
        const auto result = validate_skin_dir(tmp.path());
        ++seen;
        ASSERT_FALSE(result.has_value()) << name;  // none of them is a skin manifest
        if (name.starts_with("n_")) {
            EXPECT_TRUE(result.error().starts_with("skin.json 格式错误") ||
                        result.error().starts_with("无法读取 skin.json"))
                << name << ": " << result.error();
        }
        if (name.starts_with("y_")) {
            EXPECT_FALSE(result.error().starts_with("skin.json 格式错误")) << name;
        }
    }
    EXPECT_GT(seen, 300);
}

class SkinLibrary : public ::testing::Test {
protected:
    Sandbox box;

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
    std::ofstream(src / "frames/deep/f1.png") << "F1";
    const auto before = tree(src);
    EXPECT_EQ(import_dir(src), (ImportResult{true, "cat-skin", "成功导入角色: Cat"}));
    EXPECT_EQ(tree(box.skins / "cat-skin"), before);
    EXPECT_EQ(read_file(box.skins / "cat-skin/frames/deep/f1.png"), "F1");
    EXPECT_EQ(tree(src), before);  // nothing written into the source

    // Importing again leaves the first copy alone.
    std::ofstream(box.skins / "cat-skin/pet.png") << "EDITED";
    EXPECT_EQ(import_dir(src), (ImportResult{false, "cat-skin", "角色 cat-skin 已存在"}));
    EXPECT_EQ(read_file(box.skins / "cat-skin/pet.png"), "EDITED");
}

TEST_F(SkinLibrary, FolderImportFailuresAnswerWithTheirMessage) {
    const auto not_a_dir = box.in / "file.txt";
    std::ofstream(not_a_dir) << "x";
    const auto dotted = source("cat.skin");
    const auto invalid = box.in / "bare";
    fs::create_directories(invalid);
    const auto builtin = source("Vita");
    const auto trailing = source("tail");

    EXPECT_EQ(import_dir(not_a_dir), (ImportResult{false, "", "指定的路径不是文件夹"}));
    EXPECT_EQ(import_dir(box.in / "missing"), (ImportResult{false, "", "指定的路径不是文件夹"}));
    EXPECT_EQ(import_dir(dotted), (ImportResult{false, "", "角色 ID 仅允许小写字母、数字、- 和 _，当前: cat.skin"}));
    EXPECT_EQ(import_dir(invalid), (ImportResult{false, "", "缺少 skin.json 文件"}));
    // A built-in id is taken even though the skins folder has no such folder.
    EXPECT_EQ(import_dir(builtin), (ImportResult{false, "vita", "角色 vita 已存在"}));
    EXPECT_FALSE(fs::exists(box.skins / "vita"));
    EXPECT_EQ(import_dir(trailing.string() + "/").skin_id, "tail");

    testing::FakeApp no_data;
    EXPECT_EQ(import_skin_from_dir(no_data, trailing.string()),
              (ImportResult{false, "", "Failed to get app data dir: no app data folder"}));
}

TEST_F(SkinLibrary, ManifestNameThatIsNotTextShowsTheId) {
    const auto src = box.in / "plain";
    write_skin(src, R"({"name":7,"author":"a","format":"f","size":1,"animations":{"idle":{"file":"idle.png"}}})");
    EXPECT_EQ(import_dir(src).message, "成功导入角色: plain");
}

TEST_F(SkinLibrary, CopyTurnsLinksToSkinFilesIntoFilesAndSkipsOtherLinksAndSpecialFiles) {
    const auto src = source("linked");
    std::ofstream(box.in / "outside.txt") << "secret";
    fs::create_symlink(box.in / "outside.txt", src / "out-link");
    fs::create_symlink("idle.png", src / "in-link");
    fs::create_symlink("nowhere", src / "dangling");
    fs::create_directory_symlink(box.in, src / "dir-link");
    ASSERT_EQ(::mkfifo((src / "pipe").c_str(), 0600), 0);

    ASSERT_TRUE(import_dir(src).success);
    EXPECT_EQ(tree(box.skins / "linked"), (std::set<std::string>{"skin.json", "pet.png", "idle.png", "in-link"}));
    // A link to another file of the skin arrives as a copy of that file.
    EXPECT_FALSE(fs::is_symlink(box.skins / "linked/in-link"));
    EXPECT_EQ(read_file(box.skins / "linked/in-link"), "IDLE");
}

// A folder import that succeeds always gives a skin that is listed and whose
// files are served; a link that would lose one of its files fails by name.
TEST_F(SkinLibrary, FolderImportWithLinksSucceedsOnlyWithACompleteSkin) {
    std::ofstream(box.in / "outside.json") << testing::skins::kManifest;
    std::ofstream(box.in / "outside.png") << "OUT";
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
        const std::string id = "cat" + std::to_string(n++);
        const auto src = source(id);
        c.arrange(src);
        const auto result = import_dir(src);
        if (!c.error.empty()) {
            EXPECT_EQ(result, (ImportResult{false, "", c.error}));
            EXPECT_FALSE(fs::exists(box.skins / id));
            continue;
        }
        ASSERT_EQ(result, (ImportResult{true, id, "成功导入角色: Cat"}));
        const auto listed = list_skins(box.app);
        EXPECT_NE(std::find(listed.begin(), listed.end(), SkinEntry{id, false}), listed.end());
        for (const auto* file : {"skin.json", "pet.png", "idle.png"}) {
            EXPECT_TRUE(resolve_skin_file(box.app, id, file).has_value()) << file;
        }
        EXPECT_TRUE(remove_skin(box.app, id).success);
    }
}

TEST_F(SkinLibrary, SkinFolderInsideItsOwnTargetIsNotCopiedIntoItself) {
    // The skins folder itself imported as a skin named "skins".
    write_skin(box.skins);
    ASSERT_TRUE(import_dir(box.skins).success);
    EXPECT_EQ(tree(box.skins / "skins"), (std::set<std::string>{"skin.json", "pet.png", "idle.png"}));
}

TEST_F(SkinLibrary, FailedCopyLeavesNoHalfSkin) {
    const auto src = source("heavy");
    std::ofstream(src / "big.bin") << std::string(256 * 1024, 'x');
    const auto result = testing::skins::with_file_size_limit(64 * 1024, [&] { return import_dir(src); });
    EXPECT_EQ(result, (ImportResult{false, "", "复制文件失败: File too large"}));
    EXPECT_FALSE(fs::exists(box.skins / "heavy"));
    EXPECT_TRUE(fs::is_directory(box.skins));
}

TEST_F(SkinLibrary, TargetIsCreatedExclusively) {
    // A dangling link reads as absent, so only the exclusive mkdir can catch it.
    fs::create_directories(box.skins);
    fs::create_symlink(box.in / "elsewhere", box.skins / "racer");
    EXPECT_EQ(import_dir(source("racer")), (ImportResult{false, "racer", "角色 racer 已存在"}));
    EXPECT_FALSE(fs::exists(box.in / "elsewhere"));
}

TEST_F(SkinLibrary, ConcurrentImportsOfOneIdNeverMerge) {
    const auto a = source("twin");
    std::ofstream(a / "only-a.txt") << "A";
    const auto b = box.in / "other" / "twin";
    write_skin(b);
    std::ofstream(b / "only-b.txt") << "B";
    std::vector<ImportResult> results(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] { results[i] = import_dir(i % 2 == 0 ? a : b); });
    for (auto& t : threads) t.join();
    int won = 0;
    for (const auto& r : results) {
        if (r.success) ++won;
        else EXPECT_EQ(r, (ImportResult{false, "twin", "角色 twin 已存在"}));
    }
    EXPECT_EQ(won, 1);
    const auto files = tree(box.skins / "twin");
    EXPECT_NE(files.contains("only-a.txt"), files.contains("only-b.txt"));
}

TEST_F(SkinLibrary, ListsBuiltinsFirstThenImportedInByteOrder) {
    const std::vector<SkinEntry> builtins = {{"vita", true}, {"dinosaur", true}, {"doux", true},  {"mort", true},
                                             {"tard", true}, {"line", true},     {"glube", true}, {"boy", true}};
    EXPECT_EQ(list_skins(box.app), builtins);
    testing::FakeApp no_data;
    EXPECT_EQ(list_skins(no_data), builtins);

    for (const char* id : {"zeta", "alpha", "Beta", "vita"}) write_skin(box.skins / id);
    fs::create_directories(box.skins / "empty");
    std::ofstream(box.skins / "loose.json") << "{}";
    fs::create_directories(box.skins / "broken");
    std::ofstream(box.skins / "broken/skin.json") << "{not json";
    fs::create_directory_symlink(box.skins / "alpha", box.skins / "via-link");
    fs::create_directories(box.skins / "bad\xff");
    std::ofstream(box.skins / "bad\xff/skin.json") << "{}";

    auto expected = builtins;
    for (const char* id : {"Beta", "alpha", "broken", "via-link", "zeta"}) expected.push_back({id, false});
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
    EXPECT_EQ(remove_skin(box.app, "dog"), (ImportResult{false, "dog", "角色 dog 不存在"}));
}

TEST_F(SkinLibrary, RemovalRefusesAnythingButOneNormalName) {
    write_skin(box.skins / "cat");
    write_skin(box.skins / "vita");
    fs::create_directories(box.data / "x");
    const auto before = tree(box.dir.path());
    struct Case {
        std::string id;
        std::string message;
    };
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
    EXPECT_EQ(tree(box.dir.path()), before);
    testing::FakeApp no_data;
    EXPECT_EQ(remove_skin(no_data, "cat"), (ImportResult{false, "", "Failed to get app data dir: no app data folder"}));
}

TEST_F(SkinLibrary, RemovalNeverFollowsALink) {
    const auto outside = box.in / "keep";
    write_skin(outside);
    fs::create_directories(box.skins / "inner");
    write_skin(box.skins / "inner");
    fs::create_directory_symlink(outside, box.skins / "inner" / "link-out");
    fs::create_directory_symlink(outside, box.skins / "linked");

    EXPECT_TRUE(remove_skin(box.app, "linked").success);
    EXPECT_FALSE(fs::is_symlink(box.skins / "linked"));
    EXPECT_TRUE(remove_skin(box.app, "inner").success);
    EXPECT_FALSE(fs::exists(box.skins / "inner"));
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
    ASSERT_EQ(::mkfifo((box.skins / "cat/pipe").c_str(), 0600), 0);
    write_skin(box.skins / "dog");
    fs::create_directory_symlink(box.skins / "dog", box.skins / "dog-link");
    const auto cat = fs::canonical(box.skins / "cat");

    struct Case {
        std::string id;
        std::string rel;
        std::optional<fs::path> expected;
    };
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
