// Reading files of the resource folder; every path is checked against the
// capability's scope after links and ".." are resolved.

#include <chrono>
#include <filesystem>
#include <utility>

#include "platform/regular_file.h"
#include "qt/plugins.h"
#include "qt/qt_app.h"
#include "shell/args.h"
#include "shell/capability.h"

namespace kestro::qt {

using nlohmann::json;
using shell::ArgReader;
namespace fs = std::filesystem;

namespace {

// 64 shifted left by 20 bits is 67,108,864 bytes, or 64 MiB.
constexpr size_t kMaxRead = 64u << 20;  // the pages never need more in one call

// Each command of this plugin starts here and must use the path returned, not the raw argument,
// since the returned one has passed the scope check. A window that no capability lists is refused.
Result<fs::path> scoped_path(PluginCall& call) {
    auto path = ArgReader(call.command, call.args).required<std::string>("path");
    if (!path) return fail(path.error());
    const shell::Scope* scope = nullptr;
    for (const auto& cap : call.app.manifest().capabilities) {
        if (std::find(cap.windows.begin(), cap.windows.end(), call.window) != cap.windows.end()) scope = &cap.fs;
    }
    if (!scope) return fail("forbidden path: " + *path);
    return shell::path_in_scope(*scope, call.app.paths().resources, *path);
}

int64_t to_millis(fs::file_time_type t) {
    // The epoch of file_clock is left to the implementation, so the time is converted to the
    // system clock first; the result counts milliseconds from 1970.
    const auto sys = std::chrono::file_clock::to_sys(t);
    return std::chrono::duration_cast<std::chrono::milliseconds>(sys.time_since_epoch()).count();
}

Result<json> stat_json(const fs::path& p, bool follow) {
    std::error_code ec;
    const fs::file_status st = follow ? fs::status(p, ec) : fs::symlink_status(p, ec);
    if (ec || !fs::exists(st)) return fail("failed to get metadata of " + p.string() + ": not found");
    // Only a regular file has its size read; a folder reports 0. The readonly flag looks at the
    // owner's write bit alone: mode 0444 gives true and 0644 false.
    json out{{"isFile", fs::is_regular_file(st)},
             {"isDirectory", fs::is_directory(st)},
             {"isSymlink", fs::is_symlink(st)},
             {"size", fs::is_regular_file(st) ? static_cast<uint64_t>(fs::file_size(p, ec)) : 0},
             {"readonly", (st.permissions() & fs::perms::owner_write) == fs::perms::none}};
    auto mtime = fs::last_write_time(p, ec);
    // An unreadable time becomes null and does not fail the whole call.
    out["mtime"] = ec ? json(nullptr) : json(to_millis(mtime));
    return out;
}

// Passes the size limit to the reader and names only an oversized file in its error; other
// failures share one message.
Result<std::string> read_all(const fs::path& p) {
    auto data = platform::read_regular_file(p, kMaxRead);
    if (data) return std::move(*data);
    if (data.error().kind == platform::RegularFileError::Kind::TooLarge) return fail("file too large: " + p.string());
    return fail("failed to open file at path: " + p.string());
}

}  // namespace

void register_fs_plugin(PluginRegistry& r) {
    r.add_sync("fs", "exists", [](PluginCall& call) -> Result<json> {
        auto p = scoped_path(call);
        if (!p) return fail(p.error());
        std::error_code ec;
        return fs::exists(*p, ec);
    });
    r.add_sync("fs", "stat", [](PluginCall& call) -> Result<json> {
        auto p = scoped_path(call);
        if (!p) return fail(p.error());
        return stat_json(*p, true);
    });
    r.add_sync("fs", "lstat", [](PluginCall& call) -> Result<json> {
        auto p = scoped_path(call);
        if (!p) return fail(p.error());
        return stat_json(*p, false);
    });
    r.add_sync("fs", "read_file", [](PluginCall& call) -> Result<json> {
        auto p = scoped_path(call);
        if (!p) return fail(p.error());
        auto data = read_all(*p);
        if (!data) return fail(data.error());
        // The bytes go out as a JSON array of numbers, so a file holding "Hi" arrives as [72,105].
        return json(std::vector<uint8_t>(data->begin(), data->end()));
    });
    r.add_sync("fs", "read_text_file", [](PluginCall& call) -> Result<json> {
        auto p = scoped_path(call);
        if (!p) return fail(p.error());
        auto data = read_all(*p);
        if (!data) return fail(data.error());
        // The content becomes one JSON string; bytes that are not valid UTF-8 are replaced when
        // json_text writes it.
        return *data;
    });
    r.add_sync("fs", "read_dir", [](PluginCall& call) -> Result<json> {
        auto p = scoped_path(call);
        if (!p) return fail(p.error());
        std::error_code ec;
        json out = json::array();
        // A folder that cannot be opened yields an end iterator, so the loop is skipped and the
        // check of ec after it reports the error.
        for (const auto& entry : fs::directory_iterator(*p, ec)) {
            // A separate code keeps an entry of unreadable type from failing the listing; it just
            // reports false. A link to a folder has both isDirectory and isSymlink true, as only
            // the latter looks at the link itself.
            std::error_code e2;
            out.push_back({{"name", entry.path().filename().string()},
                           {"isDirectory", entry.is_directory(e2)},
                           {"isFile", entry.is_regular_file(e2)},
                           {"isSymlink", entry.is_symlink(e2)}});
        }
        if (ec) return fail("failed to read directory " + p->string() + ": " + ec.message());
        return out;
    });
}

}  // namespace kestro::qt
