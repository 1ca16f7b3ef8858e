/*
 * Drives MonitorEngine and its runner with adapters whose answers the tests script, and checks the
 * results, the log lines and the JSON of each round. Small builders turn ProbeResults into
 * adapters and adapters into providers, and EngineFixture makes the engine from them with a manual
 * clock and a Log. The engine keeps a pointer to that clock and a callback into that Log, so the
 * fixture has to outlive it. Scans run on the test's own thread, or on the runner's in the last
 * two tests, so what scripts and tests share is atomic or locked. Results, score and movement can
 * depend on earlier rounds, so the tests of such effects scan one engine several times.
 */
#include "monitor/engine.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <future>

#include "support/fake_app.h"

namespace kestro::monitor {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Leaves task_status, category and the other optional fields unset. Such a result appears among
// the providers but gives no task summary, so tests that need one set the status themselves.
ProbeResult result(std::string id, std::string name, ActivityLevel level, bool fallback = false) {
    ProbeResult r;
    r.provider_id = std::move(id);
    r.provider_name = std::move(name);
    r.activity = level;
    r.is_fallback = fallback;
    return r;
}

// Answers whatever the test's script says this round.
class ScriptedAdapter final : public ActivityAdapter {
public:
    // The script decides the outcome of a probe: a result, nullopt for no observation, or an
    // exception, which passes through probe() to the engine.
    explicit ScriptedAdapter(std::function<std::optional<ProbeResult>()> script) : script_(std::move(script)) {}
    std::optional<ProbeResult> probe() override { return script_(); }

private:
    std::function<std::optional<ProbeResult>()> script_;
};

// The lambda owns a copy of the result and returns a fresh copy per probe, so the adapter gives
// the same answer in each round.
std::unique_ptr<ActivityAdapter> answering(ProbeResult r) {
    return std::make_unique<ScriptedAdapter>([r] { return r; });
}

// Lists no processes and counts how often the engine asks for a refresh.
class CountingTable final : public platform::ProcessTable {
public:
    void refresh() override { ++refreshes; }
    const platform::ProcessInfo* find(platform::ProcessId) const override { return nullptr; }
    const std::vector<platform::ProcessInfo>& processes() const override { return none_; }
    int refreshes = 0;

private:
    std::vector<platform::ProcessInfo> none_;
};

// Collects the engine's diagnostic lines; a test may wait for one.
struct Log {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;

    // The returned function keeps a pointer to this Log, so the Log must outlive whatever holds
    // the sink. The lock is released before notify_all so that a woken waiter can take the mutex
    // at once.
    std::function<void(std::string_view)> sink() {
        return [this](std::string_view line) {
            {
                std::lock_guard lock(mutex);
                lines.emplace_back(line);
            }
            changed.notify_all();
        };
    }
    // Empties the log as it reads it, so each call returns what was written since the last one.
    // Lines taken here can no longer satisfy wait_for_prefix.
    std::vector<std::string> take() {
        std::lock_guard lock(mutex);
        return std::exchange(lines, {});
    }
    // Returns at once if a matching line is already there and otherwise waits up to 10 seconds for
    // one. False means that none came in that time. The line stays in the log.
    bool wait_for_prefix(std::string_view prefix) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, seconds(10), [&] {
            for (const auto& l : lines) {
                if (l.starts_with(prefix)) return true;
            }
            return false;
        });
    }
};

struct EngineFixture {
    platform::ManualClock clock;
    Log log;

    std::shared_ptr<MonitorEngine> engine(std::vector<ProviderAdapters> providers,
                                          milliseconds deadline = milliseconds(2000),
                                          SharedProcessScannerRef scanner = nullptr) {
        EngineOptions options;
        options.clock = &clock;
        options.probe_deadline = deadline;
        options.log = log.sink();
        auto e = MonitorEngine::from_adapters(std::move(providers), std::move(scanner), std::move(options));
        // Drops the start-up lines that from_adapters has just written, so a test's first take()
        // starts with the lines of its first scan.
        log.take();
        return e;
    }
};

