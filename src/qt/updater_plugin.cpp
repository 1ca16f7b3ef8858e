// Self-update: the feed from the manifest's endpoint, the package checked
// against the public key setting, and the version its signature names against
// the feed's, before it replaces the program. A copy the system's package
// manager keeps, or one this user cannot replace, asks for nothing.

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>

#include "platform/spawn.h"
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

constexpr const char* kKind = "update";

QNetworkAccessManager& network() {
    static auto* manager = new QNetworkAccessManager(QCoreApplication::instance());
    return *manager;
}

// Replaces the program's file with the verified package, atomically.
Result<void> install_package(const std::filesystem::path& program, const QByteArray& data) {
    const QString target = QString::fromStdString(program.string());
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly)) return fail("failed to write " + target.toStdString());
    file.write(data);
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                        QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                        QFileDevice::ExeOther);
    if (!file.commit()) return fail("failed to write " + target.toStdString());
    return {};
}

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
    if (!run || !run->succeeded()) return std::nullopt;
    return shell::dpkg_owner(run->out, program);
}

void fetch_feed(QtApp* app, const std::string& endpoint, platform::Responder respond) {
    QNetworkRequest request(QUrl(QString::fromStdString(endpoint)));
    request.setTransferTimeout(30000);
    QNetworkReply* reply = network().get(request);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, app, respond = std::move(respond)] {
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            respond(fail("update check failed: " + reply->errorString().toStdString()));
            return;
        }
        const std::string current = app->manifest().version;
        auto update = shell::read_update_feed(reply->readAll().toStdString(), shell::update_target(), current);
        if (!update) {
            respond(fail(update.error()));
            return;
        }
        if (!*update) {
            respond(std::string("null"));
            return;
        }
        auto info = std::make_shared<shell::UpdateInfo>(std::move(**update));
        const uint32_t rid = app->add_resource(kKind, info);
        respond(json_text(json{{"rid", rid},
                               {"currentVersion", current},
                               {"version", info->version},
                               {"date", info->date},
                               {"body", info->body}}));
    });
}

}  // namespace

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
            call.respond(fail(*reason));
            return;
        }
        QtApp* app = &call.app;
        const std::string window = call.window;
        QNetworkRequest request(QUrl(QString::fromStdString(info->url)));
        request.setTransferTimeout(120000);
        QNetworkReply* reply = network().get(request);
        auto started = std::make_shared<bool>(false);
        auto progress = [app, window](const json& event) {
            app->emit_to(window, "updater-progress", json_text(event));
        };
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, started, progress] {
            if (*started) return;
            *started = true;
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            progress({{"event", "Started"},
                      {"data", {{"contentLength", length.isValid() ? json(length.toLongLong()) : json(nullptr)}}}});
        });
        auto last = std::make_shared<qint64>(0);
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [last, progress](qint64 received, qint64) {
            if (received <= *last) return;
            progress({{"event", "Progress"}, {"data", {{"chunkLength", received - *last}}}});
            *last = received;
        });
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, app, info, progress, respond = call.respond] {
            reply->deleteLater();
            if (reply->error() != QNetworkReply::NoError) {
                respond(fail("update download failed: " + reply->errorString().toStdString()));
                return;
            }
            const QByteArray data = reply->readAll();
            auto verified =
                shell::verify_update_package(app->manifest().updater.pubkey, info->signature,
                                             std::string_view(data.constData(), data.size()), info->version);
            if (!verified) {
                respond(fail(verified.error()));
                return;
            }
            progress({{"event", "Finished"}});
            if (auto installed = install_package(app->paths().program, data); !installed) {
                respond(fail(installed.error()));
                return;
            }
            respond(std::string("null"));
        });
    });
}

}  // namespace kestro::qt
