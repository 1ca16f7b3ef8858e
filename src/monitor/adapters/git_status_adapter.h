#pragma once

// Reports the state of one git working tree from `git status --porcelain`:
// how many changes, of which kinds, and the risks they carry. Git is asked
// again only when the watched tree or repository changed, so a large tree
// that nobody touches costs next to nothing.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/adapter.h"
#include "platform/clock.h"
#include "platform/folder_watch.h"
#include "platform/spawn.h"

namespace kestro::monitor::adapters {

inline constexpr std::string_view kGitStatusId = "git-status";
inline constexpr std::string_view kGitStatusName = "Git Status";
// A hanging git (a stuck filesystem, a huge tree) must not hold the round.
inline constexpr std::chrono::milliseconds kGitStatusTimeLimit{4000};
// Git is asked this often even when the watch saw nothing, for what a watch
// cannot see (a commit inside a submodule, another machine writing to a shared
// folder), or after two hundred times the last run's CPU time when that is
// longer: these rechecks never take more than half a percent of a core.
inline constexpr std::chrono::seconds kGitStatusRecheck{60};
// Inotify watches are the user's to share with editors and other tools.
inline constexpr size_t kGitMaxWatchedFolders = 32768;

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

struct GitStatusOptions {
    size_t max_watched_folders = kGitMaxWatchedFolders;
    // Receives each diagnostic line without its newline; empty means standard error.
    std::function<void(std::string_view)> log;
};

class GitStatusAdapter final : public ActivityAdapter {
public:
    // Finds the folder holding ".git" at or above the path; none when there is none.
    [[nodiscard]] static std::unique_ptr<GitStatusAdapter> create(
        std::string path, const platform::Clock& clock = platform::SystemClock::instance(),
        GitStatusOptions options = {});

    [[nodiscard]] std::optional<ProbeResult> probe() override;
    [[nodiscard]] const std::filesystem::path& repository() const { return repository_; }

private:
    using Instant = std::chrono::steady_clock::time_point;

    GitStatusAdapter(std::filesystem::path repository, const platform::Clock& clock, GitStatusOptions options)
        : repository_(std::move(repository)), clock_(&clock), options_(std::move(options)) {}

    [[nodiscard]] std::chrono::microseconds recheck_interval() const;
    [[nodiscard]] bool status_due(Instant now);
    void run_status(Instant now);
    void report(std::string cause);

    std::filesystem::path repository_;
    const platform::Clock* clock_;
    GitStatusOptions options_;

    std::optional<platform::FolderWatch> watch_;
    Instant watched_since_{};
    std::optional<Instant> watch_failed_at_;

    std::optional<GitStatusCounts> kept_;  // the last run's counts, while nothing has changed
    std::optional<Instant> last_run_at_;
    std::chrono::microseconds last_run_cpu_{0};
    bool retry_each_round_ = false;  // the last run failed at once, so asking again is cheap
    std::string reported_cause_;
};

}  // namespace kestro::monitor::adapters
