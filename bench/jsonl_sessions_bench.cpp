// One round of the Claude Code provider over a tree of session logs: one
// session alone, against 5,000 sessions of earlier days beside one live log of
// 1 GiB (a sparse file whose last 64 KiB hold real lines), and against 5,000
// sessions all written within the hour. A round should cost about what one
// session costs, whatever the count and the size.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "monitor/adapters/jsonl_adapter.h"
#include "sparse_log.h"

namespace {

namespace fs = std::filesystem;

time_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string tail_lines(size_t bytes) {
    std::string out;
    while (out.size() < bytes) {
        out +=
            "{\"parentUuid\":\"p\",\"isSidechain\":false,\"type\":\"assistant\",\"message\":{\"role\":\"assistant\","
            "\"model\":\"claude-opus-4-5\",\"content\":[{\"type\":\"text\",\"text\":\"" +
            std::string(120, 'x') + "\"}],\"stop_reason\":null},\"cwd\":\"/home/dev/p\",\"sessionId\":\"s\"}\n";
    }
    out +=
        "{\"type\":\"assistant\",\"message\":{\"role\":\"assistant\",\"content\":[{\"type\":\"tool_use\",\"id\":\"t\","
        "\"name\":\"Bash\",\"input\":{\"command\":\"npm run build\"}}],\"stop_reason\":null}}\n";
    return out;
}

void write_log(const fs::path& path, off_t size, time_t mtime) {
    static const std::string tail = tail_lines(64 * 1024);
    kestro::bench::write_sparse_log(path, size, mtime, tail);
}

enum class Shape { One, ManyOldAndOneHuge, ManyRecent };

struct Tree {
    fs::path root;

    explicit Tree(Shape shape) {
        std::string templ = (fs::temp_directory_path() / "kestro-bench-XXXXXX").string();
        if (::mkdtemp(templ.data()) == nullptr) std::abort();
        root = templ;
        const time_t now = now_seconds();
        if (shape == Shape::One) {
            write_log(root / "-home-dev-p" / "live.jsonl", 64 * 1024, now - 1);
            return;
        }
        for (int i = 0; i < 5000; ++i) {
            const fs::path folder = root / ("-home-dev-project-" + std::to_string(i / 50));
            const time_t mtime = shape == Shape::ManyRecent ? now - 60 - i % 3000 : now - 86400 * (1 + i % 30);
            write_log(folder / ("session-" + std::to_string(i) + ".jsonl"), 16 * 1024, mtime);
        }
        if (shape == Shape::ManyOldAndOneHuge) write_log(root / "-home-dev-p" / "live.jsonl", off_t{1} << 30, now - 1);
    }
    ~Tree() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

void BM_ClaudeRound(benchmark::State& state) {
    static Tree one(Shape::One);
    static Tree many_old(Shape::ManyOldAndOneHuge);
    static Tree many_recent(Shape::ManyRecent);
    const Tree& tree = state.range(0) == 0 ? one : state.range(0) == 1 ? many_old : many_recent;
    kestro::monitor::adapters::JsonlAdapter adapter("claude-code", "Claude Code", tree.root, "*.jsonl", "timestamp");
    for (auto _ : state) {
        auto result = adapter.probe();
        if (!result || !result->task_status) state.SkipWithError("no state read");
        benchmark::DoNotOptimize(result);
    }
}
// 0: one session; 1: 5,000 old sessions and a live 1 GiB log; 2: 5,000 sessions of the last hour.
BENCHMARK(BM_ClaudeRound)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
