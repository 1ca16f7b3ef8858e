/*
 * Rates each configured variant by its newest JSON file and keeps the most active result.
 * from_config resolves the storage folder once, and probe then takes the variants in listed order,
 * turning to the sibling editor's folder when the first one gives nothing. The only state carried
 * from one probe to the next is the flag that a cut walk was reported.
 */
#include "monitor/adapters/vscode_ext_adapter.h"

#include <sys/stat.h>
#include <array>
#include <iostream>
#include <utility>

#include "monitor/adapters/file_mtime_adapter.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace kestro::monitor::adapters {
namespace {

// The search resumes after the inserted text, so a replacement that contains from is not matched
// again. from must not be empty, since an empty one matches everywhere and the loop would not end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
        text.replace(pos, from.size(), to);
    }
    return text;
}

}  // namespace

// The separators belong to the match: "/home/u/.config/Code/User" becomes
// "/home/u/.config/Cursor/User", while a path ending in "/Code" gives none.
std::optional<std::string> sibling_storage_folder(std::string_view storage_folder) {
    // The first segment found decides, so a path holding both swaps Cursor for Code.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kSwaps = {{
        {"\\Cursor\\", "\\Code\\"},
        {"/Cursor/", "/Code/"},
        {"\\Code\\", "\\Cursor\\"},
        {"/Code/", "/Cursor/"},
    }};
    const std::string text = text::to_valid_utf8(storage_folder);
    for (const auto& [from, to] : kSwaps) {
        if (text.find(from) != std::string::npos) return replace_all(text, from, to);
    }
    return std::nullopt;
}

std::unique_ptr<VscodeExtAdapter> VscodeExtAdapter::from_config(const config::ProviderConfig& provider,
                                                                std::string_view platform_key,
                                                                const config::PathEnvironment& env,
                                                                const platform::Clock& clock) {
    auto folder = config::resolve_path(provider.detect, platform_key, env);
    // A variants list that is present but empty still makes an adapter; its probe then finds
    // nothing.
    if (!folder || !provider.variants) return nullptr;
    return std::make_unique<VscodeExtAdapter>(std::move(*folder), *provider.variants, clock);
}

std::unique_ptr<VscodeExtAdapter> VscodeExtAdapter::from_config(const config::ProviderConfig& provider) {
    return from_config(provider, platform::current_platform_key(), config::PathEnvironment::current());
}

std::optional<ProbeResult> VscodeExtAdapter::probe_variant_in_dir(const std::string& folder,
                                                                  const config::VariantConfig& variant) const {
    const std::filesystem::path extension_folder = std::filesystem::path(folder) / variant.extension_id;
    struct stat info {};
    // Any stat failure, a denied permission included, counts as the variant being absent here.
    if (::stat(extension_folder.c_str(), &info) != 0) return std::nullopt;
    bool cut_short = false;
    const auto newest =
        newest_modification_ms(extension_folder, "**/*.json",
                               "monitor: vscode_ext variant '" + variant.id + "' glob timed out after " +
                                   std::to_string(kMtimeWalkLimitSeconds) + "s",
                               *clock_, limits_, &cut_short);
    // The flag is shared by all variants, so after one report a cut walk for another variant stays
    // quiet too.
    if (cut_short && !cut_reported_) {
        cut_reported_ = true;
        std::cerr << "monitor: vscode_ext variant '" + variant.id + "' walk stopped at its limit of " +
                         platform::describe(limits_) + "; answering from what it saw\n";
    }
    // A folder without a usable time is treated like a missing one, which lets probe go on to the
    // sibling.
    if (!newest) return std::nullopt;
    return modification_result(variant.id, variant.name, *newest, clock_->now_unix_ms());
}

std::optional<ProbeResult> VscodeExtAdapter::probe() {
    // A relative folder would be looked for wherever the program happens to stand.
    if (!storage_folder_.starts_with('/')) return std::nullopt;
    std::optional<ProbeResult> best;
    for (const auto& variant : variants_) {
        auto found = probe_variant_in_dir(storage_folder_, variant);
        // Any result from the configured folder settles the variant, even an idle one; a busier
        // copy in the sibling folder is then not looked at.
        if (!found) {
            // A variant found in neither folder is passed over; the others still count.
            if (auto sibling = sibling_storage_folder(storage_folder_)) found = probe_variant_in_dir(*sibling, variant);
        }
        // The comparison is strict, so on equal activity the variant listed first wins.
        if (found && (!best || found->activity > best->activity)) best = std::move(found);
    }
    return best;
}

}  // namespace kestro::monitor::adapters
