#pragma once

// Owns one file descriptor and closes it once, whatever path leaves the scope.

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace kestro::platform {

class Fd final {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd();
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] bool valid() const { return fd_ >= 0; }
    // Gives the descriptor up without closing it (to fdopendir, say).
    int release();
    // Closes the held descriptor, if any, and holds fd instead.
    void reset(int fd = -1);
    // Closes now and answers close's errno, 0 when it succeeded: a writer's last
    // chance to hear that its bytes did not reach the disk.
    [[nodiscard]] int close();

private:
    int fd_ = -1;
};

// Appends what is left to read of fd to `out`, up to its end. Answers 0, the errno of a failed read, or
// EFBIG as soon as `out` holds more than `limit` bytes: a file may grow after it was looked at.
[[nodiscard]] int read_to_end(int fd, size_t limit, std::string& out);

// One read(2), repeated while a signal interrupts it: the bytes read, 0 at the end, or -1 with errno set.
[[nodiscard]] ssize_t read_some(int fd, void* into, size_t size);
// The same from `offset` on, with pread(2): the file's own position is left where it was.
[[nodiscard]] ssize_t read_some_at(int fd, void* into, size_t size, off_t offset);

// Writes every byte, going on after short and interrupted writes. Answers 0 or the errno of the write that failed.
[[nodiscard]] int write_all(int fd, std::string_view bytes);

}  // namespace kestro::platform
