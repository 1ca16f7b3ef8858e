/*
 * Decides whether this launch becomes the primary or hands its arguments to one already running.
 * claim locks the folders, tries the socket in each, and then either sends one line of JSON or
 * listens wherever nobody answered. In the primary, on_connection checks the peer's user, reads
 * that line and passes the arguments and working folder to the callback. The open servers are kept
 * in listening_ until release, and connections are noticed only while the event loop runs.
 */
#include "qt/single_instance.h"

#include <unistd.h>

#include <cstdio>
#include <memory>

#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include <nlohmann/json.hpp>

#include "platform/json_read.h"
#include "platform/private_socket.h"

namespace kestro::qt {

namespace {

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts) out += (out.empty() ? "" : "; ") + part;
    return out;
}

}  // namespace

SingleInstance::SingleInstance(std::vector<QString> folders, OnSecond on_second, QObject* parent)
    : QObject(parent), folders_(std::move(folders)), on_second_(std::move(on_second)) {}

SingleInstance::SingleInstance(QString folder, OnSecond on_second, QObject* parent)
    : SingleInstance(std::vector<QString>{std::move(folder)}, std::move(on_second), parent) {}

SingleInstance::~SingleInstance() {
    release();
}

QString SingleInstance::socket_in(const QString& folder) {
    return folder + "/single-instance.sock";
}

QString SingleInstance::socket_path() const {
    return folders_.empty() ? QString() : socket_in(folders_.front());
}

SingleInstance::Role SingleInstance::failed(std::string why) {
    error_ = std::move(why);
    return Role::Failed;
}

SingleInstance::Role SingleInstance::claim(const std::vector<std::string>& args, const std::string& cwd) {
    std::vector<std::string> problems;
    // The locks keep two simultaneous launches from both finding nobody and listening. They are taken
    // in the folders' order, so two launches never wait for each other crosswise.
    std::vector<std::unique_ptr<QLockFile>> locks;
    std::vector<QString> locked;
    for (const QString& folder : folders_) {
        if (auto made = platform::ensure_private_folder(folder.toStdString()); !made) {
            problems.push_back(made.error());
            continue;
        }
        auto lock = std::make_unique<QLockFile>(folder + "/single-instance.lock");
        // lock waits as long as another launch holds the file, so false means an error and not
        // that the folder is taken.
        if (!lock->lock()) {
            problems.push_back("could not lock " + lock->fileName().toStdString());
            continue;
        }
        // Kept outside the loop so that the lock is held until claim returns, past both the
        // probing and the listening below.
        locks.push_back(std::move(lock));
        locked.push_back(folder);
    }

    std::vector<QString> free;
    for (const QString& folder : locked) {
        auto primary = platform::connect_private_socket(socket_in(folder).toStdString());
        // After an error the folder does not count as free, and nothing will listen there. An
        // invalid descriptor without an error is what marks a folder where nobody answers.
        if (!primary) {
            problems.push_back(primary.error());
            continue;
        }
        if (!primary->valid()) {
            free.push_back(folder);
            continue;
        }
        nlohmann::json message{{"args", args}, {"cwd", cwd}};
        // Arguments may hold bytes that are not UTF-8; replace substitutes them where dump would
        // throw by default. Newlines inside strings are escaped, so the one added at the end is
        // the only one in the message.
        const std::string line = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        if (line.size() > kMaxMessageBytes) {
            std::fprintf(stderr, "single-instance: this launch's arguments are too long to hand over (%zu bytes)\n",
                         line.size());
            // A primary did answer, so this launch still ends as secondary; only its arguments are
            // not delivered.
            return Role::Secondary;
        }
        QLocalSocket probe;
        if (!probe.setSocketDescriptor(primary->release())) return failed("could not use the primary's socket");
        probe.write(QByteArray::fromStdString(line));
        // The process may end right after claim without an event loop to flush the socket, so the
        // bytes are pushed out here. The two waits together take two seconds at most.
        probe.waitForBytesWritten(1000);
        probe.disconnectFromServer();
        if (probe.state() != QLocalSocket::UnconnectedState) probe.waitForDisconnected(1000);
        return Role::Secondary;
    }

    for (const QString& folder : free) {
        const std::string path = socket_in(folder).toStdString();
        auto listener = platform::listen_private_socket(path);
        if (!listener) {
            problems.push_back(listener.error());
            continue;
        }
        auto* server = new QLocalServer(this);
        // The descriptor is released from listener only once the server has accepted it, so after
        // a failure it still has its owner.
        if (!server->listen(listener->socket.get())) {
            delete server;
            ::unlink(path.c_str());
            problems.push_back("could not listen on " + path);
            continue;
        }
        (void)listener->socket.release();
        connect(server, &QLocalServer::newConnection, this, [this, server] { on_connection(server); });
        listening_.push_back({folder, server, std::move(listener->folder)});
    }
    if (folders_.empty()) problems.emplace_back("no folder for the single-instance socket");
    error_ = joined(problems);
    return listening_.empty() ? Role::Failed : Role::Primary;
}

std::vector<QString> SingleInstance::listening_folders() const {
    std::vector<QString> out;
    for (const auto& listening : listening_) out.push_back(listening.folder);
    return out;
}

void SingleInstance::release() {
    // Each server is closed before its folder's descriptor: closing removes the socket by its name.
    for (auto& listening : listening_) {
        listening.server->close();
        delete listening.server;
    }
    // With the list empty, a second release, such as the destructor's after an explicit one, does
    // nothing.
    listening_.clear();
}

void SingleInstance::on_connection(QLocalServer* server) {
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    while (QLocalSocket* socket = server->nextPendingConnection()) {
        // Connected before the user check, so that a socket aborted there is deleted as well.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        const auto uid = platform::peer_uid(static_cast<int>(socket->socketDescriptor()));
        // An empty optional is unequal to any number, so a peer whose user cannot be read is
        // refused too, and logged as -1.
        if (uid != ::geteuid()) {
            std::fprintf(stderr, "single-instance: refused a connection from user %lld\n",
                         uid ? static_cast<long long>(*uid) : -1LL);
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // readyRead may come with only part of the line. The socket is left to collect more
            // until a newline arrives, or is dropped once over 65536 bytes wait without one.
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > static_cast<qint64>(kMaxMessageBytes)) socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(static_cast<qint64>(kMaxMessageBytes) + 1);
            // readLine stops at its size limit, so a missing newline here means an overlong line,
            // not one still arriving.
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
                        // Elements that are not strings are skipped: ["a", 1, "b"] arrives as "a"
                        // and "b".
                        if (x.is_string()) args.push_back(x.get<std::string>());
                    }
                }
                if (auto c = message->find("cwd"); c != message->end() && c->is_string()) cwd = c->get<std::string>();
            }
            // Valid JSON that is not an object, or lacks these fields, still counts as a launch
            // and is reported with empty values.
            if (on_second_) on_second_(std::move(args), std::move(cwd));
        });
    }
}

}  // namespace kestro::qt
