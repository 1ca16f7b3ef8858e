#pragma once

// Owns one file descriptor and closes it once, whatever path leaves the scope.

#include <cstddef>
#include <string>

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

}  // namespace kestro::platform
