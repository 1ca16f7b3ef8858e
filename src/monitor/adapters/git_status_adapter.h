#pragma once

// Reports the state of one git working tree from `git status --porcelain`:
// how many changes, of which kinds, and the risks they carry.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/adapter.h"
#include "platform/clock.h"
#include "platform/spawn.h"

namespace kestro::monitor::adapters {

inline constexpr std::string_view GIT_STATUS_ID = "git-status";
inline constexpr std::string_view GIT_STATUS_NAME = "Git Status";
// A hanging git (a stuck filesystem, a huge tree) must not hold the round.
inline constexpr std::chrono::milliseconds GIT_STATUS_TIME_LIMIT{4000};

struct GitChangeSummary {
    std::vector<std::string> key_files;  // at most three, in output order
    uint32_t staged = 0;
    uint32_t unstaged = 0;
    uint32_t deleted = 0;
    uint32_t config = 0;
    bool conflict = false;

    bool operator==(const GitChangeSummary&) const = default;
};

struct GitStatusCounts {
    GitChangeSummary summary;
    uint32_t total = 0;  // non-blank output lines
};

[[nodiscard]] GitStatusCounts classify_git_status(std::string_view porcelain);

// The result for one run's counts, stamped with now.
[[nodiscard]] ProbeResult git_status_result(const GitStatusCounts& counts, uint64_t now_ms);

// The command line and environment the probe runs git with.
[[nodiscard]] platform::SpawnRequest git_status_request(const std::filesystem::path& repository);

class GitStatusAdapter final : public ActivityAdapter {
public:
    // Finds the folder holding ".git" at or above the path; none when there is none.
    [[nodiscard]] static std::unique_ptr<GitStatusAdapter> create(
        std::string path, const platform::Clock& clock = platform::SystemClock::instance());

    [[nodiscard]] std::optional<ProbeResult> probe() override;
    [[nodiscard]] const std::filesystem::path& repository() const { return repository_; }

private:
    GitStatusAdapter(std::filesystem::path repository, const platform::Clock& clock)
        : repository_(std::move(repository)), clock_(&clock) {}

    std::filesystem::path repository_;
    const platform::Clock* clock_;
};

}  // namespace kestro::monitor::adapters
