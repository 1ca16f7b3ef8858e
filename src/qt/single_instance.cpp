#include "qt/single_instance.h"

#include <unistd.h>

#include <cstdio>

#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include <nlohmann/json.hpp>

#include "platform/json_read.h"
#include "platform/private_socket.h"

namespace kestro::qt {

SingleInstance::SingleInstance(QString folder, OnSecond on_second, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), on_second_(std::move(on_second)) {}

SingleInstance::~SingleInstance() {
    release();
}

QString SingleInstance::socket_path() const {
    return folder_ + "/single-instance.sock";
}

SingleInstance::Role SingleInstance::failed(std::string why) {
    error_ = std::move(why);
    return Role::Failed;
}

SingleInstance::Role SingleInstance::claim(const std::vector<std::string>& args, const std::string& cwd) {
    if (auto folder = platform::ensure_private_folder(folder_.toStdString()); !folder) return failed(folder.error());
    // The lock keeps two simultaneous launches from both removing a stale socket and listening.
    QLockFile lock(folder_ + "/single-instance.lock");
    if (!lock.lock()) return failed("could not lock " + lock.fileName().toStdString());

    const std::string path = socket_path().toStdString();
    auto primary = platform::connect_private_socket(path);
    if (!primary) return failed(primary.error());
    if (primary->valid()) {
        nlohmann::json message{{"args", args}, {"cwd", cwd}};
        const std::string line = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        if (line.size() > kMaxMessageBytes) {
            std::fprintf(stderr, "single-instance: this launch's arguments are too long to hand over (%zu bytes)\n",
                         line.size());
            return Role::Secondary;
        }
        QLocalSocket probe;
        if (!probe.setSocketDescriptor(primary->release())) return failed("could not use the primary's socket");
        probe.write(QByteArray::fromStdString(line));
        probe.waitForBytesWritten(1000);
        probe.disconnectFromServer();
        if (probe.state() != QLocalSocket::UnconnectedState) probe.waitForDisconnected(1000);
        return Role::Secondary;
    }

    auto listening = platform::listen_private_socket(path);
    if (!listening) return failed(listening.error());
    server_ = new QLocalServer(this);
    const int fd = listening->get();
    if (!server_->listen(fd)) {
        delete server_;
        server_ = nullptr;
        ::unlink(path.c_str());
        return failed("could not listen on " + path);
    }
    (void)listening->release();
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::on_connection);
    return Role::Primary;
}

void SingleInstance::release() {
    if (!server_) return;
    server_->close();
    delete server_;
    server_ = nullptr;
}

void SingleInstance::on_connection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        const auto uid = platform::peer_uid(static_cast<int>(socket->socketDescriptor()));
        if (uid != ::geteuid()) {
            std::fprintf(stderr, "single-instance: refused a connection from user %lld\n",
                         uid ? static_cast<long long>(*uid) : -1LL);
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > static_cast<qint64>(kMaxMessageBytes)) socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(static_cast<qint64>(kMaxMessageBytes) + 1);
            if (!line.endsWith('\n')) {
                socket->abort();
                return;
            }
            socket->disconnectFromServer();
            auto message =
                platform::parse_json(std::string_view(line.constData(), line.size()), platform::kMessageJsonLimits);
            if (!message) {
                std::fprintf(stderr, "single-instance: a launch's message was refused: %s\n", message.error().c_str());
                return;
            }
            std::vector<std::string> args;
            std::string cwd;
            if (message->is_object()) {
                if (auto a = message->find("args"); a != message->end() && a->is_array()) {
                    for (const auto& x : *a) {
                        if (x.is_string()) args.push_back(x.get<std::string>());
                    }
                }
                if (auto c = message->find("cwd"); c != message->end() && c->is_string()) cwd = c->get<std::string>();
            }
            if (on_second_) on_second_(std::move(args), std::move(cwd));
        });
    }
}

}  // namespace kestro::qt
