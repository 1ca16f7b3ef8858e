/*
 * Maps one provider's configuration to adapter objects by comparing its activity type string in a
 * chain of tests. Types that read a folder first resolve the provider's path through one shared
 * check, and a failed check, or a missing settings block for that type, gives a null pointer
 * instead of an error. The entry point drops such nulls and then asks for the process fallback
 * separately, so a provider whose main adapter can't be built may still be watched through its
 * process.
 */
#include "monitor/adapters/build.h"

#include <cstdio>
#include <filesystem>

#include "monitor/adapters/file_mtime_adapter.h"
#include "monitor/adapters/git_status_adapter.h"
#include "monitor/adapters/jsonl_adapter.h"
#include "monitor/adapters/process_adapter.h"
#include "monitor/adapters/sqlite_adapter.h"
#include "monitor/adapters/vscode_ext_adapter.h"
#include "platform/paths.h"

namespace kestro::monitor::adapters {

namespace {

// Holds only references to the provider, options and clock, so it must not outlive the call that
// made it.
class Builder {
public:
    Builder(const config::ProviderConfig& provider, const BuildOptions& options)
        : provider_(provider),
          options_(options),
          clock_(options.clock ? *options.clock : platform::SystemClock::instance()) {}

    void log(const std::string& line) const {
        // An empty std::function throws when called, hence the test before use.
        if (options_.log) {
            options_.log(line);
        } else {
            std::fprintf(stderr, "%s\n", line.c_str());
        }
    }

    // The provider's folder or file for this platform, when it names a usable one.
    std::optional<std::filesystem::path> base_path() const {
        const std::string_view key =
            options_.platform_key.empty() ? platform::current_platform_key() : std::string_view(options_.platform_key);
        // A supplied environment replaces the system's placeholder values entirely; the two are
        // not mixed.
        const auto resolved = options_.env ? config::resolve_path(provider_.detect, key, *options_.env)
                                           : config::resolve_path(provider_.detect, key);
        // A provider with no path for this platform is passed over without a log line, unlike the
        // root folder below.
        if (!resolved) return std::nullopt;
        const std::filesystem::path path(*resolved);
        // The root would have a probe walk the whole disk every round. A
        // relative path (a leading "~" included) is kept: the probes find
        // nothing there rather than look where the program was started.
        if (path.is_absolute() && path.relative_path().empty()) {
            log("monitor: ignored path of provider '" + provider_.meta.name + "': " + *resolved +
                " (not an absolute folder below the root)");
            return std::nullopt;
        }
        return path;
    }

    // Null means the type can't run with this configuration. Each branch tests its own optional
    // settings before dereferencing them.
    std::unique_ptr<ActivityAdapter> main_adapter(const SharedProcessScannerRef& scanner) const {
        const auto& type = provider_.activity.adapter;
        if (type == "jsonl") {
            const auto& jsonl = provider_.activity.jsonl;
            auto base = base_path();
            if (!base || !jsonl) return nullptr;
            // Agent logs kept behind a link are searched, as long as the link stays in the home folder.
            const auto home = options_.env ? options_.env->home : platform::home_folder();
            // The home folder sets how far links may be followed; an unknown one is passed on as
            // an empty string.
            return std::make_unique<JsonlAdapter>(provider_.meta.id, provider_.meta.name, std::move(*base),
                                                  jsonl->file_pattern, jsonl->timestamp_field, clock_,
                                                  home.value_or(""));
        }
        // Needs no folder, so the path is neither resolved nor checked here.
        if (type == "process") return ProcessAdapter::from_config(provider_, scanner, clock_);
        if (type == "git_status") {
            auto base = base_path();
            if (!base) return nullptr;
            GitStatusOptions git_options;
            // The adapter gets its own copy of the log function, because it reports during later
            // probes, when these options may be gone.
            git_options.log = options_.log;
            // Null when neither this folder nor one above it has a .git entry.
            return GitStatusAdapter::create(base->string(), clock_, std::move(git_options));
        }
        if (type == "sqlite") {
            auto base = base_path();
            if (!base) return nullptr;
            return SqliteAdapter::from_config(provider_, base->string(), clock_);
        }
        if (type == "vscode_ext") {
            auto base = base_path();
            if (!base || !provider_.variants) return nullptr;
            return std::make_unique<VscodeExtAdapter>(base->string(), *provider_.variants, clock_);
        }
        if (type == "file_mtime") {
            const auto& file_mtime = provider_.activity.file_mtime;
            auto base = base_path();
            if (!base || !file_mtime) return nullptr;
            return std::make_unique<FileMtimeAdapter>(provider_.meta.id, provider_.meta.name, base->string(),
                                                      file_mtime->watch_pattern, clock_);
        }
        log("monitor: unknown adapter type: " + type);
        return nullptr;
    }

private:
    const config::ProviderConfig& provider_;
    const BuildOptions& options_;
    // The file_mtime and other adapters receive this by reference, so a clock set in the options
    // must live as long as the adapters, not just the build.
    const platform::Clock& clock_;
};

}  // namespace

std::vector<std::unique_ptr<ActivityAdapter>> build_adapters(const config::ProviderConfig& provider,
                                                             const SharedProcessScannerRef& scanner,
                                                             const BuildOptions& options) {
    const Builder builder(provider, options);
    std::vector<std::unique_ptr<ActivityAdapter>> adapters;
    // The main adapter goes in first, since callers are promised that order.
    if (auto main = builder.main_adapter(scanner)) adapters.push_back(std::move(main));
    if (auto fallback = ProcessAdapter::from_fallback(
            provider, scanner, options.clock ? *options.clock : platform::SystemClock::instance())) {
        adapters.push_back(std::move(fallback));
    }
    return adapters;
}

}  // namespace kestro::monitor::adapters