ProviderAdapters provider(std::string id, std::vector<std::unique_ptr<ActivityAdapter>> adapters,
                          bool fallback_enabled = false) {
    ProviderAdapters p;
    // The name is built from id before the next line moves id away; in the other order the name
    // could come out as just "-name".
    p.name = id + "-name";
    p.id = std::move(id);
    p.fallback_enabled = fallback_enabled;
    p.adapters = std::move(adapters);
    return p;
}

// Moves each adapter in by push_back, because a braced initialiser list would copy its elements
// and a unique_ptr cannot be copied. The fold keeps the argument order, which tests rely on when
// they index results.
template <class... A>
std::vector<std::unique_ptr<ActivityAdapter>> list(A... adapters) {
    std::vector<std::unique_ptr<ActivityAdapter>> out;
    (out.push_back(std::move(adapters)), ...);
    return out;
}

// Does the same for providers, which cannot be copied either, since they own their adapters
// through unique_ptrs.
template <class... P>
std::vector<ProviderAdapters> all(P... providers) {
    std::vector<ProviderAdapters> out;
    (out.push_back(std::move(providers)), ...);
    return out;
}

// Builds the engine without EngineFixture, which would throw away the start-up lines examined
// here.
TEST(MonitorEngine, WritesStartUpLinesAndDescribesEachSource) {
    Log log;
    EngineOptions options;
    options.log = log.sink();
    std::vector<ProviderAdapters> providers;
    providers.push_back(provider("agent",
                                 list(answering(result("agent", "Agent", ActivityLevel::Inactive)),
                                      answering(result("agent-process", "Agent", ActivityLevel::Inactive, true))),
                                 true));
    // A provider without adapters is logged as skipped and left out of the configured count, which
    // is why the last line says 1 and not 2. It still appears in sources().
    providers.push_back(provider("gone", {}));
    const auto engine = MonitorEngine::from_adapters(std::move(providers), nullptr, std::move(options));

    EXPECT_EQ(log.take(), (std::vector<std::string>{
                              "monitor: loaded provider 'agent-name' (2 adapter(s))",
                              "monitor: skipped provider 'gone-name' (not found on this system)",
                              "monitor: 1 providers configured, 2 adapters active",
                          }));
    EXPECT_EQ(engine->adapter_count(), 2u);
    EXPECT_EQ(engine->sources(), (std::vector<MonitorSourceDescriptor>{{"agent", "agent-name", 2, 1, false},
                                                                       {"gone", "gone-name", 0, 0, true}}));
}

TEST(MonitorEngine, RoundWithoutAdaptersIsIdleAndReportsNoActiveTools) {
    EngineFixture f;
    const auto u = f.engine({})->scan();
    EXPECT_EQ(f.log.take(), std::vector<std::string>{"monitor: scan — no active tools → idle  score=0"});
    EXPECT_TRUE(u.providers.empty());
    EXPECT_TRUE(u.active_tasks.empty());
    EXPECT_EQ(u.score, 0.0f);
    EXPECT_EQ(u.movement, "idle");
    // The two readings are equal because nothing advances the manual clock between them.
    EXPECT_EQ(u.timestamp, f.clock.now_unix_ms());
    EXPECT_EQ(u.monitor_health.level, "error");
    EXPECT_EQ(u.monitor_health.message, "当前没有配置任何监控源。");
    EXPECT_EQ(u.workflow_state, "idle");
    EXPECT_FALSE(u.reminder_needed);
    const auto json = nlohmann::json::parse(to_json(u));
    EXPECT_EQ(json["score"], 0.0);
    EXPECT_TRUE(json["focusTask"].is_null());
}

