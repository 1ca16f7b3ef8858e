#pragma once

// How well each monitoring source answered this round, and the monitor as a
// whole. Judged on the result slots, so a source that missed the deadline is
// judged on what it last reported.

#include <optional>
#include <string>
#include <vector>

#include "monitor/records.h"

namespace kestro::monitor {

// slots and adapter_sources run in parallel: one entry per adapter.
[[nodiscard]] MonitorHealth compute_health(const std::vector<std::optional<ProbeResult>>& slots,
                                           const std::vector<std::string>& adapter_sources,
                                           const std::vector<MonitorSourceDescriptor>& sources);

}  // namespace kestro::monitor
