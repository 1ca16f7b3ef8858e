/*
 * Fake windows, tray icons, panels and an app that keep what they were told in plain fields, so
 * tests can set up answers beforehand and inspect the calls afterwards. FakeApp hands out its
 * windows, trays and panels as shared pointers, so a test and the code it drives work on the same
 * object. Each object has its own mutex guarding its recorded state. Tasks run at once on the
 * calling thread, so their effects are visible as soon as the call returns.
 */
#include "support/fake_app.h"

namespace kestro::testing {

namespace {
// The caller must already hold w.mutex, since fail_with is read here without locking. Returning a
// bare std::unexpected lets methods with different Result types pass the same error on. fail_with
// is not cleared, so calls keep failing until the test resets it.
std::optional<std::unexpected<std::string>> failure(const FakeWindow& w) {
    if (w.fail_with) return std::unexpected<std::string>(*w.fail_with);
    return std::nullopt;
}
}  // namespace

// The failure check comes before any change, so a failing call leaves both the state and the call
// list as they were. The other setters of the window follow the same order.
Result<void> FakeWindow::show() {
    std::lock_guard lock(mutex);
    if (auto f = failure(*this)) return *f;
    visible = true;
    calls.push_back("show");
    return {};
}

Result<void> FakeWindow::hide() {
    std::lock_guard lock(mutex);
    if (auto f = failure(*this)) return *f;
    visible = false;
    calls.push_back("hide");
    return {};
}

// Queries can fail as well, but they leave no entry in calls.
Result<bool> FakeWindow::is_visible() const {
    std::lock_guard lock(mutex);
    if (auto f = failure(*this)) return *f;
    return visible;
}

// Hiding the window does not reset focused.
Result<void> FakeWindow::set_focus() {
    std::lock_guard lock(mutex);
    if (auto f = failure(*this)) return *f;
    focused = true;
    calls.push_back("set_focus");
    return {};
}

Result<platform::PhysicalPosition> FakeWindow::outer_position() const {
    std::lock_guard lock(mutex);
    if (auto f = failure(*this)) return *f;
    return position;
}

Result<platform::PhysicalSize> FakeWindow::outer_size() const {
    std::lock_guard lock(mutex);
    if (auto f = failure(*this)) return *f;
    return size;
}

Result<void> FakeWindow::set_position(platform::PhysicalPosition p) {
    std::lock_guard lock(mutex);
    if (auto f = failure(*this)) return *f;
    position = p;
    calls.push_back("set_position " + std::to_string(p.x) + " " + std::to_string(p.y));
    return {};
}

Result<void> FakeWindow::set_logical_position(platform::LogicalPosition p) {
    std::lock_guard lock(mutex);
    if (auto f = failure(*this)) return *f;
    // The cast cuts towards zero and does not round: at scale 1.5 a logical x of 101 gives 151.5
    // and is stored as 151.
    position = {static_cast<int32_t>(p.x * scale), static_cast<int32_t>(p.y * scale)};
    calls.push_back("set_logical_position " + std::to_string(p.x) + " " + std::to_string(p.y));
    return {};
}

Result<double> FakeWindow::scale_factor() const {
    std::lock_guard lock(mutex);
    if (auto f = failure(*this)) return *f;
    return scale;
}

// Returns a plain bool, so fail_with has no effect here.
bool FakeWindow::moved_by_user() const {
    std::lock_guard lock(mutex);
    return dragged;
}

// An empty optional is a successful answer meaning no monitor, distinct from the error given
// through fail_with.
Result<std::optional<platform::Monitor>> FakeWindow::current_monitor() const {
    std::lock_guard lock(mutex);
    if (auto f = failure(*this)) return *f;
    return monitor;
}

Result<std::optional<platform::Monitor>> FakeWindow::primary_monitor() const {
    std::lock_guard lock(mutex);
    if (auto f = failure(*this)) return *f;
    return primary;
}

Result<void> FakeTrayIcon::set_icon_rgba(std::vector<uint8_t> rgba, uint32_t width, uint32_t height) {
    std::lock_guard lock(mutex);
    last_rgba = std::move(rgba);
    last_width = width;
    last_height = height;
    // A still picture ends a running cycle, so a non-empty cycle means that the last icon update
    // was an animation.
    cycle.clear();
    ++icon_updates;
    return {};
}

Result<void> FakeTrayIcon::play_icon_cycle(std::vector<std::vector<uint8_t>> frames, uint32_t width, uint32_t height,
                                           double period_ms) {
    std::lock_guard lock(mutex);
    // The first frame also counts as the current picture, so frames must not be empty. It is
    // copied before the move below empties the list.
    last_rgba = frames.front();
    last_width = width;
    last_height = height;
    cycle = std::move(frames);
    cycle_period_ms = period_ms;
    ++icon_updates;
    return {};
}

Result<void> FakeTrayIcon::set_tooltip(std::string_view text) {
    std::lock_guard lock(mutex);
    tooltip = std::string(text);
    return {};
}

Result<std::optional<platform::ScreenRect>> FakeTrayIcon::rect() const {
    std::lock_guard lock(mutex);
    return screen_rect;
}

bool FakeTrayIcon::reports_rect() const {
    std::lock_guard lock(mutex);
    return gives_rect;
}

// Panel setters only log their argument, as in "floating=1", so tests can check the order of the
// calls as well as the values.
void FakePanel::set_floating(bool on) {
    std::lock_guard lock(mutex);
    calls.push_back(std::string("floating=") + (on ? "1" : "0"));
}
void FakePanel::set_works_when_modal(bool on) {
    std::lock_guard lock(mutex);
    calls.push_back(std::string("works_when_modal=") + (on ? "1" : "0"));
}
void FakePanel::set_hides_on_deactivate(bool on) {
    std::lock_guard lock(mutex);
    calls.push_back(std::string("hides_on_deactivate=") + (on ? "1" : "0"));
}
void FakePanel::set_becomes_key_only_if_needed(bool on) {
    std::lock_guard lock(mutex);
    calls.push_back(std::string("becomes_key_only_if_needed=") + (on ? "1" : "0"));
}

void FakeApp::emit_all(std::string_view event, std::string payload_json) {
    std::lock_guard lock(mutex_);
    // An empty label marks an event sent to all windows; emit_to stores the label it was given.
    events_.push_back({"", std::string(event), std::move(payload_json)});
}

void FakeApp::emit_to(std::string_view label, std::string_view event, std::string payload_json) {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(label), std::string(event), std::move(payload_json)});
}

