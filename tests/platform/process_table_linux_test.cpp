/*
 * Feeds a process table a made-up procfs tree in a temporary folder and a clock moved by hand,
 * then checks the records it builds. A test writes pid folders, calls refresh() and reads the
 * outcome through find() and processes(). A CPU share needs two readings, so those tests refresh,
 * move the clock, rewrite the records and refresh again. The last test uses a table with default
 * arguments and looks for its own process.
 */
#include "platform/process_table_linux.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace kestro::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A procfs stand-in: one folder per pid with a stat record and a command line.
class FakeProc {
public:
    // Writing a pid again replaces its record: with the same start value it is the same process
    // going on, with another it is a new process under an old pid.
    void put(ProcessId pid, const std::string& comm, ProcessId parent, uint64_t cpu_ticks, uint64_t start = 1000,
             const std::string& cmdline = "") {
        // The ticks are split over the user and system time fields so that both must be added up;
        // an odd total survives, as 7 becomes 3 and 4.
        const std::string stat = std::to_string(pid) + " (" + comm + ") S " + std::to_string(parent) +
                                 " 1 1 0 -1 4194560 100 0 0 0 " + std::to_string(cpu_ticks / 2) + " " +
                                 std::to_string(cpu_ticks - cpu_ticks / 2) + " 0 0 20 0 1 0 " + std::to_string(start) +
                                 " 1000000 100 18446744073709551615\n";
        dir.write(std::to_string(pid) + "/stat", stat);
        dir.write(std::to_string(pid) + "/cmdline", cmdline + std::string(1, '\0'));
    }
    void remove(ProcessId pid) { fs::remove_all(dir.path() / std::to_string(pid)); }

    testing::TempDir dir;
    std::chrono::steady_clock::time_point now{std::chrono::seconds(100)};
    // Declared last because it is built from dir, and its clock reads now through this. The 100 is
    // ticks per second.
    LinuxProcessTable table{dir.path(), [this] { return now; }, 100};
};

TEST(LinuxProcessTable, CpuIsTheShareOfOneCoreSinceThePreviousRefresh) {
    FakeProc proc;
    proc.put(10, "claude", 1, 1000);
    proc.put(11, "cargo", 1, 5000);
    proc.put(12, "idle", 0, 7);
    proc.table.refresh();
    // One reading gives no interval, so even 5000 ticks count as 0 percent.
    for (const auto& p : proc.table.processes()) EXPECT_EQ(p.cpu_percent, 0.0f) << p.name;

    proc.now += 2s;
    proc.put(10, "claude", 1, 1100);  // one second of CPU in two
    proc.put(11, "cargo", 1, 5600);   // three cores busy
    proc.table.refresh();
    ASSERT_NE(proc.table.find(10), nullptr);
    // 100 ticks are 1 s of CPU over 2 s, hence 50; 600 ticks are 6 s over 2 s, hence 300, with no
    // cap at one core.
    EXPECT_FLOAT_EQ(proc.table.find(10)->cpu_percent, 50.0f);
    EXPECT_FLOAT_EQ(proc.table.find(11)->cpu_percent, 300.0f);
    EXPECT_EQ(proc.table.find(12)->cpu_percent, 0.0f);
    EXPECT_EQ(proc.table.find(10)->parent, ProcessId{1});
    EXPECT_EQ(proc.table.find(12)->parent, std::nullopt);
}

TEST(LinuxProcessTable, DropsEndedProcessesAndTellsAReusedPidFromItsPredecessor) {
    FakeProc proc;
    proc.put(20, "old", 1, 100, 1000);
    proc.put(21, "gone", 1, 100);
    proc.table.refresh();
    proc.remove(21);
    // Only the start value, 2000 after 1000, tells the two apart; by pid alone the 800 extra ticks
    // in 1 s would show as 800 percent.
    proc.put(20, "new", 1, 900, 2000);
    proc.now += 1s;
    proc.table.refresh();
    EXPECT_EQ(proc.table.find(21), nullptr);
    ASSERT_EQ(proc.table.processes().size(), 1u);
    EXPECT_EQ(proc.table.find(20)->name, "new");
    EXPECT_EQ(proc.table.find(20)->cpu_percent, 0.0f);  // not the old process's time
}

TEST(LinuxProcessTable, ReadsEachNameOnceAndKeepsNamesTheKernelCut) {
    FakeProc proc;
    // The kernel cuts this name at 15 characters, so the rest comes from the command line; the 12
    // characters of "tmux: server" are whole and stand.
    proc.put(30, "gnome-terminal-", 1, 0, 1000, "/usr/libexec/gnome-terminal-server");
    proc.put(31, "tmux: server", 1, 0, 1000, "tmux");
    // The name holds a closing parenthesis itself, so it ends at the last one in the record.
    proc.put(32, "a) (b", 1, 0);
    proc.table.refresh();
    EXPECT_EQ(proc.table.find(30)->name, "gnome-terminal-server");
    EXPECT_EQ(proc.table.find(31)->name, "tmux: server");
    EXPECT_EQ(proc.table.find(32)->name, "a) (b");
    EXPECT_EQ(proc.table.name_reads(), 3u);

    // Later refreshes read only the stat record: a changed command line is not seen.
    proc.put(30, "gnome-terminal-", 1, 10, 1000, "/somewhere/else");
    proc.now += 1s;
    proc.table.refresh();
    EXPECT_EQ(proc.table.find(30)->name, "gnome-terminal-server");
    EXPECT_EQ(proc.table.name_reads(), 3u);
}

TEST(LinuxProcessTable, PassesOverEntriesThatAreNotProcessesOrCannotBeRead) {
    FakeProc proc;
    proc.put(40, "ok", 1, 0);
    // Four ways to be passed over: a folder name that is no number, a record without fields, one
    // that ends before the CPU times, and a pid folder without a record.
    proc.dir.write("self/stat", "40 (ok) S 1");
    proc.dir.write("41/stat", "garbage");
    proc.dir.write("42/stat", "42 (short) S 1 1 1");
    fs::create_directories(proc.dir.path() / "43");
    proc.table.refresh();
    ASSERT_EQ(proc.table.processes().size(), 1u);
    EXPECT_EQ(proc.table.processes()[0].pid, 40u);

    LinuxProcessTable missing(proc.dir.path() / "none");
    missing.refresh();
    EXPECT_TRUE(missing.processes().empty());
}

TEST(LinuxProcessTable, FindsThisTestInTheRealTable) {
    LinuxProcessTable table;
    table.refresh();
    const auto* self = table.find(static_cast<ProcessId>(::getpid()));
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->parent, static_cast<ProcessId>(::getppid()));
    EXPECT_FALSE(self->name.empty());
    EXPECT_GT(table.processes().size(), 1u);
}

}  // namespace
}  // namespace kestro::platform
