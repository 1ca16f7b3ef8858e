// Importing skins from ZIP archives, hostile ones included: every archive
// either imports one skin or fails with its message, and in both cases the
// temporary folder is gone and nothing outside the skins folder changed.

#include "skins/library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "skins/skin_fixtures.h"

namespace kestro::skins {
namespace {

namespace fs = std::filesystem;
using testing::skins::patch_declared_size;
using testing::skins::raw_skin;
using testing::skins::raw_zip;
using testing::skins::RawEntry;
using testing::skins::read_file;
using testing::skins::Sandbox;
using testing::skins::tree;
using testing::skins::write_bytes;
using testing::skins::ZipBuilder;

constexpr uint32_t kMiB = 1024 * 1024;

RawEntry raw(std::string name, std::string data = "x", std::optional<uint32_t> declared = std::nullopt) {
    return {std::move(name), std::move(data), declared, 0, 0};
}

std::vector<RawEntry> with_skin(std::vector<RawEntry> extra, const std::string& prefix = "cat/") {
    auto entries = raw_skin(prefix);
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
}

class ZipImport : public ::testing::Test {
protected:
    Sandbox box;

    fs::path archive(const std::string& name, const std::function<void(ZipBuilder&)>& fill) {
        const fs::path path = box.in / name;
        ZipBuilder zip(path);
        fill(zip);
        zip.close();
        return path;
    }
    fs::path raw_archive(const std::string& name, const std::vector<RawEntry>& entries) {
        return write_bytes(box.in / name, raw_zip(entries));
    }

