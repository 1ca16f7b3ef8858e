#pragma once

// The engine as the program starts it: built from the provider files of the
// resource folder, with this system's process table.

#include <filesystem>
#include <memory>

#include "monitor/adapters/build.h"
#include "monitor/engine.h"

namespace kestro::monitor {

// Never fails: a missing or empty folder gives an engine without adapters.
// The engine's clock and log also serve the adapters.
[[nodiscard]] std::shared_ptr<MonitorEngine> engine_from_providers(const std::filesystem::path& providers_folder,
                                                                   EngineOptions options = {},
                                                                   adapters::BuildOptions build = {});

// The process table of the running system; null where none can be read.
[[nodiscard]] std::unique_ptr<platform::ProcessTable> system_process_table();

}  // namespace kestro::monitor
