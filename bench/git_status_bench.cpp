// The git adapter's CPU per round against `git status` alone, on a working
// tree of 100,000 files: with nothing changing, with one small file edited
// every round, and with a 300 MB tracked file whose time was touched (git
// hashes it again on every run, as its index may not be refreshed). The
// adapter's rounds run back to back on a clock moved 3 s per round, so its
// unprompted recheck counts in; CPU is this process's and its children's.
// The tree is built once in a temporary folder (about a minute) and removed
// at the end.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "monitor/adapters/git_status_adapter.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using kestro::monitor::adapters::GitStatusAdapter;

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;
constexpr off_t kLargeFileBytes = 300'000'000;
constexpr auto kRound = 3s;

void run_git(const fs::path& repo, std::vector<std::string> args) {
    kestro::platform::SpawnRequest request;
    request.argv = {"git", "-C", repo.string(), "-c", "user.name=Bench", "-c", "user.email=bench@example.org"};
    request.argv.insert(request.argv.end(), args.begin(), args.end());
    request.time_limit = 10min;
    const auto run = kestro::platform::run_process(request);
    if (!run || !run->succeeded()) std::abort();
}

void write_file(const fs::path& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
    ::close(fd);
}

struct Tree {
    fs::path root;

    Tree() {
        // The developer's own git settings must not change what is measured.
        ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
        ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
        std::string templ = (fs::temp_directory_path() / "kestro-git-bench-XXXXXX").string();
        if (::mkdtemp(templ.data()) == nullptr) std::abort();
        root = templ;
        for (int d = 0; d < kFolders; ++d) {
            const fs::path folder = root / "src" / ("d" + std::to_string(d));
            fs::create_directories(folder);
            for (int f = 0; f < kFilesPerFolder; ++f) {
                write_file(folder / ("f" + std::to_string(f) + ".txt"), "file " + std::to_string(d * 1000 + f) + "\n");
            }
        }
        // Sparse, so the tree costs little disk; git reads and hashes every byte all the same.
        const int fd = ::open((root / "large.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::ftruncate(fd, kLargeFileBytes) != 0) std::abort();
        ::close(fd);
        run_git(root, {"init", "-q", "-b", "main"});
        run_git(root, {"add", "-A"});
        run_git(root, {"commit", "-q", "-m", "start"});
    }
    ~Tree() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // The index agrees with every file's time again, as after the user's own git status.
    void settle() { run_git(root, {"update-index", "-q", "--refresh"}); }
    // The large file's time moves while its content stays.
    void touch_large_file() {
        settle();
        const timespec times[2] = {{UTIME_OMIT, 0}, {::time(nullptr) + 60, 0}};
        if (::utimensat(AT_FDCWD, (root / "large.bin").c_str(), times, 0) != 0) std::abort();
    }
};

Tree& tree() {
    static Tree built;
    return built;
}

std::chrono::microseconds cpu_so_far() {
    const auto of = [](int who) {
        rusage usage{};
        ::getrusage(who, &usage);
        return std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    };
    return of(RUSAGE_SELF) + of(RUSAGE_CHILDREN);
}

void report(benchmark::State& state, std::chrono::microseconds cpu) {
    const double ms_per_round = static_cast<double>(cpu.count()) / 1000.0 / static_cast<double>(state.iterations());
    state.counters["cpu_ms_per_round"] = ms_per_round;
    state.counters["core_percent"] = ms_per_round / std::chrono::milliseconds(kRound).count() * 100.0;
}

enum Scene : int64_t { Idle, EditedEachRound, TouchedLargeFile };

void prepare(Scene scene) {
    if (scene == TouchedLargeFile) {
        tree().touch_large_file();
    } else {
        tree().settle();
    }
}

void edit_if_busy(Scene scene, int64_t round) {
    if (scene == EditedEachRound) write_file(tree().root / "src/d7/f7.txt", "edit " + std::to_string(round) + "\n");
}

// What every round cost before: one `git status` run.
void BM_GitStatusAlone(benchmark::State& state) {
    const auto scene = static_cast<Scene>(state.range(0));
    prepare(scene);
    const auto request = kestro::monitor::adapters::git_status_request(tree().root);
    int64_t round = 0;
    const auto started = cpu_so_far();
    for (auto _ : state) {
        edit_if_busy(scene, round++);
        const auto run = kestro::platform::run_process(request);
        if (!run || !run->succeeded()) state.SkipWithError("git status failed");
    }
    report(state, cpu_so_far() - started);
}

void BM_GitAdapterRound(benchmark::State& state) {
    const auto scene = static_cast<Scene>(state.range(0));
    prepare(scene);
    kestro::platform::ManualClock clock;
    auto adapter = GitStatusAdapter::create(tree().root.string(), clock);
    // The first round asks git, the second starts watching and asks once more.
    for (int warm = 0; warm < 2; ++warm) {
        if (!adapter->probe()) state.SkipWithError("the adapter gave no result");
        clock.advance(kRound);
    }
    int64_t round = 0;
    const auto started = cpu_so_far();
    for (auto _ : state) {
        edit_if_busy(scene, round++);
        const auto result = adapter->probe();
        if (!result) state.SkipWithError("the adapter gave no result");
        clock.advance(kRound);
    }
    report(state, cpu_so_far() - started);
}

// Idle and touched rounds cover ten minutes of the clock, so the recheck runs about ten times.
BENCHMARK(BM_GitStatusAlone)->ArgName("scene")->Arg(Idle)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GitAdapterRound)->ArgName("scene")->Arg(Idle)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GitStatusAlone)->ArgName("scene")->Arg(EditedEachRound)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GitAdapterRound)->ArgName("scene")->Arg(EditedEachRound)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GitStatusAlone)->ArgName("scene")->Arg(TouchedLargeFile)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GitAdapterRound)->ArgName("scene")->Arg(TouchedLargeFile)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace
