// The framework's own commands: windows, events and the application.

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <atomic>
#include <cmath>

#include "platform/json_read.h"
#include "qt/plugins.h"
#include "qt/qt_app.h"
#include "qt/screens.h"
#include "qt/web_window.h"
#include "shell/args.h"

namespace kestro::qt {

using nlohmann::json;
using shell::ArgReader;

namespace {

// No screen gives JSON null, so a command that finds no monitor answers null instead of failing.
json monitor_json(const QScreen* screen) {
    if (!screen) return nullptr;
    const platform::Monitor m = monitor_of(screen);
    return json{{"name", m.name},
                {"position", {{"x", m.position.x}, {"y", m.position.y}}},
                {"size", {{"width", m.size.width}, {"height", m.size.height}}},
                {"scaleFactor", m.scale_factor}};
}

// Finds the window a command acts on: the one named by the optional label, otherwise the one the
// call came from. An unknown label is an error, so a successful result is never a null pointer and
// callers may dereference it directly.
Result<WebWindow*> target_window(PluginCall& call) {
    // A label that is no text is a mistake to say, not a call on the caller's own window.
    auto label = ArgReader(call.command, call.args).optional<std::string>("label");
    if (!label) return fail(label.error());
    WebWindow* w = call.app.web_window(label->value_or(call.window));
    if (!w) return fail("window not found");
    return w;
}

using WindowFn = std::function<Result<json>(WebWindow&, PluginCall&)>;

// Registers a command that acts on one window. The wrapper looks the window up first, so fn runs
// only with a window that exists, and a failed lookup becomes the command's answer. fn is moved
// into the registered handler because it must outlive this call.
void window_command(PluginRegistry& r, const char* name, WindowFn fn) {
    r.add_sync("window", name, [fn = std::move(fn)](PluginCall& call) -> Result<json> {
        auto w = target_window(call);
        if (!w) return fail(w.error());
        return fn(**w, call);
    });
}

// Turns logical coordinates into physical pixels, rounded to the nearest: 101 at a ratio of 1.5 is
// 151.5 and becomes 152. Halves round away from zero, so -101 becomes -152.
json position_json(QPoint p, double dpr) {
    return {{"x", std::lround(p.x() * dpr)}, {"y", std::lround(p.y() * dpr)}};
}

// Same conversion for sizes: a width of 333 at a ratio of 1.25 is 416.25 and becomes 416.
json size_json(QSize s, double dpr) {
    return {{"width", std::lround(s.width() * dpr)}, {"height", std::lround(s.height() * dpr)}};
}

// {type: "Logical" | "Physical", <a>, <b>} -> logical values.
Result<std::pair<double, double>> read_dimension(PluginCall& call, const char* a, const char* b, double dpr) {
    // Read as a map of raw JSON values, so the two field names can differ between sizes and
    // positions; further keys are ignored.
    auto value = ArgReader(call.command, call.args).required<std::map<std::string, json>>("value");
    if (!value) return fail(value.error());
    auto type = value->find("type");
    auto first = value->find(a);
    auto second = value->find(b);
    // Presence and kind of all three fields are tested before they are read, because get would
    // throw on a value of another kind.
    if (type == value->end() || first == value->end() || second == value->end() || !first->second.is_number() ||
        !second->second.is_number() || !type->second.is_string()) {
        return fail(std::string("invalid args `value` for command `") + call.command + "`: expected {type, " + a +
                    ", " + b + "}");
    }
    double x = first->second.get<double>();
    double y = second->second.get<double>();
    const std::string kind = type->second.get<std::string>();
    // A physical 300 at a ratio of 1.5 becomes a logical 200, while Logical values stay as they
    // are. The type must match exactly, letter case included.
    if (kind == "Physical") {
        x /= dpr;
        y /= dpr;
    } else if (kind != "Logical") {
        return fail(std::string("invalid args `value` for command `") + call.command + "`: unknown type " + kind);
    }
    return std::pair{x, y};
}

// Shared by the commands whose one argument is a switch; they pass its error on unchanged.
Result<bool> read_bool_value(PluginCall& call) {
    return ArgReader(call.command, call.args).required<bool>("value");
}

}  // namespace

// Registers the commands under the names that pages call, so a renamed command breaks its callers.
// Commands that only act answer null, queries answer their value. Those that take a value read and
// check it before they touch the window, so a bad argument changes nothing.
void register_window_plugin(PluginRegistry& r) {
    window_command(r, "show", [](WebWindow& w, PluginCall&) -> Result<json> {
        w.show();
        return nullptr;
    });
    window_command(r, "hide", [](WebWindow& w, PluginCall&) -> Result<json> {
        w.hide();
        return nullptr;
    });
    window_command(r, "close", [](WebWindow& w, PluginCall&) -> Result<json> {
        w.close();
        return nullptr;
    });
    // Three steps for three things: raise puts the window above its siblings, activateWindow asks
    // the window system to make it active, and setFocus directs the keyboard within it. The window
    // system may decline the activation, so null here is no proof of focus; is_focused tells.
    window_command(r, "set_focus", [](WebWindow& w, PluginCall&) -> Result<json> {
        w.raise();
        w.activateWindow();
        w.setFocus();
        return nullptr;
    });
    window_command(r, "start_dragging", [](WebWindow& w, PluginCall&) -> Result<json> {
        w.start_drag();
        return nullptr;
    });
    // Qt counts a shown window as visible even when others cover it or it is minimized.
    window_command(r, "is_visible", [](WebWindow& w, PluginCall&) -> Result<json> { return w.isVisible(); });
    window_command(r, "is_focused", [](WebWindow& w, PluginCall&) -> Result<json> { return w.isActiveWindow(); });
    // From here to is_closable the answers come from the window's configuration, not from the
    // state of the widget.
    window_command(r, "is_decorated", [](WebWindow& w, PluginCall&) -> Result<json> { return w.config().decorations; });
    window_command(r, "is_resizable", [](WebWindow& w, PluginCall&) -> Result<json> { return w.config().resizable; });
    window_command(r, "is_maximizable",
                   [](WebWindow& w, PluginCall&) -> Result<json> { return w.config().maximizable; });
    window_command(r, "is_minimizable",
                   [](WebWindow& w, PluginCall&) -> Result<json> { return w.config().minimizable; });
    window_command(r, "is_closable", [](WebWindow& w, PluginCall&) -> Result<json> { return w.config().closable; });
    // From here to is_enabled the widget itself is asked, so the answers follow what the user or
    // the window system did since.
    window_command(r, "is_maximized", [](WebWindow& w, PluginCall&) -> Result<json> { return w.isMaximized(); });
    window_command(r, "is_minimized", [](WebWindow& w, PluginCall&) -> Result<json> { return w.isMinimized(); });
    window_command(r, "is_fullscreen", [](WebWindow& w, PluginCall&) -> Result<json> { return w.isFullScreen(); });
    window_command(r, "is_enabled", [](WebWindow& w, PluginCall&) -> Result<json> { return w.isEnabled(); });
    window_command(r, "is_always_on_top", [](WebWindow& w, PluginCall&) -> Result<json> { return w.always_on_top(); });
    window_command(r, "title", [](WebWindow& w, PluginCall&) -> Result<json> { return w.windowTitle().toStdString(); });
    window_command(r, "set_title", [](WebWindow& w, PluginCall& call) -> Result<json> {
        auto title = ArgReader(call.command, call.args).required<std::string>("value");
        if (!title) return fail(title.error());
        w.setWindowTitle(QString::fromStdString(*title));
        return nullptr;
    });
    // Answers the theme stored in the window; when there is none the answer is "light", whatever
    // colours the system uses.
    window_command(r, "theme", [](WebWindow& w, PluginCall&) -> Result<json> {
        return w.theme() ? json(*w.theme()) : json("light");
    });
    window_command(r, "set_theme", [](WebWindow& w, PluginCall& call) -> Result<json> {
        // The engine follows the system colours; the page reads back what it chose.
        auto theme = ArgReader(call.command, call.args).optional<std::string>("value");
        if (!theme) return fail(theme.error());
        // A missing value is no error: the empty optional is handed on as it is.
        w.set_theme(*theme);
        return nullptr;
    });
    window_command(r, "set_always_on_top", [](WebWindow& w, PluginCall& call) -> Result<json> {
        auto on = read_bool_value(call);
        if (!on) return fail(on.error());
        w.set_always_on_top(*on);
        return nullptr;
    });
    window_command(r, "set_size", [](WebWindow& w, PluginCall& call) -> Result<json> {
        // Physical values are divided by this window's own ratio: 600 by 300 at a ratio of 2 asks
        // for 300 by 150 logical.
        auto size = read_dimension(call, "width", "height", w.devicePixelRatioF());
        if (!size) return fail(size.error());
        w.set_logical_size(size->first, size->second);
        return nullptr;
    });
    window_command(r, "set_position", [](WebWindow& w, PluginCall& call) -> Result<json> {
        auto pos = read_dimension(call, "x", "y", w.devicePixelRatioF());
        if (!pos) return fail(pos.error());
        // The position takes whole logical pixels, so it is rounded here, while set_size hands its
        // fractions on. A physical x of 101 at a ratio of 2 is 50.5 and becomes 51.
        w.move_own_area({static_cast<int>(std::lround(pos->first)), static_cast<int>(std::lround(pos->second))});
        return nullptr;
    });
    // Outer position and size are the window's own area, framed; room grown around it is not counted.
    window_command(r, "outer_position", [](WebWindow& w, PluginCall&) -> Result<json> {
        // The difference of the two corners is the offset of the frame. With the frame at (90, 70)
        // and the content at (100, 100) it is (-10, -30), so an own area at (120, 130) is answered
        // as (110, 100) before scaling.
        return position_json(w.own_area().topLeft() + (w.frameGeometry().topLeft() - w.geometry().topLeft()),
                             w.devicePixelRatioF());
    });
    window_command(r, "inner_position", [](WebWindow& w, PluginCall&) -> Result<json> {
        // geometry leaves out the frame that the window manager draws.
        return position_json(w.geometry().topLeft(), w.devicePixelRatioF());
    });
    window_command(r, "outer_size", [](WebWindow& w, PluginCall&) -> Result<json> {
        // The difference of the sizes covers the borders of both sides together: 820 by 640 with
        // the frame and 800 by 600 without adds 20 and 40.
        return size_json(w.own_area().size() + (w.frameGeometry().size() - w.geometry().size()), w.devicePixelRatioF());
    });
    window_command(r, "inner_size", [](WebWindow& w, PluginCall&) -> Result<json> {
        return size_json(w.size(), w.devicePixelRatioF());
    });
    // Positions and sizes are answered in physical pixels; dividing by this value turns them back
    // into logical ones. It can be a fraction such as 1.25.
    window_command(r, "scale_factor", [](WebWindow& w, PluginCall&) -> Result<json> { return w.devicePixelRatioF(); });
    window_command(r, "current_monitor",
                   [](WebWindow& w, PluginCall&) -> Result<json> { return monitor_json(w.screen()); });
    // The window is not used, but the command still goes through window_command, so an unknown
    // label fails here too. The same holds for available_monitors.
    window_command(r, "primary_monitor", [](WebWindow&, PluginCall&) -> Result<json> {
        return monitor_json(QGuiApplication::primaryScreen());
    });
    window_command(r, "available_monitors", [](WebWindow&, PluginCall&) -> Result<json> {
        json out = json::array();
        for (const QScreen* s : QGuiApplication::screens()) out.push_back(monitor_json(s));
        return out;
    });
    // The error names x first if both coordinates are wrong, since each is read and checked in
    // turn.
    window_command(r, "monitor_from_point", [](WebWindow& w, PluginCall& call) -> Result<json> {
        ArgReader a(call.command, call.args);
        auto x = a.required<double>("x");
        if (!x) return fail(x.error());
        auto y = a.required<double>("y");
        if (!y) return fail(y.error());
        // The point comes in physical pixels and is converted with the ratio of the target window,
        // then cut to whole numbers: 1921 at a ratio of 1.5 gives 1280. A point on no screen
        // answers null.
        const double dpr = w.devicePixelRatioF();
        return monitor_json(QGuiApplication::screenAt(QPoint(static_cast<int>(*x / dpr), static_cast<int>(*y / dpr))));
    });
    window_command(r, "cursor_position", [](WebWindow& w, PluginCall&) -> Result<json> {
        // Qt gives the cursor in logical desktop coordinates; they are scaled by the target
        // window's ratio, as the other positions are.
        return position_json(QCursor::pos(), w.devicePixelRatioF());
    });
    window_command(r, "internal_toggle_maximize", [](WebWindow& w, PluginCall&) -> Result<json> {
        // For a window that may not be maximized the call does nothing and still answers null.
        if (w.config().maximizable) w.isMaximized() ? w.showNormal() : w.showMaximized();
        return nullptr;
    });
    window_command(r, "set_ignore_cursor_events", [](WebWindow& w, PluginCall& call) -> Result<json> {
        auto on = read_bool_value(call);
        if (!on) return fail(on.error());
        w.setWindowFlag(Qt::WindowTransparentForInput, *on);
        return nullptr;
    });
    window_command(r, "set_visible_on_all_workspaces", [](WebWindow&, PluginCall& call) -> Result<json> {
        // The value is not used, but it is checked, so a wrong call is still told what is wrong.
        auto on = read_bool_value(call);
        if (!on) return fail(on.error());
        return nullptr;  // window managers decide this on X11
    });
    // Registered directly because it concerns no single window: a label argument is not read and
    // cannot make it fail.
    r.add_sync("window", "get_all_windows", [](PluginCall& call) -> Result<json> {
        json out = json::array();
        for (const auto* w : call.app.web_windows()) out.push_back(w->label().toStdString());
        return out;
    });
}

namespace {

// A page that hands a payload back inside its own arguments adds a level, and must still be heard.
constexpr size_t kPayloadDepth = platform::kMessageJsonLimits.max_depth - 1;

// Gives the payload as JSON text for emit and emit_to. A missing payload becomes "null", the same
// as an explicit null, so there is always a JSON value to deliver.
Result<std::string> payload_text(const PluginCall& call) {
    auto payload = call.args.find("payload");
    if (payload == call.args.end()) return std::string("null");
    // Refused here, the depth error goes to the sender as the answer to its own call.
    if (!platform::json_within_depth(*payload, kPayloadDepth))
        return fail("the payload nests deeper than " + std::to_string(kPayloadDepth) + " levels");
    return json_text(*payload);
}

}  // namespace

// emit and emit_to read the event name and the payload before they send, so a bad argument means
// that nothing is sent. listen and unlisten keep no list here: one hands out a number, the other
// checks its argument.
void register_event_plugin(PluginRegistry& r) {
    // One counter for the whole process, so two windows do not get the same number; atomic, so
    // calls at the same time cannot either. It starts again only after 32 bits are used up.
    static std::atomic<uint32_t> next_listener{0};
    r.add_sync("event", "emit", [](PluginCall& call) -> Result<json> {
        auto name = ArgReader(call.command, call.args).required<std::string>("event");
        if (!name) return fail(name.error());
        auto payload = payload_text(call);
        if (!payload) return fail(payload.error());
        call.app.emit_all(*name, *payload);
        return nullptr;
    });
    r.add_sync("event", "emit_to", [](PluginCall& call) -> Result<json> {
        ArgReader a(call.command, call.args);
        std::string target;
        // The target is either an object with a label or a plain string. An object without a label
        // goes to the other branch, where a string is required.
        if (auto it = call.args.find("target"); it != call.args.end() && it->is_object() && it->contains("label")) {
            // An empty target is every window: a label that is no text must not become one.
            const json& label = it->at("label");
            if (!label.is_string()) {
                return fail("invalid args `target` for command `" + call.command +
                            "`: invalid type: " + shell::describe(label) + ", expected a string label");
            }
            target = label.get<std::string>();
        } else {
            auto t = a.required<std::string>("target");
            if (!t) return fail(t.error());
            target = *t;
        }
        auto name = a.required<std::string>("event");
        if (!name) return fail(name.error());
        auto payload = payload_text(call);
        if (!payload) return fail(payload.error());
        call.app.emit_to(target, *name, *payload);
        return nullptr;
    });
    r.add_sync("event", "listen", [](PluginCall& call) -> Result<json> {
        auto name = ArgReader(call.command, call.args).required<std::string>("event");
        if (!name) return fail(name.error());
        // Raised before it is answered, so the first listener gets 1.
        return ++next_listener;
    });
    // The name is required but not looked up, so a name that was never listened to succeeds as
    // well.
    r.add_sync("event", "unlisten", [](PluginCall& call) -> Result<json> {
        auto name = ArgReader(call.command, call.args).required<std::string>("event");
        if (!name) return fail(name.error());
        return nullptr;
    });
}

// The version, name and identifier come from the application's manifest at each call; the
// remaining commands need nothing from the application.
void register_app_plugin(PluginRegistry& r) {
    r.add_sync("app", "version", [](PluginCall& call) -> Result<json> { return call.app.manifest().version; });
    r.add_sync("app", "name", [](PluginCall& call) -> Result<json> { return call.app.manifest().product_name; });
    r.add_sync("app", "identifier", [](PluginCall& call) -> Result<json> { return call.app.manifest().identifier; });
    // qVersion tells the version of the Qt library loaded at run time, which can differ from the
    // one the program was compiled against.
    r.add_sync("app", "framework_version", [](PluginCall&) -> Result<json> { return std::string(qVersion()); });
    r.add_sync("app", "bundle_type", [](PluginCall&) -> Result<json> { return "bin"; });
    // This and remove_listener accept the call and answer null without recording anything, so a
    // page that makes them gets no error.
    r.add_sync("app", "register_listener", [](PluginCall&) -> Result<json> { return nullptr; });
    r.add_sync("app", "remove_listener", [](PluginCall&) -> Result<json> { return nullptr; });
}

}  // namespace kestro::qt
