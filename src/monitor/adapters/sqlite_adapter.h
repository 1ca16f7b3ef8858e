#pragma once

// Watches a tool that keeps its latest state in an SQLite table: the
// provider's query runs strictly read-only on a worker with a hard bound, and
// its first row's time (and status) gives the activity level.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "monitor/adapter.h"
#include "monitor/config.h"
#include "platform/clock.h"

namespace kestro::monitor::adapters {

// The probe never waits longer than this for a query.
inline constexpr std::chrono::milliseconds kSqliteQueryBound{2000};
// While queries succeed, at most one runs per this interval.
inline constexpr std::chrono::milliseconds kSqliteRowCache{5000};
inline constexpr int kSqliteBusyTimeoutMs = 200;

struct SqliteLatestRow {
    std::optional<uint64_t> timestamp;  // Unix milliseconds, the stored integer's bits
    std::optional<std::string> status;
    std::optional<uint32_t> lines_added;
    std::optional<uint32_t> files_changed;

    bool operator==(const SqliteLatestRow&) const = default;
};

struct SqliteQuery {
    std::string database_path;
    std::string query;
    std::string timestamp_column;
    std::optional<std::string> status_column;
    std::vector<std::string> metrics_columns;
};

using SqliteStatusMap = std::vector<std::pair<std::string, ActivityLevel>>;

// Why a query gave no answer, where that matters to the adapter.
enum class QueryStop : uint8_t {
    None,
    Interrupted,  // stopped at its deadline
    Refused,      // the reading-only authorizer would not let it run
};

// Runs the query on the calling thread: regular files only, read-only
// connection (immutable for a WAL database whose owner is not running, so no
// side file appears), reading-only authorizer, and an interrupt once the
// deadline passes (an interrupt or a refusal reported through stop when
// given). None on any failure.
[[nodiscard]] std::optional<SqliteLatestRow> run_sqlite_query(const SqliteQuery& query,
                                                              std::chrono::steady_clock::time_point deadline,
                                                              QueryStop* stop = nullptr);

// What a worker runs; tests put a runner of their own in place.
using SqliteQueryRunner = std::function<std::optional<SqliteLatestRow>(
    const SqliteQuery&, std::chrono::steady_clock::time_point, QueryStop*)>;

// The level and last-active time a cached row stands for at now_ms.
[[nodiscard]] std::pair<ActivityLevel, std::optional<uint64_t>> sqlite_activity(
    const std::optional<SqliteLatestRow>& row, const SqliteStatusMap& status_map, uint64_t now_ms);

// How a path appears in diagnostics: double-quoted, with quotes, backslashes
// and control characters escaped.
[[nodiscard]] std::string quoted_for_diagnostic(std::string_view text);

class SqliteAdapter final : public ActivityAdapter {
public:
    // None without an activity.sqlite table.
    [[nodiscard]] static std::unique_ptr<SqliteAdapter> from_config(
        const config::ProviderConfig& provider, std::string database_path,
        const platform::Clock& clock = platform::SystemClock::instance(), SqliteQueryRunner runner = run_sqlite_query);

    // Never waits for a worker that is still running: it owns nothing of ours.
    ~SqliteAdapter() override;
    SqliteAdapter(const SqliteAdapter&) = delete;
    SqliteAdapter& operator=(const SqliteAdapter&) = delete;

    [[nodiscard]] std::optional<ProbeResult> probe() override;

    // True while a worker that missed its bound has not ended yet.
    [[nodiscard]] bool worker_outstanding();

private:
    struct Worker;

    SqliteAdapter(std::string id, std::string name, SqliteQuery query, SqliteStatusMap status_map,
                  const platform::Clock& clock, SqliteQueryRunner runner);

    std::optional<SqliteLatestRow> try_sqlite_query();
    void reap_worker();

    std::optional<SqliteLatestRow> cached_row_;
    std::string id_;
    std::string name_;
    SqliteQuery query_;
    SqliteStatusMap status_map_;
    std::optional<std::chrono::steady_clock::time_point> last_query_at_;
    const platform::Clock* clock_;
    SqliteQueryRunner runner_;
    // A worker that missed its bound, kept so it can be joined once it ends.
    std::shared_ptr<Worker> late_worker_;
    std::thread late_thread_;
    // The query text never changes, so once refused it stays refused.
    bool refused_ = false;
};

}  // namespace kestro::monitor::adapters
