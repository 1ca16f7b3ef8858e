/*
 * Lets code take its time from a Clock reference, so that a test can put a ManualClock in place of
 * the SystemClock. Wall time may jump when the system clock is set, so intervals belong to
 * now_steady.
 */
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace kestro::platform {

// Wall time for timestamps, monotonic time for intervals; both injectable.
class Clock {
public:
    virtual ~Clock() = default;
    [[nodiscard]] virtual uint64_t now_unix_ms() const = 0;
    [[nodiscard]] virtual std::chrono::steady_clock::time_point now_steady() const = 0;
};

class SystemClock final : public Clock {
public:
    [[nodiscard]] uint64_t now_unix_ms() const override;
    [[nodiscard]] std::chrono::steady_clock::time_point now_steady() const override;
    static SystemClock& instance();
};

// A clock the test moves by hand; wall and monotonic time advance together.
class ManualClock final : public Clock {
public:
    explicit ManualClock(uint64_t start_unix_ms = 1'700'000'000'000ULL) : unix_ms_(start_unix_ms) {}
    [[nodiscard]] uint64_t now_unix_ms() const override { return unix_ms_.load(); }
    [[nodiscard]] std::chrono::steady_clock::time_point now_steady() const override {
        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(steady_ms_.load()));
    }
    void advance(std::chrono::milliseconds by) {
        // A negative step works too: the cast wraps and the unsigned addition wraps back, so -5 ms
        // takes 5 off. The two counters are atomic one by one, so another thread may see the first
        // moved and the second not yet.
        unix_ms_ += static_cast<uint64_t>(by.count());
        steady_ms_ += by.count();
    }
    // Monotonic time stays put, which imitates a user setting the clock.
    void set_unix_ms(uint64_t ms) { unix_ms_ = ms; }

private:
    std::atomic<uint64_t> unix_ms_;
    std::atomic<int64_t> steady_ms_{1'000'000};
};

}  // namespace kestro::platform
