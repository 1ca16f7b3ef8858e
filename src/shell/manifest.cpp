/*
 * Turns the manifest's JSON text into a Manifest, or into one error string when the JSON does not
 * fit. parse_manifest walks the document from the top and hands windows and capabilities to their
 * own readers, which fill fresh structs through the `read` templates. A key missing there, or
 * null, leaves the struct's default alone, while a value of the wrong type throws and ends the
 * whole parse in the catch block.
 */
#include "shell/manifest.h"

#include <nlohmann/json.hpp>

namespace kestro::shell {

using Json = nlohmann::ordered_json;

// The first match wins when two windows share a label. The pointer refers into `windows`, so it is
// valid only while the Manifest lives and the vector does not reallocate.
const WindowConfig* Manifest::window(std::string_view label) const {
    for (const auto& w : windows) {
        if (w.label == label) return &w;
    }
    return nullptr;
}

namespace {

template <class T>
void read(const Json& obj, const char* key, T& out) {
    if (auto it = obj.find(key); it != obj.end() && !it->is_null()) out = it->get<T>();
}

// Overload resolution prefers this one for optional members such as `x` and `y`. T is the inner
// type, so the JSON is read as a plain double, and the optional stays empty without a value.
template <class T>
void read(const Json& obj, const char* key, std::optional<T>& out) {
    if (auto it = obj.find(key); it != obj.end() && !it->is_null()) out = it->get<T>();
}

WindowConfig read_window(const Json& j) {
    WindowConfig w;
    read(j, "label", w.label);
    read(j, "title", w.title);
    read(j, "url", w.url);
    read(j, "x", w.x);
    read(j, "y", w.y);
    read(j, "center", w.center);
    read(j, "width", w.width);
    read(j, "height", w.height);
    read(j, "resizable", w.resizable);
    read(j, "maximizable", w.maximizable);
    read(j, "minimizable", w.minimizable);
    read(j, "closable", w.closable);
    read(j, "transparent", w.transparent);
    read(j, "decorations", w.decorations);
    read(j, "visible", w.visible);
    read(j, "alwaysOnTop", w.always_on_top);
    read(j, "skipTaskbar", w.skip_taskbar);
    read(j, "shadow", w.shadow);
    read(j, "focus", w.focus);
    return w;
}

Scope read_scope(const Json& scopes, const char* plugin) {
    Scope s;
    if (auto it = scopes.find(plugin); it != scopes.end()) {
        read(*it, "allow", s.allow);
        read(*it, "deny", s.deny);
    }
    return s;
}

// `permissions` is required, as at() throws without it; `scopes` may be missing. A plugin with an
// empty command list still gets an entry.
Capability read_capability(const Json& j) {
    Capability c;
    read(j, "identifier", c.identifier);
    read(j, "windows", c.windows);
    for (const auto& [plugin, commands] : j.at("permissions").items()) {
        auto& set = c.permissions[plugin];
        for (const auto& cmd : commands) set.insert(cmd.get<std::string>());
    }
    if (auto it = j.find("scopes"); it != j.end()) {
        c.fs = read_scope(*it, "fs");
        c.opener = read_scope(*it, "opener");
    }
    return c;
}

// ordered_json keeps the directives in the manifest's order. A `default-src` of `'self'` and
// `data:` followed by an `img-src` of `*` becomes `default-src 'self' data:; img-src *`.
std::string join_csp(const Json& csp) {
    std::string out;
    for (const auto& [directive, sources] : csp.items()) {
        if (!out.empty()) out += "; ";
        out += directive;
        for (const auto& src : sources) out += " " + src.get<std::string>();
    }
    return out;
}

}  // namespace

Result<Manifest> parse_manifest(std::string_view text) {
    // With exceptions turned off, bad syntax comes back as a discarded value, so it is handled
    // before the try block.
    Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return fail("manifest: not a JSON object");
    try {
        Manifest m;
        read(j, "productName", m.product_name);
        read(j, "version", m.version);
        read(j, "identifier", m.identifier);
        read(j, "description", m.description);
        const Json& app = j.at("app");
        for (const auto& w : app.at("windows")) m.windows.push_back(read_window(w));
        if (auto sec = app.find("security"); sec != app.end()) {
            if (auto csp = sec->find("csp"); csp != sec->end()) m.csp = join_csp(*csp);
        }
        if (auto caps = j.find("capabilities"); caps != j.end()) {
            for (const auto& c : *caps) m.capabilities.push_back(read_capability(c));
        }
        if (auto plugins = j.find("plugins"); plugins != j.end()) {
            if (auto up = plugins->find("updater"); up != plugins->end()) {
                read(*up, "endpoints", m.updater.endpoints);
                read(*up, "pubkey", m.updater.pubkey);
            }
        }
        // A missing label reads as the empty default, so this catches both cases.
        for (const auto& w : m.windows) {
            if (w.label.empty()) return fail("manifest: a window has no label");
        }
        return m;
    } catch (const Json::exception& e) {
        return fail(std::string("manifest: ") + e.what());
    }
}

}  // namespace kestro::shell
