/*
 * Runs a provider's own SQL against a database file that is not ours and turns the time and status
 * of one row into an activity level. A probe reuses the cached row while it is fresh; otherwise it
 * starts a worker thread and waits for its answer up to a fixed bound. The worker gets copies of
 * the query and runner plus a shared, mutex-guarded answer slot, so it may outlive both the wait
 * and the adapter. While a late worker still runs no new query starts, and after a refusal by the
 * authorizer the adapter stops asking.
 */
#include "monitor/adapters/sqlite_adapter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>

#include <sqlite3.h>

#include "platform/fd.h"
#include "platform/text.h"

namespace kestro::monitor::adapters {
namespace {

using Steady = std::chrono::steady_clock;

// Provider SQL comes from a file on disk; it may read, and nothing else.
int reading_only(void*, int action, const char*, const char* function, const char*, const char*) {
    switch (action) {
        case SQLITE_SELECT:
        case SQLITE_READ:
        case SQLITE_RECURSIVE: return SQLITE_OK;
        case SQLITE_FUNCTION:
            return function != nullptr && std::string_view(function) == "load_extension" ? SQLITE_DENY : SQLITE_OK;
        default: return SQLITE_DENY;
    }
}

// Interrupts the statement once its bound has passed, so no worker outlives it.
int past_deadline(void* deadline) {
    // A nonzero return makes SQLite give up the statement with SQLITE_INTERRUPT. The pointer must
    // stay good as long as the connection can run statements.
    return Steady::now() >= *static_cast<const Steady::time_point*>(deadline) ? 1 : 0;
}

// A failed open can still leave a handle that needs closing, so the destructor closes whatever is
// there; closing null does nothing.
struct Connection final {
    sqlite3* db = nullptr;
    ~Connection() { sqlite3_close_v2(db); }
};

// Must be declared after its Connection, so that it is destroyed first and the statement is
// finalized before the close.
struct Statement final {
    sqlite3_stmt* stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

std::optional<uint32_t> column_u32(sqlite3_stmt* stmt, int column) {
    if (sqlite3_column_type(stmt, column) != SQLITE_INTEGER) return std::nullopt;
    const sqlite3_int64 value = sqlite3_column_int64(stmt, column);
    // Out-of-range numbers become none instead of wrapping: 4294967296 would otherwise turn into 0
    // in the cast.
    if (value < 0 || value > 4294967295LL) return std::nullopt;
    return static_cast<uint32_t>(value);
}

bool is_regular_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// True when the file is a regular file whose header says WAL mode. Opened
// without blocking, so a path swapped for a pipe cannot hold the worker here.
std::optional<bool> regular_and_wal(const std::string& path) {
    if (!is_regular_file(path)) return std::nullopt;
    const platform::Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    struct stat st {};
    std::array<char, 100> header{};
    // Asked again of the open descriptor, because the path may name another file by now than it
    // did at the first check.
    const bool regular = ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode);
    const ssize_t n = regular ? ::pread(fd.get(), header.data(), header.size(), 0) : -1;
    if (!regular) return std::nullopt;
    // Bytes 18 and 19 are the write and read format versions; 2 means WAL.
    constexpr std::string_view magic("SQLite format 3\0", 16);
    // None means there is no regular file to open, while false means only "not WAL". A file
    // shorter than 100 bytes, even an empty one, gives false and goes on to the ordinary open.
    return n == static_cast<ssize_t>(header.size()) && std::string_view(header.data(), magic.size()) == magic &&
           header[18] == 2 && header[19] == 2;
}

// A URI naming exactly this file: everything but unreserved bytes and "/" is
// percent-encoded, so nothing in the name can become a URI option.
std::string file_uri(std::string_view path, std::string_view options) {
    std::string out = path.starts_with('/') ? "file://" : "file:";
    for (const char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                           c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            out += c;
        } else {
            char buffer[4];
            // The cast keeps a byte above 0x7F from being sign-extended, so 0xE9 prints as "%E9"
            // and fits the four-byte buffer.
            std::snprintf(buffer, sizeof buffer, "%%%02X", static_cast<unsigned char>(c));
            out += buffer;
        }
    }
    return out + "?" + std::string(options);
}

// Each bound belongs to the lower level: 10999 ms is ActiveHigh, 11000 is ActiveMedium, and 61000
// is Inactive.
ActivityLevel level_from_age_ms(uint64_t age) {
    if (age < 11000) return ActivityLevel::ActiveHigh;
    if (age < 31000) return ActivityLevel::ActiveMedium;
    if (age < 61000) return ActivityLevel::ActiveLow;
    return ActivityLevel::Inactive;
}

}  // namespace

