/*
 * Finds the newest modification time among the files a pattern matches and turns its age into an
 * activity level. A probe checks the folder, walks it, then hands the time to the conversion,
 * which works on plain numbers and touches no disk. Two limits bound the walk, elapsed time and
 * the walker's own, and reaching either still yields an answer from the files seen so far.
 */
#include "monitor/adapters/file_mtime_adapter.h"

#include <sys/stat.h>
#include <iostream>

#include "platform/glob.h"

namespace kestro::monitor::adapters {
namespace {

bool metadata_readable(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

std::optional<int64_t> newest_modification_ms(const std::filesystem::path& base, std::string_view pattern,
                                              std::string_view timeout_message, const platform::Clock& clock,
                                              const platform::WalkLimits& limits, bool* cut_short) {
    const auto started = clock.now_steady();
    auto walker = platform::GlobWalker::open(base, pattern, {}, limits);
    if (!walker) return std::nullopt;
    std::optional<int64_t> newest;
    while (auto path = walker->next()) {
        struct stat info {};
        if (::stat(path->c_str(), &info) == 0) {
            // Whole milliseconds: 5 s and 1,900,000 ns give 5001.
            const int64_t ms = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
            if (!newest || ms > *newest) newest = ms;
        }
        // Steady time is used so that setting the system clock can't stretch or end the walk.
        // Whole seconds are compared: 3.9 s counts as 3 and goes on, 4.0 s stops it.
        const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(clock.now_steady() - started).count();
        if (elapsed > static_cast<int64_t>(kMtimeWalkLimitSeconds)) {
            std::cerr << std::string(timeout_message) + "\n";
            break;
        }
    }
    if (cut_short != nullptr) *cut_short = walker->cut_short();
    return newest;
}

std::optional<ProbeResult> modification_result(std::string id, std::string name, int64_t newest_ms, uint64_t now_ms) {
    // Compared at millisecond precision so a file written this very millisecond is not "ahead".
    if (newest_ms > 0 && static_cast<uint64_t>(newest_ms) > now_ms) return std::nullopt;
    // Times before 1970 are negative and add to the age; cast directly to unsigned, they would
    // become huge.
    const uint64_t age_ms =
        newest_ms < 0 ? now_ms + static_cast<uint64_t>(-newest_ms) : now_ms - static_cast<uint64_t>(newest_ms);
    const uint64_t age_seconds = age_ms / 1000;
    ProbeResult result;
    result.provider_id = std::move(id);
    result.provider_name = std::move(name);
    result.activity = activity_from_age(age_seconds);
    // Counts back from now in whole seconds: now 10500 and newest 8200 give an age of 2 s and a
    // result of 8500. An age beyond now, as with a time before 1970, gives 0 instead of wrapping
    // around.
    result.last_active_ts = age_seconds * 1000 > now_ms ? 0 : now_ms - age_seconds * 1000;
    return result;
}

std::optional<ProbeResult> FileMtimeAdapter::probe() {
    // A relative folder would be looked for wherever the program happens to stand.
    if (!base_folder_.starts_with('/') || !metadata_readable(base_folder_)) return std::nullopt;
    bool cut_short = false;
    const auto newest = newest_modification_ms(base_folder_, watch_pattern_,
                                               "monitor: file_mtime adapter '" + id_ + "' glob timed out after " +
                                                   std::to_string(kMtimeWalkLimitSeconds) + "s",
                                               *clock_, limits_, &cut_short);
    // Said once: the folder stays as large every round.
    if (cut_short && !cut_reported_) {
        // Never cleared, so the notice appears at most once per adapter.
        cut_reported_ = true;
        std::cerr << "monitor: file_mtime adapter '" + id_ + "' walk stopped at its limit of " +
                         platform::describe(limits_) + "; answering from what it saw\n";
    }
    if (!newest) return std::nullopt;
    return modification_result(id_, name_, *newest, clock_->now_unix_ms());
}

}  // namespace kestro::monitor::adapters
