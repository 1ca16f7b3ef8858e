// Importing skins from ZIP archives, hostile ones included: every archive
// either imports one skin or fails with its message, and in both cases the
// temporary folder is gone and nothing outside the skins folder changed.

#include "skins/library.h"
#include "skins/zip_extract.h"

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

// The limits that the messages call 20 MB and 50 MB are binary: 20 * kMiB is 20971520 bytes and 50
// * kMiB is 52428800. Both fit the 32-bit declared size of an entry.
constexpr uint32_t kMiB = 1024 * 1024;

// Flags and external attributes start at zero. Cases that need an encrypted entry or a Unix file
// type set those members on the returned entry.
RawEntry raw(std::string name, std::string data = "x", std::optional<uint32_t> declared = std::nullopt) {
    return {std::move(name), std::move(data), declared, 0, 0};
}

// The extra entries follow the skin's own, so the skin's files come first in the archive and
// already count towards the entry and size limits when the extras are reached.
std::vector<RawEntry> with_skin(std::vector<RawEntry> extra, const std::string& prefix = "cat/") {
    auto entries = raw_skin(prefix);
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
}

class ZipImport : public ::testing::Test {
protected:
    Sandbox box;

    // Closes the builder before returning, so that the import finds a finished archive rather than
    // one still being written.
    fs::path archive(const std::string& name, const std::function<void(ZipBuilder&)>& fill) {
        const fs::path path = box.in / name;
        ZipBuilder zip(path);
        fill(zip);
        zip.close();
        return path;
    }
    // Used where a case needs exact control of an entry: odd names, duplicate names, flags, file
    // modes or a false declared size.
    fs::path raw_archive(const std::string& name, const std::vector<RawEntry>& entries) {
        return write_bytes(box.in / name, raw_zip(entries));
    }

