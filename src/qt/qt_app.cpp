#include "qt/qt_app.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QThreadPool>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <cmath>
#include <cstdio>
#include <mutex>

#include "platform/json_read.h"
#include "platform/store_registry.h"
#include "qt/bridge.h"
#include "qt/desktop_watch.h"
#include "qt/exit_signals.h"
#include "qt/screens.h"
#include "qt/tray_icon.h"
#include "qt/ui_thread.h"
#include "qt/web_window.h"
#include "qt/window_handle.h"
#include "shell/capability.h"
#include "shell/program_place.h"
#include "shell/tray.h"
#include "skins/library.h"

namespace kestro::qt {

namespace fs = std::filesystem;

namespace {
std::mutex g_handles_mutex;  // guards the handle maps read from helper threads

// The pages keep what the user set in this store file as well as in local storage, whose commit to
// disk the engine may put off for most of a minute; each page gets the file's content before it runs.
constexpr const char* kSettingsStore = "orvika-settings.json";
constexpr const char* kBeforeExitScript =
    "typeof window.__kestroBeforeExit === 'function' ? (window.__kestroBeforeExit(), true) : false";
constexpr int kExitPagesTimeoutMs = 1500;
constexpr int kExitDrainMs = 150;

QString settings_script(QtApp& app) {
    nlohmann::json content = nlohmann::json::object();
    if (auto store = platform::open_store(app, kSettingsStore)) content = (*store)->to_json();
    // ASCII only, so nothing in a value can end the script early.
    return "window.__KESTRO_SETTINGS__ = " + QString::fromStdString(content.dump(-1, ' ', true)) + ";";
}

fs::path std_path(const QString& p) {
    return fs::path(p.toStdString());
}
}  // namespace

AppPaths default_paths(const std::string& identifier) {
    AppPaths p;
    p.app_data = std_path(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)) / identifier;
    const fs::path program_dir = std_path(QCoreApplication::applicationDirPath());
    if (const auto found = shell::find_resources(program_dir, KESTRO_INSTALLED_RESOURCES)) {
        p.resources = found->folder;
        p.installed = found->installed;
    } else {
        p.resources = program_dir / "resources";
    }
    p.temp = std_path(QDir::tempPath());
    p.home = std_path(QDir::homePath());
    p.config_home = std_path(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    p.cache = std_path(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)) / identifier;
    p.program = std_path(QCoreApplication::applicationFilePath());
    for (const auto& copy : QString(KESTRO_INSTALLED_PROGRAMS).split(':', Qt::SkipEmptyParts)) {
        p.installed_copies.push_back(std_path(copy));
    }
    return p;
}

