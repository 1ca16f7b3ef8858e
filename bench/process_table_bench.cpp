// One refresh of the procfs process table: this machine's processes, and a
// generated table of 1,000 processes in procfs's layout.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/process_table_linux.h"

namespace {

namespace fs = std::filesystem;

void BM_RefreshThisMachine(benchmark::State& state) {
    kestro::platform::LinuxProcessTable table;
    // One refresh runs before timing starts, so the loop measures refreshing a table that is
    // already filled, not the first fill.
    table.refresh();
    for (auto _ : state) table.refresh();
    state.counters["processes"] = static_cast<double>(table.processes().size());
}
BENCHMARK(BM_RefreshThisMachine)->Unit(benchmark::kMicrosecond);

// Writes a procfs-like tree with one numbered folder per process and removes it when destroyed.
// Pids run from 2 to count + 1, so 1,000 gives 2 to 1001.
struct FakeProc {
    fs::path root;
    explicit FakeProc(int count) {
        std::string templ = (fs::temp_directory_path() / "kestro-proc-XXXXXX").string();
        if (::mkdtemp(templ.data()) == nullptr) std::abort();
        root = templ;
        for (int pid = 2; pid < count + 2; ++pid) {
            fs::create_directories(root / std::to_string(pid));
            // User time, system time and start time derive from the pid, so they differ between
            // processes: pid 2 gets 6, 2 and 1002 ticks.
            std::ofstream(root / std::to_string(pid) / "stat")
                << pid << " (worker-" << pid << ") S 1 1 1 0 -1 4194560 100 0 0 0 " << pid * 3 << " " << pid
                << " 0 0 20 0 1 0 " << 1000 + pid << " 1000000 100 18446744073709551615\n";
            std::ofstream(root / std::to_string(pid) / "cmdline") << "worker\0";
        }
    }
    ~FakeProc() {
        // With an error code the removal reports failure without throwing, which would end the
        // program from a destructor.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

void BM_Refresh1000(benchmark::State& state) {
    // Static, because the benchmark library may call this function several times while it settles
    // the iteration count; the tree is built once.
    static FakeProc proc(1000);
    kestro::platform::LinuxProcessTable table(proc.root);
    table.refresh();
    for (auto _ : state) table.refresh();
    state.counters["processes"] = static_cast<double>(table.processes().size());
}
BENCHMARK(BM_Refresh1000)->Unit(benchmark::kMicrosecond);

}  // namespace
