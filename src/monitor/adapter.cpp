/*
 * Grades a trace's age, shortest limit first: 10 seconds is still high, 11 is medium, 61 is
 * inactive.
 */
#include "monitor/adapter.h"

namespace kestro::monitor {

ActivityLevel activity_from_age(uint64_t age_seconds) {
    if (age_seconds <= 10) return ActivityLevel::ActiveHigh;
    if (age_seconds <= 30) return ActivityLevel::ActiveMedium;
    if (age_seconds <= 60) return ActivityLevel::ActiveLow;
    return ActivityLevel::Inactive;
}

}  // namespace kestro::monitor
