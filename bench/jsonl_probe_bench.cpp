// The jsonl probe's round over a tree of 3,000 session logs (about 1 GiB in
// all) against a bare walk that only stats every file of the same tree, with
// the newest log at 1 MB and at 1 GB. Large logs are sparse files whose last
// 64 KiB hold real lines, so the tree costs little disk yet has its full sizes.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "monitor/adapters/jsonl_adapter.h"
#include "sparse_log.h"

namespace {

namespace fs = std::filesystem;

constexpr int kProjects = 100;
constexpr int kSessionsPerProject = 30;
constexpr off_t kLogSize = 330 * 1024;  // 3,000 x 330 KiB is about 1 GiB

std::string tail_lines(size_t bytes) {
    std::string out;
    while (out.size() < bytes) {
        out +=
            "{\"type\":\"assistant\",\"message\":{\"role\":\"assistant\",\"model\":\"m\",\"content\":[{\"type\":"
            "\"text\",\"text\":\"" +
            std::string(120, 'x') + "\"}]},\"cwd\":\"/home/dev/p\"}\n";  // no time of their own: the log's counts
    }
    return out;
}

void write_log(const fs::path& path, off_t size, time_t mtime) {
    static const std::string tail = tail_lines(64 * 1024);
    kestro::bench::write_sparse_log(path, size, mtime, tail);
}

struct Tree {
    fs::path root;
    fs::path newest;

    explicit Tree(off_t newest_size) {
        std::string templ = (fs::temp_directory_path() / "kestro-bench-XXXXXX").string();
        if (::mkdtemp(templ.data()) == nullptr) std::abort();
        root = templ;
        // Times from the clock: a state read from a log holds only for minutes after it was written.
        const time_t now = std::time(nullptr);
        for (int p = 0; p < kProjects; ++p) {
            for (int s = 0; s < kSessionsPerProject; ++s) {
                const fs::path folder = root / ("-home-dev-project-" + std::to_string(p));
                // Some sessions keep their sub-agents' logs one level further down.
                const fs::path path = s % 10 == 9 ? folder / ("session-" + std::to_string(s)) / "subagents" /
                                                        ("agent-" + std::to_string(s) + ".jsonl")
                                                  : folder / ("session-" + std::to_string(s) + ".jsonl");
                write_log(path, kLogSize, now - 86'400 - p * kSessionsPerProject - s);
            }
        }
        newest = root / "-home-dev-project-42" / "session-newest.jsonl";
        write_log(newest, newest_size, now - 1);
    }
    ~Tree() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Tree& tree_with_newest(off_t size) {
    if (size > 100 * 1024 * 1024) {
        static Tree large(off_t{1} << 30);
        return large;
    }
    static Tree small(1 << 20);
    return small;
}

void BM_BareWalk(benchmark::State& state) {
    const Tree& tree = tree_with_newest(1 << 20);
    for (auto _ : state) {
        size_t files = 0;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(tree.root, ec), end; it != end; it.increment(ec)) {
            struct stat info {};
            if (::stat(it->path().c_str(), &info) == 0 && S_ISREG(info.st_mode)) ++files;
        }
        benchmark::DoNotOptimize(files);
    }
}
BENCHMARK(BM_BareWalk)->Unit(benchmark::kMillisecond);

void BM_JsonlProbe(benchmark::State& state) {
    const Tree& tree = tree_with_newest(static_cast<off_t>(state.range(0)));
    kestro::monitor::adapters::JsonlAdapter adapter("claude-code", "Claude Code", tree.root, "*.jsonl", "timestamp");
    for (auto _ : state) {
        auto result = adapter.probe();
        if (!result || !result->task_status) state.SkipWithError("the newest log gave no event");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_JsonlProbe)->Arg(1 << 20)->Arg(1 << 30)->Unit(benchmark::kMillisecond);

}  // namespace