// The answer slot between one worker thread and the adapter. Both hold it by shared_ptr, so a
// worker that finishes late still writes into live memory. The other fields mean something only
// once `finished` is true.
struct SqliteAdapter::Worker {
    std::mutex mutex;
    std::condition_variable changed;
    bool answered = false;
    bool finished = false;
    QueryStop stop = QueryStop::None;
    std::optional<SqliteLatestRow> row;
};

std::optional<SqliteLatestRow> run_sqlite_query(const SqliteQuery& query, Steady::time_point deadline,
                                                QueryStop* stop) {
    const auto wal = regular_and_wal(query.database_path);
    if (!wal) return std::nullopt;
    Connection connection;
    int opened = SQLITE_ERROR;
    struct stat wal_file {};
    // Only ENOENT proves that the -wal file is absent; any other failure takes the ordinary open.
    // The immutable option makes SQLite skip locking and change detection, which fits only a
    // database nobody is writing.
    if (*wal && ::lstat((query.database_path + "-wal").c_str(), &wal_file) != 0 && errno == ENOENT) {
        // No -wal file: its owner is not running, and a plain read-only open
        // would create -wal and -shm beside a database that is not ours.
        const std::string uri = file_uri(query.database_path, "immutable=1");
        opened = sqlite3_open_v2(uri.c_str(), &connection.db,
                                 SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI, nullptr);
    } else {
        // The path is absolute, so this SQLite, which reads "file:" names as
        // URIs, never takes it for one.
        opened = sqlite3_open_v2(query.database_path.c_str(), &connection.db,
                                 SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    }
    if (opened != SQLITE_OK) return std::nullopt;
    sqlite3_busy_timeout(connection.db, kSqliteBusyTimeoutMs);
    sqlite3_exec(connection.db, "PRAGMA query_only = ON", nullptr, nullptr, nullptr);
    sqlite3_set_authorizer(connection.db, reading_only, nullptr);
    // The deadline is looked at about every 1000 virtual machine steps, so a statement blocked
    // inside a file read is not stopped by it. `deadline` is a parameter and therefore outlives
    // the connection that points to it.
    sqlite3_progress_handler(connection.db, 1000, past_deadline, &deadline);

    Statement statement;
    const int prepared = sqlite3_prepare_v2(connection.db, query.query.c_str(), static_cast<int>(query.query.size()),
                                            &statement.stmt, nullptr);
    if (prepared == SQLITE_AUTH && stop != nullptr) *stop = QueryStop::Refused;
    // Text that holds only blanks or comments prepares without error but yields no statement. Only
    // the first statement of the text is compiled; whatever follows it is ignored.
    if (prepared != SQLITE_OK || statement.stmt == nullptr) return std::nullopt;
    sqlite3_stmt* stmt = statement.stmt;
    // Nothing is ever bound here, and SQLite would quietly read an unbound parameter as NULL.
    if (sqlite3_bind_parameter_count(stmt) > 0) return std::nullopt;
    // Stepped once, so the query's own ordering decides which row counts as the latest. An empty
    // result and an error both end as none.
    const int step = sqlite3_step(stmt);
    if (step == SQLITE_INTERRUPT && stop != nullptr) *stop = QueryStop::Interrupted;
    if (step != SQLITE_ROW) return std::nullopt;

    SqliteLatestRow row;
    const int columns = sqlite3_column_count(stmt);
    for (int i = 0; i < columns; ++i) {
        const char* raw_name = sqlite3_column_name(stmt, i);
        if (raw_name == nullptr) continue;
        const std::string_view name(raw_name);
        // The checks are separate, so one column can serve as timestamp, status and metric at
        // once. If two columns share a name the later one wins, even when its value is unusable
        // and clears the earlier.
        if (name == query.timestamp_column) {
            row.timestamp = sqlite3_column_type(stmt, i) == SQLITE_INTEGER
                                ? std::optional<uint64_t>(static_cast<uint64_t>(sqlite3_column_int64(stmt, i)))
                                : std::nullopt;
        }
        if (query.status_column && name == *query.status_column) {
            row.status.reset();
            if (sqlite3_column_type(stmt, i) == SQLITE_TEXT) {
                // The text is fetched before its byte count, since fetching may convert the value
                // to UTF-8 and change its length.
                const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
                const std::string_view value(bytes ? bytes : "", static_cast<size_t>(sqlite3_column_bytes(stmt, i)));
                if (text::is_valid_utf8(value)) row.status = std::string(value);
            }
        }
        // A metric must be listed in the config and also bear one of the two names below; other
        // listed names have no effect.
        if (std::ranges::find(query.metrics_columns, name) != query.metrics_columns.end()) {
            if (name == "files_changed") row.files_changed = column_u32(stmt, i);
            if (name == "lines_added") row.lines_added = column_u32(stmt, i);
        }
    }
    return row;
}

std::pair<ActivityLevel, std::optional<uint64_t>> sqlite_activity(const std::optional<SqliteLatestRow>& row,
                                                                  const SqliteStatusMap& status_map, uint64_t now_ms) {
    if (!row || !row->timestamp) return {ActivityLevel::Inactive, std::nullopt};
    const uint64_t t = *row->timestamp;
    // A row dated ahead of the clock gets age 0 and so reads as ActiveHigh.
    const uint64_t age = now_ms > t ? now_ms - t : 0;
    // A status mapped to ActiveHigh holds that level for 301 seconds: at age 120000 the row is
    // ActiveHigh, where age alone would say Inactive. Mappings to other levels change nothing
    // here.
    if (row->status && age < 301000) {
        const bool forced = std::ranges::any_of(status_map, [&](const auto& pair) {
            return pair.first == *row->status && pair.second == ActivityLevel::ActiveHigh;
        });
        if (forced) return {ActivityLevel::ActiveHigh, t};
    }
    return {level_from_age_ms(age), t};
}

std::string quoted_for_diagnostic(std::string_view text) {
    std::string out = "\"";
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t start = pos;
        const char32_t cp = text::next_code_point(text, pos);
        switch (cp) {
            case U'"': out += "\\\""; break;
            case U'\\': out += "\\\\"; break;
            case U'\n': out += "\\n"; break;
            case U'\r': out += "\\r"; break;
            case U'\t': out += "\\t"; break;
            default:
                if (cp < 0x20 || cp == 0x7f) {
                    char buffer[16];
                    std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(cp));
                    out += buffer;
                } else {
                    out.append(text.substr(start, pos - start));
                }
        }
    }
    return out + "\"";
}

