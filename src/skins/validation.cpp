/*
 * Decides whether a folder holds a usable skin and whether a text can be its id. An import goes
 * through validate_for_import: validate_skin_dir checks the manifest, the animation paths, the
 * avatar and the limits, and its manifest then drives the check of links. check_installed_skin
 * reads the manifest afresh and repeats only the limits. Each check stops at the first problem and
 * returns its message.
 */
#include "skins/validation.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/json_read.h"
#include "platform/regular_file.h"
#include "platform/text.h"
#include "skins/files.h"
#include "skins/limits.h"
#include "skins/message.h"
#include "skins/tree_copy.h"

namespace kestro::skins {

namespace fs = std::filesystem;

namespace {

using files::exists_follow;
using files::lies_within;

// ASCII only: dots, slashes and every byte of a multi-byte UTF-8 character are refused, so an id
// is a single plain folder name.
bool is_id_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

Result<std::string> read_manifest_text(const fs::path& file) {
    const auto reason = [](std::string why) { return fail("无法读取 skin.json: " + why); };
    auto text = platform::read_regular_file(file, kMaxManifestBytes);
    if (!text) {
        const auto& error = text.error();
        switch (error.kind) {
            case platform::RegularFileError::Kind::NotRegular:
                return reason(error.folder ? files::error_text(EISDIR) : "not a regular file");
            case platform::RegularFileError::Kind::TooLarge:
                return reason(fill("file is larger than {} bytes", kMaxManifestBytes));
            case platform::RegularFileError::Kind::Unreadable: break;
        }
        return reason(files::error_text(error.err));
    }
    // Tested before parsing, so that bad bytes are reported as a reading problem and not as a JSON
    // format error.
    if (!text::is_valid_utf8(*text)) return reason("stream did not contain valid UTF-8");
    return std::move(*text);
}

// The files validation read: the manifest, the avatar it accepted, and each
// animation file, as the manifest names them.
std::vector<std::string> files_read_by_validation(const fs::path& dir, const nlohmann::json& manifest) {
    // The choice of avatar must match check_animation_limits, where pet.gif also wins over
    // pet.png. The at() calls below throw on a missing member, so the manifest must have passed
    // validate_skin_dir.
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
        // Normalising removes "." steps and doubled slashes, so "./art//run.png" is walked as art,
        // then run.png. No parent step can be lost, since validate_skin_dir has refused "..".
        const fs::path relative = fs::path(file).lexically_normal();
        fs::path at = dir;
        for (auto part = relative.begin(); part != relative.end(); ++part) {
            if (part->empty() || *part == ".") continue;
            at /= *part;
            struct stat st {};
            if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) continue;
            // For "art/run.png", a link at art fails even if it leads to a folder inside the skin,
            // while a link at run.png passes when it ends at a regular file inside.
            const bool last = std::next(part) == relative.end();
            if (!last || !linked_file_inside(at, root))
                return fail(fill("{} 是链接，只能指向角色文件夹内的普通文件", file));
        }
    }
    return {};
}

}  // namespace

// The steps build on each other: the text is checked before it is parsed, required fields before
// the animations, and paths before the limit check opens the files.
Result<nlohmann::json> validate_skin_dir(const fs::path& dir) {
    const fs::path manifest_path = dir / "skin.json";
    if (!exists_follow(manifest_path)) return fail("缺少 skin.json 文件");
    auto text = read_manifest_text(manifest_path);
    if (!text) return fail(text.error());

    // The parser takes a NUL byte for the end of input and would accept what follows unread.
    if (const auto nul = text->find('\0'); nul != std::string::npos)
        return fail(fill("skin.json 格式错误: unexpected NUL byte at offset {}", nul));
    auto parsed = platform::parse_json(*text, platform::kFileJsonLimits);
    if (!parsed) return fail("skin.json 格式错误: " + parsed.error());
    nlohmann::json manifest = std::move(*parsed);

    for (const char* key : {"name", "author", "format", "size", "animations"}) {
        // A document that is not an object is reported as lacking "name", the first key. For the
        // fields other than animations only their presence is checked here.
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
        // The search for ".." is on plain text, so a harmless name such as "run..png" is refused
        // too.
        const std::string file = file_it->get<std::string>();
        // A NUL would cut the path short at the system call and check another file.
        if (file.find("..") != std::string::npos || file.find('\0') != std::string::npos)
            return fail(fill("动画 {} 的文件路径不合法: {}", state, file));
        std::error_code ec;
        // Resolving follows links and fails when the file does not exist, so this one call both
        // detects a missing file and yields the real location to compare with the root.
        const fs::path resolved = fs::canonical(dir / file, ec);
        if (ec) return fail(fill("动画 {} 引用的文件不存在: {}", state, file));
        const fs::path root = fs::canonical(dir, ec);
        if (ec) return fail("路径解析失败: " + ec.message());
        if (!lies_within(resolved, root)) return fail(fill("动画 {} 的文件路径越界: {}", state, file));
    }

    if (!exists_follow(dir / "pet.gif") && !exists_follow(dir / "pet.png"))
        return fail("缺少 pet.png 或 pet.gif 角色头像文件");
    // Comes after the path and avatar checks because it silently skips files that do not exist.
    if (auto within = check_animation_limits(dir, manifest); !within) return fail(within.error());
    return manifest;
}

// The link check comes second because it relies on an animations object whose entries all have a
// file string.
Result<nlohmann::json> validate_for_import(const fs::path& dir) {
    auto manifest = validate_skin_dir(dir);
    if (!manifest) return manifest;
    if (auto links = check_links_on_read_files(dir, *manifest); !links) return fail(links.error());
    return manifest;
}

// Does not ask for the required fields or test the paths again; members the manifest lacks are
// passed over by check_animation_limits.
Result<void> check_installed_skin(const fs::path& dir) {
    auto text = read_manifest_text(dir / "skin.json");
    if (!text) return fail(text.error());
    auto manifest = platform::parse_json(*text, platform::kFileJsonLimits);
    if (!manifest) return fail("skin.json 格式错误: " + manifest.error());
    return check_animation_limits(dir, *manifest);
}

// Accepts the form sanitize_skin_id produces but converts nothing: "My-Skin" is refused here,
// while sanitising turns it into "my-skin".
bool is_valid_skin_id(std::string_view text) {
    return !text.empty() && text.front() != '-' && text.front() != '_' &&
           std::all_of(text.begin(), text.end(), is_id_char);
}

// Converts first and checks afterwards, so "My Skin 2" becomes "my-skin-2", while a leading space
// turns into a leading hyphen and is refused. The messages show the converted id, not the raw
// text.
Result<std::string> sanitize_skin_id(std::string_view raw) {
    std::string id = text::to_lower(raw);
    std::replace(id.begin(), id.end(), ' ', '-');
    if (id.empty()) return fail("角色 ID 不能为空");
    if (!std::all_of(id.begin(), id.end(), is_id_char))
        return fail(fill("角色 ID 仅允许小写字母、数字、- 和 _，当前: {}", id));
    if (id.front() == '-' || id.front() == '_') return fail(fill("角色 ID 不能以 - 或 _ 开头: {}", id));
    return id;
}

}  // namespace kestro::skins
