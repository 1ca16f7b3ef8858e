#pragma once

// Runs the delayed saves of every store on one thread of its own, started at
// the first save it is asked for. Each store has at most one save due; arming
// it again moves the time. A store that goes away before its time is skipped.

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace kestro::platform {

class Store;

class SaveScheduler final {
public:
    SaveScheduler() = default;
    SaveScheduler(const SaveScheduler&) = delete;
    SaveScheduler& operator=(const SaveScheduler&) = delete;
    ~SaveScheduler() { stop(); }

    // Saves the store once delay has passed, replacing a save already due for it.
    void arm(const std::shared_ptr<Store>& store, std::chrono::milliseconds delay);
    void cancel(const Store* store);
    [[nodiscard]] bool armed(const Store* store) const;
    void cancel_all();
    // Drops every due save and ends the thread; later arms are ignored.
    void stop();

private:
    using Clock = std::chrono::steady_clock;

    struct Due {
        std::weak_ptr<Store> store;
        Clock::time_point at;
    };

    void run();

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::map<const Store*, Due> due_;
    std::thread thread_;
    bool stopped_ = false;
};

}  // namespace kestro::platform