TEST(MonitorEngine, StatusLineListsActiveToolsWithFallbackMarksAndCooldown) {
    EngineFixture f;
    // Atomic, because the test changes the level while an adapter reads it, possibly on another
    // thread. The shared_ptr lets the script keep the value alive for as long as the adapter
    // exists.
    auto level = std::make_shared<std::atomic<ActivityLevel>>(ActivityLevel::ActiveHigh);
    std::vector<ProviderAdapters> providers;
    providers.push_back(provider(
        "agent", list(std::make_unique<ScriptedAdapter>([level] { return result("agent", "Agent", level->load()); }))));
    providers.push_back(
        provider("shell", list(answering(result("shell-process", "Shell", ActivityLevel::ActiveLow, true))), true));
    providers.push_back(provider("quiet", list(answering(result("quiet", "Quiet", ActivityLevel::Inactive)))));
    const auto engine = f.engine(std::move(providers));

    const auto first = engine->scan();
    EXPECT_EQ(f.log.take(),
              std::vector<std::string>{
                  "monitor: scan — active=[Agent(ActiveHigh), Shell(ActiveLow,fb)] → walk  score=25  tools=1"});
    EXPECT_EQ(first.providers.size(), 3u);
    // Three results are reported but one provider counts as active: Quiet is inactive, and Shell
    // is known only through a fallback. That is also the tools=1 of the status line, although the
    // line lists Shell with its fb mark.
    EXPECT_EQ(first.active_provider_count, 1u);
    EXPECT_EQ(first.movement, "walk");

    level->store(ActivityLevel::ActiveLow);
    // Both scans use one engine because the second depends on the first. Agent has fallen to
    // ActiveLow, but 30 seconds later the movement is still walk, marked as cooldown, and the
    // score has gone from 25 to 37.
    f.clock.advance(seconds(30));
    const auto second = engine->scan();
    EXPECT_EQ(
        f.log.take(),
        std::vector<std::string>{
            "monitor: scan — active=[Agent(ActiveLow), Shell(ActiveLow,fb)] → walk (cooldown)  score=37  tools=1"});
    EXPECT_EQ(second.score, 37.0f);
    EXPECT_EQ(second.monitor_health.level, "ok");
}