QtApp::QtApp(std::shared_ptr<const shell::Manifest> manifest, AppPaths paths, AppOptions options)
    : manifest_(std::move(manifest)), paths_(std::move(paths)), options_(std::move(options)) {
    // One persistent profile for all windows, so local storage and its events are shared.
    profile_ = new QWebEngineProfile("kestro", this);
    profile_->setPersistentStoragePath(QString::fromStdString((paths_.app_data / "webview").string()));
    profile_->setCachePath(QString::fromStdString((paths_.cache / "webview").string()));
    profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    if (!options_.skins) {
        options_.skins = [this](const std::string& id, const std::string& rel) {
            return skins::resolve_skin_file(*this, id, rel);
        };
    }
    scheme_ = new PageSchemeHandler(options_.pages_root, QString::fromStdString(manifest_->csp), options_.skins, this);
    // Every open store is written once more when the program ends.
    add_exit_hook([] { platform::save_all_stores(); });
    // The control panel tells the user when what they set cannot be kept on disk, and when it can again.
    platform::set_store_save_observer([this](const fs::path& path, const Result<void>& saved) {
        nlohmann::json payload{{"file", path.filename().string()}};
        if (!saved) payload["error"] = saved.error();
        emit_all(saved ? "store-saved" : "store-save-failed",
                 payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    });
    profile_->installUrlSchemeHandler(kScheme, scheme_);

    register_window_plugin(registry_);
    register_event_plugin(registry_);
    register_app_plugin(registry_);
    using platform::Plugin;
    const auto on = [&](Plugin p) { return options_.plugins.contains(p); };
    if (on(Plugin::Opener)) register_opener_plugin(registry_);
    if (on(Plugin::Dialog)) register_dialog_plugin(registry_);
    if (on(Plugin::Autostart)) register_autostart_plugin(registry_);
    if (on(Plugin::Process)) register_process_plugin(registry_);
    if (on(Plugin::Fs)) register_fs_plugin(registry_);
    if (on(Plugin::Store)) register_store_plugin(registry_);
    if (on(Plugin::Updater)) register_updater_plugin(registry_);
    register_resources_plugin(registry_);
}

QtApp::~QtApp() {
    shutdown();
}

void QtApp::shutdown() {
    platform::set_store_save_observer(nullptr);
    {
        std::lock_guard lock(g_handles_mutex);
        trays_.clear();
        panels_.clear();
        window_handles_.clear();
    }
    // Pages go before the profile they use.
    for (auto& [label, w] : windows_) delete w;
    windows_.clear();
}

Result<void> QtApp::create_windows() {
    const std::string updates_script = updater_page_script(*this);
    for (const auto& config : manifest_->windows) {
        if (windows_.contains(config.label))
            return fail("a window with the label `" + config.label + "` already exists");
        auto* bridge =
            new Bridge(QString::fromStdString(config.label),
                       [this](const QString& window, std::string cmd, std::string args, platform::Responder respond) {
                           route(window, std::move(cmd), std::move(args), std::move(respond));
                       });
        auto* window = new WebWindow(config, profile_, bridge,
                                     [this](const std::string& label, const std::string& event, std::string payload) {
                                         emit_to(label, event, std::move(payload));
                                     });
        windows_.emplace(config.label, window);
        {
            std::lock_guard lock(g_handles_mutex);
            window_handles_.emplace(config.label, std::make_shared<QtWindow>(window));
            if (config.label == "pet") {
                QPointer<WebWindow> target(window);
                panels_.emplace(config.label, std::make_shared<QtPanel>([target](bool on) {
                                    if (target) target->set_over_full_screen(on);
                                }));
            }
        }
        put_page_script(*window->web_page(), "kestro-settings", settings_script(*this));
        // The pages learn before they run whether this copy can update itself.
        if (!updates_script.empty())
            put_page_script(*window->web_page(), "kestro-updates", QString::fromStdString(updates_script));
        // A page loaded again after its renderer ended starts from the settings as they are now.
        window->set_page_renewal(
            [this] { return !exiting_; },
            [this](WebPage& page) { put_page_script(page, "kestro-settings", settings_script(*this)); });
        if (config.label == "pet") {
            // The first placement may run before the page has sized the pet; its own size, once known,
            // puts it under the icon again, centred on it as it really is.
            window->set_first_resize_hook([this] { tray::position_pet_below_tray(*this); });
            // However much the pet draws around itself, the icon with the menu stays uncovered.
            window->set_keep_clear([this]() -> std::optional<QRect> {
                const auto tray = qt_tray(tray::kTrayId);
                return tray ? tray->shown_geometry() : std::nullopt;
            });
        }
        if (config.visible) window->show();
        window->load_page(page_origin());
    }
    return {};
}

WebWindow* QtApp::web_window(std::string_view label) const {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
}

std::vector<WebWindow*> QtApp::web_windows() const {
    std::vector<WebWindow*> out;
    for (const auto& [label, w] : windows_) out.push_back(w);
    return out;
}

void QtApp::emit_all(std::string_view event, std::string payload_json) {
    emit_to({}, event, std::move(payload_json));
}

void QtApp::emit_to(std::string_view label, std::string_view event, std::string payload_json) {
    QString target = QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size()));
    QString name = QString::fromUtf8(event.data(), static_cast<qsizetype>(event.size()));
    QString payload = QString::fromStdString(payload_json);
    QPointer<QtApp> self(this);
    // Always queued: the sender never waits for the UI thread, and events keep their order.
    QMetaObject::invokeMethod(
        this,
        [self, target, name, payload] {
            if (self) self->deliver(target, name, payload);
        },
        Qt::QueuedConnection);
}

void QtApp::deliver(const QString& target, const QString& event, const QString& payload) {
    for (const auto& [label, window] : windows_) {
        if (!target.isEmpty() && window->label() != target) continue;
        emit window->bridge()->event(event, payload);
    }
}

std::shared_ptr<platform::Window> QtApp::get_window(std::string_view label) {
    std::lock_guard lock(g_handles_mutex);
    auto it = window_handles_.find(label);
    return it == window_handles_.end() ? nullptr : it->second;
}

std::shared_ptr<QtTrayIcon> QtApp::qt_tray(std::string_view id) const {
    std::lock_guard lock(g_handles_mutex);
    auto it = trays_.find(id);
    return it == trays_.end() ? nullptr : it->second;
}

std::shared_ptr<platform::TrayIcon> QtApp::tray_by_id(std::string_view id) {
    return qt_tray(id);
}

std::shared_ptr<platform::Panel> QtApp::panel(std::string_view label) {
    std::lock_guard lock(g_handles_mutex);
    auto it = panels_.find(label);
    return it == panels_.end() ? nullptr : it->second;
}

Result<fs::path> QtApp::app_data_dir() const {
    if (paths_.app_data.empty()) return fail("app data folder unknown");
    return paths_.app_data;
}

Result<fs::path> QtApp::resource_dir() const {
    std::error_code ec;
    if (paths_.resources.empty() || !fs::is_directory(paths_.resources, ec)) {
        return fail("no resource folder at " + paths_.resources.string());
    }
    return paths_.resources;
}

Result<fs::path> QtApp::temp_dir() const {
    return paths_.temp;
}

Result<fs::path> QtApp::home_dir() const {
    if (paths_.home.empty()) return fail("home folder unknown");
    return paths_.home;
}

void QtApp::spawn_task(std::function<void()> work) {
    QThreadPool::globalInstance()->start(std::move(work));
}

void QtApp::run_on_ui_thread(std::function<void()> work) {
    post_to_ui(std::move(work));
}

