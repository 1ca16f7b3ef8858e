// skin.json validation and skin ids.

#include "skins/validation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "skins/skin_fixtures.h"

namespace kestro::skins {
namespace {

namespace fs = std::filesystem;
using testing::skins::kManifest;
using testing::skins::tree;
using testing::skins::write_skin;

// The argument is spliced in as raw JSON text, so it must be one complete value. The other four
// required keys are present, which leaves animations as the part a case can break.
std::string manifest_with_animations(const std::string& animations) {
    return R"({"name":"Cat","author":"me","format":"sprite","size":64,"animations":)" + animations + "}";
}

TEST(SanitizeSkinId, LowerCasesAndChecksTheResult) {
    struct Case {
        std::string raw;
        Result<std::string> expected;
    };
    // Messages quote the converted id, not the input: " cat" is reported as "-cat" because the
    // space has already become a hyphen, and "ÀB" as "àb". A tab is not converted, so "a\tb" fails
    // on its characters.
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
    // Runs after the skin has been written and before the folder is recorded, so it may add,
    // remove or rename files freely.
    std::function<void(const fs::path&)> setup;
    std::string expected;  // empty: passes
};

// Cases that break one rule keep the others satisfied, so the message identifies the check that
// fired. In "states in byte order" both the order and the fault matter: walk is written first and
// is valid, yet idle is the state reported.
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
             // The file has to go first, because a folder cannot be created under a name that a
             // file already holds.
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
             // The link's target really exists, next to the skin folder and inside this case's
             // temporary folder. The expected message is therefore about leaving the folder, not
             // about a missing file.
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
        // Recorded after setup, so the comparison at the end of the loop covers validation alone:
        // it must neither create nor remove anything, whether it passes or fails.
        const auto before = tree(tmp.path());
        const auto result = validate_skin_dir(skin);
        if (c.expected.empty()) {
            // Must be an ASSERT, since the next line dereferences the result.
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
    // The path ".../cat-2/idle.png" begins with the text ".../cat", so comparing the paths as
    // plain strings would take it for a file inside the skin. The file exists, which rules out the
    // "missing" message.
    const std::string file = tmp.path().string() + "/cat-2/idle.png";
    write_skin(tmp.path() / "cat-2");
    write_skin(skin, manifest_with_animations(R"({"idle":{"file":")" + file + R"("}})"));
    EXPECT_EQ(validate_skin_dir(skin).error(), "动画 idle 的文件路径越界: " + file);
}

TEST(ValidateSkinDir, ReportsTheParserErrorForMalformedJson) {
    testing::TempDir tmp;
    // The text stops after the colon, so the parser reaches the end of the input where a value is
    // due.
    write_skin(tmp.path(), "{\"name\":");
    EXPECT_EQ(validate_skin_dir(tmp.path()).error(), "skin.json 格式错误: the text is not valid JSON");
}

TEST(ValidateSkinDir, RefusesAPipeNamedSkinJsonWithoutBlocking) {
    testing::TempDir tmp;
    write_skin(tmp.path());
    fs::remove(tmp.path() / "skin.json");
    // Opening a pipe for reading normally waits until something opens it for writing. Nothing does
    // here, so a validator that simply opened skin.json would hang the test instead of failing it.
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
        // Each document replaces skin.json in the same folder, while the sheet and the avatar
        // written above stay in place for the whole loop.
        fs::copy_file(file.path(), tmp.path() / "skin.json", fs::copy_options::overwrite_existing);
        const auto result = validate_skin_dir(tmp.path());
        ++seen;
        ASSERT_FALSE(result.has_value()) << name;  // none of them is a skin manifest
        // Malformed documents may fail in the parser or earlier, while the file is read, for
        // example when the bytes are not UTF-8. Documents with neither prefix have to be refused,
        // but the reason is left open.
        if (name.starts_with("n_")) {
            EXPECT_TRUE(result.error().starts_with("skin.json 格式错误") ||
                        result.error().starts_with("无法读取 skin.json"))
                << name << ": " << result.error();
        }
        // Well-formed documents must get through the parser and fail at a later check, such as a
        // missing name.
        if (name.starts_with("y_")) {
            EXPECT_FALSE(result.error().starts_with("skin.json 格式错误")) << name;
        }
    }
    // An empty or cut-down corpus folder would pass the loop without testing anything; this count
    // catches that.
    EXPECT_GT(seen, 300);
}

}  // namespace
}  // namespace kestro::skins
