#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <string>
#include <vector>

class QLocalServer;

namespace kestro::qt {

// One running program per user: the first launch listens on a local socket
// in the user's runtime folder; later launches hand their arguments and
// working folder to it and end.
class SingleInstance final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SingleInstance)

public:
    using OnSecond = std::function<void(std::vector<std::string> args, std::string cwd)>;

    SingleInstance(QString folder, OnSecond on_second, QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Role { Primary, Secondary, Failed };
    // Becomes the primary, or forwards this launch to the running one.
    Role claim(const std::vector<std::string>& args, const std::string& cwd);
    // Lets a relaunch become the primary while this process still ends.
    void release();
    [[nodiscard]] QString socket_path() const;

private:
    void on_connection();

    QString folder_;
    OnSecond on_second_;
    QLocalServer* server_ = nullptr;
};

}  // namespace kestro::qt
