#pragma once

// The only view of the application framework that the subsystems get. The Qt
// shell implements it; tests use tests/support/fake_app.h.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/result.h"

namespace kestro::platform {

struct PhysicalPosition {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const PhysicalSize&) const = default;
};

struct LogicalPosition {
    double x = 0;
    double y = 0;
    bool operator==(const LogicalPosition&) const = default;
};

struct LogicalSize {
    double width = 0;
    double height = 0;
    bool operator==(const LogicalSize&) const = default;
};

struct Monitor {
    std::string name;
    PhysicalPosition position;  // top-left corner, physical pixels
    PhysicalSize size;          // physical pixels
    double scale_factor = 1.0;
    // What panels and docks leave free; an empty size means the whole monitor.
    PhysicalPosition work_position;
    PhysicalSize work_size;
};

// Logical pixels kept free on each side of a window's own area.
struct Insets {
    double top = 0;
    double left = 0;
    double right = 0;
    double bottom = 0;
    bool operator==(const Insets&) const = default;
};

// A rectangle in logical pixels, relative to the top-left corner of a window's own area.
struct AreaRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// What a grown window shows and where it takes the pointer, relative to its own area. `bounds` are loose
// boxes around everything drawn (room for shadows, where a compositor blends them); `paint` and `input`
// follow the drawn pixels themselves: without a compositor only `paint` is shown, and only `input` ever
// takes the pointer. An empty list leaves that part unshaped.
struct RoomShapes {
    std::vector<AreaRect> bounds;
    std::vector<AreaRect> paint;
    std::vector<AreaRect> input;
};

// The insets a window got, the space its own area has up to the work area's edges, and whether a
// compositor blends what it draws.
struct Room {
    Insets insets;
    Insets space;
    bool composited = true;
};

// A rectangle on screen in physical pixels.
struct ScreenRect {
    PhysicalPosition position;
    PhysicalSize size;
};

// A rectangle on the desktop in logical pixels.
struct LogicalRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const LogicalRect&) const = default;
};

// One monitor of the desktop: all of it, and what its panels and docks leave free.
struct DesktopScreen {
    LogicalRect bounds;
    LogicalRect work;
    double scale = 1.0;
    bool primary = false;
};

// A window docked along a screen edge (a panel, a bar), and whether it is the one showing our tray icon.
struct DockedPanel {
    LogicalRect bounds;
    bool holds_tray = false;
};

// The desktop around the pet, in logical pixels, as the window system tells it.
struct Desktop {
    std::vector<DesktopScreen> screens;
    std::vector<DockedPanel> panels;
};

class Window {
public:
    virtual ~Window() = default;
    [[nodiscard]] virtual std::string label() const = 0;
    virtual Result<void> show() = 0;
    virtual Result<void> hide() = 0;
    [[nodiscard]] virtual Result<bool> is_visible() const = 0;
    virtual Result<void> set_focus() = 0;
    [[nodiscard]] virtual Result<PhysicalPosition> outer_position() const = 0;
    [[nodiscard]] virtual Result<PhysicalSize> outer_size() const = 0;
    virtual Result<void> set_position(PhysicalPosition position) = 0;
    virtual Result<void> set_logical_position(LogicalPosition position) = 0;
    [[nodiscard]] virtual Result<double> scale_factor() const = 0;
    [[nodiscard]] virtual Result<std::optional<Monitor>> current_monitor() const = 0;
    [[nodiscard]] virtual Result<std::optional<Monitor>> primary_monitor() const = 0;
    // True once the user has taken the window somewhere (a drag), and while a drag goes on.
    [[nodiscard]] virtual bool moved_by_user() const { return false; }
    // Grows the window around its own area by up to `wanted`, never past the work area, shaped by `shapes`.
    // Position and size above stay those of the own area.
    virtual Result<Room> set_room(const Insets& wanted, const RoomShapes& shapes) {
        (void)wanted;
        (void)shapes;
        return fail("window has no room to give");
    }
};

