/*
 * Keeps the user's skins as one folder per id under the app's data folder and lists, imports,
 * removes and serves them. Both imports follow the same path: validate the source, derive an id
 * from its folder or archive name, and hand over to install, which makes the target and copies
 * into it; a ZIP is first unpacked into a temporary folder. The disk is the only record, so each
 * call looks at it afresh. Built-in ids are reserved: they head the listing and can be neither
 * imported over nor removed.
 */
#include "skins/library.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

#include "platform/json_writer.h"
#include "platform/text.h"
#include "skins/files.h"
#include "skins/message.h"
#include "skins/tree_copy.h"
#include "skins/validation.h"
#include "skins/zip_extract.h"

namespace kestro::skins {

namespace fs = std::filesystem;

namespace {

using files::exists_follow;
using files::is_dir_follow;
using files::lies_within;
using files::stat_follow;

// The last name of a path the user gave, "unknown" when it has none usable.
std::string final_name(std::string_view raw) {
    // Trailing slashes go first because the filename of "/home/cat/" is empty; trimmed, it gives
    // "cat". A lone "/" is kept and ends up as "unknown".
    std::string trimmed(raw);
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const std::string name = fs::path(trimmed).filename().string();
    if (name.empty() || name == "." || name == ".." || name == "/" || !text::is_valid_utf8(name)) return "unknown";
    return name;
}

ImportResult failure(std::string message, std::string skin_id = {}) {
    return {false, std::move(skin_id), std::move(message)};
}

// Copies a validated skin into <skins>/<id>. The target is created with one
// exclusive mkdir, so two imports of the same id cannot merge.
ImportResult install(const platform::AppHandle& app, const fs::path& source, const std::string& id,
                     const nlohmann::json& manifest) {
    auto skins = get_skins_dir(app);
    if (!skins) return failure(skins.error());
    const std::string exists_message = fill("角色 {} 已存在", id);
    const fs::path target = *skins / id;
    // This test gives the early answer, but the mkdir below is what decides. A dangling link
    // passes here, and a rival import may slip in between; both then meet EEXIST and get the same
    // message.
    if (is_builtin_id(id) || exists_follow(target)) return failure(exists_message, id);
    std::error_code ec;
    // Creates the parent alone. The target must be left to mkdir, since create_directories would
    // accept an existing folder without complaint.
    fs::create_directories(*skins, ec);
    if (ec) return failure("创建目录失败: " + ec.message());
    if (::mkdir(target.c_str(), 0777) != 0) {
        if (errno == EEXIST) return failure(exists_message, id);
        return failure("创建目录失败: " + files::error_text(errno));
    }
    // The mkdir succeeded, so the folder was made by this call, and removing it after a failed
    // copy cannot delete a skin that was there before.
    if (auto copied = copy_dir_contents(source, target); !copied) {
        (void)files::remove_tree(target);
        return failure("复制文件失败: " + copied.error());
    }
    // The manifest's name serves the message only; the folder and the returned skin_id use the id.
    const auto name = manifest.find("name");
    const std::string display = (name != manifest.end() && name->is_string()) ? name->get<std::string>() : id;
    return {true, id, "成功导入角色: " + display};
}

}  // namespace

bool is_builtin_id(std::string_view id) {
    return std::find(kBuiltinSkinIds.begin(), kBuiltinSkinIds.end(), id) != kBuiltinSkinIds.end();
}

// Only builds the path; the folder may not exist yet. install creates it, scan_skin_ids takes a
// missing one as empty, and resolve_skin_file finds nothing in it.
Result<fs::path> get_skins_dir(const platform::AppHandle& app) {
    auto data = app.app_data_dir();
    if (!data) return fail("Failed to get app data dir: " + data.error());
    return *data / "skins";
}

namespace {
void write_entry(platform::JsonWriter& w, const SkinEntry& entry) {
    w.begin_object().field("id", entry.id).field("builtin", entry.builtin);
    // The key is left out when there is no reason to give, so readers must not expect it in every
    // entry.
    if (!entry.refused.empty()) w.field("refused", entry.refused);
    w.end_object();
}
}  // namespace

std::string write_json(const SkinEntry& entry) {
    platform::JsonWriter w;
    write_entry(w, entry);
    return w.take();
}

std::string write_json(const std::vector<SkinEntry>& entries) {
    platform::JsonWriter w;
    w.begin_array();
    for (const auto& entry : entries) write_entry(w, entry);
    w.end_array();
    return w.take();
}

std::string write_json(const ImportResult& result) {
    platform::JsonWriter w;
    w.begin_object()
        .field("success", result.success)
        .field("skin_id", result.skin_id)
        .field("message", result.message)
        .end_object();
    return w.take();
}

// A skin.json in dir itself wins; otherwise the direct subfolders are searched, no deeper. With no
// match dir comes back unchanged, and the validation that follows has to report the problem. Two
// or more matches are an error, as nothing tells which one is meant.
Result<fs::path> find_skin_root(const fs::path& dir) {
    if (exists_follow(dir / "skin.json")) return dir;
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path candidate = it->path();
        if (is_dir_follow(candidate) && exists_follow(candidate / "skin.json")) found.push_back(candidate);
    }
    if (found.empty()) return dir;
    if (found.size() == 1) return found.front();
    return fail(fill("ZIP 内包含 {} 个皮肤目录，仅支持导入单个角色", found.size()));
}

