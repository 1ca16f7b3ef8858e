#pragma once

// Judges a tool's activity by the newest modification time among the files
// matching one glob pattern under its folder. Only metadata is read.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "monitor/adapter.h"
#include "platform/clock.h"
#include "platform/glob.h"

namespace kestro::monitor::adapters {

// A walk stops once more than this many whole seconds have passed.
inline constexpr uint64_t kMtimeWalkLimitSeconds = 3;

// The newest modification time, in Unix milliseconds, of the paths the
// pattern matches below base (links followed). A walk that runs long writes
// timeout_message and answers from what it saw; so does one stopped at the
// walk's limits, which it tells through cut_short. None when nothing matched,
// no time could be read or the pattern is invalid.
[[nodiscard]] std::optional<int64_t> newest_modification_ms(const std::filesystem::path& base, std::string_view pattern,
                                                            std::string_view timeout_message,
                                                            const platform::Clock& clock,
                                                            const platform::WalkLimits& limits = {},
                                                            bool* cut_short = nullptr);

// The result a newest time stands for at now_ms; none when it lies ahead of now.
[[nodiscard]] std::optional<ProbeResult> modification_result(std::string id, std::string name, int64_t newest_ms,
                                                             uint64_t now_ms);

class FileMtimeAdapter final : public ActivityAdapter {
public:
    FileMtimeAdapter(std::string id, std::string name, std::string base_folder, std::string watch_pattern,
                     const platform::Clock& clock = platform::SystemClock::instance(), platform::WalkLimits limits = {})
        : id_(std::move(id)),
          name_(std::move(name)),
          base_folder_(std::move(base_folder)),
          watch_pattern_(std::move(watch_pattern)),
          clock_(&clock),
          limits_(limits) {}

    [[nodiscard]] std::optional<ProbeResult> probe() override;

private:
    std::string id_;
    std::string name_;
    std::string base_folder_;
    std::string watch_pattern_;
    const platform::Clock* clock_;
    platform::WalkLimits limits_;
    bool cut_reported_ = false;
};

}  // namespace kestro::monitor::adapters
