#pragma once

// The pet's movement: the longer and the more tools work at once, the faster
// it goes. One state machine lives in the engine and sees every round.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "monitor/adapter.h"
#include "platform/clock.h"

namespace kestro::monitor {

inline constexpr std::chrono::seconds kActivityCooldown{45};

enum class MovementState : uint8_t { Sprint, Run, Walk, Idle };

[[nodiscard]] std::string_view movement_word(MovementState state);

struct MovementReading {
    uint64_t count = 0;  // distinct strongly active tools; 1 during cooldown
    float score = 0.0f;  // 0 to 100
    MovementState state = MovementState::Idle;
    bool cooldown = false;

    bool operator==(const MovementReading&) const = default;
};

// ActiveMedium or ActiveHigh: the levels that drive movement and hide a tool's fallback.
[[nodiscard]] bool is_strong(ActivityLevel level);

// The tool a result speaks for: a process fallback's "<id>-process" is the tool <id>.
[[nodiscard]] std::string_view tool_id(std::string_view provider_id);

class MovementStateMachine final {
public:
    using Instant = std::chrono::steady_clock::time_point;

    explicit MovementStateMachine(const platform::Clock& clock = platform::SystemClock::instance()) : clock_(&clock) {}

    MovementReading update(const std::vector<ProbeResult>& providers);

    [[nodiscard]] std::optional<Instant> session_start() const { return session_start_; }
    [[nodiscard]] std::optional<Instant> last_strong_activity() const { return last_strong_; }

private:
    const platform::Clock* clock_;
    std::optional<Instant> session_start_;
    std::optional<Instant> last_strong_;
};

}  // namespace kestro::monitor