SqliteAdapter::SqliteAdapter(std::string id, std::string name, SqliteQuery query, SqliteStatusMap status_map,
                             const platform::Clock& clock, SqliteQueryRunner runner)
    : id_(std::move(id)),
      name_(std::move(name)),
      query_(std::move(query)),
      status_map_(std::move(status_map)),
      clock_(&clock),
      runner_(std::move(runner)) {}

// Destroying a std::thread that is still joinable ends the program, so the late one is either
// joined or detached here.
SqliteAdapter::~SqliteAdapter() {
    reap_worker();
    // Still running: blocked where no interrupt reaches (a pipe, a hung
    // mount). It holds only its own copies and the shared answer slot.
    if (late_thread_.joinable()) late_thread_.detach();
}

std::unique_ptr<SqliteAdapter> SqliteAdapter::from_config(const config::ProviderConfig& provider,
                                                          std::string database_path, const platform::Clock& clock,
                                                          SqliteQueryRunner runner) {
    if (!provider.activity.sqlite) return nullptr;
    const auto& sqlite = *provider.activity.sqlite;
    SqliteStatusMap status_map;
    if (provider.activity.status_map) {
        for (const auto& [status, level_name] : *provider.activity.status_map) {
            // A level name that is not recognised drops its entry alone; the adapter is still
            // built.
            if (auto level = activity_from_wire_name(level_name)) status_map.emplace_back(status, *level);
        }
    }
    SqliteQuery query{std::move(database_path), sqlite.latest_query, sqlite.timestamp_field, sqlite.status_field,
                      sqlite.metrics_fields.value_or(std::vector<std::string>{})};
    return std::unique_ptr<SqliteAdapter>(new SqliteAdapter(provider.meta.id, provider.meta.name, std::move(query),
                                                            std::move(status_map), clock, std::move(runner)));
}

// Reaps first, so a worker that has finished since the last call no longer counts.
bool SqliteAdapter::worker_outstanding() {
    reap_worker();
    return late_thread_.joinable();
}

