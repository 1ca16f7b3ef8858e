/*
 * Checks that folders and local sockets meant for one user are refused whenever another user could
 * have made, opened or replaced them. The folder tests build good and bad folders and look for the
 * reason in the error text; the socket tests connect both ends and compare the user on the other
 * side. Several tests need root, since they give files to another user or fork a child that
 * becomes one. Environment variables and the umask belong to the whole process, so each test puts
 * them back.
 */
#include "platform/private_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace kestro::platform {
namespace {

namespace fs = std::filesystem;

// The usual id of the user nobody. The error texts expected below contain this number, so they
// change with it.
constexpr uid_t kNobody = 65534;

// Sets an environment variable for one test and puts the old value back.
class EnvVar final {
public:
    // Keeps the name as a bare pointer, so it must outlive the object; the tests pass literals. An
    // absent value removes the variable, which is not the same as setting it to an empty text.
    EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
        // Copied into a string, because the pointer from getenv may not survive the setenv that
        // follows.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    // A variable that was not set before is removed again rather than left empty.
    ~EnvVar() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The mode is set by a separate chmod because the umask would strip bits from a mode given at
// creation, and 0777 or 01777 would not come out as asked.
fs::path make_folder(const fs::path& path, mode_t mode) {
    fs::create_directories(path);
    ::chmod(path.c_str(), mode);
    return path;
}

// A socket bound at `path` whose listener has ended, as a program killed mid-run leaves it.
void leave_stale_socket(const fs::path& path) {
    // Closing the descriptor does not remove the name from the disk, so the socket file stays with
    // nobody behind it.
    Fd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds; the address was zeroed above, so the path
    // always ends in a zero.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
}

// Runs `body` in a child that has become user nobody; answers its exit code.
int as_nobody(const std::function<int()>& body) {
    // The child leaves through _exit, so it does not run the test program's exit handlers or flush
    // its buffers a second time. Code 90 means that the change of user failed, and a child ended
    // by a signal gives -1, so neither is taken for an answer of the body.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first: once the process has given up root it may no longer change it.
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(90);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PrivateFolder, RefusesEveryFolderAnotherUserCouldReachOrPlant) {
    ASSERT_EQ(::geteuid(), 0u) << "chown to another owner needs root";
    testing::TempDir tmp;
    const auto own = make_folder(tmp.path() / "own", 0700);
    const auto world = make_folder(tmp.path() / "world", 0777);
    const auto group = make_folder(tmp.path() / "group", 0750);
    // Like the system's /tmp. The sticky bit stops others from deleting files but not from adding
    // them, so the folder is refused just as the 0777 one is.
    const auto sticky_tmp = make_folder(tmp.path() / "tmp", 01777);
    const auto foreign = make_folder(tmp.path() / "foreign", 0700);
    ASSERT_EQ(::chown(foreign.c_str(), kNobody, kNobody), 0);
    // Points at the folder that is accepted under its own name, so the refusal can only be due to
    // the link.
    fs::create_directory_symlink(own, tmp.path() / "link");
    tmp.write("file", "");

    struct Case {
        const char* name;
        const char* refusal;  // empty: accepted
    };
    const Case cases[] = {
        {"own", ""},
        {"world", "has mode 777"},
        {"group", "has mode 750"},
        {"tmp", "has mode 777"},
        {"foreign", "belongs to user 65534"},
        {"link", "is a symbolic link"},
        {"file", "is not a folder"},
        {"missing", "No such file"},
    };
    for (const auto& c : cases) {
        auto result = check_private_folder((tmp.path() / c.name).string());
        if (c.refusal[0] == '\0') {
            EXPECT_TRUE(result.has_value()) << c.name << ": " << result.error();
        } else {
            ASSERT_FALSE(result.has_value()) << c.name;
            EXPECT_NE(result.error().find(c.refusal), std::string::npos) << c.name << ": " << result.error();
        }
    }
}

TEST(PrivateFolder, RuntimeFolderOnlyWhenTheEnvironmentNamesAPrivateOne) {
    testing::TempDir tmp;
    const auto own = make_folder(tmp.path() / "run", 0700);
    const auto shared = make_folder(tmp.path() / "shared", 01777);
    {
        EnvVar unset("XDG_RUNTIME_DIR", std::nullopt);
        auto folder = private_runtime_folder();
        ASSERT_FALSE(folder.has_value());
        EXPECT_EQ(folder.error(), "XDG_RUNTIME_DIR is not set");
    }
    {
        // A relative path would depend on the current folder, so it is refused even though a
        // folder called run exists in the temporary one.
        EnvVar relative("XDG_RUNTIME_DIR", "run");
        EXPECT_FALSE(private_runtime_folder().has_value());
    }
    {
        EnvVar open("XDG_RUNTIME_DIR", shared.string());
        EXPECT_FALSE(private_runtime_folder().has_value());
    }
    EnvVar good("XDG_RUNTIME_DIR", own.string());
    EXPECT_EQ(private_runtime_folder().value_or("refused"), own.string());
}

TEST(PrivateFolder, CreatesItsFolderOwnerOnlyAndRefusesOnePlantedBeforeIt) {
    testing::TempDir tmp;
    const auto fresh = tmp.path() / "app";
    // With the umask at 0 nothing is stripped from the mode, so the 0700 expected below must come
    // from the function itself. The old mask is put back right after the call, before an assertion
    // can leave the test.
    const mode_t old_mask = ::umask(0);
    auto made = ensure_private_folder(fresh.string());
    ::umask(old_mask);
    ASSERT_TRUE(made.has_value()) << made.error();
    struct stat info {};
    ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // A second call finds the folder from the first and accepts it.
    EXPECT_TRUE(ensure_private_folder(fresh.string()).has_value());

    // An open folder that is already there is refused and not tightened, since others may have put
    // things in it.
    const auto planted = make_folder(tmp.path() / "planted", 0777);
    EXPECT_FALSE(ensure_private_folder(planted.string()).has_value());
}

TEST(PrivateFolder, TheStandInBelowTheCacheIsMadePrivateAndRefusedWhereAnotherUserCouldWrite) {
    ASSERT_EQ(::geteuid(), 0u) << "chown to another owner needs root";
    testing::TempDir tmp;
    struct Case {
        const char* name;
        std::function<void(const fs::path& cache)> prepare;
        const char* refusal;  // empty: accepted
    };
    // The rule differs by level. The folders above may be readable, as app with 0755 shows, but
    // not writable by others, who could then swap what lies below. The last folder must be 0700,
    // so the same 0755 is refused there.
    const Case cases[] = {
        {"nothing there yet", [](const fs::path&) {}, ""},
        {"folders another program made", [](const fs::path& c) { make_folder(c / "app", 0755); }, ""},
        {"a shared cache folder", [](const fs::path& c) { make_folder(c, 01777); }, "cache is open to writes by other"},
        {"a group-writable app folder", [](const fs::path& c) { make_folder(c / "app", 0775); },
         "app is open to writes by other"},
        {"a cache folder of another user",
         [](const fs::path& c) { (void)::chown(make_folder(c, 0755).c_str(), kNobody, kNobody); },
         "belongs to user 65534"},
        {"a link in place of the folder",
         [](const fs::path& c) {
             // Both real folders are private, which leaves the link as the only ground for
             // refusal.
             make_folder(c / "app", 0700);
             fs::create_directory_symlink(make_folder(c / "elsewhere", 0700), c / "app/instance");
         },
         "instance is a symbolic link"},
        {"a folder open to others", [](const fs::path& c) { make_folder(c / "app/instance", 0755); }, "has mode 755"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A numbered parent per row, so no row finds folders made by an earlier one. Only the
        // parent is created here; cache itself is left to the row or to the function.
        const fs::path cache = tmp.path() / std::to_string(n++) / "cache";
        fs::create_directories(cache.parent_path());
        c.prepare(cache);
        EnvVar env("XDG_CACHE_HOME", cache.string());
        const mode_t old_mask = ::umask(0);
        auto folder = private_cache_folder("app/instance");
        ::umask(old_mask);
        if (c.refusal[0] != '\0') {
            ASSERT_FALSE(folder.has_value()) << *folder;
            EXPECT_NE(folder.error().find(c.refusal), std::string::npos) << folder.error();
            continue;
        }
        ASSERT_TRUE(folder.has_value()) << folder.error();
        EXPECT_EQ(*folder, (cache / "app/instance").string());
        struct stat info {};
        // lstat looks at the entry itself, so a link to a private folder would not pass for one.
        ASSERT_EQ(::lstat(folder->c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
    // Without XDG_CACHE_HOME it is the home folder's cache.
    EnvVar no_cache("XDG_CACHE_HOME", std::nullopt);
    EnvVar home("HOME", make_folder(tmp.path() / "home", 0700).string());
    EXPECT_EQ(private_cache_folder("app/instance").value_or("refused"),
              (tmp.path() / "home/.cache/app/instance").string());
}

TEST(PrivateSocket, APathLongerThanASocketAddressIsReachedThroughItsFolder) {
    testing::TempDir tmp;
    // The folder name alone has 120 characters, more than sun_path can hold, while the socket's
    // own name is short. Such a path works only if the address given to the system is a shorter
    // one that leads through the folder.
    const auto deep = make_folder(tmp.path() / std::string(120, 'h') / "cache", 0700);
    const auto path = (deep / "single-instance.sock").string();
    ASSERT_GT(path.size(), sizeof(sockaddr_un::sun_path));
    {
        // The server lives in this block; its end closes the listener, which the check for a stale
        // socket below depends on.
        auto server = listen_private_socket(path);
        ASSERT_TRUE(server.has_value()) << server.error();
        struct stat info {};
        ASSERT_EQ(::lstat(path.c_str(), &info), 0);
        EXPECT_TRUE(S_ISSOCK(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        auto client = connect_private_socket(path);
        ASSERT_TRUE(client.has_value()) << client.error();
        EXPECT_TRUE(client->valid());
    }
    // Once its listener is gone the socket is stale, as a short one would be.
    auto stale = connect_private_socket(path);
    ASSERT_TRUE(stale.has_value()) << stale.error();
    EXPECT_FALSE(stale->valid());

    // A name that alone outgrows an address cannot be reached at all, and says so.
    const auto hopeless = (deep / std::string(120, 's')).string();
    auto refused = listen_private_socket(hopeless);
    ASSERT_FALSE(refused.has_value());
    // 107 is the 108 bytes of sun_path less the closing zero.
    EXPECT_EQ(refused.error(), "the socket path " + hopeless + " is " + std::to_string(hopeless.size()) +
                                   " bytes, longer than a local socket address holds (107)");
}

TEST(PrivateSocket, ConnectsToItsOwnListenerAndReplacesAStaleSocket) {
    testing::TempDir tmp;
    const auto path = (tmp.path() / "s").string();

    // A connect has three outcomes: an error when the path is refused, a value without a valid
    // descriptor when no one is listening, and a valid one when connected. A missing path is the
    // second kind, so a caller may go on and listen there.
    auto nothing = connect_private_socket(path);
    ASSERT_TRUE(nothing.has_value()) << nothing.error();
    EXPECT_FALSE(nothing->valid());

    // The file is there this time but refuses connections, and the answer is the same as for a
    // missing one.
    leave_stale_socket(path);
    auto stale = connect_private_socket(path);
    ASSERT_TRUE(stale.has_value()) << stale.error();
    EXPECT_FALSE(stale->valid());

    // Binding to an existing name fails, so the listener has to clear away the stale socket first.
    auto server = listen_private_socket(path);
    ASSERT_TRUE(server.has_value()) << server.error();
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    auto client = connect_private_socket(path);
    ASSERT_TRUE(client.has_value()) << client.error();
    ASSERT_TRUE(client->valid());
    // The connect above has already put the connection in the queue, so accept finds it without
    // waiting.
    Fd accepted(::accept(server->socket.get(), nullptr, nullptr));
    ASSERT_TRUE(accepted.valid());
    EXPECT_EQ(peer_uid(accepted.get()), ::geteuid());
}

TEST(PrivateSocket, BothEndsRefuseAPathThatIsNotTheUsersOwnSocket) {
    testing::TempDir tmp;
    const auto file = tmp.write("file", "not a socket").string();
    const auto foreign = (tmp.path() / "foreign").string();
    // A stale socket of one's own would be replaced; ownership alone makes the difference here.
    leave_stale_socket(foreign);
    ASSERT_EQ(::chown(foreign.c_str(), kNobody, kNobody), 0);

    // The listening end is the risky one, since it removes stale sockets: the last check makes
    // sure that it left both files in place.
    for (const auto& path : {file, foreign}) {
        EXPECT_FALSE(connect_private_socket(path).has_value()) << path;
        EXPECT_FALSE(listen_private_socket(path).has_value()) << path;
        EXPECT_TRUE(fs::exists(path)) << "a planted file is left alone: " << path;
    }
}

TEST(PrivateSocket, TheServerSeesAClientOfAnotherUserForWhatItIs) {
    testing::TempDir tmp;
    const auto folder = make_folder(tmp.path() / "app", 0700);
    const auto path = (folder / "s").string();
    auto server = listen_private_socket(path);
    ASSERT_TRUE(server.has_value()) << server.error();
    // Opened up so the other user can reach it at all: the peer check is what still stands.
    ::chmod(tmp.path().c_str(), 0755);
    ::chmod(folder.c_str(), 0755);
    ::chmod(path.c_str(), 0666);

    // The child connects by hand, so that no check on the client's side stands between it and the
    // server.
    const int code = as_nobody([&] {
        Fd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        return ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? 0 : 1;
    });
    ASSERT_EQ(code, 0);
    // The listening socket is non-blocking; the connection is already queued.
    Fd accepted(::accept(server->socket.get(), nullptr, nullptr));
    ASSERT_TRUE(accepted.valid()) << std::strerror(errno);
    // The child has ended by now; the user id is the one held since the connection was made.
    EXPECT_EQ(peer_uid(accepted.get()), kNobody);
}

TEST(PrivateSocket, TheClientRefusesAListenerOfAnotherUser) {
    testing::TempDir tmp;
    const auto path = (tmp.path() / "s").string();
    // Bound here as this user, listened on by the other: the file looks ours, the listener is not.
    Fd bound(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(bound.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The pipe lets the child say when it is listening; without it the parent could connect too
    // early and see a stale socket instead.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // The child must change user before it calls listen, because the listener's identity is
        // taken at that call.
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0 || ::listen(bound.get(), 4) != 0) ::_exit(90);
        (void)::write(ready[1], "x", 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    // The parent's own write end is closed by now, so if the child fails before writing, read
    // returns 0 instead of blocking for good.
    char byte = 0;
    const bool listening = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);

    auto client = connect_private_socket(path);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The assertions wait until the child has been killed and collected; a failed one returns at
    // once and would leave it paused.
    ASSERT_TRUE(listening);
    ASSERT_FALSE(client.has_value());
    EXPECT_NE(client.error().find("served by user 65534"), std::string::npos) << client.error();
}

}  // namespace
}  // namespace kestro::platform
