#pragma once

// Watches what `git status` of one working tree depends on, so the status is
// asked for only when something changed: the tree's folders but the ignored
// ones, and the repository's index, HEAD, refs and exclude rules.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/folder_watch.h"
#include "platform/result.h"
#include "platform/spawn.h"

namespace kestro::monitor::adapters {

// A git command in the repository, in an environment that makes git read only:
// no optional locks, no fsmonitor hook, no prompt, no inherited repository.
[[nodiscard]] platform::SpawnRequest git_request(const std::filesystem::path& repository,
                                                 std::vector<std::string> args);

// What `git ls-files --others --ignored --directory -z` printed: whole ignored
// folders (written with a final "/") and single ignored files.
struct IgnoredEntries {
    std::vector<std::string> folders;
    std::vector<std::string> files;
};
[[nodiscard]] IgnoredEntries parse_ignored_entries(std::string_view listing);

// Asks git where the working tree and the repository's files are and which
// entries it ignores, then watches them. Fails when git refuses the
// repository or the tree has more than `max_folders` folders to watch.
[[nodiscard]] Result<platform::FolderWatch> watch_git_tree(const std::filesystem::path& repository, size_t max_folders);

}  // namespace kestro::monitor::adapters
