#pragma once

// The user's skin library: the records handed to the pages, import from a
// ZIP archive or a folder, listing, removal, and the confined lookup that
// serves an imported skin's files. Every user-facing text is Chinese and
// reaches the pages unchanged.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/app.h"
#include "platform/result.h"

namespace kestro::skins {

struct SkinEntry {
    // Not explicit: entries are written as {"id", builtin} lists.
    SkinEntry(std::string entry_id, bool is_builtin, std::string why_refused = {})
        : id(std::move(entry_id)), builtin(is_builtin), refused(std::move(why_refused)) {}
    std::string id;
    bool builtin = false;
    // Why an installed skin may not be drawn (over a limit of limits.h); empty when it may.
    std::string refused;
    bool operator==(const SkinEntry&) const = default;
};

struct ImportResult {
    bool success = false;
    std::string skin_id;
    std::string message;
    bool operator==(const ImportResult&) const = default;
};

// Display order; equals the pages' embedded skins/order.json.
inline constexpr std::array<std::string_view, 8> kBuiltinSkinIds = {"vita", "dinosaur", "doux",  "mort",
                                                                    "tard", "line",     "glube", "boy"};

[[nodiscard]] bool is_builtin_id(std::string_view id);

// <app data>/skins; neither created nor checked.
[[nodiscard]] Result<std::filesystem::path> get_skins_dir(const platform::AppHandle& app);

// Compact JSON forms: {"id","builtin"} ("refused" added when set) and {"success","skin_id","message"}.
[[nodiscard]] std::string write_json(const SkinEntry& entry);
[[nodiscard]] std::string write_json(const std::vector<SkinEntry>& entries);
[[nodiscard]] std::string write_json(const ImportResult& result);

// The folder holding skin.json: dir itself or its one sub-folder that has one.
[[nodiscard]] Result<std::filesystem::path> find_skin_root(const std::filesystem::path& dir);

// Ids of imported skins in the skins folder (folders holding skin.json), byte order.
[[nodiscard]] std::vector<std::string> scan_skin_ids(const std::filesystem::path& skins_dir);

// The four command bodies; none of them fails: failures are inside the result.
// list_skins checks each installed skin against the limits again, since it
// may predate them or have been edited on disk.
[[nodiscard]] std::vector<SkinEntry> list_skins(const platform::AppHandle& app);
[[nodiscard]] ImportResult import_skin_from_zip(const platform::AppHandle& app, std::string_view zip_path);
[[nodiscard]] ImportResult import_skin_from_dir(const platform::AppHandle& app, std::string_view source_dir);
[[nodiscard]] ImportResult remove_skin(const platform::AppHandle& app, std::string_view skin_id);

// For serving /skins/<id>/<relative>: the canonical path of a regular file
// inside that imported skin's folder, or nothing. `relative` is already
// percent-decoded. Checked on every request, so a later link swap is caught.
[[nodiscard]] std::optional<std::filesystem::path> resolve_skin_file(const platform::AppHandle& app,
                                                                     std::string_view skin_id,
                                                                     std::string_view relative);

}  // namespace kestro::skins
