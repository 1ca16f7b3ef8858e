#include "skins/library.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <optional>
#include <system_error>

#include "platform/fd.h"
#include "platform/json_writer.h"
#include "platform/text.h"
#include "skins/files.h"
#include "skins/message.h"

namespace kestro::skins {

namespace fs = std::filesystem;

namespace {

bool stat_follow(const fs::path& p, struct stat& st) {
    return ::stat(p.c_str(), &st) == 0;
}

bool exists_follow(const fs::path& p) {
    struct stat st {};
    return stat_follow(p, st);
}

bool is_dir_follow(const fs::path& p) {
    struct stat st {};
    return stat_follow(p, st) && S_ISDIR(st.st_mode);
}

bool is_id_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Component-wise, so "/skins/cat-2" is not taken to lie inside "/skins/cat".
bool lies_within(const fs::path& inner, const fs::path& outer) {
    auto [outer_end, inner_pos] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    (void)inner_pos;
    return outer_end == outer.end();
}

Result<std::string> read_manifest_text(const fs::path& file) {
    const auto reason = [](std::string why) { return fail("无法读取 skin.json: " + why); };
    // A pipe or device named skin.json would block or never end; refuse it unopened.
    struct stat st {};
    if (!stat_follow(file, st)) return reason(files::error_text(errno));
    if (S_ISDIR(st.st_mode)) return reason(files::error_text(EISDIR));
    if (!S_ISREG(st.st_mode)) return reason("not a regular file");
    platform::Fd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) return reason(files::error_text(errno));
    if (::fstat(fd.get(), &st) != 0) return reason(files::error_text(errno));
    if (!S_ISREG(st.st_mode)) return reason("not a regular file");
    const std::string too_large = fill("file is larger than {} bytes", kMaxManifestBytes);
    if (static_cast<uint64_t>(st.st_size) > kMaxManifestBytes) return reason(too_large);
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return reason(files::error_text(errno));
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
        if (text.size() > kMaxManifestBytes) return reason(too_large);
    }
    if (!text::is_valid_utf8(text)) return reason("stream did not contain valid UTF-8");
    return text;
}

// The last name of a path the user gave, "unknown" when it has none usable.
std::string final_name(std::string_view raw) {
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
    if (is_builtin_id(id) || exists_follow(target)) return failure(exists_message, id);
    std::error_code ec;
    fs::create_directories(*skins, ec);
    if (ec) return failure("创建目录失败: " + ec.message());
    if (::mkdir(target.c_str(), 0777) != 0) {
        if (errno == EEXIST) return failure(exists_message, id);
        return failure("创建目录失败: " + files::error_text(errno));
    }
    if (auto copied = copy_dir_contents(source, target); !copied) {
        (void)files::remove_tree(target);
        return failure("复制文件失败: " + copied.error());
    }
    const auto name = manifest.find("name");
    const std::string display = (name != manifest.end() && name->is_string()) ? name->get<std::string>() : id;
    return {true, id, "成功导入角色: " + display};
}

// The file a link stands for when it is copied: a regular file inside the
// skin folder. Anything else is not copied.
std::optional<fs::path> linked_file_inside(const fs::path& link, const fs::path& root) {
    std::error_code ec;
    const fs::path resolved = fs::canonical(link, ec);
    if (ec || resolved == root || !lies_within(resolved, root)) return std::nullopt;
    struct stat st {};
    if (!stat_follow(resolved, st) || !S_ISREG(st.st_mode)) return std::nullopt;
    return resolved;
}

