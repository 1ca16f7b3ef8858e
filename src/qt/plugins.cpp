/*
 * Keeps command handlers under joined keys such as "opener|open_url". Synchronous handlers are
 * wrapped so that their returned value or error goes out through call.respond, and callers of find
 * see one kind of handler.
 */
#include "qt/plugins.h"

namespace kestro::qt {

void PluginRegistry::add(std::string plugin, std::string command, PluginHandler handler) {
    // Adding the same pair again replaces the earlier handler.
    handlers_[plugin + "|" + command] = std::move(handler);
}

void PluginRegistry::add_sync(std::string plugin, std::string command, SyncPluginHandler handler) {
    add(std::move(plugin), std::move(command), [handler = std::move(handler)](PluginCall& call) {
        auto result = handler(call);
        if (!result) {
            call.respond(fail(result.error()));
        } else {
            call.respond(json_text(*result));
        }
    });
}

const PluginHandler* PluginRegistry::find(std::string_view plugin, std::string_view command) const {
    std::string key;
    key.reserve(plugin.size() + command.size() + 1);
    key.append(plugin).append("|").append(command);
    auto it = handlers_.find(key);
    return it == handlers_.end() ? nullptr : &it->second;
}

std::string json_text(const nlohmann::json& value) {
    // Invalid UTF-8, possible in file names, becomes U+FFFD; the default error handler would
    // throw.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace kestro::qt
