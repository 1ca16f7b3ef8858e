#include "qt/single_instance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include <nlohmann/json.hpp>

namespace kestro::qt {

SingleInstance::SingleInstance(QString folder, OnSecond on_second, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), on_second_(std::move(on_second)) {}

SingleInstance::~SingleInstance() {
    release();
}

QString SingleInstance::socket_path() const {
    return folder_ + "/single-instance.sock";
}

SingleInstance::Role SingleInstance::claim(const std::vector<std::string>& args, const std::string& cwd) {
    QDir().mkpath(folder_);
    QFile::setPermissions(folder_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The lock keeps two simultaneous launches from both removing a stale socket and listening.
    QLockFile lock(folder_ + "/single-instance.lock");
    if (!lock.lock()) return Role::Failed;

    QLocalSocket probe;
    probe.connectToServer(socket_path());
    if (probe.waitForConnected(1000)) {
        nlohmann::json message{{"args", args}, {"cwd", cwd}};
        probe.write(
            QByteArray::fromStdString(message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n"));
        probe.waitForBytesWritten(1000);
        probe.disconnectFromServer();
        if (probe.state() != QLocalSocket::UnconnectedState) probe.waitForDisconnected(1000);
        return Role::Secondary;
    }

    QLocalServer::removeServer(socket_path());
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socket_path())) {
        delete server_;
        server_ = nullptr;
        return Role::Failed;
    }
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
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                // A peer that sends more than a launch's worth without a line end is not one of ours.
                if (socket->bytesAvailable() > 1 << 20) socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(1 << 20);
            socket->disconnectFromServer();
            auto message = nlohmann::json::parse(line.toStdString(), nullptr, false);
            std::vector<std::string> args;
            std::string cwd;
            if (message.is_object()) {
                if (auto a = message.find("args"); a != message.end() && a->is_array()) {
                    for (const auto& x : *a) {
                        if (x.is_string()) args.push_back(x.get<std::string>());
                    }
                }
                if (auto c = message.find("cwd"); c != message.end() && c->is_string()) cwd = c->get<std::string>();
            }
            if (on_second_) on_second_(std::move(args), std::move(cwd));
        });
    }
}

}  // namespace kestro::qt
