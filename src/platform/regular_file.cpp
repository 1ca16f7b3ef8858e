#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/fd.h"

namespace kestro::platform {

namespace {

using Kind = RegularFileError::Kind;

std::unexpected<RegularFileError> unreadable(int err) {
    return std::unexpected(RegularFileError{Kind::Unreadable, err});
}

// Why what `st` describes cannot be read whole, if it cannot.
std::optional<RegularFileError> refusal(const struct stat& st, size_t max_bytes) {
    if (!S_ISREG(st.st_mode)) return RegularFileError{.kind = Kind::NotRegular, .folder = S_ISDIR(st.st_mode)};
    const auto size = static_cast<uint64_t>(st.st_size);
    if (size > max_bytes) return RegularFileError{.kind = Kind::TooLarge, .size = size};
    return std::nullopt;
}

}  // namespace

std::expected<std::string, RegularFileError> read_regular_file(const std::filesystem::path& path, size_t max_bytes) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return unreadable(errno);
    if (auto refused = refusal(st, max_bytes)) return std::unexpected(*refused);
    // O_NONBLOCK: a path swapped for a pipe after the look above must not hang us either.
    const Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) return unreadable(errno);
    if (::fstat(fd.get(), &st) != 0) return unreadable(errno);
    if (auto refused = refusal(st, max_bytes)) return std::unexpected(*refused);
    std::string bytes;
    // The file may grow after fstat; what was read is what counts.
    if (const int err = read_to_end(fd.get(), max_bytes, bytes); err == EFBIG) {
        return std::unexpected(RegularFileError{.kind = Kind::TooLarge, .size = bytes.size()});
    } else if (err != 0) {
        return unreadable(err);
    }
    return bytes;
}

}  // namespace kestro::platform
