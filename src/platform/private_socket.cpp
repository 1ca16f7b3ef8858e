/*
 * Sets up and reaches a Unix domain socket that belongs to the current user. The folder comes
 * first: it is taken from the environment or built level by level below the cache folder, and both
 * ways end in the same privacy check. Listening and connecting then share the address builder and
 * the check of what lies at the path. They do not check the folder themselves, so the caller must
 * pass a path in one that has passed.
 */
#include "platform/private_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/paths.h"

namespace kestro::platform {

namespace {

std::string errno_text(int error) {
    return std::strerror(error);
}

// One byte is kept back for the terminating zero: a 108-byte sun_path leaves 107 for the path.
constexpr size_t kMaxSocketPath = sizeof(sockaddr_un::sun_path) - 1;

// The path itself when it fits a socket address; a longer one (a long home folder) is reached through
// an open descriptor of its folder, /proc/self/fd/N/name, which `folder` keeps open.
Result<sockaddr_un> socket_address(const std::string& path, Fd& folder) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string reach = path;
    const size_t slash = path.rfind('/');
    // The detour needs a folder part and a name after it; any other long path falls through to the
    // length error.
    if (path.size() > kMaxSocketPath && slash != std::string::npos && slash + 1 < path.size()) {
        const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
        folder.reset(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        const std::string via = "/proc/self/fd/" + std::to_string(folder.get());
        struct stat info {};
        // The detour is taken only when /proc really leads to the folder; otherwise the path stays
        // long and is refused below. With descriptor 5, /long/dir/s becomes /proc/self/fd/5/s, as
        // the substring keeps its slash.
        if (folder.valid() && ::stat(via.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            reach = via + path.substr(slash);
    }
    if (path.empty()) return fail("the socket path is empty");
    if (reach.size() > kMaxSocketPath) {
        return fail("the socket path " + path + " is " + std::to_string(path.size()) +
                    " bytes, longer than a local socket address holds (" + std::to_string(kMaxSocketPath) + ")");
    }
    // The address was zeroed and reach leaves at least one byte free, so the path stays
    // terminated.
    std::memcpy(address.sun_path, reach.data(), reach.size());
    return address;
}

// Anything at the socket path must be a socket of this user's; none there is fine.
Result<bool> check_socket_file(const std::string& path) {
    struct stat info {};
    // lstat looks at the path itself, so a link to a socket is refused too.
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return false;
        return fail(path + ": " + errno_text(errno));
    }
    if (!S_ISSOCK(info.st_mode)) return fail(path + " is not a socket");
    if (info.st_uid != ::geteuid()) return fail(path + " belongs to user " + std::to_string(info.st_uid));
    return true;
}

}  // namespace

Result<void> check_private_folder(const std::string& path) {
    // O_NOFOLLOW on the folder itself: a link planted in its place is refused, not followed.
    Fd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) {
        // The open has already been refused; lstat only picks the message, since a link and a
        // plain file can give the same errno.
        if (errno == ELOOP || errno == ENOTDIR) {
            struct stat info {};
            if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return fail(path + " is a symbolic link");
            return fail(path + " is not a folder");
        }
        return fail(path + ": " + errno_text(errno));
    }
    struct stat info {};
    // Owner and mode come from the open descriptor, so they describe the folder that was opened
    // even if the path is renamed meanwhile.
    if (::fstat(folder.get(), &info) != 0) return fail(path + ": " + errno_text(errno));
    if (info.st_uid != ::geteuid()) return fail(path + " belongs to user " + std::to_string(info.st_uid));
    // 077 covers all group and other bits: 0700 passes, while 0750 is refused with "750" in the
    // message.
    if ((info.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(info.st_mode & 0777));
        return fail(path + " has mode " + mode + ", open to other users");
    }
    return {};
}

Result<std::string> private_runtime_folder() {
    auto folder = env_text("XDG_RUNTIME_DIR");
    if (!folder || folder->empty()) return fail("XDG_RUNTIME_DIR is not set");
    if (folder->front() != '/') return fail("XDG_RUNTIME_DIR is not an absolute path: " + *folder);
    if (auto checked = check_private_folder(*folder); !checked) return fail(checked.error());
    return *folder;
}

Result<void> ensure_private_folder(const std::string& path) {
    // An existing entry is no failure here, because the check that follows decides whether it will
    // do.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return fail(path + ": " + errno_text(errno));
    return check_private_folder(path);
}

Result<std::string> private_cache_folder(std::string_view name) {
    auto cache = xdg_cache_home();
    if (!cache) return fail("the user has no home folder");
    if (cache->empty() || cache->front() != '/') return fail("the cache folder is not an absolute path: " + *cache);
    std::string path = *cache;
    // mkdir makes one level only, so the parent of the cache folder must already exist.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return fail(path + ": " + errno_text(errno));
    std::string_view rest = name;
    // Each round checks the folder in path, then adds the next part of name. For "a/b" it checks
    // the cache folder, makes and checks a, then leaves with path ending in a/b, which
    // ensure_private_folder makes and checks more strictly.
    for (;;) {
        // Whoever may write a folder on the way could move ours aside and put one of theirs in its place.
        struct stat info {};
        // stat follows links, so a level on the way may be a link; the last one may not, as
        // check_private_folder refuses links.
        if (::stat(path.c_str(), &info) != 0) return fail(path + ": " + errno_text(errno));
        if (!S_ISDIR(info.st_mode)) return fail(path + " is not a folder");
        if (info.st_uid != ::geteuid() && info.st_uid != 0)
            return fail(path + " belongs to user " + std::to_string(info.st_uid));
        // 022 is the write bits of group and others: 0755 passes, 0775 does not.
        if ((info.st_mode & 022) != 0) return fail(path + " is open to writes by other users");
        const size_t slash = rest.find('/');
        path += "/" + std::string(rest.substr(0, slash));
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return fail(path + ": " + errno_text(errno));
    }
    if (auto made = ensure_private_folder(path); !made) return fail(made.error());
    return path;
}

std::optional<uid_t> peer_uid(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    // The kernel reports the length it filled in. A partly filled record could leave uid at 0,
    // which would read as root.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials) {
        return std::nullopt;
    }
    return credentials.uid;
}

