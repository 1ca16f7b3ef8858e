#pragma once

#include <QObject>
#include <QString>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class QLocalServer;

namespace kestro::qt {

// One running program per user: the first launch listens on a local socket
// in a private folder of the user's runtime folder; later launches hand their
// arguments and working folder to it and end. Both ends talk only to a process
// of the same user.
class SingleInstance final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SingleInstance)

public:
    using OnSecond = std::function<void(std::vector<std::string> args, std::string cwd)>;

    // A launch's message is one line of JSON; a longer one is not a launch of ours.
    static constexpr size_t kMaxMessageBytes = 64u << 10;

    SingleInstance(QString folder, OnSecond on_second, QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Role { Primary, Secondary, Failed };
    // Becomes the primary, or forwards this launch to the running one. On
    // Failed, error() says why; the launch then runs on without forwarding.
    Role claim(const std::vector<std::string>& args, const std::string& cwd);
    // Lets a relaunch become the primary while this process still ends.
    void release();
    [[nodiscard]] QString socket_path() const;
    [[nodiscard]] const std::string& error() const { return error_; }

private:
    void on_connection();
    Role failed(std::string why);

    QString folder_;
    OnSecond on_second_;
    QLocalServer* server_ = nullptr;
    std::string error_;
};

}  // namespace kestro::qt
