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
    return ::close(release()) == 0 ? 0 : errno;
}

}  // namespace kestro::platform
