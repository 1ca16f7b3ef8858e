/*
 * Pins down how compute_health turns one round of adapter answers into a state per source and one
 * overall verdict. A test hands over parallel lists, the optional results and the source id owning
 * the slot at the same index, together with the source descriptors. The first two tests look at
 * single source states, the last two at the overall level, message and tallies that follow from
 * those states. Messages are compared as whole strings, so changing the wording in the
 * implementation means changing these tables too.
 */
#include "monitor/health.h"

#include <gtest/gtest.h>

namespace kestro::monitor {
namespace {

MonitorSourceDescriptor source(std::string id, uint64_t adapters, uint64_t primary) {
    // The last field is set when the source has no adapters; the later tests expect such a source
    // to be counted as skipped, not as unavailable. The id is used twice here, so it must not be
    // moved into the first field.
    return {id, id + " name", adapters, primary, adapters == 0};
}

// The default id "x" matches none of the sources used below, so a test passes only if answers are
// credited through the owners list and not through the id they carry.
std::optional<ProbeResult> answer(ActivityLevel level, bool fallback = false, std::string id = "x") {
    ProbeResult r;
    r.provider_id = std::move(id);
    r.provider_name = "X";
    r.activity = level;
    r.is_fallback = fallback;
    return r;
}

constexpr auto kNone = std::nullopt;
constexpr auto kHigh = ActivityLevel::ActiveHigh;
constexpr auto kOff = ActivityLevel::Inactive;

TEST(SourceHealth, JudgesOneSourceByWhichOfItsAdaptersAnswered) {
    struct Case {
        const char* name;
        uint64_t adapters;
        uint64_t primary;
        std::vector<std::optional<ProbeResult>> slots;
        const char* state;
        const char* message;
    };
    // Activity does not rescue an incomplete source: a lone fallback reporting ActiveHigh still
    // reads as degraded. The count in the message depends on the gap: with one primary of two
    // adapters, a missing fallback gives 1/2 adapters, while two expected primaries with one
    // answer give 1/2 primary adapters.
    const Case cases[] = {
        {"main and fallback both active",
         2,
         1,
         {answer(kHigh), answer(kOff, true)},
         "active",
         "这个监控源健康，且当前有活跃信号。"},
        {"main and fallback both quiet",
         2,
         1,
         {answer(kOff), answer(kOff, true)},
         "idle",
         "这个监控源健康，但当前没有活跃信号。"},
        {"only the main adapter", 2, 1, {answer(kHigh), kNone}, "degraded", "这个监控源只返回了 1/2 个适配器结果。"},
        {"only the fallback",
         2,
         1,
         {kNone, answer(kHigh, true)},
         "degraded",
         "这个监控源本轮主信号没返回，只剩 process fallback 在兜底。"},
        {"neither", 2, 1, {kNone, kNone}, "unavailable", "这个监控源本轮主信号和 fallback 都没有返回结果。"},
        {"fallback-only source answering",
         1,
         0,
         {answer(ActivityLevel::ActiveLow, true)},
         "active",
         "这个监控源健康，且当前有活跃信号。"},
        {"fallback-only source silent",
         1,
         0,
         {kNone},
         "unavailable",
         "这个监控源本轮主信号和 fallback 都没有返回结果。"},
        {"fewer primaries than expected",
         2,
         2,
         {answer(kOff), kNone},
         "degraded",
         "这个监控源主适配器只返回了 1/2 个结果。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The owners list has to be as long as the slots, because an owner belongs to the slot at
        // its own index.
        const std::vector<std::string> owners(c.slots.size(), "s");
        const auto h = compute_health(c.slots, owners, {source("s", c.adapters, c.primary)});
        // A fatal assertion, since the next line indexes the first element and would read past the
        // end of an empty vector.
        ASSERT_EQ(h.source_states.size(), 1u);
        const auto& s = h.source_states[0];
        EXPECT_EQ(s.state, c.state);
        EXPECT_EQ(s.message, c.message);
        // The expected count comes from the descriptor, so it stays the same when slots are empty.
        EXPECT_EQ(s.expected_adapters, c.adapters);
        EXPECT_EQ(s.source_name, "s name");
    }
}

TEST(SourceHealth, CountsResultsForTheAdaptersProviderWhateverIdTheyCarry) {
    const std::vector<std::optional<ProbeResult>> slots = {answer(kHigh, false, "git-status"),
                                                           answer(kOff, false, "variant-a")};
    // Slot 0 belongs to "repo" though its result says "git-status", and slot 1 to "editor" though
    // it says "variant-a". Matching by result id would leave both sources without an answer.
    const auto h = compute_health(slots, {"repo", "editor"}, {source("repo", 1, 1), source("editor", 1, 1)});
    EXPECT_EQ(h.source_states[0].state, "active");
    EXPECT_EQ(h.source_states[0].responding_adapters, 1u);
    EXPECT_EQ(h.source_states[1].state, "idle");
    EXPECT_EQ(h.level, "ok");
    EXPECT_EQ(h.message, "2 个监控源健康，其中 1 个当前有活跃信号。");
}

TEST(MonitorHealthOverall, PicksLevelAndMessageFromTheSourceCounts) {
    struct Case {
        const char* name;
        std::vector<MonitorSourceDescriptor> sources;
        std::vector<std::string> owners;
        std::vector<std::optional<ProbeResult>> slots;
        const char* level;
        const char* message;
    };
    // The rows go from nothing configured, through nothing loaded and nothing answered, to mixed
    // and healthy rounds. In the mixed row "a" has a strong answer but lacks its second adapter,
    // so it counts as degraded and the single active source is "b". One skipped source is enough
    // to turn an otherwise healthy round into "warn".
    const Case cases[] = {
        {"no provider files", {}, {}, {}, "error", "当前没有配置任何监控源。"},
        {"nothing built on this system",
         {source("a", 0, 0), source("b", 0, 0)},
         {},
         {},
         "error",
         "当前配置了 2 个监控源，但这个系统一个都没成功加载。"},
        {"loaded but silent",
         {source("a", 1, 1), source("b", 0, 0)},
         {"a"},
         {kNone},
         "error",
         "已加载 1 个监控源，但这一轮没有任何监控结果返回。"},
        {"one degraded, one active, one idle",
         {source("a", 2, 1), source("b", 1, 1), source("c", 1, 1)},
         {"a", "a", "b", "c"},
         {answer(kHigh), kNone, answer(kHigh), answer(kOff)},
         "warn",
         "监控源状态：活跃 1，空闲 1，降级 1，失联 0，跳过 0。"},
        {"healthy but a skipped one",
         {source("a", 1, 1), source("b", 0, 0)},
         {"a"},
         {answer(kHigh)},
         "warn",
         "监控源状态：活跃 1，空闲 0，降级 0，失联 0，跳过 1。"},
        {"all healthy and idle",
         {source("a", 1, 1), source("b", 1, 1)},
         {"a", "b"},
         {answer(kOff), answer(kOff)},
         "ok",
         "2 个监控源健康，但当前都处于空闲状态。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto h = compute_health(c.slots, c.owners, c.sources);
        EXPECT_EQ(h.level, c.level);
        EXPECT_EQ(h.message, c.message);
        // Skipped sources still count as expected and still get a state entry, so both sizes equal
        // the number of descriptors.
        EXPECT_EQ(h.expected_sources, c.sources.size());
        EXPECT_EQ(h.source_states.size(), c.sources.size());
    }
}

TEST(MonitorHealthOverall, TalliesSourcesAndAdapters) {
    // "a" has one answer of two and is degraded, "b" has none and is unavailable, "c" is answered
    // by its fallback alone and is idle, "d" has no adapters and is skipped.
    const auto h = compute_health({answer(kHigh), kNone, kNone, answer(kOff, true)}, {"a", "a", "b", "c"},
                                  {source("a", 2, 1), source("b", 1, 1), source("c", 1, 0), source("d", 0, 0)});
    EXPECT_EQ(h.expected_sources, 4u);
    EXPECT_EQ(h.loaded_sources, 3u);
    EXPECT_EQ(h.skipped_sources, 1u);
    // Responding covers a degraded source as well: "a" and "c" make 2, and with the silent "b"
    // they add up to the 3 loaded ones.
    EXPECT_EQ(h.responding_sources, 2u);
    EXPECT_EQ(h.degraded_sources, 1u);
    EXPECT_EQ(h.unavailable_sources, 1u);
    EXPECT_EQ(h.expected_adapters, 4u);
    EXPECT_EQ(h.responding_adapters, 2u);
    EXPECT_EQ(h.successful_adapters, 2u);
    // The strong answer of "a" is not shown as active because its source is degraded. The five
    // counts 0, 1, 1, 1 and 1 place each of the four sources once.
    EXPECT_EQ(h.message, "监控源状态：活跃 0，空闲 1，降级 1，失联 1，跳过 1。");
}

}  // namespace
}  // namespace kestro::monitor
