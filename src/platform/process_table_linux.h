#pragma once

// The process table read from procfs. A process's name is read once, when its
// id is first seen; later refreshes read only its stat record. CPU use is the
// change in CPU time between two refreshes, in percent of one core.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/process_table.h"

namespace kestro::platform {

class LinuxProcessTable final : public ProcessTable {
public:
    using Now = std::function<std::chrono::steady_clock::time_point()>;

    // proc_root and now are seams for tests; ticks_per_second 0 asks the system.
    explicit LinuxProcessTable(std::filesystem::path proc_root = "/proc", Now now = {}, long ticks_per_second = 0);

    void refresh() override;
    [[nodiscard]] const ProcessInfo* find(ProcessId pid) const override;
    [[nodiscard]] const std::vector<ProcessInfo>& processes() const override { return processes_; }

    // How many times a name was read from procfs (names are read once per process).
    [[nodiscard]] uint64_t name_reads() const { return name_reads_; }

private:
    struct Known {
        std::string comm;  // the kernel's name, as the stat record gives it
        std::string name;
        uint64_t start_time = 0;  // tells a reused pid from the process it replaces
        uint64_t cpu_ticks = 0;
    };

    std::filesystem::path proc_root_;
    Now now_;
    double ticks_per_second_;
    std::unordered_map<ProcessId, Known> known_;
    std::vector<ProcessInfo> processes_;
    std::unordered_map<ProcessId, size_t> index_;
    std::optional<std::chrono::steady_clock::time_point> last_refresh_;
    uint64_t name_reads_ = 0;
};

}  // namespace kestro::platform
