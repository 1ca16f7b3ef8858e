/*
 * Drives the movement state machine with a manual clock and compares the state, score and tool
 * count it reports. The machine carries the session start and the last strong activity from round
 * to round, so a test is a sequence in which earlier rounds decide what later ones mean. Together
 * the tests cover growth with session length, the boost from several tools, the merging of process
 * fallbacks, the cooldown under weak activity and the reset when activity stops.
 */
#include "monitor/scoring.h"

#include <gtest/gtest.h>

#include "platform/json_writer.h"

namespace kestro::monitor {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

ProbeResult tool(std::string id, ActivityLevel level, bool fallback = false) {
    ProbeResult r;
    r.provider_id = std::move(id);
    r.provider_name = r.provider_id;
    r.activity = level;
    r.is_fallback = fallback;
    return r;
}

const auto kHigh = ActivityLevel::ActiveHigh;
const auto kMedium = ActivityLevel::ActiveMedium;
const auto kLow = ActivityLevel::ActiveLow;

// Folds a reading into one comparable string; the cooldown word appears only while the flag is
// set, so its absence is tested too.
std::string describe(const MovementReading& r) {
    return std::string(movement_word(r.state)) + " " + platform::format_f32(r.score) + " n=" + std::to_string(r.count) +
           (r.cooldown ? " cooldown" : "");
}

struct Fixture {
    platform::ManualClock clock;
    // Built from the clock declared above it; members are initialized in declaration order, so the
    // clock has to stay first.
    MovementStateMachine machine{clock};

    // The delay counts from the previous round, not from the start, because the clock moves on
    // before the update.
    std::string at(milliseconds after, const std::vector<ProbeResult>& providers) {
        clock.advance(after);
        return describe(machine.update(providers));
    }
};

TEST(MovementScoring, OneStrongToolSpeedsUpWithSessionLength) {
    // The score is piecewise linear. Below 60 seconds it gains 0.4 a second, so 30 gives 25 + 12 =
    // 37.0; up to 180 it gains 0.2 from 50, so 179 gives 50 + 23.8 = 73.8. From 75 it then climbs
    // to the cap of 100 at 300 seconds.
    const std::pair<int, const char*> cases[] = {
        {0, "walk 25.0 n=1"},     {30, "walk 37.0 n=1"},     {59, "walk 48.6 n=1"},
        {60, "run 50.0 n=1"},     {179, "run 73.8 n=1"},     {180, "sprint 75.0 n=1"},
        {240, "sprint 87.5 n=1"}, {300, "sprint 100.0 n=1"}, {1000, "sprint 100.0 n=1"},
    };
    for (auto [secs, expected] : cases) {
        SCOPED_TRACE(secs);
        Fixture f;
        f.at(milliseconds(0), {tool("agent", kHigh)});
        // Medium activity carries the session on just as high activity does.
        EXPECT_EQ(f.at(seconds(secs), {tool("agent", kMedium)}), expected);
    }
}

TEST(MovementScoring, MoreToolsMultiplyTheWholeSessionLength) {
    Fixture two;
    two.at(milliseconds(0), {tool("a", kHigh)});
    // The second tool joins only now, yet the full 34 seconds are boosted: they score like 61
    // seconds of one tool, 50 + 0.2. Below, 72 seconds with four tools score like 180.
    EXPECT_EQ(two.at(seconds(34), {tool("a", kHigh), tool("b", kMedium)}), "run 50.2 n=2");

    Fixture three;
    three.at(milliseconds(0), {tool("a", kHigh)});
    EXPECT_EQ(three.at(seconds(72), {tool("a", kHigh), tool("b", kHigh), tool("c", kHigh), tool("d", kHigh)}),
              "sprint 75.0 n=4");
}

TEST(MovementScoring, AResultAndItsProcessFallbackAreOneTool) {
    Fixture f;
    // "agent-process" falls together with "agent", and a bare "-process" adds nothing to the
    // count.
    EXPECT_EQ(f.at(milliseconds(0), {tool("agent", kHigh), tool("agent-process", kHigh, true), tool("-process", kLow)}),
              "walk 25.0 n=1");
    // The suffix is stripped whether or not the result is flagged as a fallback.
    EXPECT_EQ(f.at(milliseconds(0), {tool("agent", kHigh), tool("agent-process", kHigh)}), "walk 25.0 n=1");
}

TEST(MovementScoring, WeakActivityKeepsTheSessionOnlyThroughTheCooldown) {
    Fixture f;
    f.at(milliseconds(0), {tool("agent", kHigh)});
    EXPECT_EQ(f.at(seconds(10), {tool("agent", kLow)}), "walk 29.0 n=1 cooldown");
    // This is 44.9 seconds after the strong round, and whole seconds count: 25 + 44 × 0.4 = 42.6.
    // The next 100 ms reach 45 seconds and end the session.
    EXPECT_EQ(f.at(milliseconds(34'900), {tool("agent", kLow)}), "walk 42.6 n=1 cooldown");
    EXPECT_EQ(f.at(milliseconds(100), {tool("agent", kLow)}), "idle 0.0 n=0");
    EXPECT_FALSE(f.machine.session_start());
    // The last strong activity is kept, so weak activity alone stays idle.
    EXPECT_TRUE(f.machine.last_strong_activity());
    EXPECT_EQ(f.at(seconds(1), {tool("agent", kLow)}), "idle 0.0 n=0");
    // A strong round starts a fresh session.
    EXPECT_EQ(f.at(seconds(1), {tool("agent", kHigh)}), "walk 25.0 n=1");
}

TEST(MovementScoring, NoActivityEndsEverythingAndWeakActivityThenStaysIdle) {
    Fixture f;
    f.at(milliseconds(0), {tool("agent", kHigh)});
    // Unlike an expired cooldown, an empty round also clears the last strong activity.
    EXPECT_EQ(f.at(seconds(5), {}), "idle 0.0 n=0");
    EXPECT_FALSE(f.machine.session_start());
    EXPECT_FALSE(f.machine.last_strong_activity());
    EXPECT_EQ(f.at(seconds(1), {tool("agent", kLow)}), "idle 0.0 n=0");
    EXPECT_EQ(f.at(seconds(1), {tool("agent", ActivityLevel::Inactive)}), "idle 0.0 n=0");
}

}  // namespace
}  // namespace kestro::monitor