// A result is dropped when it is marked as a fallback, its id is another result's id plus
// "-process", and that other result is at ActiveMedium or ActiveHigh. So "agent-process" goes when
// "agent" is at ActiveMedium, even if the fallback itself is at ActiveHigh. The remaining results
// keep their order.
TEST(FallbackDedup, DropsAFallbackOnlyWhileItsOwnToolIsStronglyActive) {
    using L = ActivityLevel;
    struct Case {
        const char* name;
        std::vector<ProbeResult> in;
        std::vector<std::string> kept;  // provider ids after de-duplication
    };
    // The last two cases each break one condition while the main tool stays at ActiveHigh: first
    // the fallback mark is missing, then the strong result belongs to a different id.
    const Case cases[] = {
        {"medium main hides its fallback",
         {result("agent", "A", L::ActiveMedium), result("agent-process", "A", L::ActiveHigh, true)},
         {"agent"}},
        {"high main hides its fallback, order kept for the rest",
         {result("x-process", "X", L::ActiveLow, true), result("agent", "A", L::ActiveHigh),
          result("agent-process", "A", L::ActiveLow, true)},
         {"x-process", "agent"}},
        {"low main keeps its fallback",
         {result("agent", "A", L::ActiveLow), result("agent-process", "A", L::ActiveHigh, true)},
         {"agent", "agent-process"}},
        {"inactive main keeps its fallback",
         {result("agent", "A", L::Inactive), result("agent-process", "A", L::ActiveLow, true)},
         {"agent", "agent-process"}},
        {"no main keeps the fallback", {result("agent-process", "A", L::ActiveHigh, true)}, {"agent-process"}},
        {"a non-fallback ending in -process is never dropped",
         {result("agent", "A", L::ActiveHigh), result("agent-process", "A", L::ActiveHigh)},
         {"agent", "agent-process"}},
        {"another tool's strength does not hide a fallback",
         {result("other", "O", L::ActiveHigh), result("agent-process", "A", L::ActiveHigh, true)},
         {"other", "agent-process"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> kept;
        for (const auto& r : dedupe_fallbacks(c.in)) kept.push_back(r.provider_id);
        EXPECT_EQ(kept, c.kept);
    }
}

// Takes one adapter through four rounds: an answer, an answer after the deadline, an exception and
// no observation. Being late keeps the previous result in the slot, while an exception or nullopt
// clears it. The fast adapter answers in each round, so the rest of the update stays usable.
TEST(MonitorEngine, LateAdapterKeepsItsPreviousResultAndNoObservationEmptiesTheSlot) {
    EngineFixture f;
    std::atomic<int> round{0};
    // The script refers to f and round, which are declared before the engine and so are destroyed
    // after it.
    auto slow = std::make_unique<ScriptedAdapter>([&]() -> std::optional<ProbeResult> {
        switch (round.load()) {
            case 1: return result("slow", "Slow", ActivityLevel::ActiveHigh);
            case 2:
                // Answer only after the round has given up on us.
                f.log.wait_for_prefix("monitor: scan timeout");
                return result("slow", "Late", ActivityLevel::Inactive);
            case 3: throw std::runtime_error("tool vanished");
            default: return std::nullopt;
        }
    });
    std::vector<ProviderAdapters> providers;
    providers.push_back(provider("slow", list(std::move(slow))));
    providers.push_back(provider("fast", list(answering(result("fast", "Fast", ActivityLevel::Inactive)))));
    // The second round has to run into this deadline, so it is shorter than the fixture's default.
    // It stays far below the 10 seconds that the script is willing to wait for the timeout line.
    const auto engine = f.engine(std::move(providers), milliseconds(500));

    round = 1;
    EXPECT_EQ(engine->scan().providers.size(), 2u);
    // Clears the first round's status line, so that lines[0] below is the first line of the second
    // round.
    f.log.take();

    round = 2;
    const auto late = engine->scan();
    ASSERT_EQ(late.providers.size(), 2u);
    EXPECT_EQ(late.providers[0].provider_name, "Slow");  // the earlier answer, not the late one
    EXPECT_EQ(late.providers[0].activity, ActivityLevel::ActiveHigh);
    const auto lines = f.log.take();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "monitor: scan timeout — 1/2 adapters responded");
    // One adapter missed the deadline, yet health counts 2, because the result kept from the first
    // round still fills its slot.
    EXPECT_EQ(late.monitor_health.responding_adapters, 2u);

    round = 3;  // a throwing probe is an answer of no observation
    const auto failed = engine->scan();
    ASSERT_EQ(failed.providers.size(), 1u);
    EXPECT_EQ(failed.providers[0].provider_id, "fast");
    EXPECT_EQ(failed.monitor_health.source_states[0].state, "unavailable");

    round = 4;
    // Nullopt leaves the slot empty as well; the ActiveHigh answer of the first round does not
    // come back.
    EXPECT_EQ(engine->scan().providers.size(), 1u);
}

TEST(MonitorEngine, RefreshesTheProcessTableAtMostEveryFiveSeconds) {
    EngineFixture f;
    auto scanner = std::make_shared<SharedProcessScanner>();
    auto table = std::make_unique<CountingTable>();
    // Keeps a plain pointer for reading the counter after ownership moves to the scanner, which
    // lives until the end of the test.
    CountingTable* counts = table.get();
    scanner->table = std::move(table);
    const auto engine = f.engine({}, milliseconds(2000), scanner);

    // Pairs of seconds to advance and total refreshes expected after the scan. The scans fall at
    // 0, 3, 6, 10 and 11 seconds. Second 6 refreshes because 6 have passed since 0, second 10 does
    // not with 4 passed since 6, and second 11 does, so exactly 5 seconds is enough.
    const std::pair<int, int> rounds[] = {{0, 1}, {3, 1}, {3, 2}, {4, 2}, {1, 3}};
    for (auto [advance, refreshes] : rounds) {
        f.clock.advance(seconds(advance));
        (void)engine->scan();
        EXPECT_EQ(counts->refreshes, refreshes);
    }
}

TEST(MonitorEngine, EveryResultCarriesTheCategoryOfItsProvider) {
    EngineFixture f;
    // The main result is at ActiveLow on purpose: from ActiveMedium up it would hide
    // agent-process, and the fallback's category could not be checked.
    auto agent = provider("agent",
                          list(answering(result("agent", "Agent", ActivityLevel::ActiveLow)),
                               answering(result("agent-process", "Agent (process)", ActivityLevel::ActiveLow, true))),
                          true);
    agent.category = "ai-agent";
    ProbeResult own = result("git-status", "Git Status", ActivityLevel::ActiveLow);
    // A category set by the result itself wins over its provider's, so "vcs" is expected and
    // "ignored" must not show up.
    own.category = "vcs";
    auto git = provider("git", list(answering(own)));
    git.category = "ignored";
    auto plain = provider("plain", list(answering(result("plain", "Plain", ActivityLevel::ActiveLow))));
    const auto u = f.engine(all(std::move(agent), std::move(git), std::move(plain)))->scan();
    // ordered_json keeps the keys in the order of the text. Plain nlohmann::json sorts them by
    // name, which would make the check for the last key meaningless.
    const auto json = nlohmann::ordered_json::parse(to_json(u));
    std::vector<std::string> seen;
    for (const auto& p : json["providers"]) {
        seen.push_back(p["providerId"].get<std::string>() + "=" + p.value("category", "-"));
        // An addition at the end: the keys the pages knew keep their places.
        if (p.contains("category")) {
            EXPECT_EQ(std::prev(p.end()).key(), "category");
        }
    }
    EXPECT_EQ(seen,
              (std::vector<std::string>{"agent=ai-agent", "agent-process=ai-agent", "git-status=vcs", "plain=-"}));
}

TEST(MonitorEngine, SummarisesEveryResultThatCarriesATaskStatus) {
    auto with_status = [](std::string id, TaskStatus status, uint32_t sessions) {
        ProbeResult r = result(id, id + "-name", ActivityLevel::ActiveLow);
        r.task_status = status;
        r.active_session_count = sessions;
        return r;
    };
    ProbeResult rich = with_status("rich", TaskStatus::Running, 3);
    rich.task_description = "构建中";
    rich.files_changed = 7;
    rich.model_name = "m";
    rich.error_message = "warn";
    rich.task_title = "Title";
    rich.task_kind = "process_activity";
    rich.waiting_on = "ci";
    rich.action_hints = std::vector<ProbeActionHint>{{"Open", std::nullopt}};

    // Four results go in and three tasks come out, in input order. "plain" is left out despite its
    // ActiveHigh level, because having a task status is what makes a result a task.
    const auto tasks = build_task_summaries({
        with_status("waiting", TaskStatus::Waiting, 0),
        with_status("done", TaskStatus::Completed, 0),
        result("plain", "Plain", ActivityLevel::ActiveHigh),
        rich,
    });
    ASSERT_EQ(tasks.size(), 3u);
    EXPECT_EQ(tasks[0].status, "waiting");
    // The result reported 0 sessions. A waiting task is raised to at least one, while the
    // completed task below keeps its 0.
    EXPECT_EQ(tasks[0].active_sessions, 1u);
    EXPECT_EQ(tasks[1].status, "completed");
    EXPECT_EQ(tasks[1].active_sessions, 0u);
    EXPECT_EQ(tasks[1].files_affected, 0u);
    // Compares the whole text, so key order counts too. A missing progress is written as null,
    // whereas the unset second value of the action hint is left out altogether.
    EXPECT_EQ(to_json(tasks[2]),
              R"({"tool":"rich","name":"rich-name","status":"running","description":"构建中","progress":null,)"
              R"("filesAffected":7,"activeSessions":3,"modelName":"m","errorMessage":"warn","title":"Title",)"
              R"("taskKind":"process_activity","waitingOn":"ci","actionHints":[{"label":"Open"}]})");
}

TEST(MonitorEngine, RoundCarriesTheWorkflowViewAndSummaryOfItsTasks) {
    EngineFixture f;
    ProbeResult waiting = result("agent", "Agent", ActivityLevel::ActiveHigh);
    waiting.task_status = TaskStatus::Waiting;
    // The provider is named "agent-name" but the result carries "Agent", and the summary below
    // uses the result's name.
    const auto busy = f.engine(all(provider("agent", list(answering(waiting)))))->scan();
    EXPECT_EQ(busy.workflow_state, "waiting_input");
    EXPECT_EQ(busy.workflow_confidence, 88);
    EXPECT_TRUE(busy.reminder_needed);
    EXPECT_EQ(busy.developer_summary, "等你点头：Agent");
    ASSERT_EQ(busy.active_tasks.size(), 1u);
    EXPECT_EQ(busy.active_tasks[0].active_sessions, 1u);

    const auto quiet = f.engine({})->scan();
    EXPECT_EQ(quiet.workflow_state, "idle");
    EXPECT_EQ(quiet.workflow_confidence, 52);
    EXPECT_EQ(quiet.next_action, "暂时不用管我，开工后我会自己冒出来。");
    EXPECT_FALSE(quiet.reminder_needed);
    EXPECT_EQ(quiet.developer_summary, "暂无开发信号");
}

TEST(MonitorRunner, EmitsEveryRoundToAllWindowsUntilReleased) {
    auto app = std::make_shared<testing::FakeApp>();
    EngineFixture f;
    std::shared_ptr<const MonitorEngine> engine =
        f.engine(all(provider("agent", list(answering(result("agent", "Agent", ActivityLevel::ActiveHigh))))));
    {
        // The inner block limits the runner's life: leaving it releases the runner and ends the
        // rounds before the events are counted.
        auto runner = start_monitor(app, engine, 1);
        ASSERT_TRUE(f.log.wait_for_prefix("monitor: scan — active=[Agent(ActiveHigh)]"));
        while (app->events_named("monitor-update").size() < 2) std::this_thread::sleep_for(milliseconds(1));
    }
    const auto events = app->events_named("monitor-update");
    const size_t after_release = events.size();
    // Leaves time for several more rounds at this short interval. An unchanged count afterwards
    // shows that none ran after the release.
    std::this_thread::sleep_for(milliseconds(20));
    EXPECT_EQ(app->events_named("monitor-update").size(), after_release);
    EXPECT_EQ(events[0].target, "");
    const auto payload = nlohmann::json::parse(events[0].payload);
    EXPECT_EQ(payload["providers"][0]["providerId"], "agent");
    EXPECT_EQ(payload["movement"], "walk");
}

// Holds a probe at a gate while another thread destroys the runner. The release has to block until
// that round is over, the round must still send its update, and no second round may begin.
TEST(MonitorRunner, ReleaseDuringARoundWaitsForThatRoundAndStartsNoOther) {
    auto app = std::make_shared<testing::FakeApp>();
    EngineFixture f;
    std::promise<void> entered;
    std::promise<void> gate;
    auto gate_open = gate.get_future().share();
    std::atomic<int> probes{0};
    auto blocking = std::make_unique<ScriptedAdapter>([&, gate_open]() -> std::optional<ProbeResult> {
        // A promise can be set once; a second set_value throws. So just the first probe reports
        // its entry, and a later one would show up in the counter instead.
        if (probes.fetch_add(1) == 0) entered.set_value();
        gate_open.wait();
        return result("agent", "Agent", ActivityLevel::Inactive);
    });
    std::shared_ptr<const MonitorEngine> engine = f.engine(all(provider("agent", list(std::move(blocking)))));

    // Held by unique_ptr so that the runner can be destroyed at a chosen moment and on another
    // thread.
    auto runner = std::make_unique<MonitorRunner>(start_monitor(app, engine, 300));
    // Without this wait the release could come before the first round, and there would be no
    // running round to wait for.
    entered.get_future().wait();
    std::atomic<bool> releasing{false};
    auto released = std::async(std::launch::async, [&] {
        releasing = true;
        runner.reset();
    });
    while (!releasing) std::this_thread::yield();
    // The flag is set just before reset(), so the pause gives the other thread time to get into
    // the release. It stays well below the 2000 ms probe deadline, so the round is not given up
    // meanwhile.
    std::this_thread::sleep_for(milliseconds(20));
    EXPECT_EQ(released.wait_for(milliseconds(0)), std::future_status::timeout);
    gate.set_value();
    released.wait();
    EXPECT_EQ(probes.load(), 1);
    EXPECT_EQ(app->events_named("monitor-update").size(), 1u);
}

}  // namespace
}  // namespace kestro::monitor
