/*
 * Lets code written against the platform interfaces run in a test without a real desktop. A test
 * registers windows, trays and panels on FakeApp and keeps the concrete fake it gets back, while
 * the code under test looks up the same kinds of object by label or id and sees only the
 * interface. Windows, tray icons and panels expose their state as public fields, each beside its
 * own public mutex, so a test that reads them while another thread may be calling must hold that
 * mutex. FakeApp's mutex is private, so its public fields are best set before other threads start.
 */
#pragma once

// An in-memory AppHandle: records emitted events, holds fake windows and tray
// icons, and runs posted work inline.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/app.h"

namespace kestro::testing {

// An empty target stands for a broadcast, so an emit_to with an empty label could not be told
// apart from emit_all. The payload is kept as text, so comparing two payloads is sensitive to key
// order and spacing.
struct EmittedEvent {
    std::string target;  // empty for every window
    std::string event;
    std::string payload;
};

class FakeWindow final : public platform::Window {
public:
    explicit FakeWindow(std::string label) : label_(std::move(label)) {}

    // Reads without the mutex, which holds only while the label stays fixed after construction.
    std::string label() const override { return label_; }
    Result<void> show() override;
    Result<void> hide() override;
    Result<bool> is_visible() const override;
    Result<void> set_focus() override;
    Result<platform::PhysicalPosition> outer_position() const override;
    Result<platform::PhysicalSize> outer_size() const override;
    Result<void> set_position(platform::PhysicalPosition position) override;
    Result<void> set_logical_position(platform::LogicalPosition position) override;
    Result<double> scale_factor() const override;
    // Two layers of answer: an error means the query failed, while a success holding nothing means
    // there is no such monitor.
    Result<std::optional<platform::Monitor>> current_monitor() const override;
    Result<std::optional<platform::Monitor>> primary_monitor() const override;
    bool moved_by_user() const override;

    // State the test sets or reads; guarded by the window's mutex.
    mutable std::mutex mutex;
    bool visible = false;
    bool focused = false;
    platform::PhysicalPosition position;
    platform::PhysicalSize size{100, 100};
    // At 1.0 physical and logical units coincide. With 2.0, the default 100 physical pixels would
    // span 50 logical units.
    double scale = 1.0;
    std::optional<platform::Monitor> monitor;
    std::optional<platform::Monitor> primary;
    bool dragged = false;
    std::vector<std::string> calls;        // "show", "hide", "set_position x y", ...
    // Being set is what counts, not the text: an empty string is still a value, so reset it to let
    // calls succeed again.
    std::optional<std::string> fail_with;  // every call fails with this text

private:
    std::string label_;
};

class FakeTrayIcon final : public platform::TrayIcon {
public:
    explicit FakeTrayIcon(std::string id) : id_(std::move(id)) {}
    std::string id() const override { return id_; }
    Result<void> set_icon_rgba(std::vector<uint8_t> rgba, uint32_t width, uint32_t height) override;
    // One width and height serve the whole list, so every frame must have the same dimensions.
    Result<void> play_icon_cycle(std::vector<std::vector<uint8_t>> frames, uint32_t width, uint32_t height,
                                 double period_ms) override;
    Result<void> set_tooltip(std::string_view text) override;
    Result<std::optional<platform::ScreenRect>> rect() const override;
    bool reports_rect() const override;

    // Mutable so that const queries such as rect() can lock it too.
    mutable std::mutex mutex;
    std::vector<uint8_t> last_rgba;
    std::vector<std::vector<uint8_t>> cycle;  // the cycle playing; a single picture empties it
    double cycle_period_ms = 0;
    // Together with the height this gives the expected buffer length: RGBA takes four bytes a
    // pixel, so a 2 by 2 picture has 16 bytes.
    uint32_t last_width = 0;
    uint32_t last_height = 0;
    int icon_updates = 0;
    std::string tooltip;
    std::optional<platform::ScreenRect> screen_rect;
    bool gives_rect = true;  // false: a StatusNotifier host

private:
    std::string id_;
};

class FakePanel final : public platform::Panel {
public:
    void set_floating(bool on) override;
    void set_works_when_modal(bool on) override;
    void set_hides_on_deactivate(bool on) override;
    void set_becomes_key_only_if_needed(bool on) override;

    // Not mutable, since every panel method is non-const; a const method that locks would need it
    // to be.
    std::mutex mutex;
    std::vector<std::string> calls;  // "floating=1", ...
};

class FakeApp final : public platform::AppHandle {
public:
    // Folders default to empty paths; tests set them to temporary folders.
    FakeApp() = default;

    void emit_all(std::string_view event, std::string payload_json) override;
    void emit_to(std::string_view label, std::string_view event, std::string payload_json) override;
    std::shared_ptr<platform::Window> get_window(std::string_view label) override;
    std::shared_ptr<platform::TrayIcon> tray_by_id(std::string_view id) override;
    std::shared_ptr<platform::Panel> panel(std::string_view label) override;
    Result<std::filesystem::path> app_data_dir() const override;
    Result<std::filesystem::path> resource_dir() const override;
    Result<std::filesystem::path> temp_dir() const override;
    Result<std::filesystem::path> home_dir() const override;
    // Inline work has finished by the time the call returns, so tests need no waiting. The price
    // is that a caller holding a non-recursive mutex which the work also takes would deadlock.
    void spawn_task(std::function<void()> work) override;
    void run_on_ui_thread(std::function<void()> work) override;
    Result<void> create_tray(platform::TraySpec spec) override;
    Result<platform::DecodedImage> decode_png(const std::vector<uint8_t>& png) const override;
    void exit(int code) override;
    Result<platform::Desktop> desktop() const override;

    std::shared_ptr<FakeWindow> add_window(const std::string& label);
    std::shared_ptr<FakeTrayIcon> add_tray(const std::string& id);
    std::shared_ptr<FakePanel> add_panel(const std::string& label);

    // Returned by value, so the list a test holds does not change with later emits.
    std::vector<EmittedEvent> events() const;
    std::vector<EmittedEvent> events_named(std::string_view event) const;
    void clear_events();

    std::optional<std::filesystem::path> app_data;
    std::optional<std::filesystem::path> resources;
    std::optional<std::filesystem::path> temp;
    std::optional<std::filesystem::path> home;

    // Tray creation: the specs passed in, and an error to answer with.
    std::vector<platform::TraySpec> created_trays;
    std::optional<std::string> create_tray_error;
    // PNG decoding; unset means "no decoder".
    std::function<Result<platform::DecodedImage>(const std::vector<uint8_t>&)> png_decoder;
    std::vector<int> exit_codes;
    // What desktop() answers; unset, it fails.
    std::optional<platform::Desktop> desktop_layout;

private:
    mutable std::mutex mutex_;
    std::vector<EmittedEvent> events_;
    // The transparent comparator lets a string_view label be looked up without building a string.
    // Shared ownership keeps a fake alive for whoever still holds it.
    std::map<std::string, std::shared_ptr<FakeWindow>, std::less<>> windows_;
    std::map<std::string, std::shared_ptr<FakeTrayIcon>, std::less<>> trays_;
    std::map<std::string, std::shared_ptr<FakePanel>, std::less<>> panels_;
};

}  // namespace kestro::testing
