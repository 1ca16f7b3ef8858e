/*
 * Runs create, write, flush, close and rename in that order and stops at the first that fails,
 * reporting its name and errno. Until the rename, the target is only looked at for its
 * permissions.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "platform/concat.h"
#include "platform/fd.h"

namespace kestro::platform {

std::expected<void, AtomicWriteError> write_file_atomically(const std::filesystem::path& path, std::string_view text,
                                                            const AtomicWriteOptions& options) {
    static std::atomic<uint64_t> counter{0};
    const auto dir = path.parent_path();
    // The process id keeps processes apart and the atomic counter keeps calls within one apart:
    // config.json may become .config.json.tmp-4242-0. Staying in the same folder keeps the rename
    // within one file system.
    const auto temp = dir / cat(".", path.filename().string(), ".tmp-", ::getpid(), "-", counter++);
    const auto failed = [&](std::string_view step, int err) {
        ::unlink(temp.c_str());
        // err was read before the call, so the unlink above cannot overwrite the errno being
        // reported.
        return std::unexpected(AtomicWriteError{step, err});
    };

    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, options.mode));
    // Nothing is unlinked here: with O_EXCL the open also fails when the name already exists, and
    // that file is not ours.
    if (!fd.valid()) return std::unexpected(AtomicWriteError{"create", errno});
    // The replacement keeps the permissions the user gave the old file.
    if (struct stat old{}; ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        ::fchmod(fd.get(), old.st_mode & 07777);
    if (const int err = write_all(fd.get(), text); err != 0) return failed("write", err);
    // The flush must come before the rename, or a crash could leave the new name on a file whose
    // bytes never reached the disk.
    if (::fsync(fd.get()) != 0) return failed("flush", errno);
    if (const int err = fd.close(); err != 0) return failed("close", err);
    const int err =
        options.rename ? options.rename(temp, path) : (::rename(temp.c_str(), path.c_str()) == 0 ? 0 : errno);
    if (err != 0) return failed("rename", err);

    // Makes the rename itself durable; a folder that cannot be synced changes nothing above.
    if (const Fd dir_fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir_fd.valid())
        ::fsync(dir_fd.get());
    return {};
}

}  // namespace kestro::platform
