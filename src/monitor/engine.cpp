/*
 * Runs the monitoring rounds. scan() refreshes the process table, probes the adapters on one
 * thread each, then builds a MonitorUpdate from the slots: health from the raw results, then
 * fallback removal, movement, task summaries and the workflow view, where later steps read what
 * earlier ones stored. An adapter's index ties together its cell, slot, source id and category.
 * Slots and movement state live on between rounds, each behind its own mutex. start_monitor
 * repeats scan on a thread that a MonitorRunner stops and joins.
 */
#include "monitor/engine.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <iostream>
#include <limits>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "monitor/health.h"
#include "monitor/summary.h"
#include "monitor/workflow.h"

namespace kestro::monitor {

namespace {

using Answer = std::pair<size_t, std::optional<ProbeResult>>;

// Probe threads send here; once the collector stops listening, late answers are dropped.
struct AnswerChannel {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Answer> answers;
    bool listening = true;

    void send(size_t index, std::optional<ProbeResult> answer) {
        {
            std::lock_guard lock(mutex);
            if (!listening) return;
            answers.emplace_back(index, std::move(answer));
        }
        // Notified after the lock is released, so the woken collector does not have to wait for
        // it.
        ready.notify_one();
    }
};

std::string whole_number(float value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f", static_cast<double>(value));
    return buf;
}

// Lists the results that are not inactive, marking fallbacks with `fb`. The number after `tools=`
// is the reading's own count, not the length of that list.
std::string status_line(const std::vector<ProbeResult>& providers, const MovementReading& reading) {
    std::string active;
    for (const auto& p : providers) {
        if (p.activity == ActivityLevel::Inactive) continue;
        if (!active.empty()) active += ", ";
        active += p.provider_name;
        active += '(';
        active += diagnostic_name(p.activity);
        if (p.is_fallback) active += ",fb";
        active += ')';
    }
    const std::string word(movement_word(reading.state));
    if (active.empty()) return "monitor: scan — no active tools → " + word + "  score=" + whole_number(reading.score);
    return "monitor: scan — active=[" + active + "] → " + word + (reading.cooldown ? " (cooldown)" : "") +
           "  score=" + whole_number(reading.score) + "  tools=" + std::to_string(reading.count);
}

// The round's workflow view and developer summary.
void fill_workflow_view(MonitorUpdate& update) {
    // Reads the providers, tasks, score and timestamp from the update, so the caller has to set
    // these four first.
    auto workflow = derive_workflow(update.providers, update.active_tasks, update.score, update.timestamp);
    update.workflow_state = wire_name(workflow.state);
    update.workflow_confidence = workflow.confidence;
    update.workflow_message = std::move(workflow.message);
    update.next_action = std::move(workflow.next_action);
    update.focus_task = std::move(workflow.focus);
    update.risk_items = std::move(workflow.risks);
    update.reminder_needed = reminder_needed(workflow.state);
    update.developer_summary = developer_summary(update.providers, update.active_tasks);
}

void write_stderr(std::string_view line) {
    // Line and newline go out in one fwrite, so output from another thread cannot land between
    // them.
    std::string text(line);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace

std::vector<ProbeResult> dedupe_fallbacks(std::vector<ProbeResult> results) {
    std::unordered_set<std::string> strong_ids;
    for (const auto& r : results) {
        // Fallbacks are left out here, so a strongly active fallback cannot remove itself or
        // another one. A main result that is active but not strong leaves its fallback in place
        // too.
        if (!r.is_fallback && is_strong(r.activity)) strong_ids.insert(r.provider_id);
    }
    if (strong_ids.empty()) return results;
    std::erase_if(results, [&](const ProbeResult& r) {
        return r.is_fallback && strong_ids.contains(std::string(tool_id(r.provider_id)));
    });
    return results;
}

std::vector<TaskSummary> build_task_summaries(const std::vector<ProbeResult>& providers) {
    std::vector<TaskSummary> tasks;
    for (const auto& r : providers) {
        if (!r.task_status) continue;
        const TaskStatus status = *r.task_status;
        TaskSummary t;
        t.tool = r.provider_id;
        t.name = r.provider_name;
        t.status = wire_name(status);
        t.description = r.task_description;
        t.files_affected = r.files_changed.value_or(0);
        t.active_sessions = r.active_session_count;
        // A tool at work or waiting on the user has at least the session it does so in.
        if (t.active_sessions == 0 && holds_session(status)) t.active_sessions = 1;
        t.model_name = r.model_name;
        t.error_message = r.error_message;
        t.task_id = r.task_id;
        t.title = r.task_title;
        t.task_kind = r.task_kind;
        t.workflow_id = r.workflow_id;
        t.workflow_title = r.workflow_title;
        t.waiting_on = r.waiting_on;
        t.blocker = r.blocker;
        t.next_action_hint = r.next_action_hint;
        t.action_hints = r.action_hints;
        tasks.push_back(std::move(t));
    }
    return tasks;
}

// Members are initialised in declaration order: options_ before clock_, which reads it, and clock_
// before movement_. A clock passed in the options is not owned and has to outlive the engine.
MonitorEngine::MonitorEngine(SharedProcessScannerRef scanner, EngineOptions options)
    : options_(std::move(options)),
      clock_(options_.clock ? options_.clock : &platform::SystemClock::instance()),
      scanner_(scanner ? std::move(scanner) : std::make_shared<SharedProcessScanner>()),
      movement_(*clock_) {}

std::shared_ptr<MonitorEngine> MonitorEngine::from_adapters(std::vector<ProviderAdapters> providers,
                                                            SharedProcessScannerRef scanner, EngineOptions options) {
    // The constructor is private, which make_shared could not reach.
    std::shared_ptr<MonitorEngine> engine(new MonitorEngine(std::move(scanner), std::move(options)));
    uint64_t loaded = 0;
    for (auto& provider : providers) {
        // Null adapters go before the count is taken, so later code can call through the pointers
        // unchecked.
        std::erase_if(provider.adapters, [](const auto& a) { return a == nullptr; });
        const uint64_t count = provider.adapters.size();
        if (count > 0) {
            ++loaded;
            engine->log("monitor: loaded provider '" + provider.name + "' (" + std::to_string(count) + " adapter(s))");
        } else {
            engine->log("monitor: skipped provider '" + provider.name + "' (not found on this system)");
        }
        for (auto& adapter : provider.adapters) {
            // The cell is held by pointer because its mutex cannot be moved when the vector grows.
            // The three vectors below are filled in step and have to stay the same length.
            auto cell = std::make_unique<AdapterCell>();
            cell->adapter = std::move(adapter);
            engine->adapters_.push_back(std::move(cell));
            engine->adapter_sources_.push_back(provider.id);
            engine->adapter_categories_.push_back(provider.category);
        }
        // With an enabled fallback, 3 adapters give 2 primary ones. The test for zero keeps 0 - 1
        // from wrapping to a huge unsigned count.
        const uint64_t primary = provider.fallback_enabled && count > 0 ? count - 1 : count;
        engine->sources_.push_back({provider.id, provider.name, count, primary, count == 0});
    }
    engine->log("monitor: " + std::to_string(loaded) + " providers configured, " +
                std::to_string(engine->adapters_.size()) + " adapters active");
    // Sized once the adapters are in place, because collect_answers writes slots_[index] without a
    // bounds check.
    engine->slots_.resize(engine->adapters_.size());
    return engine;
}

void MonitorEngine::log(std::string_view line) const {
    if (options_.log) {
        try {
            options_.log(line);
        } catch (...) {
            // A failing log sink must not cost a round.
        }
        return;
    }
    write_stderr(line);
}

void MonitorEngine::refresh_process_table() const {
    std::lock_guard lock(scanner_->mutex);
    if (!scanner_->table) return;
    const auto now = clock_->now_steady();
    // Rounds can come faster than the interval: at 3000 ms between rounds and an interval of 5000
    // ms, the table is refreshed in every second round. The time is kept in the scanner, so
    // engines sharing one share this limit.
    if (scanner_->last_refresh && now - *scanner_->last_refresh < options_.process_refresh_interval) return;
    try {
        scanner_->table->refresh();
        // Set after refresh() has returned, so a refresh that throws does not use up the interval.
        scanner_->last_refresh = now;
    } catch (...) {
        // The table stays as it was; the next round tries again.
    }
}

void MonitorEngine::collect_answers() const {
    const size_t total = adapters_.size();
    AnswerChannel channel;
    std::vector<std::thread> threads;
    threads.reserve(total);
    for (size_t i = 0; i < total; ++i) {
        AdapterCell* cell = adapters_[i].get();
        try {
            threads.emplace_back([cell, i, &channel] {
                std::optional<ProbeResult> answer;
                {
                    // If an overlapping round still holds this adapter, the thread answers no
                    // observation instead of queueing behind it.
                    std::unique_lock lock(cell->mutex, std::try_to_lock);
                    if (lock.owns_lock()) {
                        try {
                            answer = cell->adapter->probe();
                        } catch (...) {
                            answer.reset();  // a failing probe is no observation
                        }
                    }
                }
                // An exception leaving a thread function would end the process, so a send that
                // cannot allocate is swallowed here.
                try {
                    channel.send(i, std::move(answer));
                } catch (...) {}
            });
        } catch (const std::system_error&) {
            // No thread for this adapter this round: it answers no observation.
            channel.send(i, std::nullopt);
        }
    }

    // Measured on the real steady clock, not clock_, because wait_until below has to sleep against
    // it. The time spent starting threads is not counted.
    const auto deadline = std::chrono::steady_clock::now() + options_.probe_deadline;
    {
        std::lock_guard slots(slots_mutex_);
        std::unique_lock lock(channel.mutex);
        size_t answered = 0;
        while (answered < total) {
            // wait_until reports success for a queued answer even past the deadline, so without
            // this test a steady queue could keep the loop going.
            if (std::chrono::steady_clock::now() >= deadline) break;
            if (!channel.ready.wait_until(lock, deadline, [&] { return !channel.answers.empty(); })) {
                log("monitor: scan timeout — " + std::to_string(answered) + "/" + std::to_string(total) +
                    " adapters responded");
                break;
            }
            auto [index, answer] = std::move(channel.answers.front());
            channel.answers.pop_front();
            // An empty answer clears the slot, while an adapter that has not answered in time
            // keeps its result from an earlier round.
            slots_[index] = std::move(answer);
            ++answered;
        }
        // Cleared under the channel's lock, so a later send sees it and drops its answer instead
        // of queueing it.
        channel.listening = false;
        channel.answers.clear();
    }
    // The threads use the local channel and the cells, so they have to end before this returns. A
    // slow probe therefore holds up the round even past the deadline.
    for (auto& t : threads) {
        if (t.joinable()) t.join();
    }
}

MonitorUpdate MonitorEngine::scan() const {
    refresh_process_table();
    collect_answers();

    MonitorUpdate update;
    {
        std::lock_guard slots(slots_mutex_);
        // Health is given the slots before fallbacks are removed, so a fallback dropped below
        // still reaches it.
        update.monitor_health = compute_health(slots_, adapter_sources_, sources_);
        std::vector<ProbeResult> filled;
        for (size_t i = 0; i < slots_.size(); ++i) {
            if (!slots_[i]) continue;
            // Copied, not moved, because the slot may have to serve the next round too.
            filled.push_back(*slots_[i]);
            if (!filled.back().category && !adapter_categories_[i].empty())
                filled.back().category = adapter_categories_[i];
        }
        update.providers = dedupe_fallbacks(std::move(filled));
    }

    MovementReading reading;
    {
        std::lock_guard movement(movement_mutex_);
        reading = movement_.update(update.providers);
    }
    update.timestamp = clock_->now_unix_ms();
    log(status_line(update.providers, reading));

    update.score = reading.score;
    update.movement = movement_word(reading.state);
    update.active_provider_count = reading.count;
    update.active_tasks = build_task_summaries(update.providers);
    fill_workflow_view(update);
    return update;
}

MonitorRunner& MonitorRunner::operator=(MonitorRunner&& other) noexcept {
    if (this != &other) {
        // Assigning over a std::thread that is still joinable ends the process, so the old loop is
        // stopped and joined first.
        stop();
        stop_ = std::move(other.stop_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

void MonitorRunner::stop() {
    // A default-constructed or moved-from runner has no flag. Relaxed order is enough, as the flag
    // guards no other data and join() does the synchronising.
    if (stop_) stop_->store(true, std::memory_order_relaxed);
    if (!thread_.joinable()) return;
    try {
        thread_.join();
    } catch (const std::system_error&) {
        thread_.detach();  // joined from its own thread; nothing to wait for
    }
}

MonitorRunner start_monitor(std::shared_ptr<platform::AppHandle> app, std::shared_ptr<const MonitorEngine> engine,
                            uint64_t interval_ms) {
    auto stop = std::make_shared<std::atomic<bool>>(false);
    // sleep_for may convert to nanoseconds, a factor of 1,000,000; the cap keeps that product
    // within int64_t. An interval of 3000 passes unchanged.
    const auto pause = std::chrono::milliseconds(
        static_cast<int64_t>(std::min<uint64_t>(interval_ms, std::numeric_limits<int64_t>::max() / 1'000'000)));
    try {
        // The loop owns its references to app and engine, while stop is copied because the runner
        // returned below needs it as well.
        std::thread loop([app = std::move(app), engine = std::move(engine), pause, stop] {
            // The flag is read once per round, so a stop during the pause takes effect when the
            // pause ends.
            while (!stop->load(std::memory_order_relaxed)) {
                try {
                    auto update = engine->scan();
                    if (app) app->emit_all(kMonitorUpdateEvent, to_json(update));
                } catch (...) {
                    // A lost round or a failed emit; the next round runs as usual.
                }
                std::this_thread::sleep_for(pause);
            }
        });
        return MonitorRunner(std::move(stop), std::move(loop));
    } catch (const std::system_error& e) {
        write_stderr(std::string("monitor: could not start the monitor loop: ") + e.what());
        // The caller still gets a runner, one whose running() is false and whose stop() has
        // nothing to join.
        return MonitorRunner(std::move(stop), std::thread());
    }
}

}  // namespace kestro::monitor
