// Self-update: the feed from the manifest's endpoint, the package checked
// against the public key setting, and the version its signature names against
// the feed's, before it replaces the program.

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>

#include "qt/plugins.h"
#include "qt/qt_app.h"
#include "shell/args.h"
#include "shell/minisign.h"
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

}  // namespace

void register_updater_plugin(PluginRegistry& r) {
    r.add("updater", "check", [](PluginCall& call) {
        const auto& settings = call.app.manifest().updater;
        // A build without a feed and key has updates off: no request is made.
        if (settings.endpoints.empty() || settings.pubkey.empty()) {
            call.respond(fail("updates are not set up in this build"));
            return;
        }
        QNetworkRequest request(QUrl(QString::fromStdString(settings.endpoints.front())));
        request.setTransferTimeout(30000);
        QNetworkReply* reply = network().get(request);
        QtApp* app = &call.app;
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, app, respond = call.respond] {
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
        QtApp* app = &call.app;
        const std::string window = call.window;
        QNetworkRequest request(QUrl(QString::fromStdString(info->url)));
        request.setTransferTimeout(120000);
        QNetworkReply* reply = network().get(request);
        auto started = std::make_shared<bool>(false);
        auto progress = [app, window](const json& event) { app->emit_to(window, "updater-progress", json_text(event)); };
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
            auto verified = shell::verify_update_package(app->manifest().updater.pubkey, info->signature,
                                                         std::string_view(data.constData(), data.size()),
                                                         info->version);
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