std::vector<std::string> scan_skin_ids(const fs::path& skins_dir) {
    std::vector<std::string> ids;
    std::error_code ec;
    // The error_code overloads do not throw: a missing or unreadable folder ends the loop, and the
    // ids found so far are returned.
    for (fs::directory_iterator it(skins_dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path folder = it->path();
        std::string name = folder.filename().string();
        // A folder name that is not valid UTF-8 is left out, as these ids end up in JSON text.
        if (is_dir_follow(folder) && exists_follow(folder / "skin.json") && text::is_valid_utf8(name))
            ids.push_back(std::move(name));
    }
    // Directory order is unspecified; sorting by bytes keeps the listing stable between calls.
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::vector<SkinEntry> list_skins(const platform::AppHandle& app) {
    std::vector<SkinEntry> entries;
    for (const auto id : kBuiltinSkinIds) entries.push_back({std::string(id), true});
    auto skins = get_skins_dir(app);
    if (!skins) return entries;
    for (auto& id : scan_skin_ids(*skins)) {
        // A folder on disk that bears a built-in id is skipped, so that id is not listed twice.
        if (is_builtin_id(id)) continue;
        // Must run before the id is moved into the entry. A skin that fails the check is still
        // listed, with the reason in its last field, so it can be seen and removed.
        auto drawable = check_installed_skin(*skins / id);
        entries.push_back({std::move(id), false, drawable ? std::string() : drawable.error()});
    }
    return entries;
}

ImportResult import_skin_from_zip(const platform::AppHandle& app, std::string_view zip_path) {
    struct stat st {};
    const fs::path archive{std::string(zip_path)};
    // stat follows links, so a link to an archive is accepted, while a folder or a pipe is turned
    // away before anything is created.
    if (zip_path.empty() || !stat_follow(archive, st) || !S_ISREG(st.st_mode)) return failure("指定的文件不存在");

    auto temp_base = app.temp_dir();
    if (!temp_base) return failure("创建临时目录失败: " + temp_base.error());
    // mkdtemp makes the folder 0700: nobody else may plant files or links in it.
    std::string templ = (*temp_base / ".tmpXXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) return failure("创建临时目录失败: " + files::error_text(errno));
    const fs::path temp{templ};
    // Declared right after the folder is made, so each return below removes it, including the
    // last, where install has finished copying by then. It holds a reference, so temp must be
    // declared before it.
    struct TempGuard {
        const fs::path& path;
        ~TempGuard() { (void)files::remove_tree(path); }
    } guard{temp};

    if (auto extracted = extract_zip(archive, temp); !extracted) return failure("解压 ZIP 失败: " + extracted.error());
    auto root = find_skin_root(temp);
    if (!root) return failure(root.error());
    auto manifest = validate_for_import(*root);
    if (!manifest) return failure(manifest.error());
    // A manifest at the archive's top has no folder name of its own; the archive's name stands in.
    const std::string raw_name = *root == temp ? final_name(archive.stem().string()) : final_name(root->string());
    // With skin.json at the top of "cat.zip" the raw name is "cat"; with it inside a single folder
    // "dog" the raw name is "dog", whatever the archive is called.
    auto id = sanitize_skin_id(raw_name);
    if (!id) return failure(id.error());
    return install(app, *root, *id, *manifest);
}

ImportResult import_skin_from_dir(const platform::AppHandle& app, std::string_view source_dir) {
    const fs::path source{std::string(source_dir)};
    if (source_dir.empty() || !is_dir_follow(source)) return failure("指定的路径不是文件夹");
    // The given folder is itself taken as the skin: unlike the ZIP import, there is no search of
    // its subfolders. It is read in place, with no temporary copy.
    auto manifest = validate_for_import(source);
    if (!manifest) return failure(manifest.error());
    auto id = sanitize_skin_id(final_name(source_dir));
    if (!id) return failure(id.error());
    return install(app, source, *id, *manifest);
}

ImportResult remove_skin(const platform::AppHandle& app, std::string_view skin_id) {
    const std::string id(skin_id);
    // Exactly one normal path component: anything else could reach the skins folder itself or beyond.
    if (id.empty() || id == "." || id.find("..") != std::string::npos || id.find('/') != std::string::npos ||
        id.find('\\') != std::string::npos || id.find('\0') != std::string::npos)
        return failure("角色 ID 不合法", id);
    if (is_builtin_id(id)) return failure("内置角色不能移除", id);
    auto skins = get_skins_dir(app);
    if (!skins) return failure(skins.error());
    const fs::path target = *skins / id;
    // The test follows links, so a dangling link is reported as not existing. For a link to a
    // folder, remove_tree takes away the link and leaves the folder it names.
    if (!exists_follow(target)) return failure(fill("角色 {} 不存在", id), id);
    if (auto removed = files::remove_tree(target); !removed) return failure("移除失败: " + removed.error(), id);
    return {true, id, "已移除角色: " + id};
}

std::optional<fs::path> resolve_skin_file(const platform::AppHandle& app, std::string_view skin_id,
                                          std::string_view relative) {
    // A first check on the text alone, before the disk is touched. It refuses ".." anywhere, even
    // in a name such as "a..b.png"; links are dealt with by the canonical paths below.
    if (!is_valid_skin_id(skin_id) || relative.empty() || relative.front() == '/' ||
        relative.find("..") != std::string_view::npos || relative.find('\\') != std::string_view::npos ||
        relative.find('\0') != std::string_view::npos)
        return std::nullopt;
    auto skins = get_skins_dir(app);
    if (!skins) return std::nullopt;
    std::error_code ec;
    // The root must be canonical because the file's path will be: if the data folder were reached
    // through a link, the two would differ from the start and lies_within would refuse every file.
    const fs::path skins_root = fs::canonical(*skins, ec);
    if (ec) return std::nullopt;
    // The skin folder itself must be a real folder, not a link to somewhere else.
    const fs::path folder = skins_root / std::string(skin_id);
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    // canonical resolves links on the way to the file, so one leading out of the skin yields a
    // path outside folder and is refused, while one staying inside is accepted. A relative path of
    // "." resolves to the folder itself, which the last test excludes.
    const fs::path file = fs::canonical(folder / std::string(relative), ec);
    if (ec || !lies_within(file, folder) || file == folder) return std::nullopt;
    if (!stat_follow(file, st) || !S_ISREG(st.st_mode)) return std::nullopt;
    return file;
}

}  // namespace kestro::skins
