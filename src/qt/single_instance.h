#pragma once

#include <QObject>
#include <QString>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/fd.h"

class QLocalServer;

namespace kestro::qt {

// One running program per user: the first launch listens on a local socket
// in each private folder it is given (the runtime folder's, and one in the
// cache folder for launches without a runtime folder); later launches look in
// the same folders in the same order, hand their arguments and working folder
// to the first that answers and end. Both ends talk only to a process of the
// same user.
class SingleInstance final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SingleInstance)

public:
    using OnSecond = std::function<void(std::vector<std::string> args, std::string cwd)>;

    // A launch's message is one line of JSON; a longer one is not a launch of ours.
    static constexpr size_t kMaxMessageBytes = 64u << 10;

    SingleInstance(std::vector<QString> folders, OnSecond on_second, QObject* parent = nullptr);
    SingleInstance(QString folder, OnSecond on_second, QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Role { Primary, Secondary, Failed };
    // Becomes the primary, or forwards this launch to the running one. On
    // Failed, error() says why; the launch then runs on without forwarding.
    // A primary that could not use every folder says why in error() as well.
    Role claim(const std::vector<std::string>& args, const std::string& cwd);
    // Lets a relaunch become the primary while this process still ends.
    void release();
    // The socket in the first folder.
    [[nodiscard]] QString socket_path() const;
    [[nodiscard]] static QString socket_in(const QString& folder);
    [[nodiscard]] const std::string& error() const { return error_; }
    // The folders the primary listens in.
    [[nodiscard]] std::vector<QString> listening_folders() const;

private:
    struct Listening {
        QString folder;
        QLocalServer* server;
        platform::Fd reach;  // keeps a long socket path reachable until the server is closed
    };

    void on_connection(QLocalServer* server);
    Role failed(std::string why);

    std::vector<QString> folders_;
    OnSecond on_second_;
    std::vector<Listening> listening_;
    std::string error_;
};

}  // namespace kestro::qt
