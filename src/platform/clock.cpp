/*
 * Reads the system's wall and monotonic clocks for SystemClock.
 */
#include "platform/clock.h"

namespace kestro::platform {

uint64_t SystemClock::now_unix_ms() const {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // A wall clock set before 1970 gives a negative count, which the cast would turn into a huge
    // timestamp.
    return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

std::chrono::steady_clock::time_point SystemClock::now_steady() const {
    return std::chrono::steady_clock::now();
}

SystemClock& SystemClock::instance() {
    static SystemClock clock;
    return clock;
}

}  // namespace kestro::platform
