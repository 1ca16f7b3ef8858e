#pragma once

// A local socket only this user can reach: it lives in a folder of the user's
// own that nobody else may enter, and each end checks the other's user id, so
// another local user can neither plant a listener nor talk to ours.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/fd.h"
#include "platform/result.h"

namespace kestro::platform {

// Refuses `path` unless it is a folder (not a link) of this user's with no
// access for group or others; the error names what is wrong with it.
[[nodiscard]] Result<void> check_private_folder(const std::string& path);

// $XDG_RUNTIME_DIR when it is set, absolute and a private folder; the error
// says why the user has no private runtime folder.
[[nodiscard]] Result<std::string> private_runtime_folder();

// Creates `path` with mode 0700 when missing, then checks it is private.
[[nodiscard]] Result<void> ensure_private_folder(const std::string& path);

// What stands in for the runtime folder where there is none: `name` (one or more
// folders) below the user's cache folder, each missing one made with mode 0700.
// The cache folder and every folder below it must be this user's (or root's)
// and closed to writes by anyone else, and the last one private, so no other
// user can move, replace or enter what it holds.
[[nodiscard]] Result<std::string> private_cache_folder(std::string_view name);

// The effective user id of the process at the other end of a connected local
// socket (the listener's at the time it listened, for a client's end).
[[nodiscard]] std::optional<uid_t> peer_uid(int fd);

// A listening socket. A path too long for a socket address is reached through
// an open descriptor of its folder; `folder` holds it for as long as the
// socket's name is used (closing the socket removes it by that name).
struct PrivateListener {
    Fd socket;
    Fd folder;
};

// Listens on a socket at `path` (mode 0600) in a private folder, first removing
// a stale socket of this user's; anything else already at the path is refused.
[[nodiscard]] Result<PrivateListener> listen_private_socket(const std::string& path);

// Connects to the socket at `path` when it is a socket of this user's served by
// a process of this user's. An invalid Fd when nothing listens there.
[[nodiscard]] Result<Fd> connect_private_socket(const std::string& path);

}  // namespace kestro::platform
