#pragma once

// The running processes as the activity monitor reads them. The platform
// reader fills it on refresh; tests use an in-memory table.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestro::platform {

using ProcessId = uint32_t;

struct ProcessInfo {
    ProcessId pid = 0;
    // Raw bytes as the system reports them; readers repair UTF-8 where they show it.
    std::string name;
    std::optional<ProcessId> parent;
    // Percent of one core since the previous refresh, so busy multi-core processes exceed 100.
    float cpu_percent = 0.0f;

    bool operator==(const ProcessInfo&) const = default;
};

class ProcessTable {
public:
    virtual ~ProcessTable() = default;
    // Re-reads every process and drops those that have ended.
    virtual void refresh() = 0;
    [[nodiscard]] virtual const ProcessInfo* find(ProcessId pid) const = 0;
    [[nodiscard]] virtual const std::vector<ProcessInfo>& processes() const = 0;
};

}  // namespace kestro::platform