// Gives null for a label that was not added with add_window.
std::shared_ptr<platform::Window> FakeApp::get_window(std::string_view label) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
}

std::shared_ptr<platform::TrayIcon> FakeApp::tray_by_id(std::string_view id) {
    std::lock_guard lock(mutex_);
    auto it = trays_.find(id);
    return it == trays_.end() ? nullptr : it->second;
}

std::shared_ptr<platform::Panel> FakeApp::panel(std::string_view label) {
    std::lock_guard lock(mutex_);
    auto it = panels_.find(label);
    return it == panels_.end() ? nullptr : it->second;
}

namespace {
// An unset path becomes an error such as "no app data folder". A set path is returned without
// checking that it exists.
Result<std::filesystem::path> folder(const std::optional<std::filesystem::path>& p, const char* what) {
    if (!p) return fail(std::string("no ") + what + " folder");
    return *p;
}
}  // namespace

Result<std::filesystem::path> FakeApp::app_data_dir() const {
    return folder(app_data, "app data");
}
Result<std::filesystem::path> FakeApp::resource_dir() const {
    return folder(resources, "resource");
}
Result<std::filesystem::path> FakeApp::temp_dir() const {
    return folder(temp, "temp");
}
Result<std::filesystem::path> FakeApp::home_dir() const {
    return folder(home, "home");
}

// The work is finished before this returns. No lock is held meanwhile, so it may call back into
// the app, for example to emit events.
void FakeApp::spawn_task(std::function<void()> work) {
    work();
}
void FakeApp::run_on_ui_thread(std::function<void()> work) {
    work();
}

Result<void> FakeApp::create_tray(platform::TraySpec spec) {
    if (create_tray_error) return fail(*create_tray_error);
    // add_tray locks mutex_ itself, so it has to run before this function takes that lock.
    auto tray = add_tray(spec.id);
    {
        // The tray can already be found through tray_by_id, so its fields are filled under its own
        // mutex. The block releases it before mutex_ is taken, so the two are not held together
        // here.
        std::lock_guard lock(tray->mutex);
        tray->tooltip = spec.tooltip;
        tray->last_rgba = spec.icon.rgba;
        tray->last_width = spec.icon.width;
        tray->last_height = spec.icon.height;
    }
    std::lock_guard lock(mutex_);
    // The spec is moved last because its tooltip and icon are still read above.
    created_trays.push_back(std::move(spec));
    return {};
}

Result<platform::DecodedImage> FakeApp::decode_png(const std::vector<uint8_t>& png) const {
    if (!png_decoder) return fail("no PNG decoder");
    return png_decoder(png);
}

// Only notes the code; the process goes on, so a test can check it afterwards.
void FakeApp::exit(int code) {
    std::lock_guard lock(mutex_);
    exit_codes.push_back(code);
}

Result<platform::Desktop> FakeApp::desktop() const {
    if (!desktop_layout) return fail("desktop unknown");
    return *desktop_layout;
}

// Adding a label again replaces the entry, but whoever still holds the earlier pointer keeps the
// old window. Trays and panels behave the same way.
std::shared_ptr<FakeWindow> FakeApp::add_window(const std::string& label) {
    auto w = std::make_shared<FakeWindow>(label);
    std::lock_guard lock(mutex_);
    windows_[label] = w;
    return w;
}

std::shared_ptr<FakeTrayIcon> FakeApp::add_tray(const std::string& id) {
    auto t = std::make_shared<FakeTrayIcon>(id);
    std::lock_guard lock(mutex_);
    trays_[id] = t;
    return t;
}

std::shared_ptr<FakePanel> FakeApp::add_panel(const std::string& label) {
    auto p = std::make_shared<FakePanel>();
    std::lock_guard lock(mutex_);
    panels_[label] = p;
    return p;
}

// Returns a copy, so the caller can go through it without the lock while further events arrive.
std::vector<EmittedEvent> FakeApp::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

// Matches on the name only, so events for all windows and for a single one are both included, in
// the order they were sent.
std::vector<EmittedEvent> FakeApp::events_named(std::string_view event) const {
    std::lock_guard lock(mutex_);
    std::vector<EmittedEvent> out;
    for (const auto& e : events_)
        if (e.event == event) out.push_back(e);
    return out;
}

void FakeApp::clear_events() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

}  // namespace kestro::testing
