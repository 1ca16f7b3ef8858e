#include "platform/save_scheduler.h"

#include <exception>
#include <iostream>
#include <system_error>

#include "platform/store.h"

namespace kestro::platform {

void SaveScheduler::arm(const std::shared_ptr<Store>& store, std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error& e) {
            // Without the thread the change still reaches the file at the next explicit or exit save.
            std::cerr << "store: cannot start the save thread: " << e.what() << '\n';
            return;
        }
    }
    due_[store.get()] = {store, Clock::now() + delay};
    cv_.notify_all();
}

void SaveScheduler::cancel(const Store* store) {
    std::lock_guard lock(mutex_);
    due_.erase(store);
}

bool SaveScheduler::armed(const Store* store) const {
    std::lock_guard lock(mutex_);
    return due_.contains(store);
}

void SaveScheduler::cancel_all() {
    std::lock_guard lock(mutex_);
    due_.clear();
}

void SaveScheduler::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        due_.clear();
        cv_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
}

void SaveScheduler::run() {
    std::unique_lock lock(mutex_);
    while (!stopped_) {
        if (due_.empty()) {
            cv_.wait(lock);
            continue;
        }
        auto next = due_.begin();
        for (auto it = due_.begin(); it != due_.end(); ++it)
            if (it->second.at < next->second.at) next = it;
        if (Clock::now() < next->second.at) {
            // A copy: the entry may be erased or replaced while the lock is released.
            const Clock::time_point at = next->second.at;
            cv_.wait_until(lock, at);
            continue;
        }
        auto store = next->second.store.lock();
        due_.erase(next);
        if (!store) continue;
        lock.unlock();
        try {
            // A failure is said by the store itself, once per cause.
            (void)store->save();
        } catch (const std::exception& e) {
            std::cerr << "store: automatic save failed: " << e.what() << '\n';
        }
        lock.lock();
    }
}

}  // namespace kestro::platform
