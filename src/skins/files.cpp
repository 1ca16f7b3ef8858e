/*
 * Wraps POSIX calls so that failures come back as the system's text in a Result. Links are treated
 * in two ways: the stat helpers follow them, while removal and copying refuse to follow one at the
 * last component of a path. remove_tree walks a tree with its own stack and gets each folder's
 * names from list_names; copy_regular_file passes its data through write_all. No state is kept
 * between calls.
 */
#include "skins/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

namespace kestro::skins::files {

bool stat_follow(const std::filesystem::path& path, struct stat& st) {
    return ::stat(path.c_str(), &st) == 0;
}

bool exists_follow(const std::filesystem::path& path) {
    struct stat st {};
    return stat_follow(path, st);
}

bool is_dir_follow(const std::filesystem::path& path) {
    struct stat st {};
    return stat_follow(path, st) && S_ISDIR(st.st_mode);
}

// The paths are compared as text, with no links or ".." resolved, so callers should pass canonical
// ones. A path lies within itself. An outer path ending in a slash has an empty last component,
// which "/a/b" does not match for "/a/".
bool lies_within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
    auto [outer_end, inner_pos] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    (void)inner_pos;
    return outer_end == outer.end();
}

std::string error_text(int err) {
    return std::generic_category().message(err);
}

Result<void> write_all(int fd, const char* data, size_t size) {
    if (const int err = platform::write_all(fd, std::string_view(data, size)); err != 0) return fail(error_text(err));
    return {};
}

namespace {

// Names in a folder opened without following a link at its last component.
Result<std::vector<std::string>> list_names(const std::filesystem::path& dir) {
    // If the folder was swapped for a link after the caller's lstat, O_NOFOLLOW makes the open
    // fail instead of listing the link's target.
    platform::Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return fail(error_text(errno));
    DIR* d = ::fdopendir(fd.get());
    if (d == nullptr) return fail(error_text(errno));
    fd.release();  // the folder stream owns it now
    std::vector<std::string> names;
    // readdir returns null both at the end and on failure, and errno alone tells them apart. It
    // must be zero before each call, hence the second reset in the loop.
    errno = 0;
    while (const dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
        errno = 0;
    }
    // Saved at once, because closedir may change errno.
    const int err = errno;
    ::closedir(d);
    if (err != 0) return fail(error_text(err));
    return names;
}

}  // namespace

// Iterative, so a deep tree costs neither stack nor one descriptor per level.
Result<void> remove_tree(const std::filesystem::path& root) {
    std::string first_error;
    const auto note = [&](std::string text) {
        if (first_error.empty()) first_error = std::move(text);
    };
    struct Item {
        std::filesystem::path path;
        bool listed = false;
    };
    // A folder is met twice: first it is marked listed and its entries are pushed above it, then,
    // once they are popped, it is removed empty. For a folder a holding b the order is: list a,
    // unlink a/b, rmdir a.
    std::vector<Item> stack;
    stack.push_back({root, false});
    while (!stack.empty()) {
        if (stack.back().listed) {
            if (::rmdir(stack.back().path.c_str()) != 0 && errno != ENOENT) note(error_text(errno));
            stack.pop_back();
            continue;
        }
        // A copy, not a reference: the push_back below may move the stack's items while path is
        // still in use.
        const std::filesystem::path path = stack.back().path;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            // ENOENT counts as done, so a root that is not there, or an entry someone else removed
            // meanwhile, is no error.
            if (errno != ENOENT) note(error_text(errno));
            stack.pop_back();
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            if (::unlink(path.c_str()) != 0 && errno != ENOENT) note(error_text(errno));
            stack.pop_back();
            continue;
        }
        stack.back().listed = true;
        auto names = list_names(path);
        if (!names) {
            // The item stays on the stack marked as listed, so the next round still tries rmdir,
            // which succeeds if the folder is empty.
            note(names.error());
            continue;
        }
        for (auto& name : *names) stack.push_back({path / name, false});
    }
    if (!first_error.empty()) return fail(first_error);
    return {};
}

Result<bool> copy_regular_file(const std::filesystem::path& src, const std::filesystem::path& dst) {
    // O_NONBLOCK: a file swapped for a pipe must not stall the copy.
    platform::Fd in(::open(src.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!in.valid()) {
        // With O_NOFOLLOW, ELOOP is the answer for a link in the last place; that is reported as
        // "not a regular file" rather than as a failure.
        if (errno == ELOOP) return false;
        return fail(error_text(errno));
    }
    struct stat st {};
    // The type is read from the open descriptor, so the file that was checked is the one copied,
    // even if the name changes hands meanwhile.
    if (::fstat(in.get(), &st) != 0) return fail(error_text(errno));
    if (!S_ISREG(st.st_mode)) return false;
    // The mask keeps the permission bits and drops set-user-ID and the like; the umask narrows
    // them further. A failure after this point leaves a partial file for the caller to remove.
    platform::Fd out(::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0777));
    if (!out.valid()) return fail(error_text(errno));
    std::array<char, 65536> buffer{};
    for (;;) {
        const ssize_t n = platform::read_some(in.get(), buffer.data(), buffer.size());
        if (n < 0) return fail(error_text(errno));
        if (n == 0) break;
        if (auto w = write_all(out.get(), buffer.data(), static_cast<size_t>(n)); !w) return fail(w.error());
    }
    // Some file systems report a failed write only at close, so success is not claimed before it.
    if (const int err = out.close(); err != 0) return fail(error_text(err));
    return true;
}

}  // namespace kestro::skins::files
