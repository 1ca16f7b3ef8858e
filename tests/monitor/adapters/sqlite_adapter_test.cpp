/*
 * Checks an adapter that runs a configured query on a SQLite file and turns the first row into an
 * activity level. The fixture writes the database through its own connection while the adapter
 * opens the same path separately, so the tests can tell whether reading creates or changes files.
 * Two kinds of time are in play: the manual clock drives row age and the row cache, while query
 * bounds and stuck workers are measured on the real steady clock. A test that needs the file
 * released closes the fixture's connection first.
 */
#include "monitor/adapters/sqlite_adapter.h"

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "support/temp_dir.h"

namespace kestro::monitor::adapters {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr uint64_t kNow = 1'700'000'000'000ULL;

// Ages count in whole seconds, so 10'999 ms is 10 s and high, and 11'000 ms is medium. A status
// mapped to high overrides the age up to 300 s: 300'999 ms is still high, 301'000 ms is inactive
// again. The lookup is case-sensitive, so "Busy" finds no entry.
TEST(SqliteActivity, AgeBoundsAndTheForcedHighStatus) {
    const SqliteStatusMap map = {{"busy", ActivityLevel::ActiveHigh}, {"idle", ActivityLevel::ActiveMedium}};
    struct Case {
        const char* name;
        uint64_t age_ms;
        std::optional<std::string> status;
        ActivityLevel level;
    };
    const std::vector<Case> cases = {
        {"just below 11 s", 10'999, std::nullopt, ActivityLevel::ActiveHigh},
        {"11 s", 11'000, std::nullopt, ActivityLevel::ActiveMedium},
        {"just below 31 s", 30'999, std::nullopt, ActivityLevel::ActiveMedium},
        {"31 s", 31'000, std::nullopt, ActivityLevel::ActiveLow},
        {"just below 61 s", 60'999, std::nullopt, ActivityLevel::ActiveLow},
        {"61 s", 61'000, std::nullopt, ActivityLevel::Inactive},
        {"high status just below 301 s", 300'999, "busy", ActivityLevel::ActiveHigh},
        {"high status at 301 s", 301'000, "busy", ActivityLevel::Inactive},
        {"other mapped levels change nothing", 20'000, "idle", ActivityLevel::ActiveMedium},
        {"unmapped status", 100'000, "Busy", ActivityLevel::Inactive},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SqliteLatestRow row{kNow - c.age_ms, c.status, std::nullopt, std::nullopt};
        const auto [level, last] = sqlite_activity(row, map, kNow);
        EXPECT_EQ(level, c.level);
        // The stored time is handed back unrounded, although the level comes from whole seconds.
        EXPECT_EQ(last, kNow - c.age_ms);
    }
}

TEST(SqliteActivity, MissingRowOrTimeIsInactiveAndFutureTimesAreFresh) {
    // No row and a row without a time must look the same to the caller: inactive, with no last
    // active time.
    EXPECT_EQ(sqlite_activity(std::nullopt, {}, kNow),
              std::make_pair(ActivityLevel::Inactive, std::optional<uint64_t>()));
    EXPECT_EQ(sqlite_activity(SqliteLatestRow{}, {}, kNow),
              std::make_pair(ActivityLevel::Inactive, std::optional<uint64_t>()));
    // A negative stored time keeps its bits: far in the future, so age 0.
    const auto huge = static_cast<uint64_t>(int64_t{-5});
    // As an unsigned value -5 is 18446744073709551611. Subtracting it from the current time would
    // wrap around, so such an age has to be held at 0, while the time itself is returned
    // unchanged.
    EXPECT_EQ(sqlite_activity(SqliteLatestRow{huge, {}, {}, {}}, {}, kNow),
              std::make_pair(ActivityLevel::ActiveHigh, std::optional<uint64_t>(huge)));
    // With the clock at 0 any stored time lies in the future, which counts as fresh too.
    EXPECT_EQ(sqlite_activity(SqliteLatestRow{kNow, {}, {}, {}}, {}, 0).first, ActivityLevel::ActiveHigh);
}

TEST(SqliteDiagnostic, QuotesAndEscapesThePath) {
    EXPECT_EQ(quoted_for_diagnostic("/tmp/a b/state.db"), "\"/tmp/a b/state.db\"");
    // Quotes and backslashes get a backslash, a newline becomes \n and another control character
    // its hexadecimal code, so a path cannot break the log line. Text beyond ASCII stays readable.
    EXPECT_EQ(quoted_for_diagnostic("a\"b\\c\nd\x01"
                                    "库"),
              "\"a\\\"b\\\\c\\nd\\u{1}库\"");
}

// A database the test writes through its own connection.
class SqliteDb : public ::testing::Test {
protected:
    void SetUp() override {
        db_path_ = (dir_.path() / "state.db").string();
        // A fatal failure in SetUp keeps the test body from running, so the tests use writer_
        // without checking it.
        ASSERT_EQ(sqlite3_open(db_path_.c_str(), &writer_), SQLITE_OK);
    }
    // Closing a null connection does nothing, which is why tests that close writer_ early also set
    // it to null; otherwise it would be closed twice.
    void TearDown() override { sqlite3_close(writer_); }

    // sqlite3_exec runs all statements in the text, so a table and its rows can be set up in one
    // call. A failed ASSERT_EQ leaves only this helper, not the test.
    void exec(const std::string& sql) {
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(writer_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    }

    // The adapter looks for its time in a column called ts, so queries that compute a value name
    // it with AS ts. It takes db_path_ as it is at the call, so a test that renames the file must
    // update the path first. The runner can be replaced to imitate a query that hangs.
    std::unique_ptr<SqliteAdapter> adapter(std::string query, std::vector<std::string> metrics = {},
                                           std::optional<config::TextTable> status_map = std::nullopt,
                                           SqliteQueryRunner runner = run_sqlite_query) {
        config::ProviderConfig provider;
        provider.meta.id = "tool";
        provider.meta.name = "Tool";
        provider.activity.adapter = "sqlite";
        provider.activity.sqlite = config::SqliteActivityConfig{std::move(query), "ts", "status", std::move(metrics)};
        provider.activity.status_map = std::move(status_map);
        return SqliteAdapter::from_config(provider, db_path_, clock_, std::move(runner));
    }

    // Lists the whole folder, so a leftover -wal or -shm file shows up next to the database.
    std::set<std::string> folder_names() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_.path())) names.insert(entry.path().filename().string());
        return names;
    }

    // Reads only the main database file; changes in side files do not appear here.
    std::string file_bytes() {
        std::ifstream in(db_path_, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    testing::TempDir dir_;
    std::string db_path_;
    sqlite3* writer_ = nullptr;
    platform::ManualClock clock_{kNow};
};

// Naming the adapter "sqlite" is not enough; without the sqlite settings there is no query to run.
TEST_F(SqliteDb, NoAdapterWithoutItsTable) {
    config::ProviderConfig provider;
    provider.activity.adapter = "sqlite";
    EXPECT_EQ(SqliteAdapter::from_config(provider, db_path_), nullptr);
}

TEST_F(SqliteDb, ReadsTheFirstRowAndOnlyIntegerTimes) {
    // The columns have no declared type, so SQLite keeps each value in the type it was written
    // with. In an INTEGER column the text and real cases would be converted to integers and test
    // nothing.
    exec("CREATE TABLE events(ts, status, files_changed, lines_added, other)");
    struct Case {
        const char* name;
        std::string value;
        std::optional<uint64_t> last_active;
    };
    const std::vector<Case> cases = {
        {"integer", std::to_string(kNow - 5000), kNow - 5000},
        {"real", std::to_string(kNow - 5000) + ".0", std::nullopt},
        {"text", "'" + std::to_string(kNow - 5000) + "'", std::nullopt},
        {"null", "NULL", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM events; INSERT INTO events VALUES(" + c.value + ", 'x', 3, 7, 1)");
        // A new adapter for each case, because one that was reused would answer from its cached
        // row. A row whose time is unusable still delivers its metrics.
        const auto result = adapter("SELECT * FROM events ORDER BY ts DESC LIMIT 1", {"files_changed"})->probe();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->last_active_ts, c.last_active);
        EXPECT_EQ(result->activity, c.last_active ? ActivityLevel::ActiveHigh : ActivityLevel::Inactive);
        EXPECT_EQ(result->provider_id, "tool");
        EXPECT_EQ(result->provider_name, "Tool");
        EXPECT_EQ(result->files_changed, 3u);
        EXPECT_EQ(result->lines_added, std::nullopt);  // not listed
    }
}

// Out-of-range values are dropped one by one instead of wrapping: -1 is lost while 4294967295, the
// largest 32-bit value, is kept. The listed name extra has no field in the result and must not
// disturb the others.
TEST_F(SqliteDb, MetricsOutsideTheUnsignedRangeAreAbsent) {
    exec("CREATE TABLE m(ts, files_changed, lines_added, extra)");
    exec("INSERT INTO m VALUES(1, -1, 4294967295, 9)");
    auto result = adapter("SELECT * FROM m", {"files_changed", "lines_added", "extra"})->probe();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->files_changed, std::nullopt);
    EXPECT_EQ(result->lines_added, 4294967295u);
    // 4294967296 is one past the range and would wrap to 0; text is no number at all.
    exec("UPDATE m SET files_changed = 4294967296, lines_added = 'many'");
    result = adapter("SELECT * FROM m", {"files_changed", "lines_added"})->probe();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->files_changed, std::nullopt);
    EXPECT_EQ(result->lines_added, std::nullopt);
}

TEST_F(SqliteDb, StatusMapKeepsOnlyExactLevelNames) {
    exec("CREATE TABLE s(ts, status)");
    // At 100 s the age alone gives inactive, so only the status map can raise the level.
    exec("INSERT INTO s VALUES(" + std::to_string(kNow - 100'000) + ", 'running')");
    const auto forced = adapter("SELECT * FROM s", {}, config::TextTable{{"running", "active_high"}})->probe();
    ASSERT_TRUE(forced);
    EXPECT_EQ(forced->activity, ActivityLevel::ActiveHigh);
    // A level name in the wrong case makes the entry void without costing the adapter or its
    // result.
    const auto dropped = adapter("SELECT * FROM s", {}, config::TextTable{{"running", "ACTIVE_HIGH"}})->probe();
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->activity, ActivityLevel::Inactive);
}

TEST_F(SqliteDb, FailingQueriesReportInactiveAndRetryNextRound) {
    // Both rounds use one adapter, since the test is about what it remembers of a failed query.
    auto watcher = adapter("SELECT ts FROM later");
    const auto before = watcher->probe();  // no such table yet
    ASSERT_TRUE(before);
    EXPECT_EQ(before->activity, ActivityLevel::Inactive);
    exec("CREATE TABLE later(ts); INSERT INTO later VALUES(" + std::to_string(kNow) + ")");
    clock_.advance(1s);  // well inside the row cache, yet the failed query is retried
    const auto after = watcher->probe();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->activity, ActivityLevel::ActiveHigh);
}

// A successful row is reused until it is 5000 ms old: at 4999 ms the newer row is still unseen,
// one millisecond later the query runs again. Only the row is cached; the level is worked out anew
// from the clock at each probe.
TEST_F(SqliteDb, ReusesTheRowForFiveSecondsSoTheLevelDecays) {
    exec("CREATE TABLE t(ts); INSERT INTO t VALUES(" + std::to_string(kNow) + ")");
    auto watcher = adapter("SELECT max(ts) AS ts FROM t");
    ASSERT_EQ(watcher->probe()->last_active_ts, kNow);
    exec("INSERT INTO t VALUES(" + std::to_string(kNow + 4000) + ")");
    clock_.advance(4999ms);
    EXPECT_EQ(watcher->probe()->last_active_ts, kNow);
    clock_.advance(1ms);
    EXPECT_EQ(watcher->probe()->last_active_ts, kNow + 4000);
    // A later failure keeps the last good row.
    exec("DROP TABLE t");
    // The clock now stands at kNow + 65'000, so the kept row is 61'000 ms old, the first age that
    // counts as inactive.
    clock_.advance(60s);
    const auto stale = watcher->probe();
    EXPECT_EQ(stale->last_active_ts, kNow + 4000);
    EXPECT_EQ(stale->activity, ActivityLevel::Inactive);
}

TEST_F(SqliteDb, MissingOrDeletedDatabaseGivesNoResult) {
    exec("CREATE TABLE t(ts); INSERT INTO t VALUES(" + std::to_string(kNow) + ")");
    auto watcher = adapter("SELECT ts FROM t");
    ASSERT_TRUE(watcher->probe());
    sqlite3_close(writer_);
    writer_ = nullptr;
    // The clock has not moved, so the first probe's row would still be fresh; a missing file has
    // to count for more than the cache.
    fs::remove(db_path_);
    EXPECT_EQ(watcher->probe(), std::nullopt);
    EXPECT_FALSE(fs::exists(db_path_));  // a read-only open never creates it
}

TEST_F(SqliteDb, PlaceholdersAndNonReadingStatementsAreRefused) {
    exec("CREATE TABLE t(ts); INSERT INTO t VALUES(" + std::to_string(kNow) + "); PRAGMA user_version = 1700000000");
    // A placeholder still gives a result, only without a time, unlike the refused statements
    // below, which give none.
    EXPECT_EQ(adapter("SELECT ts FROM t WHERE ts > ?")->probe()->last_active_ts, std::nullopt);
    const auto other = (dir_.path() / "other.db").string();
    // PRAGMA answers with a row, but it is no plain read.
    for (const std::string& query :
         std::vector<std::string>{"PRAGMA user_version", "ATTACH DATABASE '" + other + "' AS o", "DELETE FROM t"}) {
        SCOPED_TRACE(query);
        // Each statement gets its own adapter, because the message is given once per adapter.
        auto watcher = adapter(query);
        ::testing::internal::CaptureStderr();
        // The source reads as giving no answer, not as an idle tool, and says why once.
        EXPECT_EQ(watcher->probe(), std::nullopt);
        // Ten seconds exceed the row cache, so the silence of the second probe does not come from
        // a reused answer.
        clock_.advance(10s);
        EXPECT_EQ(watcher->probe(), std::nullopt);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "monitor: sqlite query of provider 'tool' refused by the read-only authorizer\n");
    }
    // An ATTACH that got through would be able to create this file.
    EXPECT_FALSE(fs::exists(other));
    // Only the first statement of the text runs, so the DROP after the semicolon has no effect.
    EXPECT_EQ(adapter("SELECT ts FROM t; DROP TABLE t")->probe()->last_active_ts, kNow);
    exec("SELECT ts FROM t");  // still there
}

TEST_F(SqliteDb, NotADatabaseIsInactiveAndLeftUntouched) {
    sqlite3_close(writer_);
    writer_ = nullptr;
    { std::ofstream(db_path_, std::ios::binary) << "this is not a database at all, just text"; }
    const auto before = file_bytes();
    const auto result = adapter("SELECT ts FROM t")->probe();
    ASSERT_TRUE(result);
    // A file that is present but no database counts as a failed query and gives an inactive
    // result, whereas a missing file gives none.
    EXPECT_EQ(result->activity, ActivityLevel::Inactive);
    EXPECT_EQ(file_bytes(), before);
}

TEST_F(SqliteDb, LockedDatabaseFailsFastAndIsNotWritten) {
    exec("CREATE TABLE t(ts); INSERT INTO t VALUES(" + std::to_string(kNow) + ")");
    // In the default journal mode an exclusive transaction shuts out readers too, so the adapter's
    // query cannot get its lock.
    exec("BEGIN EXCLUSIVE; INSERT INTO t VALUES(1)");
    const auto before = file_bytes();
    const auto started = std::chrono::steady_clock::now();
    const auto result = adapter("SELECT ts FROM t")->probe();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms);  // the busy wait, well within the bound
    ASSERT_TRUE(result);
    EXPECT_EQ(result->last_active_ts, std::nullopt);
    EXPECT_EQ(file_bytes(), before);
    // Releases the lock before the last check, which makes sure that the adapter did not switch
    // the database to write-ahead logging.
    exec("ROLLBACK");
    EXPECT_FALSE(fs::exists(db_path_ + "-wal"));
}

// The recursion has no limit and max must see every row, so this query never yields one and can
// end only by being interrupted.
TEST_F(SqliteDb, SlowQueryIsCutAtItsBoundAndItsWorkerEnds) {
    exec("CREATE TABLE t(ts)");
    auto watcher =
        adapter("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT max(x) AS ts FROM c");
    ::testing::internal::CaptureStderr();
    const auto started = std::chrono::steady_clock::now();
    const auto result = watcher->probe();
    const auto took = std::chrono::steady_clock::now() - started;
    const std::string log = ::testing::internal::GetCapturedStderr();
    // The 50 ms allow for timing jitter; a much earlier return would mean that the query failed
    // instead of running into its bound.
    EXPECT_GE(took, kSqliteQueryBound - 50ms);
    EXPECT_LT(took, kSqliteQueryBound + 1s);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->activity, ActivityLevel::Inactive);
    EXPECT_EQ(log, "monitor: sqlite query timed out for \"" + db_path_ + "\"\n");
    // The interrupt stops the statement, so the worker does not linger.
    bool ended = false;
    // The worker ends on its own thread some time after probe has returned, so this polls for up
    // to 100 x 10 ms, about a second.
    for (int i = 0; i < 100 && !ended; ++i) {
        ended = !watcher->worker_outstanding();
        if (!ended) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(ended);
}

TEST_F(SqliteDb, OnlyRegularFilesAreOpened) {
    sqlite3_close(writer_);
    writer_ = nullptr;
    fs::remove(db_path_);
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const Case cases[] = {
        // Opening a pipe for reading waits for a writer that never comes.
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(db_path_.c_str(), 0600), 0); }},
        {"a folder", [&] { fs::create_directory(db_path_); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the previous case left behind; on the first pass there is nothing there,
        // which is no error.
        fs::remove(db_path_);
        c.make();
        const auto started = std::chrono::steady_clock::now();
        {
            // The inner block ends the adapter before the time is taken, so a destructor waiting
            // for a worker would show up in the measurement as well.
            auto watcher = adapter("SELECT ts FROM t");
            ::testing::internal::CaptureStderr();
            EXPECT_EQ(watcher->probe(), std::nullopt);
            EXPECT_EQ(watcher->probe(), std::nullopt);
            // No timeout message may appear: the file type has to be checked before any query
            // starts.
            EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        }
        EXPECT_LT(std::chrono::steady_clock::now() - started, kSqliteQueryBound / 2);
    }
}

// A worker stuck where no interrupt reaches it (a pipe swapped in after the
// check, a hung mount) must hold up neither later rounds nor the adapter's end.
TEST_F(SqliteDb, AStuckWorkerDelaysNothingAndTheAdapterRecoversWhenItEnds) {
    exec("CREATE TABLE t(ts); INSERT INTO t VALUES(" + std::to_string(kNow) + ")");
    // Holds a worker at a point that the adapter's stop signal cannot reach. The runners own it
    // through a shared_ptr, so it outlives the test's own reference if a detached worker is still
    // using it.
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
        // Atomic because the worker thread counts while the test thread reads.
        std::atomic<int> calls = 0;
        void release() {
            // The flag changes under the mutex, so a worker that has just found it false cannot
            // miss the notification before it starts to wait.
            std::lock_guard lock(mutex);
            open = true;
            opened.notify_all();
        }
    };
    const auto gate = std::make_shared<Gate>();
    const SqliteQueryRunner stuck = [gate](const SqliteQuery& q, std::chrono::steady_clock::time_point deadline,
                                           QueryStop* stop) {
        ++gate->calls;
        std::unique_lock lock(gate->mutex);
        gate->opened.wait(lock, [&] { return gate->open; });
        // Once the gate is open, later calls pass straight through to the real query, which lets
        // the same adapter recover.
        return run_sqlite_query(q, deadline, stop);
    };
    const std::string timed_out = "monitor: sqlite query timed out for \"" + db_path_ + "\"\n";
    // Runs one probe, checks that it logs exactly one timeout message and passes the real time
    // taken out through took.
    const auto timed_probe = [&](SqliteAdapter& watcher, std::chrono::steady_clock::duration& took) {
        ::testing::internal::CaptureStderr();
        const auto started = std::chrono::steady_clock::now();
        auto result = watcher.probe();
        took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), timed_out);
        return result;
    };

    auto watcher = adapter("SELECT ts FROM t", {}, std::nullopt, stuck);
    std::chrono::steady_clock::duration took{};
    const auto first = timed_probe(*watcher, took);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->activity, ActivityLevel::Inactive);
    EXPECT_GE(took, kSqliteQueryBound - 50ms);
    EXPECT_LT(took, kSqliteQueryBound + 1s);
    // While it is stuck, every round says so at once and starts no second query.
    for (int round = 0; round < 2; ++round) {
        clock_.advance(3s);
        ASSERT_TRUE(timed_probe(*watcher, took));
        // Far less than the query bound, so a round that waited for the stuck worker again would
        // fail here.
        EXPECT_LT(took, 500ms);
    }
    // Checked before the release, while the first worker is still held: the two later rounds must
    // not have started workers of their own.
    EXPECT_EQ(gate->calls, 1);

    gate->release();
    // Waits up to 200 x 10 ms for the worker to finish, because a new query can start only when
    // none is outstanding.
    for (int i = 0; i < 200 && watcher->worker_outstanding(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(watcher->worker_outstanding());
    clock_.advance(3s);
    const auto recovered = watcher->probe();
    ASSERT_TRUE(recovered);
    EXPECT_EQ(recovered->last_active_ts, kNow);

    // An adapter whose worker never ends is still destroyed at once.
    const auto never = std::make_shared<Gate>();
    auto stuck_for_good = adapter("SELECT ts FROM t", {}, std::nullopt,
                                  [never](const SqliteQuery&, std::chrono::steady_clock::time_point, QueryStop*) {
                                      std::unique_lock lock(never->mutex);
                                      never->opened.wait(lock, [&] { return never->open; });
                                      return std::optional<SqliteLatestRow>();
                                  });
    ::testing::internal::CaptureStderr();
    (void)stuck_for_good->probe();
    (void)::testing::internal::GetCapturedStderr();
    const auto started = std::chrono::steady_clock::now();
    // The destructor must let go of the worker instead of joining it; a join would hang here, as
    // the gate opens only afterwards.
    stuck_for_good.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 100ms);
    never->release();  // lets the detached worker end before the process does
}

TEST_F(SqliteDb, AWalDatabaseIsReadWithoutCreatingSideFiles) {
    exec("PRAGMA journal_mode = WAL; CREATE TABLE t(ts); INSERT INTO t VALUES(" + std::to_string(kNow) + ")");
    sqlite3_close(writer_);  // the last connection removes -wal and -shm
    writer_ = nullptr;
    // Confirms the starting point; with side files left over, the same check after the probe would
    // prove nothing.
    ASSERT_EQ(folder_names(), std::set<std::string>{"state.db"});
    const auto result = adapter("SELECT ts FROM t")->probe();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->last_active_ts, kNow);
    EXPECT_EQ(folder_names(), std::set<std::string>{"state.db"});

    // The name reaches SQLite inside a URI; nothing in it may read as an option.
    const std::string odd = "file:odd ?mode=rwc#%41.db";
    fs::rename(db_path_, dir_.path() / odd);
    db_path_ = (dir_.path() / odd).string();
    const auto renamed = adapter("SELECT ts FROM t")->probe();
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->last_active_ts, kNow);
    EXPECT_EQ(folder_names(), std::set<std::string>{odd});
}

TEST_F(SqliteDb, AWalDatabaseInUseIsReadWithItsLog) {
    // Automatic checkpoints are off and writer_ stays open, because a checkpoint would move the
    // data into the main file and closing the last connection would remove the log.
    exec("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; CREATE TABLE t(ts)");
    exec("INSERT INTO t VALUES(" + std::to_string(kNow) + ")");  // only in the -wal file so far
    ASSERT_TRUE(fs::exists(db_path_ + "-wal"));
    // Table and row exist only in the log so far, so a reader that ignored it would fail to find
    // either.
    const auto result = adapter("SELECT ts FROM t")->probe();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->last_active_ts, kNow);
}

