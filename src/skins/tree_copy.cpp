/*
 * Copies a skin folder level by level, judging each entry by its own type and not by what a link
 * leads to. copy_dir_contents fixes two facts before the walk, the identity of the destination and
 * the canonical source root, and copy_tree passes both down unchanged. The first failure stops the
 * walk and leaves what was already copied in place.
 */
#include "skins/tree_copy.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "skins/files.h"

namespace kestro::skins {

namespace fs = std::filesystem;

namespace {

using files::lies_within;
using files::stat_follow;

Result<void> copy_tree(const fs::path& src, const fs::path& dst, const struct stat& target, const fs::path& root) {
    std::vector<std::string> names;
    std::error_code ec;
    // The listing is taken whole first, so no descriptor stays open per level.
    for (fs::directory_iterator it(src, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    // Errors from opening the folder and from stepping through it both end up here, before
    // anything of this level is copied.
    if (ec) return fail(ec.message());
    for (const auto& name : names) {
        const fs::path from = src / name;
        const fs::path to = dst / name;
        struct stat st {};
        // lstat reports a link as a link. With stat, a linked folder would be entered like a real
        // one, even outside the skin or in a loop.
        if (::lstat(from.c_str(), &st) != 0) return fail(files::error_text(errno));
        if (S_ISDIR(st.st_mode)) {
            // A target inside the source would otherwise be copied into itself.
            if (st.st_dev == target.st_dev && st.st_ino == target.st_ino) continue;
            // Fails when the folder already exists, so nothing is merged into an earlier copy.
            if (::mkdir(to.c_str(), 0777) != 0) return fail(files::error_text(errno));
            if (auto copied = copy_tree(from, to, target, root); !copied) return copied;
        } else if (S_ISREG(st.st_mode)) {
            if (auto copied = files::copy_regular_file(from, to); !copied) return fail(copied.error());
        } else if (S_ISLNK(st.st_mode)) {
            // A link to another file of the skin becomes a copy of that file.
            if (const auto file = linked_file_inside(from, root)) {
                if (auto copied = files::copy_regular_file(*file, to); !copied) return fail(copied.error());
            }
        }
    }
    return {};
}

}  // namespace

// canonical follows the whole chain of links, so a dangling or circular link gives an error and
// thus nothing.
std::optional<fs::path> linked_file_inside(const fs::path& link, const fs::path& root) {
    std::error_code ec;
    const fs::path resolved = fs::canonical(link, ec);
    if (ec || resolved == root || !lies_within(resolved, root)) return std::nullopt;
    struct stat st {};
    if (!stat_follow(resolved, st) || !S_ISREG(st.st_mode)) return std::nullopt;
    return resolved;
}

Result<void> copy_dir_contents(const fs::path& src, const fs::path& dst) {
    struct stat target {};
    if (::stat(dst.c_str(), &target) != 0) return fail(files::error_text(errno));
    std::error_code ec;
    // Only the root is made canonical, because linked_file_inside compares it with fully resolved
    // paths.
    const fs::path root = fs::canonical(src, ec);
    if (ec) return fail(ec.message());
    return copy_tree(src, dst, target, root);
}

}  // namespace kestro::skins