Result<void> copy_tree(const fs::path& src, const fs::path& dst, const struct stat& target, const fs::path& root) {
    std::vector<std::string> names;
    std::error_code ec;
    // The listing is taken whole first, so no descriptor stays open per level.
    for (fs::directory_iterator it(src, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    if (ec) return fail(ec.message());
    for (const auto& name : names) {
        const fs::path from = src / name;
        const fs::path to = dst / name;
        struct stat st {};
        if (::lstat(from.c_str(), &st) != 0) return fail(files::error_text(errno));
        if (S_ISDIR(st.st_mode)) {
            // A target inside the source would otherwise be copied into itself.
            if (st.st_dev == target.st_dev && st.st_ino == target.st_ino) continue;
            if (::mkdir(to.c_str(), 0777) != 0) return fail(files::error_text(errno));
            if (auto copied = copy_tree(from, to, target, root); !copied) return copied;
        } else if (S_ISREG(st.st_mode)) {
            if (auto copied = files::copy_regular_file(from, to); !copied) return fail(copied.error());
        } else if (S_ISLNK(st.st_mode)) {
            // A link to another file of the skin becomes a copy of that file.
            if (const auto file = linked_file_inside(from, root)) {
                if (auto copied = files::copy_regular_file(*file, to); !copied) return fail(copied.error());
            }
        }
    }
    return {};
}

// The files validation read: the manifest, the avatar it accepted, and each
// animation file, as the manifest names them.
std::vector<std::string> files_read_by_validation(const fs::path& dir, const nlohmann::json& manifest) {
    std::vector<std::string> out = {"skin.json", exists_follow(dir / "pet.gif") ? "pet.gif" : "pet.png"};
    for (const auto& [state, entry] : manifest.at("animations").items())
        out.push_back(entry.at("file").get<std::string>());
    return out;
}

// A file validation read must arrive in the copy: no link on its way (a
// folder link is not copied), and a link at its end only to a regular file
// inside the skin folder. Otherwise the import would succeed with a skin that
// is never listed or cannot be drawn.
Result<void> check_links_on_read_files(const fs::path& dir, const nlohmann::json& manifest) {
    std::error_code ec;
    const fs::path root = fs::canonical(dir, ec);
    if (ec) return fail("路径解析失败: " + ec.message());
    for (const auto& file : files_read_by_validation(dir, manifest)) {
        const fs::path relative = fs::path(file).lexically_normal();
        fs::path at = dir;
        for (auto part = relative.begin(); part != relative.end(); ++part) {
            if (part->empty() || *part == ".") continue;
            at /= *part;
            struct stat st {};
            if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) continue;
            const bool last = std::next(part) == relative.end();
            if (!last || !linked_file_inside(at, root))
                return fail(fill("{} 是链接，只能指向角色文件夹内的普通文件", file));
        }
    }
    return {};
}

// What both imports check before anything is written.
Result<nlohmann::json> validate_for_import(const fs::path& dir) {
    auto manifest = validate_skin_dir(dir);
    if (!manifest) return manifest;
    if (auto links = check_links_on_read_files(dir, *manifest); !links) return fail(links.error());
    return manifest;
}

}  // namespace

bool is_builtin_id(std::string_view id) {
    return std::find(kBuiltinSkinIds.begin(), kBuiltinSkinIds.end(), id) != kBuiltinSkinIds.end();
}

Result<fs::path> get_skins_dir(const platform::AppHandle& app) {
    auto data = app.app_data_dir();
    if (!data) return fail("Failed to get app data dir: " + data.error());
    return *data / "skins";
}

Result<nlohmann::json> validate_skin_dir(const fs::path& dir) {
    const fs::path manifest_path = dir / "skin.json";
    if (!exists_follow(manifest_path)) return fail("缺少 skin.json 文件");
    auto text = read_manifest_text(manifest_path);
    if (!text) return fail(text.error());

    // The parser takes a NUL byte for the end of input and would accept what follows unread.
    if (const auto nul = text->find('\0'); nul != std::string::npos)
        return fail(fill("skin.json 格式错误: unexpected NUL byte at offset {}", nul));
    nlohmann::json manifest;
    try {
        manifest = nlohmann::json::parse(*text);
    } catch (const nlohmann::json::exception& e) {
        return fail(std::string("skin.json 格式错误: ") + e.what());
    }

    for (const char* key : {"name", "author", "format", "size", "animations"}) {
        if (!manifest.is_object() || !manifest.contains(key))
            return fail(std::string("skin.json 缺少必需字段: ") + key);
    }
    const auto& animations = manifest["animations"];
    if (!animations.is_object()) return fail("animations 字段格式无效");
    if (animations.empty()) return fail("至少需要定义一个动画状态");

    // nlohmann's object is a std::map, so this walks the states in byte order.
    for (const auto& [state, entry] : animations.items()) {
        const auto file_it = entry.is_object() ? entry.find("file") : entry.end();
        if (!entry.is_object() || file_it == entry.end() || !file_it->is_string())
            return fail(fill("动画 {} 缺少 file 字段", state));
        const std::string file = file_it->get<std::string>();
        // A NUL would cut the path short at the system call and check another file.
        if (file.find("..") != std::string::npos || file.find('\0') != std::string::npos)
            return fail(fill("动画 {} 的文件路径不合法: {}", state, file));
        std::error_code ec;
        const fs::path resolved = fs::canonical(dir / file, ec);
        if (ec) return fail(fill("动画 {} 引用的文件不存在: {}", state, file));
        const fs::path root = fs::canonical(dir, ec);
        if (ec) return fail("路径解析失败: " + ec.message());
        if (!lies_within(resolved, root)) return fail(fill("动画 {} 的文件路径越界: {}", state, file));
    }

    if (exists_follow(dir / "pet.gif") || exists_follow(dir / "pet.png")) return manifest;
    return fail("缺少 pet.png 或 pet.gif 角色头像文件");
}