TEST_F(SqliteDb, RelativeNamesAreNotLookedForInTheWorkingFolder) {
    exec("CREATE TABLE t(ts); INSERT INTO t VALUES(" + std::to_string(kNow) + ")");
    // This copy makes the literal name exist as well. Read as a URI the name leads to state.db,
    // read as a plain path to the copy, so an empty answer rules out both.
    const fs::path odd = dir_.path() / "file:state.db?mode=ro";
    fs::copy_file(db_path_, odd);
    const auto cwd = fs::current_path();
    // With the working folder set here, both relative names could be opened if they were looked
    // up.
    fs::current_path(dir_.path());
    config::ProviderConfig provider;
    provider.meta.id = "tool";
    provider.activity.sqlite = config::SqliteActivityConfig{"SELECT ts FROM t", "ts", std::nullopt, std::nullopt};
    // A name starting with "file:" would also be read as a URI with its own options.
    const auto as_uri = SqliteAdapter::from_config(provider, "file:state.db?mode=ro", clock_)->probe();
    const auto plain = SqliteAdapter::from_config(provider, fs::path(db_path_).filename().string(), clock_)->probe();
    // The working folder belongs to the whole process, so it is restored before the checks and
    // before the temporary folder goes away.
    fs::current_path(cwd);
    EXPECT_EQ(as_uri, std::nullopt);
    EXPECT_EQ(plain, std::nullopt);
    // The same settings work with the full path, so the empty answers above are due to the
    // relative names alone.
    EXPECT_TRUE(SqliteAdapter::from_config(provider, db_path_, clock_)->probe());
}

}  // namespace
}  // namespace kestro::monitor::adapters
