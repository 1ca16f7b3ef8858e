// Self-update: the feed from the manifest's endpoint, the package checked
// against the public key setting, and the version its signature names against
// the feed's, before it replaces the program. A copy the system's package
// manager keeps, or one this user cannot replace, asks for nothing.

#include "qt/updater_plugin.h"

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryFile>
#include <QTimer>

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
// Qt reads no further ahead than this, so a fast server cannot fill memory
// between two reads.
constexpr qint64 kReadAhead = 256 << 10;
// A package download that stalls this long has failed, well before its deadline.
constexpr int kPackageStallMs = 120000;

shell::UpdateBounds& bounds() {
    static shell::UpdateBounds value;
    return value;
}

QNetworkAccessManager& network() {
    static auto* manager = new QNetworkAccessManager(QCoreApplication::instance());
    return *manager;
}

std::string size_text(uint64_t bytes) {
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

std::string duration_text(std::chrono::milliseconds d) {
    if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
    return std::to_string(d.count()) + " ms";
}

struct GetBounds {
    uint64_t max_bytes;
    std::chrono::milliseconds deadline;
    Result<void> (*check_address)(std::string_view);
    int stall_ms = 0;  // 0: the deadline alone
};

// One GET within its bounds: `sink` takes the body as it arrives and may stop
// it with an error; `done` gets the outcome once. Every redirect must pass the
// same address rule as the first request.
QNetworkReply* bounded_get(const std::string& url, const GetBounds& limits,
                           std::function<Result<void>(const QByteArray&)> sink,
                           std::function<void(Result<void>)> done) {
    QNetworkRequest request(QUrl(QString::fromStdString(url)));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    if (limits.stall_ms > 0) request.setTransferTimeout(limits.stall_ms);
    QNetworkReply* reply = network().get(request);
    reply->setReadBufferSize(kReadAhead);

    auto why = std::make_shared<std::string>();
    auto stop = [reply, why](std::string reason) {
        if (!why->empty()) return;
        *why = std::move(reason);
        reply->abort();
    };
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, reply,
                     [stop, limits] { stop("no complete answer within " + duration_text(limits.deadline)); });
    deadline->start(limits.deadline);

    const std::string too_large = "the answer is larger than " + size_text(limits.max_bytes);
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, stop, limits](const QUrl& to) {
        if (auto allowed = limits.check_address(to.toString().toStdString()); !allowed) return stop(allowed.error());
        emit reply->redirectAllowed();
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, stop, limits, too_large] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toULongLong() > limits.max_bytes) stop(too_large);
    });
    auto received = std::make_shared<uint64_t>(0);
    auto take = [reply, why, stop, received, limits, too_large, sink = std::move(sink)] {
        while (why->empty() && reply->bytesAvailable() > 0) {
            const QByteArray chunk = reply->read(kReadAhead);
            *received += static_cast<uint64_t>(chunk.size());
            if (*received > limits.max_bytes) return stop(too_large);
            if (auto taken = sink(chunk); !taken) return stop(taken.error());
        }
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, take);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, deadline, why, take, done = std::move(done)] {
        deadline->stop();
        reply->deleteLater();
        if (why->empty() && reply->error() == QNetworkReply::NoError) take();
        if (!why->empty()) return done(fail(*why));
        if (reply->error() != QNetworkReply::NoError) return done(fail(reply->errorString().toStdString()));
        done({});
    });
    return reply;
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
    if (size > 0 && data == nullptr) return fail("failed to read the downloaded update");
    auto verified = shell::verify_update_package(
        settings.pubkey, info.signature, std::string_view(reinterpret_cast<const char*>(data), size), info.version);
    if (data) file.unmap(data);
    file.close();
    if (!verified) return fail(verified.error());
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                        QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                        QFileDevice::ExeOther);
    std::error_code ec;
    std::filesystem::rename(package, program, ec);
    if (ec) return fail("failed to write " + program.string() + ": " + ec.message());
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
    auto body = std::make_shared<std::string>();
    const GetBounds limits{bounds().feed_bytes, bounds().feed_deadline, &shell::check_feed_address};
    bounded_get(
        endpoint, limits,
        [body](const QByteArray& chunk) -> Result<void> {
            body->append(chunk.constData(), static_cast<size_t>(chunk.size()));
            return {};
        },
        [app, body, respond = std::move(respond)](Result<void> fetched) {
            if (!fetched) return respond(fail("update check failed: " + fetched.error()));
            const std::string current = app->manifest().version;
            auto update = shell::read_update_feed(*body, shell::update_target(), current);
            if (!update) return respond(fail(update.error()));
            if (!*update) return respond(std::string("null"));
            auto info = std::make_shared<shell::UpdateInfo>(std::move(**update));
            const uint32_t rid = app->add_resource(kKind, info);
            respond(json_text(json{{"rid", rid},
                                   {"currentVersion", current},
                                   {"version", info->version},
                                   {"date", info->date},
                                   {"body", info->body}}));
        });
}

// Streams the package into a private file beside the program; verifying and
// installing it happen off the UI thread.
void download_package(QtApp* app, const std::string& window, std::shared_ptr<shell::UpdateInfo> info,
                      platform::Responder respond) {
    const std::filesystem::path program = app->paths().program;
    auto file = std::make_shared<QTemporaryFile>(QString::fromStdString(program.string() + ".update-XXXXXX"));
    file->setAutoRemove(false);
    if (!file->open()) return respond(fail("failed to write " + program.parent_path().string()));
    const std::filesystem::path package = file->fileName().toStdString();

    auto progress = [app, window](const json& event) { app->emit_to(window, "updater-progress", json_text(event)); };
    const GetBounds limits{bounds().package_bytes, bounds().package_deadline, &shell::check_package_address,
                           kPackageStallMs};
    auto started = std::make_shared<bool>(false);
    QNetworkReply* reply = bounded_get(
        info->url, limits,
        [file](const QByteArray& chunk) -> Result<void> {
            if (file->write(chunk) != chunk.size()) return fail("failed to write " + file->fileName().toStdString());
            return {};
        },
        [app, info, file, package, program, progress, respond = std::move(respond)](Result<void> fetched) {
            const bool written = file->flush() && ::fsync(file->handle()) == 0;
            file->close();
            if (!fetched || !written) {
                std::error_code ec;
                std::filesystem::remove(package, ec);
                if (!fetched) return respond(fail("update download failed: " + fetched.error()));
                return respond(fail("failed to write " + package.string()));
            }
            const shell::UpdaterSettings settings = app->manifest().updater;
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
        });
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
        download_package(&call.app, call.window, info, std::move(call.respond));
    });
}

void set_update_bounds(const shell::UpdateBounds& value) {
    bounds() = value;
}

}  // namespace kestro::qt
