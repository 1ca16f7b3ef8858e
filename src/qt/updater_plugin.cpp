// Self-update: the feed from the manifest's endpoint, the package checked
// against the public key setting, and the version its signature names against
// the feed's, before it replaces the program. A copy the system's package
// manager keeps, or one this user cannot replace, asks for nothing.

#include "qt/updater_plugin.h"

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include <QFile>
#include <QTemporaryFile>

#include "platform/spawn.h"
#include "qt/bounded_get.h"
#include "qt/plugins.h"
#include "qt/qt_app.h"
#include "shell/args.h"
#include "shell/minisign.h"
#include "shell/program_place.h"
#include "shell/update_feed.h"

namespace kestro::qt {

using nlohmann::json;
using shell::ArgReader;

namespace {

// The tag under which fetch_feed stores an update and download_and_install looks it up again; both
// sides have to use the same one.
constexpr const char* kKind = "update";

// One set of limits for the whole process, created on first use. fetch_feed and download_package
// read it each time they build a request, and set_update_bounds overwrites it.
shell::UpdateBounds& bounds() {
    static shell::UpdateBounds value;
    return value;
}

// Verifies the downloaded package and moves it over the program in one
// rename; the file was written beside the program, so no copy is needed.
Result<void> install_package(const shell::UpdaterSettings& settings, const shell::UpdateInfo& info,
                             const std::filesystem::path& package, const std::filesystem::path& program) {
    QFile file(QString::fromStdString(package.string()));
    if (!file.open(QIODevice::ReadOnly)) return fail("failed to read the downloaded update");
    const qint64 size = file.size();
    // Mapped, not read: the package is checked without being held in memory.
    uchar* data = size > 0 ? file.map(0, size) : nullptr;
    // A null mapping is an error only for a file with content. An empty file is not mapped at all
    // and goes on to verification as a view of length zero.
    if (size > 0 && data == nullptr) return fail("failed to read the downloaded update");
    // The view points straight into the mapping, so the file has to stay mapped until verification
    // returns.
    auto verified = shell::verify_update_package(
        settings.pubkey, info.signature, std::string_view(reinterpret_cast<const char*>(data), size), info.version);
    if (data) file.unmap(data);
    file.close();
    if (!verified) return fail(verified.error());
    // QTemporaryFile creates its file readable and writable by the owner alone, and a rename keeps
    // the mode. The program therefore gets mode 0755 before it moves into place, or it could not
    // be started.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                        QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                        QFileDevice::ExeOther);
    // Within one filesystem the rename swaps the directory entry in a single step, so the path
    // names either the old program or the new one. The process now running keeps its old file
    // open. On failure the package stays where it is, and the caller removes it.
    std::error_code ec;
    std::filesystem::rename(package, program, ec);
    if (ec) return fail("failed to write " + program.string() + ": " + ec.message());
    return {};
}

// Both parts are needed: an endpoint to ask and a key to check the answer's package with. The
// "check" command relies on this before it takes the first endpoint.
bool updates_set_up(const QtApp& app) {
    const auto& settings = app.manifest().updater;
    return !settings.endpoints.empty() && !settings.pubkey.empty();
}

// Why the package manager updates this copy, as far as is known without asking it.
std::optional<std::string> known_system_reason(const std::filesystem::path& program) {
    return shell::system_update_reason(program, shell::can_replace(program));
}

// The package that owns the program, asked of dpkg (which may be absent); takes a moment, so not on the UI thread.
std::optional<std::string> owning_package(const std::filesystem::path& program) {
    platform::SpawnRequest request;
    request.argv = {"dpkg-query", "-S", program.string()};
    const auto run = platform::run_process(request);
    // A missing dpkg and a path no package owns end the same way, as dpkg-query exits with an
    // error when nothing matches. The caller reads an empty result as "not owned" and goes on to
    // the feed.
    if (!run || !run->succeeded()) return std::nullopt;
    return shell::dpkg_owner(run->out, program);
}

// Answers in one of three ways: an error, the JSON text null when the feed offers nothing to
// install, or a description of the update with the resource id that download_and_install takes.
void fetch_feed(QtApp* app, const std::string& endpoint, platform::Responder respond) {
    // Shared between the two handlers, which run after this function has returned.
    auto body = std::make_shared<std::string>();
    const GetBounds limits{.max_bytes = bounds().feed_bytes,
                           .deadline = bounds().feed_deadline,
                           .check_address = &shell::check_feed_address,
                           .max_redirects = bounds().max_redirects};
    GetHandlers handlers;
    handlers.body = [body](const QByteArray& chunk) -> Result<void> {
        body->append(chunk.constData(), static_cast<size_t>(chunk.size()));
        return {};
    };
    handlers.done = [app, body, respond = std::move(respond)](Result<void> fetched) {
        if (!fetched) return respond(fail("update check failed: " + fetched.error()));
        const std::string current = app->manifest().version;
        auto update = shell::read_update_feed(*body, shell::update_target(), current);
        if (!update) return respond(fail(update.error()));
        // The outer result says whether the feed could be read, the inner optional whether it
        // holds an update.
        if (!*update) return respond(std::string("null"));
        auto info = std::make_shared<shell::UpdateInfo>(std::move(**update));
        // The download URL and the signature stay on this side. The page gets only the id, so it
        // cannot swap in another address or signature.
        const uint32_t rid = app->add_resource(kKind, info);
        respond(json_text(json{{"rid", rid},
                               {"currentVersion", current},
                               {"version", info->version},
                               {"date", info->date},
                               {"body", info->body}}));
    };
    bounded_get(endpoint, limits, std::move(handlers));
}

// Streams the package into a private file beside the program; verifying and
// installing it happen off the UI thread.
void download_package(QtApp* app, const std::string& window, std::shared_ptr<shell::UpdateInfo> info,
                      platform::Responder respond) {
    const std::filesystem::path program = app->paths().program;
    // Being in the program's own directory puts the file on the same filesystem, which the final
    // rename depends on. Qt replaces the X's with a unique ending.
    auto file = std::make_shared<QTemporaryFile>(QString::fromStdString(program.string() + ".update-XXXXXX"));
    // The install task needs the file by its path after this object is gone. With automatic
    // removal off, each failure path below has to delete the package itself.
    file->setAutoRemove(false);
    if (!file->open()) return respond(fail("failed to write " + program.parent_path().string()));
    const std::filesystem::path package = file->fileName().toStdString();

    auto progress = [app, window](const json& event) { app->emit_to(window, "updater-progress", json_text(event)); };
    const GetBounds limits{.max_bytes = bounds().package_bytes,
                           .deadline = bounds().package_deadline,
                           .check_address = &shell::check_package_address,
                           .max_redirects = bounds().max_redirects,
                           .min_bytes_per_second = bounds().package_min_bytes_per_second,
                           .stall_window = bounds().package_stall_window};
    GetHandlers handlers;
    handlers.started = [progress](std::optional<int64_t> length) {
        progress({{"event", "Started"}, {"data", {{"contentLength", length ? json(*length) : json(nullptr)}}}});
    };
    handlers.body = [file, progress](const QByteArray& chunk) -> Result<void> {
        if (file->write(chunk) != chunk.size()) return fail("failed to write " + file->fileName().toStdString());
        // Each event carries the size of its own chunk, not a running total: chunks of 1000 and
        // 500 bytes send 1000, then 500, and the page adds them up.
        if (!chunk.isEmpty()) progress({{"event", "Progress"}, {"data", {{"chunkLength", chunk.size()}}}});
        return {};
    };
    handlers.done = [app, info, file, package, program, progress, respond = std::move(respond)](Result<void> fetched) {
        // Writes are buffered, so a full disk may show only here. Syncing before the rename also
        // keeps a crash from leaving a program whose content never reached the disk.
        const bool written = file->flush() && ::fsync(file->handle()) == 0;
        file->close();
        if (!fetched || !written) {
            std::error_code ec;
            std::filesystem::remove(package, ec);
            // A failed fetch is reported ahead of a failed write.
            if (!fetched) return respond(fail("update download failed: " + fetched.error()));
            return respond(fail("failed to write " + package.string()));
        }
        const shell::UpdaterSettings settings = app->manifest().updater;
        // Verification reads the whole package, so it runs in a task; the progress event and the
        // answer go back through the UI thread.
        app->spawn_task([app, settings, info, package, program, progress, respond] {
            auto installed = install_package(settings, *info, package, program);
            if (!installed) {
                std::error_code ec;
                std::filesystem::remove(package, ec);
            }
            app->run_on_ui_thread([installed, progress, respond] {
                if (!installed) return respond(fail(installed.error()));
                progress({{"event", "Finished"}});
                respond(std::string("null"));
            });
        });
    };
    bounded_get(info->url, limits, std::move(handlers));
}

}  // namespace

// Flags are set only when they apply, and both may be. dpkg is not asked here, so a copy it owns
// may go unflagged until "check" finds the owner.
std::string updater_page_script(const QtApp& app) {
    std::string script;
    if (!updates_set_up(app)) script += "window.__KESTRO_UPDATES_OFF__ = true;";
    if (known_system_reason(app.paths().program)) script += "window.__KESTRO_UPDATES_BY_SYSTEM__ = true;";
    return script;
}

void register_updater_plugin(PluginRegistry& r) {
    r.add("updater", "check", [](PluginCall& call) {
        // A build without a feed and key has updates off: no request is made.
        if (!updates_set_up(call.app)) {
            call.respond(fail("updates are not set up in this build"));
            return;
        }
        const std::filesystem::path program = call.app.paths().program;
        if (auto reason = known_system_reason(program)) {
            call.respond(fail(*reason));
            return;
        }
        const std::string endpoint = call.app.manifest().updater.endpoints.front();
        if (auto address = shell::check_feed_address(endpoint); !address) {
            call.respond(fail(address.error()));
            return;
        }
        QtApp* app = &call.app;
        // The responder moves into the task, so call.respond must not be used after this. dpkg is
        // asked in the task, and the request starts back on the UI thread only if no owner was
        // found.
        app->spawn_task([app, program, endpoint, respond = std::move(call.respond)] {
            auto owner = owning_package(program);
            app->run_on_ui_thread([app, program, endpoint, owner, respond] {
                if (owner) return respond(fail(shell::owned_by_package_reason(program, *owner)));
                fetch_feed(app, endpoint, respond);
            });
        });
    });

    r.add("updater", "download_and_install", [](PluginCall& call) {
        auto rid = ArgReader(call.command, call.args).required<uint32_t>("rid");
        if (!rid) {
            call.respond(fail(rid.error()));
            return;
        }
        auto info = call.app.resource<shell::UpdateInfo>(*rid, kKind);
        if (!info) {
            call.respond(fail("resource id " + std::to_string(*rid) + " is invalid"));
            return;
        }
        // Nothing is fetched that could not be written.
        if (auto reason = known_system_reason(call.app.paths().program)) {
            // Asked again because the program's place or permissions may have changed since the
            // check that gave out the id.
            call.respond(fail(*reason));
            return;
        }
        // The shared pointer keeps the update's details alive until the download and the install
        // are through.
        download_package(&call.app, call.window, info, std::move(call.respond));
    });
}

// Takes effect with the next request, since limits are put together as each one starts.
void set_update_bounds(const shell::UpdateBounds& value) {
    bounds() = value;
}

}  // namespace kestro::qt