class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    [[nodiscard]] virtual std::string id() const = 0;
    // rgba holds width * height * 4 bytes.
    virtual Result<void> set_icon_rgba(std::vector<uint8_t> rgba, uint32_t width, uint32_t height) = 0;
    // Shows each frame in turn, one every period_ms, looping until the next picture or cycle.
    virtual Result<void> play_icon_cycle(std::vector<std::vector<uint8_t>> frames, uint32_t width, uint32_t height,
                                         double period_ms) = 0;
    virtual Result<void> set_tooltip(std::string_view text) = 0;
    // Where the icon is on screen, when the tray host says so.
    [[nodiscard]] virtual Result<std::optional<ScreenRect>> rect() const = 0;
    // False for a tray host that never tells where the icon is (StatusNotifier): no rectangle is to be waited for.
    [[nodiscard]] virtual bool reports_rect() const { return true; }
};

// The window-to-panel layer of the pet window.
class Panel {
public:
    virtual ~Panel() = default;
    virtual void set_floating(bool on) = 0;
    virtual void set_works_when_modal(bool on) = 0;
    virtual void set_hides_on_deactivate(bool on) = 0;
    virtual void set_becomes_key_only_if_needed(bool on) = 0;
};

struct TrayMenuItem {
    std::string id;  // empty for a separator
    std::string label;
    bool separator = false;
};

struct DecodedImage {
    std::vector<uint8_t> rgba;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct TraySpec {
    std::string id;
    DecodedImage icon;
    std::vector<TrayMenuItem> menu;
    std::string tooltip;
    bool icon_as_template = false;
    // Called on the UI thread with the clicked entry's id.
    std::function<void(const std::string& id)> on_menu_event;
    // Called on the UI thread when the user clicks an icon whose host gives no rectangle, with the point
    // clicked, logical pixels.
    std::function<void(LogicalPosition at)> on_icon_clicked;
};

class AppHandle {
public:
    virtual ~AppHandle() = default;

    // Application state looked up by type; set once by the setup step.
    template <class T>
    void manage(std::shared_ptr<T> value) {
        std::lock_guard lock(state_mutex_);
        state_[std::type_index(typeid(T))] = std::move(value);
    }
    template <class T>
    [[nodiscard]] std::shared_ptr<T> state() const {
        std::lock_guard lock(state_mutex_);
        auto it = state_.find(std::type_index(typeid(T)));
        return it == state_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
    }

    // Both are thread-safe and never wait for the UI thread. The payload is
    // JSON text.
    virtual void emit_all(std::string_view event, std::string payload_json) = 0;
    virtual void emit_to(std::string_view label, std::string_view event, std::string payload_json) = 0;

    [[nodiscard]] virtual std::shared_ptr<Window> get_window(std::string_view label) = 0;
    [[nodiscard]] virtual std::shared_ptr<TrayIcon> tray_by_id(std::string_view id) = 0;
    [[nodiscard]] virtual std::shared_ptr<Panel> panel(std::string_view label) = 0;

    [[nodiscard]] virtual Result<std::filesystem::path> app_data_dir() const = 0;
    [[nodiscard]] virtual Result<std::filesystem::path> resource_dir() const = 0;
    [[nodiscard]] virtual Result<std::filesystem::path> temp_dir() const = 0;
    [[nodiscard]] virtual Result<std::filesystem::path> home_dir() const = 0;

    // Runs work on the framework's task pool.
    virtual void spawn_task(std::function<void()> work) = 0;
    // Queues work to the UI thread.
    virtual void run_on_ui_thread(std::function<void()> work) = 0;

    // Creates a tray icon that stays registered under spec.id.
    virtual Result<void> create_tray(TraySpec spec) {
        (void)spec;
        return fail("tray not available");
    }
    // Decodes a PNG to 8-bit RGBA, or gives the decoder's message.
    [[nodiscard]] virtual Result<DecodedImage> decode_png(const std::vector<uint8_t>& png) const {
        (void)png;
        return fail("no PNG decoder");
    }
    // The monitors, their work areas and the docked panels; fails where the platform cannot tell.
    [[nodiscard]] virtual Result<Desktop> desktop() const { return fail("desktop unknown"); }
    // Ends the application with this status.
    virtual void exit(int code);

private:
    mutable std::mutex state_mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> state_;
};

}  // namespace kestro::platform
