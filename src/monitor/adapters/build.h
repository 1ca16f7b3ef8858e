#pragma once

// Turns one provider file into that provider's adapters: the main adapter its
// activity type names, then its process fallback.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/adapter.h"
#include "monitor/config.h"
#include "monitor/process_scanner.h"
#include "platform/clock.h"

namespace kestro::monitor::adapters {

struct BuildOptions {
    // The provider-path key; empty means the running platform's.
    std::string platform_key;
    // Placeholder values for provider paths; none means the running system's.
    std::optional<config::PathEnvironment> env;
    const platform::Clock* clock = nullptr;
    // Receives each diagnostic line without its newline; empty means standard error.
    std::function<void(std::string_view)> log;
};

// 0, 1 or 2 adapters, main adapter first. Every process adapter shares the scanner.
[[nodiscard]] std::vector<std::unique_ptr<ActivityAdapter>> build_adapters(const config::ProviderConfig& provider,
                                                                           const SharedProcessScannerRef& scanner,
                                                                           const BuildOptions& options = {});

}  // namespace kestro::monitor::adapters
