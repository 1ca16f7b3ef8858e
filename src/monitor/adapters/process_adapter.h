#pragma once

// Watches a provider's processes by their CPU use in the shared process table,
// as a provider's main adapter or as its process fallback.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "monitor/adapter.h"
#include "monitor/config.h"
#include "monitor/process_scanner.h"
#include "platform/clock.h"

namespace kestro::monitor::adapters {

inline constexpr float kProcessDefaultThreshold = 5.0f;
inline constexpr float kFallbackDefaultThreshold = 20.0f;
// How long after the last busy round the processes still count as just finished.
inline constexpr uint64_t kJustFinishedMs = 180'000;

class ProcessAdapter final : public ActivityAdapter {
public:
    // The main adapter of a "process" provider; its names come from
    // activity.process, else from process_fallback. None without either.
    [[nodiscard]] static std::unique_ptr<ProcessAdapter> from_config(
        const config::ProviderConfig& provider, SharedProcessScannerRef scanner,
        const platform::Clock& clock = platform::SystemClock::instance());

    // The fallback any provider may declare; none unless enabled.
    [[nodiscard]] static std::unique_ptr<ProcessAdapter> from_fallback(
        const config::ProviderConfig& provider, SharedProcessScannerRef scanner,
        const platform::Clock& clock = platform::SystemClock::instance());

    [[nodiscard]] std::optional<ProbeResult> probe() override;

    [[nodiscard]] const std::string& id() const { return id_; }
    [[nodiscard]] const std::string& name() const { return name_; }
    [[nodiscard]] const std::vector<std::string>& names() const { return names_; }
    [[nodiscard]] const std::vector<std::string>& parent_exclusions() const { return parent_exclude_; }
    [[nodiscard]] float threshold() const { return threshold_; }
    [[nodiscard]] config::ProcessMatchMode match_mode() const { return match_mode_; }
    [[nodiscard]] bool is_fallback() const { return fallback_; }

private:
    ProcessAdapter() = default;

    [[nodiscard]] bool name_matches(const std::string& lower_name) const;

    std::optional<uint64_t> last_active_ms_;
    std::string id_;
    std::string name_;
    std::vector<std::string> names_;
    std::vector<std::string> parent_exclude_;
    SharedProcessScannerRef scanner_;
    float threshold_ = kProcessDefaultThreshold;
    uint32_t previous_count_ = 0;
    config::ProcessMatchMode match_mode_ = config::ProcessMatchMode::ExactOrContains;
    bool fallback_ = false;
    const platform::Clock* clock_ = nullptr;
};

}  // namespace kestro::monitor::adapters