bool is_valid_skin_id(std::string_view text) {
    return !text.empty() && text.front() != '-' && text.front() != '_' &&
           std::all_of(text.begin(), text.end(), is_id_char);
}

Result<std::string> sanitize_skin_id(std::string_view raw) {
    std::string id = text::to_lower(raw);
    std::replace(id.begin(), id.end(), ' ', '-');
    if (id.empty()) return fail("角色 ID 不能为空");
    if (!std::all_of(id.begin(), id.end(), is_id_char))
        return fail(fill("角色 ID 仅允许小写字母、数字、- 和 _，当前: {}", id));
    if (id.front() == '-' || id.front() == '_') return fail(fill("角色 ID 不能以 - 或 _ 开头: {}", id));
    return id;
}

namespace {
void write_entry(platform::JsonWriter& w, const SkinEntry& entry) {
    w.begin_object().field("id", entry.id).field("builtin", entry.builtin).end_object();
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

Result<void> copy_dir_contents(const fs::path& src, const fs::path& dst) {
    struct stat target {};
    if (::stat(dst.c_str(), &target) != 0) return fail(files::error_text(errno));
    std::error_code ec;
    const fs::path root = fs::canonical(src, ec);
    if (ec) return fail(ec.message());
    return copy_tree(src, dst, target, root);
}

std::vector<std::string> scan_skin_ids(const fs::path& skins_dir) {
    std::vector<std::string> ids;
    std::error_code ec;
    for (fs::directory_iterator it(skins_dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path folder = it->path();
        std::string name = folder.filename().string();
        if (is_dir_follow(folder) && exists_follow(folder / "skin.json") && text::is_valid_utf8(name))
            ids.push_back(std::move(name));
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::vector<SkinEntry> list_skins(const platform::AppHandle& app) {
    std::vector<SkinEntry> entries;
    for (const auto id : kBuiltinSkinIds) entries.push_back({std::string(id), true});
    auto skins = get_skins_dir(app);
    if (!skins) return entries;
    for (auto& id : scan_skin_ids(*skins)) {
        if (!is_builtin_id(id)) entries.push_back({std::move(id), false});
    }
    return entries;
}

ImportResult import_skin_from_zip(const platform::AppHandle& app, std::string_view zip_path) {
    struct stat st {};
    const fs::path archive{std::string(zip_path)};
    if (zip_path.empty() || !stat_follow(archive, st) || !S_ISREG(st.st_mode)) return failure("指定的文件不存在");

    auto temp_base = app.temp_dir();
    if (!temp_base) return failure("创建临时目录失败: " + temp_base.error());
    // mkdtemp makes the folder 0700: nobody else may plant files or links in it.
    std::string templ = (*temp_base / ".tmpXXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) return failure("创建临时目录失败: " + files::error_text(errno));
    const fs::path temp{templ};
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
    auto id = sanitize_skin_id(raw_name);
    if (!id) return failure(id.error());
    return install(app, *root, *id, *manifest);
}

ImportResult import_skin_from_dir(const platform::AppHandle& app, std::string_view source_dir) {
    const fs::path source{std::string(source_dir)};
    if (source_dir.empty() || !is_dir_follow(source)) return failure("指定的路径不是文件夹");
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
    if (!exists_follow(target)) return failure(fill("角色 {} 不存在", id), id);
    if (auto removed = files::remove_tree(target); !removed) return failure("移除失败: " + removed.error(), id);
    return {true, id, "已移除角色: " + id};
}

std::optional<fs::path> resolve_skin_file(const platform::AppHandle& app, std::string_view skin_id,
                                          std::string_view relative) {
    if (!is_valid_skin_id(skin_id) || relative.empty() || relative.front() == '/' ||
        relative.find("..") != std::string_view::npos || relative.find('\\') != std::string_view::npos ||
        relative.find('\0') != std::string_view::npos)
        return std::nullopt;
    auto skins = get_skins_dir(app);
    if (!skins) return std::nullopt;
    std::error_code ec;
    const fs::path skins_root = fs::canonical(*skins, ec);
    if (ec) return std::nullopt;
    // The skin folder itself must be a real folder, not a link to somewhere else.
    const fs::path folder = skins_root / std::string(skin_id);
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    const fs::path file = fs::canonical(folder / std::string(relative), ec);
    if (ec || !lies_within(file, folder) || file == folder) return std::nullopt;
    if (!stat_follow(file, st) || !S_ISREG(st.st_mode)) return std::nullopt;
    return file;
}

}  // namespace kestro::skins
