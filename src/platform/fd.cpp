/*
 * Implements the owning Fd and the read and write loops that work on plain descriptors. Failures
 * come back as errno values, or as -1 with errno set from the two single reads.
 */
#include "platform/fd.h"

#include <cerrno>

#include <unistd.h>

namespace kestro::platform {

Fd::~Fd() {
    reset();
}

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

int Fd::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void Fd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

int Fd::close() {
    if (fd_ < 0) return 0;
    // release() empties the object first, so the destructor cannot close the same number again,
    // even when this close fails.
    return ::close(release()) == 0 ? 0 : errno;
}

int read_to_end(int fd, size_t limit, std::string& out) {
    char buffer[16384];
    for (;;) {
        const ssize_t n = read_some(fd, buffer, sizeof buffer);
        if (n < 0) return errno;
        if (n == 0) return 0;
        out.append(buffer, static_cast<size_t>(n));
        // The limit covers what out held before the call as well, and is checked after appending:
        // with a limit of 20'000, two full reads leave 32'768 bytes in out and answer EFBIG.
        if (out.size() > limit) return EFBIG;
    }
}

namespace {

// One call, made again while a signal interrupts it.
template <class Call>
ssize_t retried(Call call) {
    for (;;) {
        const ssize_t n = call();
        if (n >= 0 || errno != EINTR) return n;
    }
}

}  // namespace

ssize_t read_some(int fd, void* into, size_t size) {
    return retried([&] { return ::read(fd, into, size); });
}

ssize_t read_some_at(int fd, void* into, size_t size, off_t offset) {
    return retried([&] { return ::pread(fd, into, size, offset); });
}

int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // After a short write the rest is tried again: if 4 of 10 bytes went out, the next call
        // offers the last 6.
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

}  // namespace kestro::platform