void SqliteAdapter::reap_worker() {
    if (!late_thread_.joinable()) return;
    bool finished = false;
    {
        // The lock ends with this block, because the reset below may destroy the mutex. The join
        // is short: `finished` is the last field the worker sets. A late row is thrown away.
        std::lock_guard lock(late_worker_->mutex);
        finished = late_worker_->finished;
    }
    if (finished) {
        late_thread_.join();
        late_worker_.reset();
    }
}

std::optional<SqliteLatestRow> SqliteAdapter::try_sqlite_query() {
    const auto timed_out = [&] {
        std::cerr << "monitor: sqlite query timed out for " + quoted_for_diagnostic(query_.database_path) + "\n";
        return std::nullopt;
    };
    // Never two connections on one database from us: while a worker that
    // missed its bound still runs, each round is a time-out of its own.
    reap_worker();
    if (late_thread_.joinable()) return timed_out();

    // One deadline serves both the statement's progress handler and the wait below, so they give
    // up at about the same moment.
    const auto deadline = Steady::now() + kSqliteQueryBound;
    auto worker = std::make_shared<Worker>();
    std::thread thread;
    try {
        thread = std::thread([worker, runner = runner_, query = query_, deadline] {
            std::optional<SqliteLatestRow> row;
            QueryStop stop = QueryStop::None;
            // An exception leaving a thread would end the program. Caught here, it becomes an
            // answer without a row.
            try {
                row = runner(query, deadline, &stop);
            } catch (...) {
                row.reset();
            }
            std::lock_guard lock(worker->mutex);
            worker->row = std::move(row);
            // A statement stopped at the bound is a time-out, not an answer.
            worker->answered = stop != QueryStop::Interrupted;
            worker->stop = stop;
            worker->finished = true;
            worker->changed.notify_all();
        });
    } catch (const std::system_error&) {
        return std::nullopt;
    }

    bool finished = false;
    bool answered = false;
    QueryStop stop = QueryStop::None;
    std::optional<SqliteLatestRow> row;
    {
        std::unique_lock lock(worker->mutex);
        // The predicate covers a worker that finished before the wait began as well as spurious
        // wake-ups.
        worker->changed.wait_until(lock, deadline, [&] { return worker->finished; });
        finished = worker->finished;
        answered = worker->answered;
        stop = worker->stop;
        row = worker->row;
    }
    if (finished) thread.join();
    // The flag is never cleared, so this message appears once per adapter and later probes skip
    // the query.
    if (stop == QueryStop::Refused) {
        refused_ = true;
        std::cerr << "monitor: sqlite query of provider '" + id_ + "' refused by the read-only authorizer\n";
        return std::nullopt;
    }
    // Comes before the time-out path because an answer may hold no row, as when the table is
    // empty; that is no time-out and is not logged.
    if (answered) return row;
    // An interrupted worker has finished and was joined above, so only one that is still running
    // is kept for a later reap.
    if (!finished) {
        late_worker_ = std::move(worker);
        late_thread_ = std::move(thread);
    }
    return timed_out();
}

std::optional<ProbeResult> SqliteAdapter::probe() {
    // A pipe, device or folder would never answer like a database file, and a
    // relative name would be looked for wherever the program happens to stand.
    if (!query_.database_path.starts_with('/') || !is_regular_file(query_.database_path)) return std::nullopt;
    const auto now = clock_->now_steady();
    const bool fresh = last_query_at_ && now - *last_query_at_ < kSqliteRowCache;
    if (!fresh && !refused_) {
        // Only a row renews the cache. After a time-out or an empty result the old row stays in
        // use and the next probe asks again.
        if (auto row = try_sqlite_query()) {
            cached_row_ = std::move(row);
            // Read again after the query, so the time spent waiting does not shorten the life of
            // the cached row.
            last_query_at_ = clock_->now_steady();
        }
    }
    // A refused query is a fault of the provider, not an idle tool.
    if (refused_) return std::nullopt;

    // Worked out anew each probe, so a cached row sinks toward Inactive as the clock moves on.
    const auto [level, last_active] = sqlite_activity(cached_row_, status_map_, clock_->now_unix_ms());
    ProbeResult result;
    result.provider_id = id_;
    result.provider_name = name_;
    result.activity = level;
    result.last_active_ts = last_active;
    if (cached_row_) {
        result.lines_added = cached_row_->lines_added;
        result.files_changed = cached_row_->files_changed;
    }
    return result;
}

}  // namespace kestro::monitor::adapters
