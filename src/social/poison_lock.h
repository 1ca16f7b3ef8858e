#pragma once

// A mutex around a value that remembers a failure: when an exception unwinds
// through a held guard the lock turns poisoned for good, so later users learn
// that the data behind it may be half-changed instead of trusting it.

#include <atomic>
#include <exception>
#include <mutex>
#include <string_view>
#include <utility>

#include "platform/result.h"

namespace kestro::social {

inline constexpr std::string_view kPoisonedLockText = "poisoned lock: another task failed inside";

template <class T>
class PoisonLock final {
public:
    class Guard final {
    public:
        Guard(Guard&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)),
              lock_(std::move(other.lock_)),
              exceptions_at_lock_(other.exceptions_at_lock_) {}
        Guard& operator=(Guard&&) = delete;
        Guard(const Guard&) = delete;
        ~Guard() {
            if (owner_ != nullptr && std::uncaught_exceptions() > exceptions_at_lock_) owner_->poisoned_.store(true);
        }

        T& operator*() const { return owner_->value_; }
        T* operator->() const { return &owner_->value_; }

    private:
        friend class PoisonLock;
        explicit Guard(PoisonLock& owner)
            : owner_(&owner), lock_(owner.mutex_), exceptions_at_lock_(std::uncaught_exceptions()) {}

        PoisonLock* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_at_lock_;
    };

    PoisonLock() = default;
    explicit PoisonLock(T value) : value_(std::move(value)) {}
    PoisonLock(const PoisonLock&) = delete;
    PoisonLock& operator=(const PoisonLock&) = delete;

    // Waits for the lock. A poisoned lock is taken and released at once and
    // answers with the poisoned-lock text.
    [[nodiscard]] Result<Guard> lock() {
        Guard guard(*this);
        if (poisoned_.load()) return fail(std::string(kPoisonedLockText));
        return Result<Guard>(std::move(guard));
    }

    [[nodiscard]] bool is_poisoned() const { return poisoned_.load(); }

private:
    std::mutex mutex_;
    std::atomic<bool> poisoned_{false};
    T value_{};
};

}  // namespace kestro::social
