/*
 * Loads the provider descriptions from a folder, builds the adapters of each one around one shared
 * process scanner, and passes both to the engine.
 */
#include "monitor/engine_from_providers.h"

#include "monitor/config.h"
#include "platform/process_table_linux.h"

namespace kestro::monitor {

// The platform is chosen at compile time, so a build for another system gets a scanner whose table
// is null.
std::unique_ptr<platform::ProcessTable> system_process_table() {
#if defined(__linux__)
    return std::make_unique<platform::LinuxProcessTable>();
#else
    return nullptr;
#endif
}

std::shared_ptr<MonitorEngine> engine_from_providers(const std::filesystem::path& providers_folder,
                                                     EngineOptions options, adapters::BuildOptions build) {
    const auto providers = config::load_providers(providers_folder);
    auto scanner = std::make_shared<SharedProcessScanner>();
    scanner->table = system_process_table();
    // A clock or log that the caller set in the build options wins. This must run before options
    // is moved into the engine below.
    if (!build.clock) build.clock = options.clock;
    if (!build.log) build.log = options.log;
    std::vector<ProviderAdapters> built;
    built.reserve(providers.size());
    for (const auto& provider : providers) {
        ProviderAdapters entry;
        entry.id = provider.meta.id;
        entry.name = provider.meta.name;
        entry.category = provider.meta.category;
        entry.fallback_enabled = provider.process_fallback && provider.process_fallback->enabled;
        entry.adapters = adapters::build_adapters(provider, scanner, build);
        built.push_back(std::move(entry));
    }
    return MonitorEngine::from_adapters(std::move(built), std::move(scanner), std::move(options));
}

}  // namespace kestro::monitor
