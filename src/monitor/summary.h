#pragma once

// The one-line developer summary of a round: what is stuck, what waits for
// the user, a git risk or what is busy, with at most one secondary signal.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/adapter.h"
#include "monitor/records.h"

namespace kestro::monitor {

// At most budget code points; a cut text ends with "…" inside the budget.
[[nodiscard]] std::string shorten_text(std::string_view text, size_t budget);

[[nodiscard]] std::string combine_signals(std::string_view primary, const std::optional<std::string>& secondary);

[[nodiscard]] std::optional<std::string> pick_secondary_signal(const std::vector<const ProbeResult*>& ai_providers,
                                                               const ProbeResult* git, const ProbeResult* terminal,
                                                               std::optional<std::string_view> excluded);

[[nodiscard]] std::string developer_summary(const std::vector<ProbeResult>& providers,
                                            const std::vector<TaskSummary>& tasks);

}  // namespace kestro::monitor