    // Imports and checks what must hold on every outcome.
    ImportResult import(const fs::path& zip) {
        const auto outside = box.outside_skins();
        const auto skins = tree(box.skins);
        const auto result = import_skin_from_zip(box.app, zip.string());
        EXPECT_TRUE(fs::is_empty(box.temp)) << "temporary folder left behind";
        EXPECT_EQ(box.outside_skins(), outside) << "written outside the skins folder";
        if (!result.success) {
            EXPECT_EQ(tree(box.skins), skins) << "a failed import changed the skins folder";
        }
        return result;
    }
};

TEST_F(ZipImport, ImportsTheOneSkinFolderUnderItsSanitisedName) {
    const auto zip = archive("pack.zip", [](ZipBuilder& z) {
        z.dir("My Skin/");
        z.skin("My Skin/");
        z.file("My Skin/frames/walk.png", "W");
    });
    EXPECT_EQ(import(zip), (ImportResult{true, "my-skin", "成功导入角色: Cat"}));
    EXPECT_EQ(tree(box.skins / "my-skin"),
              (std::set<std::string>{"skin.json", "pet.png", "idle.png", "frames", "frames/walk.png"}));
    EXPECT_EQ(read_file(box.skins / "my-skin/frames/walk.png"), "W");
    EXPECT_EQ(import(zip), (ImportResult{false, "my-skin", "角色 my-skin 已存在"}));
}

TEST_F(ZipImport, ManifestAtTheTopTakesTheArchiveName) {
    const auto zip = archive("Top Cat.zip", [](ZipBuilder& z) { z.skin(""); });
    EXPECT_EQ(import(zip), (ImportResult{true, "top-cat", "成功导入角色: Cat"}));
    EXPECT_TRUE(fs::exists(box.skins / "top-cat/skin.json"));
}

TEST_F(ZipImport, SkipsNamesThatLeaveTheFolderAndImportsTheRest) {
    const std::string absolute = (box.dir.path() / "abs.png").string();
    const auto zip = raw_archive("names.zip", with_skin({
                                                  raw("../evil.png"),
                                                  raw("cat/../../evil2.png"),
                                                  raw(absolute),
                                                  raw("..\\evil3.png"),
                                                  raw("cat\\..\\..\\evil4.png"),
                                                  raw("\\evil5.png"),
                                                  raw("C:/evil6.png"),
                                                  raw(std::string("cat/nul\0/../../../evil7.png", 27)),
                                                  raw("cat/a/../b.png", "B"),
                                                  raw("cat/./c.png", "C"),
                                              }));
    testing::TempDir out;
    ASSERT_TRUE(extract_zip(zip, out.path()).has_value());
    EXPECT_EQ(tree(out.path()), (std::set<std::string>{"cat", "cat/skin.json", "cat/pet.png", "cat/idle.png",
                                                       "cat/b.png", "cat/c.png"}));
    EXPECT_EQ(import(zip), (ImportResult{true, "cat", "成功导入角色: Cat"}));
    EXPECT_EQ(read_file(box.skins / "cat/b.png"), "B");
    EXPECT_EQ(read_file(box.skins / "cat/c.png"), "C");
    EXPECT_FALSE(fs::exists(absolute));
    for (const auto& p : tree(box.dir.path())) EXPECT_EQ(p.find("evil"), std::string::npos) << p;
}

TEST_F(ZipImport, LinkEntriesBecomeRegularFiles) {
    const auto zip = archive("links.zip", [](ZipBuilder& z) {
        z.skin("cat/");
        z.symlink("cat/passwd", "/etc/passwd");
        z.symlink("cat/up", "..");
        z.file("cat/up/escape.png", "E");  // would land outside if "up" were a link
    });
    const auto result = import(zip);
    EXPECT_EQ(result.message, "解压 ZIP 失败: 创建目录失败: Not a directory");
    const auto zip2 = archive("links2.zip", [](ZipBuilder& z) {
        z.skin("cat/");
        z.symlink("cat/passwd", "/etc/passwd");
    });
    EXPECT_TRUE(import(zip2).success);
    EXPECT_FALSE(fs::is_symlink(box.skins / "cat/passwd"));
    EXPECT_EQ(read_file(box.skins / "cat/passwd"), "/etc/passwd");
}

TEST_F(ZipImport, BadArchivesFailWithTheirMessage) {
    RawEntry locked = raw("cat/locked.png");
    locked.flags = 1;
    struct Case {
        std::string name;
        fs::path zip;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"missing", box.in / "none.zip", "指定的文件不存在"},
        {"a folder", box.in, "指定的文件不存在"},
        {"garbage", write_bytes(box.in / "junk.zip", "this is not an archive at all, just bytes"),
         "解压 ZIP 失败: 无效的 ZIP: Not a zip archive"},
        {"empty", archive("empty.zip", [](ZipBuilder& z) { z.dir("nothing/"); }), "缺少 skin.json 文件"},
        {"too deep", archive("deep.zip", [](ZipBuilder& z) { z.skin("a/b/"); }), "缺少 skin.json 文件"},
        {"two skins", archive("two.zip", [](ZipBuilder& z) {
             z.skin("one/");
             z.skin("two/");
             z.skin("one/inner/");
         }),
         "ZIP 内包含 2 个皮肤目录，仅支持导入单个角色"},
        {"encrypted", raw_archive("locked.zip", with_skin({locked})),
         "解压 ZIP 失败: 读取 ZIP 条目失败: No password provided"},
        {"bad id", archive("dots.zip", [](ZipBuilder& z) { z.skin("cat.skin/"); }),
         "角色 ID 仅允许小写字母、数字、- 和 _，当前: cat.skin"},
        {"invalid skin", archive("noavatar.zip", [](ZipBuilder& z) { z.file("cat/skin.json", "{}"); }),
         "skin.json 缺少必需字段: name"},
        {"file over folder", raw_archive("clash.zip", with_skin({raw("cat/x/"), raw("cat/x")})),
         "解压 ZIP 失败: 创建文件失败: Is a directory"},
        {"too many", raw_archive("many.zip", std::vector<RawEntry>(201, raw("cat/same.png"))),
         "解压 ZIP 失败: ZIP 包含过多条目（201），上限为 200"},
        {"declared too large", raw_archive("large.zip", with_skin({raw("cat/big.bin", "x", 20 * kMiB + 1)})),
         "解压 ZIP 失败: ZIP 内单文件过大（20971521 字节），上限为 20 MB"},
        {"declared total too large",
         raw_archive("total.zip", with_skin({raw("cat/a", "", 20 * kMiB), raw("cat/b", "", 20 * kMiB),
                                             raw("cat/c", "", 10 * kMiB - 10)})),
         "解压 ZIP 失败: ZIP 解压总大小超过上限 50 MB"},
        {"data beyond the declared size", raw_archive("liar.zip", with_skin({raw("cat/liar.png", std::string(5000, 'L'), 100)})),
         "解压 ZIP 失败: ZIP 内单文件过大（101 字节），上限为 20 MB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(import(c.zip), (ImportResult{false, "", c.message}));
    }
    testing::FakeApp no_temp;
    no_temp.app_data = box.data;
    EXPECT_EQ(import_skin_from_zip(no_temp, cases[3].zip.string()).message, "创建临时目录失败: no temp folder");
}

TEST(ExtractZip, EntryCountLimitIsInclusiveAndCheckedBeforeWriting) {
    testing::TempDir tmp;
    for (size_t count : {200u, 201u}) {
        SCOPED_TRACE(count);
        std::vector<RawEntry> entries;
        for (size_t i = 0; i < count; ++i) entries.push_back(raw("f" + std::to_string(i)));
        const auto zip = write_bytes(tmp.path() / "n.zip", raw_zip(entries));
        const fs::path dest = tmp.path() / ("out" + std::to_string(count));
        fs::create_directories(dest);
        const auto result = extract_zip(zip, dest);
        EXPECT_EQ(result.has_value(), count == 200);
        EXPECT_EQ(tree(dest).size(), count == 200 ? 200u : 0u);
    }
}

// Real data at the limits: zeros compress to almost nothing.
TEST(ExtractZip, SizeLimitsAreInclusive) {
    testing::TempDir tmp;
    struct Case {
        std::string name;
        std::vector<size_t> sizes;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"one entry at the limit", {20 * kMiB}, ""},
        {"one byte over", {20 * kMiB + 1}, "ZIP 内单文件过大（20971521 字节），上限为 20 MB"},
        {"total at the limit", {20 * kMiB, 20 * kMiB, 10 * kMiB}, ""},
        {"total one byte over", {20 * kMiB, 20 * kMiB, 10 * kMiB + 1}, "ZIP 解压总大小超过上限 50 MB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path zip = tmp.path() / "zeros.zip";
        {
            ZipBuilder z(zip);
            for (size_t i = 0; i < c.sizes.size(); ++i) z.zeros("z" + std::to_string(i), c.sizes[i]);
            z.close();
        }
        EXPECT_LT(fs::file_size(zip), 1u * kMiB);
        const fs::path dest = tmp.path() / "out";
        fs::create_directories(dest);
        const auto result = extract_zip(zip, dest);
        if (c.error.empty()) {
            ASSERT_TRUE(result.has_value()) << result.error();
            EXPECT_EQ(fs::file_size(dest / "z0"), c.sizes[0]);
        } else {
            EXPECT_EQ(result.error(), c.error);
        }
        fs::remove_all(dest);
    }
}

TEST(ExtractZip, StopsAnEntryThatInflatesPastItsDeclaredSize) {
    testing::TempDir tmp;
    const fs::path zip = tmp.path() / "bomb.zip";
    {
        ZipBuilder z(zip);
        z.zeros("bomb.bin", 8 * kMiB);
        z.close();
    }
    patch_declared_size(zip, 1000);
    const fs::path dest = tmp.path() / "out";
    fs::create_directories(dest);
    EXPECT_EQ(extract_zip(zip, dest).error(), "ZIP 内单文件过大（1001 字节），上限为 20 MB");
    EXPECT_LE(fs::file_size(dest / "bomb.bin"), 1001u);
}

TEST(ExtractZip, ReportsAFailedWrite) {
    testing::TempDir tmp;
    const fs::path zip = tmp.path() / "w.zip";
    {
        ZipBuilder z(zip);
        z.zeros("big.bin", 256 * 1024);
        z.close();
    }
    const fs::path dest = tmp.path() / "out";
    fs::create_directories(dest);
    const auto result = testing::skins::with_file_size_limit(64 * 1024, [&] { return extract_zip(zip, dest); });
    EXPECT_EQ(result.error(), "写入文件失败: File too large");
}

}  // namespace
}  // namespace kestro::skins
