/*
 * Checks that one launch becomes the primary and later ones hand their arguments and working
 * folder to it over a Unix socket in a shared folder. Primary and later launches mostly live in
 * the same process, and the primary does its part while events are processed, so a test acts first
 * and then spins until the handler has recorded the launch. The other tests send messages that
 * must be dropped, connect as another user, listen in two folders at once, and offer a folder with
 * the wrong mode.
 */
#include "qt/single_instance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include "platform/private_socket.h"
#include "support/temp_dir.h"

namespace kestro::qt {
namespace {

namespace fs = std::filesystem;

QCoreApplication& qapp() {
    static int argc = 1;
    static char name[] = "single_instance_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

template <class Done>
bool spin_until(Done done, int ms = 5000) {
    // The condition is tested before the clock, so a condition that already holds succeeds without
    // waiting. With one that is always false this is a plain pause during which events are still
    // processed.
    QElapsedTimer t;
    t.start();
    // done() is asked once per pass: it may consume what it waits for (a child's exit).
    for (;;) {
        if (done()) return true;
        if (t.elapsed() >= ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

struct Launch {
    std::vector<std::string> args;
    std::string cwd;
};

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        qapp();
        primary_ = std::make_unique<SingleInstance>(folder(), [this](std::vector<std::string> args, std::string cwd) {
            launches_.push_back({std::move(args), std::move(cwd)});
        });
        // The folder is new and empty, so this claim must win. Tests start with a listening
        // primary and an empty list of launches.
        ASSERT_EQ(primary_->claim({}, "/"), SingleInstance::Role::Primary) << primary_->error();
    }

    [[nodiscard]] QString folder() const { return QString::fromStdString((tmp_.path() / "app").string()); }
    [[nodiscard]] std::string socket() const { return primary_->socket_path().toStdString(); }

    // Sends raw bytes as a launch would and answers whether the primary closed the connection on it.
    bool closed_after_sending(const std::string& bytes) {
        auto fd = platform::connect_private_socket(socket());
        if (!fd || !fd->valid()) return false;
        size_t sent = 0;
        while (sent < bytes.size()) {
            // The primary reads on this same thread. A blocking send would hang once the socket
            // buffer is full, so when nothing can be sent the events are processed to let the
            // primary read. MSG_NOSIGNAL turns a closed connection into an error instead of a
            // signal that ends the test.
            const ssize_t n = ::send(fd->get(), bytes.data() + sent, bytes.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) sent += static_cast<size_t>(n);
            else if (errno == EPIPE || errno == ECONNRESET) return true;
            else QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        char byte = 0;
        // recv gives 0 after an orderly close; ECONNRESET comes when the other side closed with
        // data still unread. Both mean the primary let the connection go.
        return spin_until([&] { return ::recv(fd->get(), &byte, 1, MSG_DONTWAIT) == 0 || errno == ECONNRESET; });
    }

    testing::TempDir tmp_;
    std::unique_ptr<SingleInstance> primary_;
    std::vector<Launch> launches_;
};

TEST_F(SingleInstanceTest, ALaterLaunchHandsItsArgumentsToThePrimary) {
    SingleInstance second(folder(), nullptr);
    EXPECT_EQ(second.claim({"--open", "x y"}, "/work"), SingleInstance::Role::Secondary) << second.error();
    // The claim returning does not mean the handler has run, so events are processed until the
    // launch shows up.
    ASSERT_TRUE(spin_until([&] { return !launches_.empty(); }));
    EXPECT_EQ(launches_[0].args, (std::vector<std::string>{"--open", "x y"}));
    EXPECT_EQ(launches_[0].cwd, "/work");
}

TEST_F(SingleInstanceTest, HostileMessagesAreDroppedAndThePrimaryStillAnswers) {
    // Well within the line's size, far past any nesting a launch needs.
    const std::string deep = std::string(30000, '[') + std::string(30000, ']') + "\n";
    const std::string long_line = "{\"args\":[\"" + std::string(SingleInstance::kMaxMessageBytes, 'a') + "\"]}\n";
    // It has no line end at all, so the size limit has to act while the line is still incomplete.
    // The message before it does end, but its wrapping pushes it past the limit.
    const std::string endless(SingleInstance::kMaxMessageBytes + 4096, ' ');

    EXPECT_TRUE(closed_after_sending(deep));
    EXPECT_TRUE(closed_after_sending(long_line));
    EXPECT_TRUE(closed_after_sending(endless));
    // Gives a wrongly accepted message time to reach the handler before the list is checked for
    // being empty.
    spin_until([] { return false; }, 200);
    EXPECT_TRUE(launches_.empty());

    SingleInstance second(folder(), nullptr);
    EXPECT_EQ(second.claim({"after"}, "/"), SingleInstance::Role::Secondary);
    ASSERT_TRUE(spin_until([&] { return !launches_.empty(); }));
    EXPECT_EQ(launches_.back().args, std::vector<std::string>{"after"});
}

TEST_F(SingleInstanceTest, AClientOfAnotherUserIsNotHeard) {
    ASSERT_EQ(::geteuid(), 0u) << "switching to another user needs root";
    // Opened up so the other user can reach the socket at all: the peer check is what still stands.
    ::chmod(tmp_.path().c_str(), 0755);
    ::chmod(folder().toLocal8Bit().constData(), 0755);
    ::chmod(socket().c_str(), 0666);
    const std::string path = socket();
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first, because after setuid the process no longer has the right to change
        // it. The child leaves through _exit on all paths, so no test code or destructors of the
        // parent run twice.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(90);
        platform::Fd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(91);
        const char line[] = "{\"args\":[\"from nobody\"],\"cwd\":\"/\"}\n";
        if (::send(fd.get(), line, sizeof line - 1, MSG_NOSIGNAL) < 0) ::_exit(0);
        // The timeout ends the child even if the primary keeps the connection open. Its status
        // tells the cases apart: 0 for dropped, 90 for a failed user switch, 91 for no connection,
        // 92 for still open after 5 seconds.
        timeval wait{.tv_sec = 5, .tv_usec = 0};
        ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char byte = 0;
        const ssize_t n = ::recv(fd.get(), &byte, 1, 0);
        ::_exit(n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) ? 0 : 92);
    }
    int status = -1;
    // The child waits for the primary, which needs this thread's events, so the exit is polled
    // with WNOHANG. Ten seconds leave room for the child's own five.
    ASSERT_TRUE(spin_until([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 10000));
    spin_until([] { return false; }, 200);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    EXPECT_TRUE(launches_.empty());
}

TEST(SingleInstance, APrimaryListensInEveryFolderSoALaunchThatKnowsOnlyOneFindsIt) {
    qapp();
    testing::TempDir tmp;
    const QString runtime = QString::fromStdString((tmp.path() / "run").string());
    // Deep enough that its socket path outgrows a socket address.
    const QString cache = QString::fromStdString((tmp.path() / std::string(110, 'c') / "instance").string());
    // Just the long parent folder is made here. The two instance folders are left for the claim to
    // create.
    fs::create_directories(tmp.path() / std::string(110, 'c'));
    std::vector<Launch> launches;
    auto primary = std::make_unique<SingleInstance>(std::vector<QString>{runtime, cache},
                                                    [&](std::vector<std::string> args, std::string cwd) {
                                                        launches.push_back({std::move(args), std::move(cwd)});
                                                    });
    ASSERT_EQ(primary->claim({}, "/"), SingleInstance::Role::Primary) << primary->error();
    // The claim can succeed with part of the folders, so an empty error and the full list of
    // folders are checked as well.
    EXPECT_EQ(primary->error(), "");
    EXPECT_EQ(primary->listening_folders(), (std::vector<QString>{runtime, cache}));

    for (const QString& only : {runtime, cache}) {
        SCOPED_TRACE(only.toStdString());
        SingleInstance later(only, nullptr);
        // The folder's own name is the argument, so the launch that arrives second is not mistaken
        // for the first one still in the list.
        EXPECT_EQ(later.claim({only.toStdString()}, "/"), SingleInstance::Role::Secondary) << later.error();
        ASSERT_TRUE(
            spin_until([&] { return !launches.empty() && launches.back().args.front() == only.toStdString(); }));
    }

    primary.reset();
    // Closing took both sockets away, the long one by the name it was bound through.
    EXPECT_FALSE(fs::exists(SingleInstance::socket_in(runtime).toStdString()));
    EXPECT_FALSE(fs::exists(SingleInstance::socket_in(cache).toStdString()));
    // With the old primary gone the same folder can be claimed again, and this launch becomes
    // primary instead of waiting on a dead one.
    SingleInstance next(cache, nullptr);
    EXPECT_EQ(next.claim({}, "/"), SingleInstance::Role::Primary) << next.error();
}

TEST(SingleInstance, RefusesAPlantedFolderInsteadOfListeningInIt) {
    qapp();
    testing::TempDir tmp;
    const auto planted = tmp.path() / "app";
    // The mode is set by chmod afterwards, since the umask would take bits away from a mode given
    // at creation.
    fs::create_directory(planted);
    ::chmod(planted.c_str(), 0777);
    SingleInstance instance(QString::fromStdString(planted.string()), nullptr);
    // Failed is a third outcome: neither listening nor handed over. The error must name the mode
    // it found, and no socket may be left in the folder.
    EXPECT_EQ(instance.claim({}, "/"), SingleInstance::Role::Failed);
    EXPECT_NE(instance.error().find("has mode 777"), std::string::npos) << instance.error();
    EXPECT_FALSE(fs::exists(planted / "single-instance.sock"));
}

}  // namespace
}  // namespace kestro::qt