    // Imports and checks what must hold on every outcome.
    ImportResult import(const fs::path& zip) {
        // Both snapshots must be taken before the import, as they are the state it is compared
        // with. The archive already lies in box.in by then, so it does not count as a change.
        const auto outside = box.outside_skins();
        const auto skins = tree(box.skins);
        const auto result = import_skin_from_zip(box.app, zip.string());
        // These checks are EXPECT because ASSERT returns without a value, which does not compile
        // in a function that returns a result. A test therefore still receives the result after a
        // failed check.
        EXPECT_TRUE(fs::is_empty(box.temp)) << "temporary folder left behind";
        EXPECT_EQ(box.outside_skins(), outside) << "written outside the skins folder";
        // A successful import is meant to add a folder here, so the skins folder is compared just
        // for failures; the calling test checks what was added.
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
    // The id comes from the folder name, "My Skin" to "my-skin", while the name in the message
    // comes from the manifest.
    EXPECT_EQ(import(zip), (ImportResult{true, "my-skin", "成功导入角色: Cat"}));
    EXPECT_EQ(tree(box.skins / "my-skin"),
              (std::set<std::string>{"skin.json", "pet.png", "idle.png", "frames", "frames/walk.png"}));
    EXPECT_EQ(read_file(box.skins / "my-skin/frames/walk.png"), "W");
    // A second import of the same archive finds the id taken. Unlike the failures in
    // BadArchivesFailWithTheirMessage, this one still returns the id, because the caller may need
    // to know which skin is in the way.
    EXPECT_EQ(import(zip), (ImportResult{false, "my-skin", "角色 my-skin 已存在"}));
}

TEST_F(ZipImport, ManifestAtTheTopTakesTheArchiveName) {
    // An empty prefix puts skin.json at the top of the archive, where no folder can supply a name.
    // The id is then taken from the file name without its extension, "Top Cat" to "top-cat".
    const auto zip = archive("Top Cat.zip", [](ZipBuilder& z) { z.skin(""); });
    EXPECT_EQ(import(zip), (ImportResult{true, "top-cat", "成功导入角色: Cat"}));
    EXPECT_TRUE(fs::exists(box.skins / "top-cat/skin.json"));
}

TEST_F(ZipImport, SkipsNamesThatLeaveTheFolderAndImportsTheRest) {
    // The absolute name points into the sandbox, so a wrongly written file would land where the
    // checks below can see it.
    const std::string absolute = (box.dir.path() / "abs.png").string();
    // The name with a NUL is given its length, 27, because a string built from the bare literal
    // would end at "cat/nul" and lose the climbing part.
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
    // Extraction is first run by itself into a separate folder, to see exactly what it writes
    // before the import picks out the skin.
    testing::TempDir out;
    ASSERT_TRUE(extract_zip(zip, out.path()).has_value());
    // "cat/a/../b.png" is folded to "cat/b.png" before anything is created, so no folder "cat/a"
    // appears in the set.
    EXPECT_EQ(tree(out.path()),
              (std::set<std::string>{"cat", "cat/skin.json", "cat/pet.png", "cat/idle.png", "cat/b.png", "cat/c.png"}));
    EXPECT_EQ(import(zip), (ImportResult{true, "cat", "成功导入角色: Cat"}));
    EXPECT_EQ(read_file(box.skins / "cat/b.png"), "B");
    EXPECT_EQ(read_file(box.skins / "cat/c.png"), "C");
    EXPECT_FALSE(fs::exists(absolute));
    // Searches the whole sandbox by name, which also finds a file that was written under a changed
    // path.
    for (const auto& p : tree(box.dir.path())) EXPECT_EQ(p.find("evil"), std::string::npos) << p;
}

TEST_F(ZipImport, ImportsAnArchiveMadeOnWindows) {
    // The first entry is a folder purely by its trailing backslash. "frames" has no entry of its
    // own and must be created from the path of walk.png.
    const auto zip =
        raw_archive("win.zip", {raw("WinCat\\"), raw("WinCat\\skin.json", testing::skins::kManifest),
                                raw("WinCat\\pet.png", testing::skins::kAvatar),
                                raw("WinCat\\idle.png", testing::skins::kSheet), raw("WinCat\\frames\\walk.png", "W")});
    EXPECT_EQ(import(zip), (ImportResult{true, "wincat", "成功导入角色: Cat"}));
    EXPECT_EQ(tree(box.skins / "wincat"),
              (std::set<std::string>{"skin.json", "pet.png", "idle.png", "frames", "frames/walk.png"}));
    EXPECT_EQ(list_skins(box.app).back(), (SkinEntry{"wincat", false}));
}

// A link entry used to arrive as a text file holding its target, and the import
// said it succeeded with a sheet that is no picture; any entry that is not a
// plain file or folder now fails the archive, naming the entry.
TEST_F(ZipImport, LinkAndSpecialEntriesFailTheImportByName) {
    // ZIP archives made on Unix keep the file mode in the upper 16 bits of the external
    // attributes: S_IFLNK | 0777 is 0xA1FF, stored as 0xA1FF0000. For a link, the entry's data is
    // the path it points to.
    const auto typed = [](std::string name, std::string data, mode_t mode) {
        RawEntry e = raw(std::move(name), std::move(data));
        e.external = static_cast<uint32_t>(mode) << 16;
        return e;
    };
    // Relies on raw_skin listing idle.png last: the new entry takes that place, so the archive
    // does not hold two entries of the same name.
    const auto skin_but = [&](RawEntry idle) {
        auto entries = raw_skin("cat/");
        entries.back() = std::move(idle);
        return entries;
    };
    struct Case {
        std::string name;
        std::vector<RawEntry> entries;
        std::string message;  // empty: imported
    };
    // The "../evil" link shows the order of the checks. As a plain file that name would be skipped
    // and the import would succeed, so the entry type has to be looked at before the name is.
    const std::vector<Case> cases = {
        {"the sheet a link out", skin_but(typed("cat/idle.png", "/etc/passwd", S_IFLNK | 0777)),
         "解压 ZIP 失败: ZIP 内的 cat/idle.png 是链接，不能导入"},
        {"a link beside the skin", with_skin({typed("cat/up", "..", S_IFLNK | 0777), raw("cat/up/escape.png", "E")}),
         "解压 ZIP 失败: ZIP 内的 cat/up 是链接，不能导入"},
        {"a link whose name climbs out", with_skin({typed("../evil", "/etc", S_IFLNK | 0777)}),
         "解压 ZIP 失败: ZIP 内的 ../evil 是链接，不能导入"},
        {"a pipe", with_skin({typed("cat/pipe", "", S_IFIFO | 0644)}),
         "解压 ZIP 失败: ZIP 内的 cat/pipe 不是普通文件或文件夹，不能导入"},
        {"a device", with_skin({typed("cat/tty", "", S_IFCHR | 0644)}),
         "解压 ZIP 失败: ZIP 内的 cat/tty 不是普通文件或文件夹，不能导入"},
        {"plain files and folders with their modes",
         with_skin({typed("cat/frames/", "", S_IFDIR | 0755), typed("cat/frames/walk.png", "W", S_IFREG | 0644)}), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one sandbox, and just one of them imports. Another successful case using
        // the "cat/" folder would be refused because the id is already taken.
        const auto result = import(raw_archive("special.zip", c.entries));
        if (c.message.empty()) {
            EXPECT_EQ(result, (ImportResult{true, "cat", "成功导入角色: Cat"}));
            EXPECT_EQ(read_file(box.skins / "cat/frames/walk.png"), "W");
        } else {
            EXPECT_EQ(result, (ImportResult{false, "", c.message}));
        }
    }
    // "cat/up/escape.png" would pass through the link to the parent folder; its name must not turn
    // up anywhere in the sandbox.
    for (const auto& p : tree(box.dir.path())) EXPECT_EQ(p.find("escape"), std::string::npos) << p;
}

TEST_F(ZipImport, BadArchivesFailWithTheirMessage) {
    RawEntry locked = raw("cat/locked.png");
    // Bit 0 of a ZIP entry's flags marks it as encrypted. The data stays plain, as the reader
    // stops at the flag for want of a password.
    locked.flags = 1;
    struct Case {
        std::string name;
        fs::path zip;
        std::string message;
    };
    // The archives are all built while this list is initialised, before the first import runs.
    // "too many" repeats a single name 201 times, which shows that entries are counted and not the
    // distinct files they would produce.
    const std::vector<Case> cases = {
        {"missing", box.in / "none.zip", "指定的文件不存在"},
        {"a folder", box.in, "指定的文件不存在"},
        {"garbage", write_bytes(box.in / "junk.zip", "this is not an archive at all, just bytes"),
         "解压 ZIP 失败: 无效的 ZIP: Not a zip archive"},
        {"empty", archive("empty.zip", [](ZipBuilder& z) { z.dir("nothing/"); }), "缺少 skin.json 文件"},
        {"too deep", archive("deep.zip", [](ZipBuilder& z) { z.skin("a/b/"); }), "缺少 skin.json 文件"},
        {"two skins",
         archive("two.zip",
                 [](ZipBuilder& z) {
                     // The third skin lies inside the first. It adds nothing to the count, so the
                     // message speaks of 2 folders and not 3.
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
         "解压 ZIP 失败: ZIP 内单文件过大（超过 20 MB）"},
        {"declared total too large",
         raw_archive("total.zip", with_skin({raw("cat/a", "", 20 * kMiB), raw("cat/b", "", 20 * kMiB),
                                             raw("cat/c", "", 10 * kMiB - 10)})),
         "解压 ZIP 失败: ZIP 解压总大小超过上限 50 MB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The id stays empty even for "bad id", where the rejected text appears in the message
        // alone.
        EXPECT_EQ(import(c.zip), (ImportResult{false, "", c.message}));
    }
    // This app has a data folder but no temporary folder set.
    testing::FakeApp no_temp;
    no_temp.app_data = box.data;
    // Index 3 is the "empty" archive, which exists and would otherwise fail for want of skin.json.
    // Adding a case ahead of it shifts the index, so it must be adjusted with the list.
    EXPECT_EQ(import_skin_from_zip(no_temp, cases[3].zip.string()).message, "创建临时目录失败: no temp folder");
}

std::string repeat(const std::string& part, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += part;
    return out;
}

// Regular files below dir, relative; links are not files.
std::set<std::string> files_below(const fs::path& dir) {
    std::set<std::string> out;
    // symlink_status looks at the link itself. With status, the planted link to victim.txt would
    // be followed and counted as an extracted file.
    for (const auto& p : tree(dir))
        if (fs::is_regular_file(fs::symlink_status(dir / p))) out.insert(p);
    return out;
}

// Hostile names against a scratch root: whatever each archive does, nothing
// at all appears outside its destination, and what it writes lands where the
// name says once "\" is read as "/" and "." and ".." are folded.
TEST(ExtractZip, HostileNamesNeverLeaveTheDestination) {
    // The archives need a folder of their own: scratch is wiped before each case, and an archive
    // stored there would show up as a stray file.
    testing::TempDir scratch, archives;
    const fs::path root = scratch.path();
    // Four levels below root, so a name that climbs by one or two folders still lands inside root,
    // where the comparison notices it.
    const fs::path dest = root / "a/b/c/dest";
    const fs::path victim = root / "victim.txt";
    // From dest, sixty "../" reach the file-system root whatever the temp folder.
    const std::string back_to_root = repeat("../", 60) + root.relative_path().string() + "/";
    const auto link = [](std::string name, std::string target) {
        RawEntry e = raw(std::move(name), std::move(target));
        e.external = static_cast<uint32_t>(S_IFLNK | 0777) << 16;
        return e;
    };
    struct Case {
        std::string name;
        std::vector<RawEntry> entries;
        // On an error these are the files written before the failing entry. They stay on disk, as
        // first.txt does in the absolute link case; extraction does not clean up after itself.
        std::set<std::string> files;  // expected inside dest
        std::string error = {};       // empty: extraction succeeds
        bool plant_links = false;
    };
    // 59 times "d\" plus a final "d" makes sixty folders. Climbing fifty leaves ten, hence
    // repeat("d/", 10) in the expected path. Code that took "\" for an ordinary character would
    // see one folder and climb far above the destination.
    const std::string deep = repeat("d\\", 59) + "d";
    // A name that folds to the destination itself depends on its last character: "./" is a folder
    // and already exists, while "." and "x/y/../.." count as files and fail on opening a
    // directory. A name that climbs out, such as "..", is skipped without an error.
    const std::vector<Case> cases = {
        {"sixty folders by \\, then /, then fifty ../",
         {raw(deep + "/" + repeat("../", 50) + root.relative_path().string() + "/escaped.txt")},
         {repeat("d/", 10) + root.relative_path().string() + "/escaped.txt"}},
        {"\\ only", {raw("WinCat\\skin.json"), raw("WinCat\\sub\\")}, {"WinCat/skin.json"}},
        {"climbing by \\", {raw("..\\escaped.txt"), raw("x\\..\\..\\escaped.txt"), raw("x/..\\..\\escaped.txt")}, {}},
        {"climbing by /", {raw("../escaped.txt"), raw("x/../../escaped.txt"), raw(back_to_root + "escaped.txt")}, {}},
        {"mixed climb that folds inside", {raw("x\\y\\z/../../../ok.txt")}, {"ok.txt"}},
        {". and .. inside",
         {raw("./a.txt"), raw("x/./b.txt"), raw("x/../c.txt"), raw("x/y/../../d.txt"), raw("x/e.txt/."), raw("./"),
          raw(".."), raw("../")},
         {"a.txt", "x/b.txt", "c.txt", "d.txt", "x/e.txt"}},
        {"a file name that folds to the destination", {raw("x/y/../..")}, {}, "创建文件失败: Is a directory"},
        {"a lone .", {raw(".")}, {}, "创建文件失败: Is a directory"},
        {"drive prefixes", {raw("C:\\escaped.txt"), raw("c:escaped.txt"), raw("C:/escaped.txt"), raw("C:")}, {}},
        {"absolute names",
         {raw((root / "escaped.txt").string()), raw("/escaped.txt"), raw("\\escaped.txt"), raw("//escaped.txt"),
          raw("\\\\server\\share\\escaped.txt")},
         {}},
        {"NUL in a name", {raw(std::string("x\0/../../escaped.txt", 20))}, {}},
        {"a link entry, then a file through it",
         {link("up", ".."), raw("up/escaped.txt")},
         {},
         "ZIP 内的 up 是链接，不能导入"},
        {"an absolute link entry, then a file through it",
         {raw("first.txt"), link("out", root.string()), raw("out\\escaped.txt")},
         {"first.txt"},
         "ZIP 内的 out 是链接，不能导入"},
        {"a planted link to a folder outside", {raw("planted/escaped.txt")}, {}, "创建目录失败: Not a directory", true},
        {"a planted link to a file outside",
         {raw("planted-file")},
         {},
         "创建文件失败: Too many levels of symbolic links",
         true},
        {"a planted link deeper down",
         {raw("x/"), raw("x/planted/escaped.txt")},
         {},
         "创建目录失败: Not a directory",
         true},
    };
    // The complete content of root with everything below dest left out. A new name beside these
    // means that something escaped.
    const std::set<std::string> outside = {"a", "a/b", "a/b/c", "a/b/c/dest", "victim.txt"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases must not see each other's files. remove_all deletes the planted links themselves
        // and does not follow them, and create_directories then rebuilds root along with dest.
        fs::remove_all(root);
        fs::create_directories(dest);
        write_bytes(victim, "untouched");
        // Here the links are on disk before extraction starts, so looking at entry types cannot
        // reveal them. Following one would create root/escaped.txt or overwrite the victim.
        if (c.plant_links) {
            fs::create_directory_symlink(root, dest / "planted");
            fs::create_symlink(victim, dest / "planted-file");
            fs::create_directories(dest / "x");
            fs::create_directory_symlink(root, dest / "x/planted");
        }
        const auto zip = write_bytes(archives.path() / "hostile.zip", raw_zip(c.entries));
        const auto result = extract_zip(zip, dest);
        if (c.error.empty()) {
            EXPECT_TRUE(result.has_value()) << result.error();
        } else {
            // If extraction succeeds against expectation, the empty text is compared and the case
            // fails normally, without calling error() on a result that holds a value.
            EXPECT_EQ(result ? "" : result.error(), c.error);
        }
        std::set<std::string> seen;
        // Paths at or below dest are dropped here, because files_below checks them separately.
        for (const auto& p : tree(root))
            if (p != "a/b/c/dest" && !p.starts_with("a/b/c/dest/")) seen.insert(p);
        seen.insert("a/b/c/dest");
        EXPECT_EQ(seen, outside) << "something was created outside the destination";
        // Writing through the planted file link would change the victim's content but no name, so
        // the comparison of names could not show it.
        EXPECT_EQ(read_file(victim), "untouched");
        EXPECT_EQ(files_below(dest), c.files);
    }
}

TEST(ExtractZip, EntryCountLimitIsInclusiveAndCheckedBeforeWriting) {
    testing::TempDir tmp;
    // 200 is the last count accepted and 201 the first refused.
    for (size_t count : {200u, 201u}) {
        SCOPED_TRACE(count);
        std::vector<RawEntry> entries;
        // Distinct names make the number of files equal the number of entries, which the size
        // check below depends on.
        for (size_t i = 0; i < count; ++i) entries.push_back(raw("f" + std::to_string(i)));
        const auto zip = write_bytes(tmp.path() / "n.zip", raw_zip(entries));
        const fs::path dest = tmp.path() / ("out" + std::to_string(count));
        fs::create_directories(dest);
        const auto result = extract_zip(zip, dest);
        EXPECT_EQ(result.has_value(), count == 200);
        // An empty folder after the refusal proves that the count is checked before the first file
        // is written.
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
    // In the total cases no entry exceeds 20 MiB, so just the sum can fail: 20 + 20 + 10 is
    // exactly 50 MiB, and one more byte in the last entry goes over.
    const std::vector<Case> cases = {
        {"one entry at the limit", {20 * kMiB}, ""},
        {"one byte over", {20 * kMiB + 1}, "ZIP 内单文件过大（超过 20 MB）"},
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
        // Confirms that the archive itself is small, so the limits under test must concern the
        // unpacked bytes.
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
        // The next case extracts into the same path and must start without these files.
        fs::remove_all(dest);
    }
}

// What an entry declares bounds nothing: its real bytes count against both
// limits, and the message names the limit, never the declared size.
TEST(ExtractZip, CountsTheRealBytesAgainstTheLimits) {
    testing::TempDir tmp;
    struct Case {
        std::string name;
        std::vector<size_t> real_sizes;
        // Far below the real sizes, so a check that trusted it would let every case through: even
        // three entries declare just 3000 bytes.
        uint32_t declared;
        std::string error;
    };
    // 21 MiB breaks the entry limit alone. Three times 18 MiB keeps to the entry limit but adds up
    // to 54 MiB, so the total stops it.
    const std::vector<Case> cases = {
        {"one entry inflating past the entry limit", {21 * kMiB}, 1000, "ZIP 内单文件过大（超过 20 MB）"},
        {"entries inflating past the total limit",
         {18 * kMiB, 18 * kMiB, 18 * kMiB},
         1000,
         "ZIP 解压总大小超过上限 50 MB"},
        {"an entry larger than declared but within the limits", {8 * kMiB}, 1000, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path zip = tmp.path() / "bomb.zip";
        {
            ZipBuilder z(zip);
            for (size_t i = 0; i < c.real_sizes.size(); ++i) z.zeros("z" + std::to_string(i), c.real_sizes[i]);
            z.close();
        }
        // Has to follow close(), since it alters the finished archive on disk.
        patch_declared_size(zip, c.declared);
        const fs::path dest = tmp.path() / "out";
        fs::create_directories(dest);
        const auto result = extract_zip(zip, dest);
        uint64_t written = 0;
        // Adding up every path works because the entries have no folders; file_size fails on a
        // directory.
        for (const auto& p : tree(dest)) written += fs::file_size(dest / p);
        if (c.error.empty()) {
            ASSERT_TRUE(result.has_value()) << result.error();
            EXPECT_EQ(written, c.real_sizes[0]);
        } else {
            EXPECT_EQ(result.error(), c.error);
            // Part of the data may remain after a failure, but never more than the limit. This
            // shows that bytes are counted while they are written, not once an entry is complete.
            EXPECT_LE(written, c.real_sizes.size() == 1 ? 20 * kMiB : 50 * kMiB);
        }
        fs::remove_all(dest);
    }
}

TEST(ExtractZip, ReportsAFailedWrite) {
    testing::TempDir tmp;
    const fs::path zip = tmp.path() / "w.zip";
    {
        ZipBuilder z(zip);
        // Zeros keep the archive tiny while the unpacked file needs four times the 64 KiB allowed
        // below.
        z.zeros("big.bin", 256 * 1024);
        z.close();
    }
    const fs::path dest = tmp.path() / "out";
    fs::create_directories(dest);
    // The size limit surrounds the extraction alone; the archive was written before it applied.
    const auto result = testing::skins::with_file_size_limit(64 * 1024, [&] { return extract_zip(zip, dest); });
    EXPECT_EQ(result.error(), "写入文件失败: File too large");
}

}  // namespace
}  // namespace kestro::skins
