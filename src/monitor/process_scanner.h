#pragma once

// The one process table that every process adapter reads. The engine refreshes
// it at most once per interval at the start of a round, under its mutex.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/process_table.h"

namespace kestro::monitor {

struct SharedProcessScanner {
    std::mutex mutex;
    // Null means no process reading on this system; nothing is refreshed.
    std::unique_ptr<platform::ProcessTable> table;
    std::optional<std::chrono::steady_clock::time_point> last_refresh;
};

using SharedProcessScannerRef = std::shared_ptr<SharedProcessScanner>;

}  // namespace kestro::monitor
