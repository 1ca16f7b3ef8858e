/*
 * Prepares the application once: it picks the tray's language, sets up the tray, starts the
 * monitor over the shipped providers and puts the pet window above others. Objects that later code
 * needs are handed to app.manage as shared state. A failed tray or missing resource directory ends
 * the step with an error, while a pet window without a panel is only logged.
 */
#include "app/setup.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "app/unowned_handle.h"
#include "monitor/engine.h"
#include "monitor/engine_from_providers.h"
#include "platform/text.h"
#include "shell/tool_output.h"
#include "shell/tray.h"

namespace kestro {

namespace {

using platform::AppHandle;

void diag(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
}

// The loop's handle, kept for the life of the process.
struct MonitorState {
    std::mutex mutex;
    monitor::MonitorRunner runner;
};

}  // namespace

bool is_chinese_locale(std::optional<std::string_view> lang,
                       const std::function<std::optional<std::string>()>& run_defaults) {
    // A valid LANG decides alone: "zh_CN.UTF-8" gives true, and "en_US.UTF-8" gives false without
    // run_defaults being called.
    if (lang && text::is_valid_utf8(*lang)) return lang->starts_with("zh");
    auto out = run_defaults();
    if (!out) return false;
    // The match may be anywhere in the list, so Chinese as a second language counts too.
    return text::to_valid_utf8(*out).find("zh") != std::string::npos;
}

bool is_chinese_locale() {
    const char* lang = std::getenv("LANG");
    std::optional<std::string_view> value;
    if (lang) value = lang;
    return is_chinese_locale(value, [] {
        return shell::run_tool_output({"defaults", "read", "-g", "AppleLanguages"});
    });
}

Result<void> setup_app(AppHandle& app) {
    const bool chinese = is_chinese_locale();
    app.manage(std::make_shared<TrayLanguage>(TrayLanguage{chinese}));

    if (auto tray = tray::setup_tray(app, chinese); !tray) return tray;

    auto resources = app.resource_dir();
    if (!resources) {
        diag("monitor: failed to locate resource directory: " + resources.error());
        return fail(resources.error());
    }
    std::shared_ptr<monitor::MonitorEngine> engine = monitor::engine_from_providers(*resources / "providers");
    app.manage(engine);
    auto runner = std::make_shared<MonitorState>();
    // The loop shares the engine but gets a handle that owns nothing, so app must outlive it.
    runner->runner = monitor::start_monitor(unowned(app), engine, monitor::kScanIntervalMs);
    app.manage(runner);

    if (app.get_window("pet")) {
        if (app.panel("pet")) {
            tray::apply_fullscreen_overlay(app, true);
        } else {
            diag("fullscreen-overlay: failed to convert to panel: PanelNotFound(\"pet\")");
        }
    }
    return {};
}

}  // namespace kestro
