#pragma once

// The monitoring engine: probes every adapter once per round, in parallel,
// and turns the answers into one MonitorUpdate; start_monitor runs rounds on
// a thread of its own and sends each update to every window.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "monitor/adapter.h"
#include "monitor/process_scanner.h"
#include "monitor/records.h"
#include "monitor/scoring.h"
#include "platform/app.h"
#include "platform/clock.h"

namespace kestro::monitor {

inline constexpr uint64_t kScanIntervalMs = 3000;
inline constexpr std::chrono::milliseconds kProbeDeadline{5000};
inline constexpr std::chrono::milliseconds kProcessRefreshInterval{5000};
inline constexpr std::string_view kMonitorUpdateEvent = "monitor-update";

struct EngineOptions {
    // How long a round waits for answers; late answers are discarded.
    std::chrono::milliseconds probe_deadline = kProbeDeadline;
    std::chrono::milliseconds process_refresh_interval = kProcessRefreshInterval;
    // Timestamps, the refresh cadence and movement read this clock; null means the system clock.
    const platform::Clock* clock = nullptr;
    // Receives each diagnostic line without its newline; empty means standard error.
    std::function<void(std::string_view)> log;
};

// One provider's adapters as the factory built them, main adapter first.
struct ProviderAdapters {
    std::string id;
    std::string name;
    // The provider file's meta.category, given to every result of its adapters; empty gives none.
    std::string category;
    // The provider declares an enabled process fallback, so one adapter is not a primary one.
    bool fallback_enabled = false;
    std::vector<std::unique_ptr<ActivityAdapter>> adapters;
};

// Drops a process fallback's result when the tool it stands in for is itself strongly active.
[[nodiscard]] std::vector<ProbeResult> dedupe_fallbacks(std::vector<ProbeResult> results);

// One summary per result that carries a task status, in order.
[[nodiscard]] std::vector<TaskSummary> build_task_summaries(const std::vector<ProbeResult>& providers);

class MonitorEngine final {
public:
    // Builds the engine from adapters already made; writes the start-up lines.
    [[nodiscard]] static std::shared_ptr<MonitorEngine> from_adapters(std::vector<ProviderAdapters> providers,
                                                                      SharedProcessScannerRef scanner,
                                                                      EngineOptions options = {});

    // Runs one round. Only one caller at a time; returns after every probe thread has ended.
    [[nodiscard]] MonitorUpdate scan() const;

    [[nodiscard]] size_t adapter_count() const { return adapters_.size(); }
    [[nodiscard]] const std::vector<MonitorSourceDescriptor>& sources() const { return sources_; }
    [[nodiscard]] const SharedProcessScannerRef& scanner() const { return scanner_; }

    MonitorEngine(const MonitorEngine&) = delete;
    MonitorEngine& operator=(const MonitorEngine&) = delete;

private:
    struct AdapterCell {
        std::mutex mutex;
        std::unique_ptr<ActivityAdapter> adapter;
    };

    MonitorEngine(SharedProcessScannerRef scanner, EngineOptions options);

    void log(std::string_view line) const;
    void refresh_process_table() const;
    void collect_answers() const;

    EngineOptions options_;
    const platform::Clock* clock_;
    std::vector<std::unique_ptr<AdapterCell>> adapters_;
    std::vector<std::string> adapter_sources_;
    // The category of each adapter's provider, by adapter index.
    std::vector<std::string> adapter_categories_;
    std::vector<MonitorSourceDescriptor> sources_;
    SharedProcessScannerRef scanner_;

    mutable std::mutex slots_mutex_;
    mutable std::vector<std::optional<ProbeResult>> slots_;
    mutable std::mutex movement_mutex_;
    mutable MovementStateMachine movement_;
};

// Stops the loop thread when released: sets the stop flag, then waits for the
// round and pause under way to end.
class MonitorRunner final {
public:
    MonitorRunner() = default;
    MonitorRunner(std::shared_ptr<std::atomic<bool>> stop, std::thread thread)
        : stop_(std::move(stop)), thread_(std::move(thread)) {}
    MonitorRunner(MonitorRunner&&) noexcept = default;
    MonitorRunner& operator=(MonitorRunner&& other) noexcept;
    ~MonitorRunner() { stop(); }

    void stop();
    [[nodiscard]] bool running() const { return thread_.joinable(); }

private:
    std::shared_ptr<std::atomic<bool>> stop_;
    std::thread thread_;
};

// Starts the loop: a round, emit "monitor-update" to every window, sleep the interval, repeat.
[[nodiscard]] MonitorRunner start_monitor(std::shared_ptr<platform::AppHandle> app,
                                          std::shared_ptr<const MonitorEngine> engine, uint64_t interval_ms);

}  // namespace kestro::monitor
