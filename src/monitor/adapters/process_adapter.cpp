/*
 * Turns the CPU use of matching processes into one activity reading. Two factories build the
 * adapter, as main adapter or as fallback, and fill its private fields themselves, since the
 * constructor takes nothing. A probe gathers a CPU sum and a process count from the shared table
 * under the scanner's mutex, then judges those two numbers after letting it go. The last busy time
 * and the previous count carry over between probes, so a quiet probe soon after a busy one can
 * report completion.
 */
#include "monitor/adapters/process_adapter.h"

#include <algorithm>
#include <cstdio>

#include "platform/text.h"

namespace kestro::monitor::adapters {

namespace {

bool contains_any(const std::string& haystack, const std::vector<std::string>& needles) {
    return std::ranges::any_of(needles, [&](const std::string& n) { return haystack.find(n) != std::string::npos; });
}

// Only the process side is lowercased here. Configured names and parent exclusions are compared as
// they stand, so they must be in lower case to match.
std::string lower_name(const std::string& raw) {
    return text::to_lower(text::to_valid_utf8(raw));
}

std::string one_decimal(float value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", static_cast<double>(value));
    return buffer;
}

}  // namespace

std::unique_ptr<ProcessAdapter> ProcessAdapter::from_config(const config::ProviderConfig& provider,
                                                            SharedProcessScannerRef scanner,
                                                            const platform::Clock& clock) {
    const auto& process = provider.activity.process;
    const auto& fallback = provider.process_fallback;
    if (!process && !fallback) return nullptr;
    std::unique_ptr<ProcessAdapter> adapter(new ProcessAdapter());
    if (process) {
        adapter->names_ = process->names;
        adapter->threshold_ = process->cpu_active_threshold.value_or(kProcessDefaultThreshold);
        adapter->match_mode_ = process->match_mode;
    } else {
        // The fallback's names serve, but not its threshold or mode: those belong to the fallback.
        adapter->names_ = fallback->names;
    }
    // Taken from the fallback even when the names come from activity.process. The fallback's
    // `enabled` flag is not asked here, so a disabled one still lends its names and exclusions.
    if (fallback && fallback->parent_exclude) adapter->parent_exclude_ = *fallback->parent_exclude;
    adapter->id_ = provider.meta.id;
    adapter->name_ = provider.meta.name;
    adapter->scanner_ = std::move(scanner);
    adapter->clock_ = &clock;
    return adapter;
}

std::unique_ptr<ProcessAdapter> ProcessAdapter::from_fallback(const config::ProviderConfig& provider,
                                                              SharedProcessScannerRef scanner,
                                                              const platform::Clock& clock) {
    const auto& fallback = provider.process_fallback;
    if (!fallback || !fallback->enabled) return nullptr;
    std::unique_ptr<ProcessAdapter> adapter(new ProcessAdapter());
    adapter->id_ = provider.meta.id + "-process";
    adapter->name_ = provider.meta.name + " (process)";
    adapter->names_ = fallback->names;
    adapter->parent_exclude_ = fallback->parent_exclude.value_or(std::vector<std::string>{});
    adapter->threshold_ = fallback->cpu_active_threshold.value_or(kFallbackDefaultThreshold);
    adapter->match_mode_ = fallback->match_mode;
    adapter->fallback_ = true;
    adapter->scanner_ = std::move(scanner);
    adapter->clock_ = &clock;
    return adapter;
}

// With "node" wanted, ExactOrContains also takes "node-helper"; any other mode takes "node" alone.
bool ProcessAdapter::name_matches(const std::string& lower) const {
    return std::ranges::any_of(names_, [&](const std::string& wanted) {
        if (lower == wanted) return true;
        return match_mode_ == config::ProcessMatchMode::ExactOrContains && lower.find(wanted) != std::string::npos;
    });
}

std::optional<ProbeResult> ProcessAdapter::probe() {
    if (!scanner_) return std::nullopt;
    float cpu_sum = 0.0f;
    uint32_t count = 0;
    {
        std::lock_guard lock(scanner_->mutex);
        if (!scanner_->table || names_.empty()) return std::nullopt;
        const auto& table = *scanner_->table;
        const auto counts = [&](const platform::ProcessInfo& process) {
            if (!name_matches(lower_name(process.name))) return false;
            if (parent_exclude_.empty() || !process.parent) return true;
            // A parent that is no longer in the table cannot be checked, so its child counts.
            const auto* parent = table.find(*process.parent);
            return parent == nullptr || !contains_any(lower_name(parent->name), parent_exclude_);
        };
        bool any = false;
        for (const auto& process : table.processes()) {
            if (!counts(process)) continue;
            any = true;
            cpu_sum += process.cpu_percent;
            ++count;
        }
        // Leaves previous_count_ and last_active_ms_ untouched, so processes that vanish for a
        // round and come back idle can still read as just finished.
        if (!any) return std::nullopt;
    }

    const uint64_t now = clock_->now_unix_ms();
    const std::string lower = text::to_lower(name_);
    const char* label = (lower.find("terminal") != std::string::npos || lower.find("shell") != std::string::npos ||
                         lower.find("cli") != std::string::npos)
                            ? "终端"
                            : "进程";
    ProbeResult result;
    result.provider_id = id_;
    result.provider_name = name_;
    result.is_fallback = fallback_;
    result.task_kind = "process_activity";
    // With a threshold of 5, a sum of 5.0 is inactive, 8.0 and 10.0 are ActiveLow, and 10.1 is
    // ActiveMedium.
    if (cpu_sum > threshold_) {
        result.activity = cpu_sum > 2 * threshold_ ? ActivityLevel::ActiveMedium : ActivityLevel::ActiveLow;
        last_active_ms_ = now;
        result.last_active_ts = now;
        result.task_description =
            std::string(label) + "活动：" + std::to_string(count) + " 个匹配进程，CPU " + one_decimal(cpu_sum) + "%";
    } else {
        result.activity = ActivityLevel::Inactive;
        // A clock set back gives an elapsed time of 0 instead of wrapping around to a huge one.
        // The window includes its end: exactly 180000 ms after the last busy probe still counts.
        const bool just_finished = last_active_ms_ &&
                                   (now > *last_active_ms_ ? now - *last_active_ms_ : 0) <= kJustFinishedMs &&
                                   previous_count_ != 0;
        if (just_finished) {
            result.task_status = TaskStatus::Completed;
            result.last_active_ts = last_active_ms_;
            result.task_description =
                std::string(label) + "刚收尾：" + std::to_string(previous_count_) + " 个进程刚安静下来";
        }
    }
    // Stored last, because the text above needs the count of the probe before.
    previous_count_ = count;
    return result;
}

}  // namespace kestro::monitor::adapters
