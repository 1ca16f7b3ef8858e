#pragma once

// Watches the storage folders editor extensions keep, one per extension, and
// reports the most active of a provider's variants. A variant missing from
// one editor's folder is looked for in the sibling editor's folder.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/adapter.h"
#include "monitor/config.h"
#include "platform/clock.h"
#include "platform/glob.h"

namespace kestro::monitor::adapters {

// The other editor's storage folder ("Code" and "Cursor" swapped), or none
// when the path names neither.
[[nodiscard]] std::optional<std::string> sibling_storage_folder(std::string_view storage_folder);

class VscodeExtAdapter final : public ActivityAdapter {
public:
    // None when the provider has no path for the platform or no variants list.
    [[nodiscard]] static std::unique_ptr<VscodeExtAdapter> from_config(
        const config::ProviderConfig& provider, std::string_view platform_key, const config::PathEnvironment& env,
        const platform::Clock& clock = platform::SystemClock::instance());
    [[nodiscard]] static std::unique_ptr<VscodeExtAdapter> from_config(const config::ProviderConfig& provider);

    VscodeExtAdapter(std::string storage_folder, std::vector<config::VariantConfig> variants,
                     const platform::Clock& clock = platform::SystemClock::instance(), platform::WalkLimits limits = {})
        : storage_folder_(std::move(storage_folder)), variants_(std::move(variants)), clock_(&clock), limits_(limits) {}

    [[nodiscard]] std::optional<ProbeResult> probe_variant_in_dir(const std::string& folder,
                                                                  const config::VariantConfig& variant) const;
    [[nodiscard]] std::optional<ProbeResult> probe() override;

private:
    std::string storage_folder_;
    std::vector<config::VariantConfig> variants_;
    const platform::Clock* clock_;
    platform::WalkLimits limits_;
    // Probes run on one thread at a time; the limit is said once per adapter.
    mutable bool cut_reported_ = false;
};

}  // namespace kestro::monitor::adapters
