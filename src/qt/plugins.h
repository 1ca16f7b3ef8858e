#pragma once

// Framework and plugin commands ("plugin:<plugin>|<command>") on Qt.

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/builder.h"
#include "platform/result.h"

namespace kestro::qt {

class QtApp;

struct PluginCall {
    QtApp& app;
    std::string window;   // the calling window's label
    std::string command;  // the full "plugin:..|.." name
    nlohmann::json args;
    platform::Responder respond;
};

using PluginHandler = std::function<void(PluginCall&)>;
using SyncPluginHandler = std::function<Result<nlohmann::json>(PluginCall&)>;

class PluginRegistry {
public:
    void add(std::string plugin, std::string command, PluginHandler handler);
    // Answers with the handler's value (or error) as soon as it returns.
    void add_sync(std::string plugin, std::string command, SyncPluginHandler handler);
    [[nodiscard]] const PluginHandler* find(std::string_view plugin, std::string_view command) const;

private:
    std::map<std::string, PluginHandler, std::less<>> handlers_;
};

[[nodiscard]] std::string json_text(const nlohmann::json& value);

void register_window_plugin(PluginRegistry& r);
void register_event_plugin(PluginRegistry& r);
void register_app_plugin(PluginRegistry& r);
void register_opener_plugin(PluginRegistry& r);
void register_dialog_plugin(PluginRegistry& r);
void register_autostart_plugin(PluginRegistry& r);
void register_process_plugin(PluginRegistry& r);
void register_fs_plugin(PluginRegistry& r);
void register_store_plugin(PluginRegistry& r);
void register_updater_plugin(PluginRegistry& r);
// The script that tells the pages, before they run, that this build has no
// update feed or that the system's package manager updates this copy; empty
// when neither holds.
[[nodiscard]] std::string updater_page_script(const QtApp& app);
void register_resources_plugin(PluginRegistry& r);

}  // namespace kestro::qt
