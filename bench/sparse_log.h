// Session logs for the benchmarks: sparse files of a given size whose last bytes are real lines, so a tree
// of large logs costs little disk yet has its full sizes, with the modification time given.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

namespace kestro::bench {

inline void write_sparse_log(const std::filesystem::path& path, off_t size, time_t mtime, const std::string& tail) {
    std::filesystem::create_directories(path.parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) std::abort();
    const off_t tail_size = std::min<off_t>(size, static_cast<off_t>(tail.size()));
    if (::ftruncate(fd, size - tail_size) != 0) std::abort();
    if (::pwrite(fd, tail.data() + (tail.size() - static_cast<size_t>(tail_size)), static_cast<size_t>(tail_size),
                 size - tail_size) != tail_size) {
        std::abort();
    }
    ::close(fd);
    const timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

}  // namespace kestro::bench
