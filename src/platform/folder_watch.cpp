/*
 * Keeps one inotify watch per folder and turns the kernel's queued events into a single
 * WatchReport. add_tree and add_folder fill watched_, which maps a watch descriptor to a tree
 * index and a path below that tree's root; take empties the queue and looks events up there. A
 * folder that appears goes through walk, as a new tree does, and one moved away is dropped by
 * forget_below. Trees are never removed from trees_, so the index held in a Watched stays valid.
 */
#include "platform/folder_watch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace kestro::platform {

namespace {

// Reads and opens are not changes, so a reader such as git never wakes the watch.
constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                           IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

std::string join(const std::string& relative, std::string_view name) {
    if (relative.empty()) return std::string(name);
    std::string out = relative;
    out += '/';
    out += name;
    return out;
}

// The slash test keeps siblings apart: "src/ab" starts with "src/a", but its character at index 5
// is 'b', so it does not count as below.
bool is_below(const std::string& path, const std::string& folder) {
    return path == folder || (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

}  // namespace

Result<FolderWatch> FolderWatch::open(size_t max_folders) {
    // Non-blocking, because take reads until EAGAIN and would otherwise wait for the next event
    // once the queue is empty.
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return fail(std::string("inotify: ") + std::strerror(errno));
    return FolderWatch(fd, max_folders);
}

int FolderWatch::watch(const std::string& path, Watched what) {
    // With max_folders 3 the third folder is accepted and the fourth gets kOverLimit, which is
    // negative and so cannot be mistaken for an errno value.
    if (watched_.size() >= max_folders_) return kOverLimit;
    const int wd = ::inotify_add_watch(fd_.get(), path.c_str(), kMask);
    if (wd < 0) return errno;
    // A folder reached twice keeps one watch, under the name it was last reached by.
    watched_[wd] = std::move(what);
    return 0;
}

std::string FolderWatch::why(const std::string& path, int reason) const {
    if (reason == kOverLimit) return "more than " + std::to_string(max_folders_) + " folders to watch";
    return path + ": " + std::strerror(reason);
}

Result<void> FolderWatch::walk(int tree, const std::string& relative) {
    std::vector<std::string> pending{relative};
    while (!pending.empty()) {
        const std::string rel = std::move(pending.back());
        pending.pop_back();
        const Tree& t = trees_[static_cast<size_t>(tree)];
        const std::string path = rel.empty() ? t.root : t.root + "/" + rel;
        // Watched before it is listed, so an entry made meanwhile is either listed or reported.
        if (const int reason = watch(path, Watched{tree, rel, false}); reason != 0) {
            // A folder that went away or shuts us out is one git cannot read either.
            const bool passed_over = reason == ENOENT || reason == ENOTDIR || reason == EACCES;
            // The root has to be watched, whatever the reason it could not be. Further down, a
            // reason that is not passed over, kOverLimit included, ends the walk; watches made
            // before that stay in watched_.
            if (rel.empty() || !passed_over) return fail(why(path, reason));
            continue;
        }
        DIR* dir = ::opendir(path.c_str());
        if (dir == nullptr) continue;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name(entry->d_name);
            if (name == "." || name == "..") continue;
            bool folder = entry->d_type == DT_DIR;
            if (entry->d_type == DT_UNKNOWN) {
                struct stat info {};
                folder =
                    ::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
            }
            if (!folder || t.filter.skip_names.contains(std::string(name))) continue;
            std::string child = join(rel, name);
            if (t.filter.skip_folders.contains(child)) continue;
            pending.push_back(std::move(child));
        }
        ::closedir(dir);
    }
    return {};
}

// Needed after a move: a kernel watch follows the folder, not its path, so events would keep
// arriving under the old name. The entries are erased at once, and the IN_IGNORED that
// inotify_rm_watch queues finds no match in take.
void FolderWatch::forget_below(int tree, const std::string& relative) {
    for (auto it = watched_.begin(); it != watched_.end();) {
        if (it->second.tree == tree && is_below(it->second.relative, relative)) {
            ::inotify_rm_watch(fd_.get(), it->first);
            it = watched_.erase(it);
        } else {
            ++it;
        }
    }
}

Result<void> FolderWatch::add_tree(const std::filesystem::path& root, TreeFilter filter) {
    std::string text = root.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    trees_.push_back(Tree{std::move(text), std::move(filter)});
    return walk(static_cast<int>(trees_.size() - 1), "");
}

Result<void> FolderWatch::add_folder(const std::filesystem::path& folder, bool notable) {
    const int reason = watch(folder.string(), Watched{-1, "", notable});
    if (reason != 0) return fail(why(folder.string(), reason));
    return {};
}

WatchReport FolderWatch::take() {
    WatchReport report;
    // Aligned because events are read in place. A read yields whole events, as many as fit, so
    // none is split across two rounds.
    alignas(inotify_event) char buffer[64 * 1024];
    while (true) {
        const ssize_t got = read_some(fd_.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EAGAIN) break;
        if (got <= 0) {
            report.lost = true;
            break;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // An overflow event belongs to no watch, so it is handled before the lookup, which
            // would pass it over.
            if (event->mask & IN_Q_OVERFLOW) {
                report.lost = true;
                continue;
            }
            const auto found = watched_.find(event->wd);
            if (found == watched_.end()) continue;  // a folder already forgotten
            const Watched what = found->second;
            const bool is_root = what.relative.empty();
            // The kernel has dropped this watch, as it does after a deletion or an unmount, so the
            // entry goes too and stops counting towards max_folders_.
            if (event->mask & IN_IGNORED) {
                watched_.erase(found);
                if (is_root) report.lost = true;
                continue;
            }
            // When a folder below the root is deleted or moved, its parent's watch reports the
            // same event by name, so only a root matters here.
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
                if (is_root) report.lost = true;
                continue;
            }
            // The kernel pads names with NULs and len counts them, so the view is built to end at
            // the first NUL, not at len.
            const std::string_view name = event->len > 0 ? std::string_view(event->name) : std::string_view();
            if (what.tree < 0) {
                report.changed = true;
                report.notable = report.notable || what.notable;
                continue;
            }
            if (name.empty()) continue;  // the folder's own times: nothing inside changed
            const Tree& tree = trees_[static_cast<size_t>(what.tree)];
            const std::string relative = join(what.relative, name);
            if (event->mask & IN_ISDIR) {
                if (tree.filter.skip_names.contains(std::string(name)) || tree.filter.skip_folders.contains(relative)) {
                    continue;
                }
                // Renaming "a" to "b" inside a tree gives two events: the first drops the watches
                // at and below "a", the second walks "b" and watches the same folders under their
                // new paths.
                if (event->mask & IN_MOVED_FROM) forget_below(what.tree, relative);
                if (event->mask & (IN_CREATE | IN_MOVED_TO)) {
                    ++folders_added_;
                    if (!walk(what.tree, relative)) report.lost = true;
                }
                if (event->mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)) report.folders = true;
            } else if (tree.filter.skip_files.contains(relative)) {
                continue;
            } else if (report.files.size() < kMaxReportedFiles) {
                report.files.push_back(relative);  // once per event: a file written twice is named twice
            } else {
                report.files_cut = true;
            }
            report.changed = true;
            // Tested for folders and files alike, and also for files left out of the list once it
            // is full.
            if (tree.filter.notable_names.contains(std::string(name))) report.notable = true;
        }
    }
    return report;
}

}  // namespace kestro::platform
