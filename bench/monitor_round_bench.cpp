// One monitoring round with adapters that answer at once, so the time is the
// engine's own: probe threads, collection, health, movement and the update's JSON.

#include <thread>

#include <benchmark/benchmark.h>

#include "monitor/engine.h"

namespace {

using namespace kestro::monitor;

class InstantAdapter final : public ActivityAdapter {
public:
    explicit InstantAdapter(ProbeResult r) : result_(std::move(r)) {}
    std::optional<ProbeResult> probe() override { return result_; }

private:
    ProbeResult result_;
};

std::shared_ptr<MonitorEngine> engine_with(int64_t adapters) {
    std::vector<ProviderAdapters> providers;
    for (int64_t i = 0; i < adapters; i += 2) {
        ProviderAdapters p;
        p.id = "tool-" + std::to_string(i);
        p.name = "Tool " + std::to_string(i);
        p.fallback_enabled = true;
        ProbeResult main;
        main.provider_id = p.id;
        main.provider_name = p.name;
        main.activity = i % 4 == 0 ? ActivityLevel::ActiveHigh : ActivityLevel::Inactive;
        main.last_active_ts = 1'700'000'000'000ULL;
        main.task_status = TaskStatus::Generating;
        main.task_description = "正在生成补丁";
        main.model_name = "model-a";
        main.active_session_count = 1;
        p.adapters.push_back(std::make_unique<InstantAdapter>(main));
        if (i + 1 < adapters) {
            ProbeResult fallback = main;
            fallback.provider_id += "-process";
            fallback.is_fallback = true;
            fallback.activity = ActivityLevel::ActiveLow;
            fallback.task_status = TaskStatus::Running;
            p.adapters.push_back(std::make_unique<InstantAdapter>(fallback));
        }
        providers.push_back(std::move(p));
    }
    EngineOptions options;
    options.log = [](std::string_view) {};  // the line is still built, only not written
    return MonitorEngine::from_adapters(std::move(providers), nullptr, std::move(options));
}

void BM_MonitorRound(benchmark::State& state) {
    const auto engine = engine_with(state.range(0));
    for (auto _ : state) {
        auto json = to_json(engine->scan());
        benchmark::DoNotOptimize(json);
    }
}
BENCHMARK(BM_MonitorRound)->Arg(10)->Arg(100)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// The share of a round spent writing the update, for comparison with the whole round.
void BM_MonitorUpdateJson(benchmark::State& state) {
    const auto update = engine_with(state.range(0))->scan();
    for (auto _ : state) {
        auto json = to_json(update);
        benchmark::DoNotOptimize(json);
    }
}
BENCHMARK(BM_MonitorUpdateJson)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// What starting and joining one empty thread per adapter costs on this machine alone.
void BM_SpawnJoinThreads(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int64_t i = 0; i < state.range(0); ++i) threads.emplace_back([] {});
        for (auto& t : threads) t.join();
    }
}
BENCHMARK(BM_SpawnJoinThreads)->Arg(10)->Arg(100)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
