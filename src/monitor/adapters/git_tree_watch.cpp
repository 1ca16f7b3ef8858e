/*
 * Asks git where a working tree's folders lie and what it ignores, and turns the answers into one
 * folder watch. The order matters: the top folder comes from the first answer, the ignore list is
 * asked for from there, and the filter must be filled before the tree is added. A step that fails
 * ends the build with its error, so a caller gets a whole watch or none.
 */
#include "monitor/adapters/git_tree_watch.h"

#include <sys/stat.h>

#include "monitor/adapters/git_status_adapter.h"
#include "platform/text.h"

namespace kestro::monitor::adapters {

namespace fs = std::filesystem;

namespace {

bool is_folder(const fs::path& path) {
    // Follows links and takes a missing path as no folder, so the optional places below are
    // skipped instead of failing the watch.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

Result<std::string> run_git(const fs::path& repository, std::vector<std::string> args) {
    const auto run = platform::run_process(git_request(repository, std::move(args)));
    if (!run) return fail(run.error());
    if (!run->succeeded()) return fail(run->end == platform::SpawnEnd::Exited ? "git failed" : "git stopped");
    return run->out;
}

}  // namespace

platform::SpawnRequest git_request(const fs::path& repository, std::vector<std::string> args) {
    platform::SpawnRequest request;
    request.argv = {"git", "-C", repository.string()};
    request.argv.insert(request.argv.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
    request.env_changes = {
        // Status must not take the index lock the user's own git may need.
        {"GIT_OPTIONAL_LOCKS", "0"},
        // A repository's fsmonitor hook is a command it chooses; never run it.
        {"GIT_CONFIG_COUNT", "1"},
        {"GIT_CONFIG_KEY_0", "core.fsmonitor"},
        {"GIT_CONFIG_VALUE_0", "false"},
        {"GIT_TERMINAL_PROMPT", "0"},
        // Inherited overrides would point git at another repository than ours.
        {"GIT_DIR", std::nullopt},
        {"GIT_WORK_TREE", std::nullopt},
        {"GIT_INDEX_FILE", std::nullopt},
    };
    // The limit holds for a single command: watch_git_tree runs two in a row, so git may take
    // about 8 seconds there.
    request.time_limit = kGitStatusTimeLimit;
    return request;
}

IgnoredEntries parse_ignored_entries(std::string_view listing) {
    IgnoredEntries entries;
    // Names may hold newlines, so the listing is cut at NUL bytes: "build/", NUL, "a.log" gives
    // the folder "build" and the file "a.log".
    for (std::string_view entry : text::split(listing, '\0')) {
        if (entry.empty()) continue;
        if (entry.ends_with('/')) {
            entry.remove_suffix(1);
            if (!entry.empty()) entries.folders.emplace_back(entry);
        } else {
            entries.files.emplace_back(entry);
        }
    }
    return entries;
}

Result<platform::FolderWatch> watch_git_tree(const fs::path& repository, size_t max_folders) {
    const auto places = run_git(repository, {"rev-parse", "--show-toplevel", "--absolute-git-dir", "--git-common-dir"});
    if (!places) return fail(places.error());
    const auto lines = text::split(*places, '\n');
    if (lines.size() != 3 || lines[0].empty() || lines[1].empty() || lines[2].empty()) {
        return fail("git did not name the repository's folders");
    }
    // ls-files prints paths relative to the folder it runs in, so the ignored entries are asked
    // for from here, where the watched tree starts.
    const fs::path top(lines[0]);
    const fs::path git_dir(lines[1]);
    // The common folder comes relative to where git ran when it is the usual one.
    const fs::path common_dir = fs::path(lines[2]).is_absolute() ? fs::path(lines[2]) : repository / fs::path(lines[2]);

    // Ignored entries change nothing git status prints, however busy a build keeps them.
    const auto ignored = run_git(top, {"ls-files", "-z", "--others", "--ignored", "--exclude-standard", "--directory"});
    if (!ignored) return fail(ignored.error());
    auto entries = parse_ignored_entries(*ignored);
    platform::TreeFilter filter;
    // The repository's own folder is added below piece by piece, which leaves its object store
    // unwatched.
    filter.skip_names = {".git"};
    filter.skip_folders.insert(std::make_move_iterator(entries.folders.begin()),
                               std::make_move_iterator(entries.folders.end()));
    filter.skip_files.insert(std::make_move_iterator(entries.files.begin()),
                             std::make_move_iterator(entries.files.end()));
    filter.notable_names = {".gitignore"};

    auto watch = platform::FolderWatch::open(max_folders);
    if (!watch) return fail(watch.error());
    if (auto added = watch->add_tree(top, std::move(filter)); !added) return fail(added.error());
    if (auto added = watch->add_folder(git_dir, false); !added) return fail(added.error());
    std::error_code ec;
    // In a linked worktree these differ and the shared folder needs its own watch. In a plain one
    // they are the same folder, perhaps spelled differently, so canonical forms are compared.
    if (fs::weakly_canonical(common_dir, ec) != fs::weakly_canonical(git_dir, ec)) {
        if (auto added = watch->add_folder(common_dir, false); !added) return fail(added.error());
    }
    // Branch names with slashes make nested folders, so refs is watched as a tree.
    if (is_folder(common_dir / "refs")) {
        if (auto added = watch->add_tree(common_dir / "refs", {}); !added) return fail(added.error());
    }
    // A new exclude rule changes which folders matter, so the watch is rebuilt.
    if (is_folder(common_dir / "info")) {
        if (auto added = watch->add_folder(common_dir / "info", true); !added) return fail(added.error());
    }
    return std::move(*watch);
}

}  // namespace kestro::monitor::adapters
