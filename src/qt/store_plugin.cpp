// The pages' key-value store files, over the same stores the native side
// uses, so a path opened by both is one store.

#include "platform/json_read.h"
#include "platform/store_registry.h"
#include "qt/plugins.h"
#include "qt/qt_app.h"
#include "shell/args.h"

namespace kestro::qt {

using nlohmann::json;
using shell::ArgReader;

namespace {

// Stores are added to the app's resources and looked up again under this tag, so both sides must
// use the same one.
constexpr const char* kKind = "store";
// The file's outer object takes up one level itself: with a file limit of 10, a value could nest 9
// deep.
constexpr size_t kValueDepth = platform::kFileJsonLimits.max_depth - 1;

// Pages hold a store as a number. This turns the number back into the store for each command, and
// an id that yields none becomes an error for the page.
Result<std::shared_ptr<platform::Store>> store_of(PluginCall& call) {
    auto rid = ArgReader(call.command, call.args).required<uint32_t>("rid");
    if (!rid) return fail(rid.error());
    auto store = call.app.resource<platform::Store>(*rid, kKind);
    if (!store) return fail("resource id " + std::to_string(*rid) + " is invalid");
    return store;
}

using StoreFn = std::function<Result<json>(platform::Store&, PluginCall&)>;

// Registers a command that works on an open store. The rid is resolved first, so fn runs only once
// there is a store, and a failed lookup is answered without calling it.
void store_command(PluginRegistry& r, const char* name, StoreFn fn) {
    r.add_sync("store", name, [fn = std::move(fn)](PluginCall& call) -> Result<json> {
        auto store = store_of(call);
        if (!store) return fail(store.error());
        // The first star opens the Result and the second the shared pointer. The local pointer
        // keeps the store alive until fn returns, even if its id is closed meanwhile.
        return fn(**store, call);
    });
}

// Pages name their stores by file name only; their folder holds the skins and the native stores too.
Result<std::string> page_store_path(PluginCall& call) {
    auto path = ArgReader(call.command, call.args).required<std::string>("path");
    if (!path) return fail(path.error());
    if (auto plain = platform::check_page_store_name(*path); !plain) return fail(plain.error());
    return path;
}

Result<std::string> key_of(PluginCall& call) {
    return ArgReader(call.command, call.args).required<std::string>("key");
}

}  // namespace

// load and get_store give a page the id of a store; the other commands expect that id as "rid".
// All but save answer synchronously with a JSON value.
void register_store_plugin(PluginRegistry& r) {
    r.add_sync("store", "load", [](PluginCall& call) -> Result<json> {
        auto path = page_store_path(call);
        if (!path) return fail(path.error());
        auto store = platform::open_store(call.app, *path);
        if (!store) return fail(store.error());
        return call.app.add_resource(kKind, *store);
    });
    r.add_sync("store", "get_store", [](PluginCall& call) -> Result<json> {
        auto path = page_store_path(call);
        if (!path) return fail(path.error());
        auto dir = call.app.app_data_dir();
        if (!dir) return fail(dir.error());
        auto store = platform::find_store(*dir, *path);
        // No store is answered with null and not as an error, so a page can tell it from a bad
        // name or a missing data folder.
        if (!store) return nullptr;
        return call.app.add_resource(kKind, store);
    });
    store_command(r, "get", [](platform::Store& s, PluginCall& call) -> Result<json> {
        auto key = key_of(call);
        if (!key) return fail(key.error());
        auto value = s.get(*key);
        // The flag tells a stored null from a missing key: the first gives [null, true], the
        // second [null, false].
        return json::array({value ? *value : json(nullptr), value.has_value()});
    });
    store_command(r, "set", [](platform::Store& s, PluginCall& call) -> Result<json> {
        auto key = key_of(call);
        if (!key) return fail(key.error());
        auto it = call.args.find("value");
        // A call without "value" stores null. Otherwise the value is moved out of the arguments,
        // so call.args must not be read for it afterwards.
        json value = it == call.args.end() ? json(nullptr) : std::move(*it);
        // The store file holds each value one level down, and it must read back at the next start.
        if (!platform::json_within_depth(value, kValueDepth))
            return fail("the value nests deeper than " + std::to_string(kValueDepth) + " levels");
        // Reached only after the depth check, so a refused value leaves the key as it was.
        s.set(*key, std::move(value));
        return nullptr;
    });
    store_command(r, "has", [](platform::Store& s, PluginCall& call) -> Result<json> {
        auto key = key_of(call);
        if (!key) return fail(key.error());
        return s.has(*key);
    });
    store_command(r, "delete", [](platform::Store& s, PluginCall& call) -> Result<json> {
        auto key = key_of(call);
        if (!key) return fail(key.error());
        return s.remove(*key);
    });
    store_command(r, "keys", [](platform::Store& s, PluginCall&) -> Result<json> { return s.keys(); });
    store_command(r, "values", [](platform::Store& s, PluginCall&) -> Result<json> { return s.values(); });
    store_command(r, "entries", [](platform::Store& s, PluginCall&) -> Result<json> {
        json out = json::array();
        // Each entry becomes a pair, so a store with a = 1 and b = 2 gives [["a", 1], ["b", 2]].
        for (auto& [k, v] : s.entries()) out.push_back(json::array({k, v}));
        return out;
    });
    store_command(r, "length", [](platform::Store& s, PluginCall&) -> Result<json> { return s.length(); });
    store_command(r, "clear", [](platform::Store& s, PluginCall&) -> Result<json> {
        s.clear();
        return nullptr;
    });
    store_command(r, "reset", [](platform::Store& s, PluginCall&) -> Result<json> {
        s.reset();
        return nullptr;
    });
    store_command(r, "reload", [](platform::Store& s, PluginCall&) -> Result<json> {
        s.reload();
        return nullptr;
    });
    // Written off the page thread: three pages save after every monitor round, and saves that
    // wait for one another's write are answered by it instead of writing the same file again.
    r.add("store", "save", [](PluginCall& call) {
        // Unlike the synchronous commands, this one returns nothing, so every path has to call
        // respond itself, once. A bad id is answered right here, without starting a task.
        auto store = store_of(call);
        if (!store) {
            call.respond(fail(store.error()));
            return;
        }
        // The task takes over the shared pointer and the responder, because call may be gone by
        // the time it runs. Its share in the store keeps it alive even if the page closes the id
        // before the write is done.
        call.app.spawn_task([store = std::move(*store), respond = std::move(call.respond)] {
            auto saved = store->save();
            // The answer is JSON text here and not a json value; "null" matches the nullptr the
            // other commands return.
            respond(saved ? Result<std::string>("null") : Result<std::string>(fail(saved.error())));
        });
    });
}

void register_resources_plugin(PluginRegistry& r) {
    r.add_sync("resources", "close", [](PluginCall& call) -> Result<json> {
        auto rid = ArgReader(call.command, call.args).required<uint32_t>("rid");
        if (!rid) return fail(rid.error());
        // No kind is passed along, so this command is not limited to stores. The page gets null
        // whatever becomes of the id.
        call.app.close_resource(*rid);
        return nullptr;
    });
}

}  // namespace kestro::qt
