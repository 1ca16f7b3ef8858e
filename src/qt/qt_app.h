#pragma once

#include <QObject>
#include <QString>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/builder.h"
#include "qt/plugins.h"
#include "qt/scheme.h"
#include "shell/manifest.h"

class QWebEngineProfile;

namespace kestro::qt {

class WebWindow;
class QtWindow;
class QtTrayIcon;
class QtPanel;
class DesktopWatch;

struct AppPaths {
    std::filesystem::path app_data;   // XDG data home + identifier
    std::filesystem::path resources;  // the folder with providers/: beside the program, or the installed one
    bool installed = false;           // the resources are the installed share folder's
    std::filesystem::path temp;
    std::filesystem::path home;
    std::filesystem::path config_home;  // XDG config home (launch at login)
    std::filesystem::path cache;
    std::filesystem::path program;                        // the running executable (launch at login, updates)
    std::vector<std::filesystem::path> installed_copies;  // where installs of this build and the package put it
};

// Where things live for this user, from the environment.
[[nodiscard]] AppPaths default_paths(const std::string& identifier);

struct AppOptions {
    QString pages_root = ":/kestro_web";  // the embedded front end
    SkinLookup skins;                     // imported skins, after the built-in ones
    std::set<platform::Plugin> plugins;   // the optional plugins switched on
};

// The application handle on Qt: windows by label, tray icons, events queued
// to the UI thread, the command router and the plugins.
class QtApp final : public QObject, public platform::AppHandle {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QtApp)

public:
    QtApp(std::shared_ptr<const shell::Manifest> manifest, AppPaths paths, AppOptions options);
    ~QtApp() override;

    // Creates the manifest's windows, hidden, and starts loading their pages.
    Result<void> create_windows();
    void set_invoke_handler(platform::InvokeHandler handler) { invoke_handler_ = std::move(handler); }
    // The relaunch lets the single-instance socket go before starting anew.
    void set_single_instance_release(std::function<void()> release) { release_single_ = std::move(release); }
    void release_single_instance() {
        if (release_single_) release_single_();
    }
    // Closes the pages and tray icons; the handle stays usable but empty.
    void shutdown();
    // Called when exit() is asked for, once the pages have had their say and before the loop
    // ends (stores flush here).
    void add_exit_hook(std::function<void()> hook) { exit_hooks_.push_back(std::move(hook)); }
    // An end has been asked for (by Quit, a signal or a relaunch) and is under way.
    [[nodiscard]] bool exiting() const { return exiting_; }

    // platform::AppHandle
    void emit_all(std::string_view event, std::string payload_json) override;
    void emit_to(std::string_view label, std::string_view event, std::string payload_json) override;
    std::shared_ptr<platform::Window> get_window(std::string_view label) override;
    std::shared_ptr<platform::TrayIcon> tray_by_id(std::string_view id) override;
    std::shared_ptr<platform::Panel> panel(std::string_view label) override;
    Result<std::filesystem::path> app_data_dir() const override;
    Result<std::filesystem::path> resource_dir() const override;
    Result<std::filesystem::path> temp_dir() const override;
    Result<std::filesystem::path> home_dir() const override;
    void spawn_task(std::function<void()> work) override;
    void run_on_ui_thread(std::function<void()> work) override;
    Result<void> create_tray(platform::TraySpec spec) override;
    Result<platform::DecodedImage> decode_png(const std::vector<uint8_t>& png) const override;
    Result<platform::Desktop> desktop() const override;
    void exit(int code) override;

    // Entry of every page call.
    void route(const QString& window, std::string command, std::string args_json, platform::Responder respond);

    [[nodiscard]] const shell::Manifest& manifest() const { return *manifest_; }
    [[nodiscard]] const AppPaths& paths() const { return paths_; }
    [[nodiscard]] WebWindow* web_window(std::string_view label) const;
    [[nodiscard]] std::vector<WebWindow*> web_windows() const;
    [[nodiscard]] QWebEngineProfile* profile() const { return profile_; }
    [[nodiscard]] PluginRegistry& plugins() { return registry_; }

    // Page-side resources (open stores, pending updates) by id.
    uint32_t add_resource(std::string kind, std::shared_ptr<void> value);
    template <class T>
    [[nodiscard]] std::shared_ptr<T> resource(uint32_t id, std::string_view kind) const {
        auto it = resources_.find(id);
        if (it == resources_.end() || it->second.first != kind) return nullptr;
        return std::static_pointer_cast<T>(it->second.second);
    }
    bool close_resource(uint32_t id) { return resources_.erase(id) > 0; }

private:
    [[nodiscard]] std::shared_ptr<QtTrayIcon> qt_tray(std::string_view id) const;
    void deliver(const QString& target, const QString& event, const QString& payload);
    void begin_exit(int code);
    void finish_exit(int code);

    std::shared_ptr<const shell::Manifest> manifest_;
    AppPaths paths_;
    AppOptions options_;
    QWebEngineProfile* profile_ = nullptr;
    PageSchemeHandler* scheme_ = nullptr;
    std::map<std::string, WebWindow*, std::less<>> windows_;
    std::map<std::string, std::shared_ptr<QtWindow>, std::less<>> window_handles_;
    std::map<std::string, std::shared_ptr<QtTrayIcon>, std::less<>> trays_;
    std::map<std::string, std::shared_ptr<QtPanel>, std::less<>> panels_;
    DesktopWatch* desktop_watch_ = nullptr;
    platform::InvokeHandler invoke_handler_;
    PluginRegistry registry_;
    std::vector<std::function<void()>> exit_hooks_;
    bool exiting_ = false;
    bool exit_finished_ = false;
    std::function<void()> release_single_;
    uint32_t last_resource_id_ = 0;
    std::map<uint32_t, std::pair<std::string, std::shared_ptr<void>>> resources_;
};

}  // namespace kestro::qt