Result<PrivateListener> listen_private_socket(const std::string& path) {
    PrivateListener out;
    // The address may name the descriptor number in out.folder, so that descriptor has to stay
    // open through bind.
    auto address = socket_address(path, out.folder);
    if (!address) return fail(address.error());
    auto existing = check_socket_file(path);
    if (!existing) return fail(existing.error());
    // bind fails on a path that exists, even when no process listens there any more, so the old
    // socket file goes first.
    if (*existing && ::unlink(path.c_str()) != 0) return fail(path + ": " + errno_text(errno));

    out.socket.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!out.socket.valid()) return fail("socket: " + errno_text(errno));
    if (::bind(out.socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        return fail(path + ": " + errno_text(errno));
    }
    // The mode is set before listen, so nobody can connect while the mode that bind gave still
    // applies.
    if (::chmod(path.c_str(), 0600) != 0 || ::listen(out.socket.get(), 16) != 0) {
        // unlink may change errno, so the cause is saved first.
        const int error = errno;
        ::unlink(path.c_str());
        return fail(path + ": " + errno_text(error));
    }
    return out;
}

Result<Fd> connect_private_socket(const std::string& path) {
    Fd folder;
    auto address = socket_address(path, folder);
    if (!address) return fail(address.error());
    auto existing = check_socket_file(path);
    if (!existing) return fail(existing.error());
    // An invalid Fd is a normal result, which callers can tell apart from an error.
    if (!*existing) return Fd();

    Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.valid()) return fail("socket: " + errno_text(errno));
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        // A socket left by a program that ended: nobody to hand over to.
        if (errno == ECONNREFUSED || errno == ENOENT) return Fd();
        return fail(path + ": " + errno_text(errno));
    }
    // The check of the file came before connect and the path may have changed since, so the peer's
    // own credentials decide.
    const auto uid = peer_uid(socket.get());
    if (!uid) return fail(path + ": the listener's user is unknown");
    if (*uid != ::geteuid()) return fail(path + " is served by user " + std::to_string(*uid));
    return socket;
}

}  // namespace kestro::platform
