/*
 * Turns each round's results into a movement state and a score. An update counts the distinct
 * strongly active tools and scales the length of the running session by that count. The session
 * start and the last strong moment carry over between rounds and are kept without a lock, so
 * updates must come one at a time and in time order.
 */
#include "monitor/scoring.h"

#include <algorithm>
#include <string>
#include <unordered_set>

namespace kestro::monitor {

namespace {

constexpr std::string_view kProcessSuffix = "-process";

uint64_t whole_seconds(std::chrono::steady_clock::duration elapsed) {
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    return secs < 0 ? 0 : static_cast<uint64_t>(secs);
}

}  // namespace

bool is_strong(ActivityLevel level) {
    return level == ActivityLevel::ActiveMedium || level == ActivityLevel::ActiveHigh;
}

std::string_view movement_word(MovementState state) {
    switch (state) {
        case MovementState::Sprint: return "sprint";
        case MovementState::Run: return "run";
        case MovementState::Walk: return "walk";
        case MovementState::Idle: return "idle";
    }
    return "idle";
}

std::string_view tool_id(std::string_view provider_id) {
    if (provider_id.ends_with(kProcessSuffix)) provider_id.remove_suffix(kProcessSuffix.size());
    return provider_id;
}

MovementReading MovementStateMachine::update(const std::vector<ProbeResult>& providers) {
    const Instant now = clock_->now_steady();
    std::unordered_set<std::string_view> strong;
    bool any_active = false;
    for (const auto& p : providers) {
        if (p.activity != ActivityLevel::Inactive) any_active = true;
        // Merging by tool keeps "x" and "x-process" from counting as two.
        if (is_strong(p.activity)) strong.insert(tool_id(p.provider_id));
    }

    // With nothing active the session ends at once, without a cooldown.
    if (!any_active) {
        session_start_.reset();
        last_strong_.reset();
        return {};
    }
    // Weak activity carries a session for less than 45 seconds after the last strong round: 44
    // still counts, 45 ends it.
    const bool cooldown = strong.empty();
    if (!cooldown) {
        last_strong_ = now;
    } else if (!last_strong_ ||
               whole_seconds(now - *last_strong_) >= static_cast<uint64_t>(kActivityCooldown.count())) {
        // Weak activity alone does not keep a session going once the cooldown is over.
        session_start_.reset();
        return {};
    }

    if (!session_start_) session_start_ = now;
    const uint64_t secs = whole_seconds(now - *session_start_);
    const uint64_t tools = cooldown ? 1 : strong.size();
    const double multiplier = tools >= 3 ? 2.5 : tools == 2 ? 1.8 : 1.0;
    // The multiplier covers the whole session so far: two tools after 50 seconds give 90, hence
    // Run with 30/120*24+50 = 56, while one tool gives 50, hence Walk with 45.
    const auto t = static_cast<uint64_t>(multiplier * static_cast<double>(secs));
    const auto tf = static_cast<float>(t);

    MovementReading reading;
    reading.count = tools;
    reading.cooldown = cooldown;
    if (t < 60) {
        reading.state = MovementState::Walk;
        reading.score = tf / 60.0f * 24.0f + 25.0f;
    } else if (t < 180) {
        reading.state = MovementState::Run;
        reading.score = (tf - 60.0f) / 120.0f * 24.0f + 50.0f;
    } else {
        reading.state = MovementState::Sprint;
        // Weighted time past 300 seconds adds nothing, which holds the score at 100.
        reading.score = std::min(tf - 180.0f, 120.0f) / 120.0f * 25.0f + 75.0f;
    }
    reading.score = std::min(reading.score, 100.0f);
    return reading;
}

}  // namespace kestro::monitor
