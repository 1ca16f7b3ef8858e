#pragma once

// Tells whether anything changed in chosen folders since the last look, through
// the kernel's inotify: one watch per folder and none per file, so looking at
// an unchanged tree costs one read that finds nothing.

#include <cstddef>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/fd.h"
#include "platform/result.h"

namespace kestro::platform {

// Which parts of a tree are not watched. Paths are relative to the tree's
// root, "/"-separated, without a leading or trailing slash.
struct TreeFilter {
    std::unordered_set<std::string> skip_names;     // folders of these names are never entered, at any depth
    std::unordered_set<std::string> skip_folders;   // nor these folders
    std::unordered_set<std::string> skip_files;     // changes to these files are not changes
    std::unordered_set<std::string> notable_names;  // a change to an entry of one of these names is notable
};

struct WatchReport {
    bool changed = false;  // an entry was created, written, removed, moved or had its metadata changed
    bool notable = false;  // a change touched a notable name or a notable folder
    bool lost = false;     // events were dropped, a watched root went away or a new folder could not be watched
    // Inside trees: a folder was made, removed or moved.
    bool folders = false;
    // Inside trees: the files that changed, as "/"-separated paths below the tree's root, at most
    // kMaxReportedFiles of them, once per event; `files_cut` tells that there were more.
    std::vector<std::string> files;
    bool files_cut = false;
};
inline constexpr size_t kMaxReportedFiles = 1024;

class FolderWatch final {
public:
    // Refuses to hold more than `max_folders` watches, which are the user's to share.
    [[nodiscard]] static Result<FolderWatch> open(size_t max_folders);

    FolderWatch(FolderWatch&& other) noexcept = default;
    FolderWatch& operator=(FolderWatch&& other) noexcept = default;
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;
    ~FolderWatch() = default;

    // Every folder at and below the root but the filtered ones, links not
    // followed; folders made later are watched as they appear. Fails when the
    // root cannot be watched or the limit is reached.
    [[nodiscard]] Result<void> add_tree(const std::filesystem::path& root, TreeFilter filter);
    // The entries directly inside one folder.
    [[nodiscard]] Result<void> add_folder(const std::filesystem::path& folder, bool notable);

    // What happened since the last call (or since the folders were added).
    [[nodiscard]] WatchReport take();

    [[nodiscard]] size_t folder_count() const { return watched_.size(); }
    // Folders that appeared inside a tree after it was added.
    [[nodiscard]] size_t folders_added() const { return folders_added_; }

private:
    struct Tree {
        std::string root;
        TreeFilter filter;
    };
    struct Watched {
        int tree = -1;  // index into trees_, or -1 for a lone folder
        std::string relative;
        bool notable = false;
    };

    static constexpr int kOverLimit = -1;

    explicit FolderWatch(int fd, size_t max_folders) : fd_(fd), max_folders_(max_folders) {}
    // 0 once watched, else errno or kOverLimit.
    int watch(const std::string& path, Watched what);
    std::string why(const std::string& path, int reason) const;
    Result<void> walk(int tree, const std::string& relative);
    void forget_below(int tree, const std::string& relative);

    Fd fd_;
    size_t max_folders_ = 0;
    size_t folders_added_ = 0;
    std::vector<Tree> trees_;
    std::unordered_map<int, Watched> watched_;
};

}  // namespace kestro::platform