Result<void> QtApp::create_tray(platform::TraySpec spec) {
    return run_on_ui_blocking([this, &spec]() -> Result<void> {
        std::lock_guard lock(g_handles_mutex);
        if (trays_.contains(spec.id)) return fail("tray icon `" + spec.id + "` already exists");
        if (!QSystemTrayIcon::isSystemTrayAvailable()) {
            std::fprintf(stderr,
                         "tray: no system tray available; the menu and the pet's place under it wait for one\n");
        }
        const std::string id = spec.id;
        trays_.emplace(id, std::make_shared<QtTrayIcon>(std::move(spec), this));
        // The pet follows its tray when monitors, panels or the tray host change.
        if (!desktop_watch_) desktop_watch_ = new DesktopWatch([this] { tray::position_pet_below_tray(*this); }, this);
        return {};
    });
}

Result<platform::Desktop> QtApp::desktop() const {
    // Only a StatusNotifier host's panel can be told apart by its process; an XEmbed icon gives its place.
    const auto tray = qt_tray(tray::kTrayId);
    const bool over_dbus = tray && tray->host() == tray::TrayHost::status_notifier;
    return run_on_ui_blocking([over_dbus]() -> Result<platform::Desktop> {
        return desktop_of(over_dbus ? status_notifier_host_pids() : std::vector<uint32_t>{});
    });
}

Result<platform::DecodedImage> QtApp::decode_png(const std::vector<uint8_t>& png) const {
    QImage image;
    if (!image.loadFromData(png.data(), static_cast<int>(png.size()), "PNG")) return fail("not a readable PNG image");
    image = image.convertToFormat(QImage::Format_RGBA8888);
    platform::DecodedImage out;
    out.width = static_cast<uint32_t>(image.width());
    out.height = static_cast<uint32_t>(image.height());
    out.rgba.reserve(static_cast<size_t>(out.width) * out.height * 4);
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = image.constScanLine(y);
        out.rgba.insert(out.rgba.end(), line, line + static_cast<size_t>(out.width) * 4);
    }
    return out;
}

void QtApp::exit(int code) {
    QPointer<QtApp> self(this);
    post_to_ui([self, code] {
        if (self) self->begin_exit(code);
    });
}

// Every end takes this road: each page is told, so it can put what it holds in its store files;
// what it sends on the way is let in; then the stores are written and the loop ends. A page that
// does not answer in time is not waited for.
void QtApp::begin_exit(int code) {
    if (exiting_) return;
    exiting_ = true;
    note_exit_started();
    auto waiting = std::make_shared<size_t>(windows_.size());
    QPointer<QtApp> self(this);
    const auto finish = [self, code] {
        if (self) self->finish_exit(code);
    };
    for (auto& [label, window] : windows_) {
        window->web_page()->runJavaScript(kBeforeExitScript, [waiting, finish](const QVariant&) {
            // Calls a page made before it answered may still be on their way; they get a moment.
            if (--*waiting == 0) QTimer::singleShot(kExitDrainMs, finish);
        });
    }
    if (windows_.empty()) return finish_exit(code);
    QTimer::singleShot(kExitPagesTimeoutMs, this, finish);
}

void QtApp::finish_exit(int code) {
    if (exit_finished_) return;
    exit_finished_ = true;
    for (auto& hook : exit_hooks_) hook();
    QCoreApplication::exit(code);
}

uint32_t QtApp::add_resource(std::string kind, std::shared_ptr<void> value) {
    const uint32_t id = ++last_resource_id_;
    resources_.emplace(id, std::pair{std::move(kind), std::move(value)});
    return id;
}

void QtApp::route(const QString& window, std::string command, std::string args_json, platform::Responder respond) {
    // Bounded before anything walks the value: handlers, dumps and copies all recurse.
    auto parsed = args_json.empty() ? Result<nlohmann::json>(nlohmann::json::object())
                                    : platform::parse_json(args_json, platform::kMessageJsonLimits);
    if (!parsed) {
        respond(fail("invalid args for command `" + command + "`: " + parsed.error()));
        return;
    }
    if (!parsed->is_object()) {
        respond(fail("invalid args for command `" + command + "`: the arguments are not a JSON object"));
        return;
    }
    nlohmann::json args = std::move(*parsed);
    const std::string label = window.toStdString();
    if (auto plugin = shell::split_plugin_command(command); plugin || command.starts_with("plugin:")) {
        if (auto allowed = shell::check_plugin_command(manifest_->capabilities, label, command); !allowed) {
            respond(fail(allowed.error()));
            return;
        }
        const PluginHandler* handler = registry_.find(plugin->plugin, plugin->command);
        if (!handler) {
            respond(fail("Command " + command + " not found"));
            return;
        }
        PluginCall call{*this, label, command, std::move(args), std::move(respond)};
        (*handler)(call);
        return;
    }
    platform::Invocation invocation{command, std::move(args), label, respond};
    if (!invoke_handler_ || !invoke_handler_(*this, invocation)) respond(fail("Command " + command + " not found"));
}

}  // namespace kestro::qt
