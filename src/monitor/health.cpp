/*
 * Turns one round of result slots into a verdict per source and one for the whole monitor. A first
 * pass counts the filled slots per source id; a second looks up each source's counts, judges them
 * and adds the outcome to the totals. The closing message and level are derived from those totals,
 * so they stay in step with the states. Nothing is kept between calls.
 */
#include "monitor/health.h"

#include <string_view>
#include <unordered_map>

namespace kestro::monitor {

namespace {

// What one source id collected: answered equals primary plus fallback, and a single result that is
// not Inactive sets active.
struct Tally {
    uint64_t answered = 0;
    uint64_t primary = 0;
    uint64_t fallback = 0;
    bool active = false;
};

std::string num(uint64_t n) {
    return std::to_string(n);
}

// The first matching test wins, so their order matters. With 3 adapters of which 2 are primary,
// one primary result gives degraded with 1/2, while both primaries without the fallback pass that
// test and give degraded with 2/3.
MonitorSourceHealth judge_source(const MonitorSourceDescriptor& source, const Tally& t) {
    MonitorSourceHealth h;
    h.source_id = source.id;
    h.source_name = source.name;
    h.expected_adapters = source.adapter_count;
    h.responding_adapters = t.answered;
    const uint64_t all = source.adapter_count;
    const uint64_t primary = source.primary_adapter_count;
    if (source.skipped) {
        h.state = "skipped";
        h.message = "当前系统没有加载到这个监控源。";
    } else if (t.primary == 0 && t.fallback == 0) {
        h.state = "unavailable";
        h.message = "这个监控源本轮主信号和 fallback 都没有返回结果。";
    } else if (t.fallback > 0 && t.primary == 0 && primary > 0) {
        // Reached only when primary adapters exist; a source made of a fallback alone can still
        // end as idle or active.
        h.state = "degraded";
        h.message = "这个监控源本轮主信号没返回，只剩 process fallback 在兜底。";
    } else if (t.primary < primary) {
        h.state = "degraded";
        h.message = "这个监控源主适配器只返回了 " + num(t.primary) + "/" + num(primary) + " 个结果。";
    } else if (t.answered < all) {
        h.state = "degraded";
        h.message = "这个监控源只返回了 " + num(t.answered) + "/" + num(all) + " 个适配器结果。";
    } else if (t.active) {
        h.state = "active";
        h.message = "这个监控源健康，且当前有活跃信号。";
    } else {
        h.state = "idle";
        h.message = "这个监控源健康，但当前没有活跃信号。";
    }
    return h;
}

}  // namespace

MonitorHealth compute_health(const std::vector<std::optional<ProbeResult>>& slots,
                             const std::vector<std::string>& adapter_sources,
                             const std::vector<MonitorSourceDescriptor>& sources) {
    std::unordered_map<std::string_view, Tally> tallies;
    uint64_t responding = 0;
    for (size_t i = 0; i < slots.size(); ++i) {
        if (!slots[i]) continue;
        ++responding;
        // The slot counts for the provider that built the adapter, whatever id the result carries.
        if (i >= adapter_sources.size()) continue;
        // The keys are views into adapter_sources, which outlives this map. A slot past the end of
        // that list counts in the overall total but for no source.
        Tally& t = tallies[adapter_sources[i]];
        ++t.answered;
        ++(slots[i]->is_fallback ? t.fallback : t.primary);
        if (slots[i]->activity != ActivityLevel::Inactive) t.active = true;
    }

    MonitorHealth h;
    uint64_t active = 0;
    uint64_t idle = 0;
    for (const auto& source : sources) {
        const auto found = tallies.find(source.id);
        // A source with no filled slot has no entry, so it is judged on zero counts and becomes
        // skipped or unavailable.
        auto s = judge_source(source, found == tallies.end() ? Tally{} : found->second);
        if (s.expected_adapters > 0) ++h.loaded_sources;
        if (s.responding_adapters > 0) ++h.responding_sources;
        if (s.state == "skipped") ++h.skipped_sources;
        if (s.state == "degraded") ++h.degraded_sources;
        if (s.state == "unavailable") ++h.unavailable_sources;
        if (s.state == "active") ++active;
        if (s.state == "idle") ++idle;
        h.source_states.push_back(std::move(s));
    }
    h.expected_sources = sources.size();
    h.expected_adapters = slots.size();
    h.responding_adapters = responding;
    h.successful_adapters = responding;

    const bool troubled = h.unavailable_sources > 0 || h.degraded_sources > 0 || h.skipped_sources > 0;
    if (h.expected_sources == 0) {
        h.message = "当前没有配置任何监控源。";
    } else if (h.loaded_sources == 0) {
        h.message = "当前配置了 " + num(h.expected_sources) + " 个监控源，但这个系统一个都没成功加载。";
    } else if (h.responding_sources == 0) {
        h.message = "已加载 " + num(h.loaded_sources) + " 个监控源，但这一轮没有任何监控结果返回。";
    } else if (troubled) {
        h.message = "监控源状态：活跃 " + num(active) + "，空闲 " + num(idle) + "，降级 " + num(h.degraded_sources) +
                    "，失联 " + num(h.unavailable_sources) + "，跳过 " + num(h.skipped_sources) + "。";
    } else if (active == 0) {
        h.message = num(h.loaded_sources) + " 个监控源健康，但当前都处于空闲状态。";
    } else {
        h.message = num(h.loaded_sources) + " 个监控源健康，其中 " + num(active) + " 个当前有活跃信号。";
    }
    // Error means that no source answered; one degraded source among healthy ones gives warn.
    if (h.responding_sources == 0 || h.expected_sources == 0 || h.loaded_sources == 0) {
        h.level = "error";
    } else if (troubled) {
        h.level = "warn";
    } else {
        h.level = "ok";
    }
    return h;
}

}  // namespace kestro::monitor
