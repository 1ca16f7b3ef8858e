#pragma once

// A thin owner of one IPv4 UDP socket handle on plain POSIX calls. Errors come
// back as display texts, "<description> (os error <n>)" for the system's own.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/fd.h"
#include "platform/result.h"

namespace kestro::social {

// The display text of an operating-system error number.
[[nodiscard]] std::string os_error_text(int error_number);

struct RecvError {
    // The read time-out expired (or a signal cut the wait short): nothing to report.
    bool timed_out = false;
    std::string text;
};

class UdpSocket final {
public:
    UdpSocket() = default;
    // Takes over an open descriptor; tests hand in ones that fail on purpose.
    explicit UdpSocket(int fd) : fd_(fd) {}
    UdpSocket(UdpSocket&& other) noexcept = default;
    UdpSocket& operator=(UdpSocket&& other) noexcept = default;
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;
    ~UdpSocket() = default;

    // address is "a.b.c.d:port".
    [[nodiscard]] static Result<UdpSocket> bind(std::string_view address);

    Result<void> set_broadcast(bool on);
    Result<void> set_read_timeout(std::chrono::milliseconds timeout);
    // A second handle of the same socket, sharing its options.
    [[nodiscard]] Result<UdpSocket> try_clone() const;

    // One datagram into buffer; a longer one yields its first bytes only.
    [[nodiscard]] std::expected<size_t, RecvError> recv(std::span<char> buffer);
    Result<void> send_to(std::span<const char> payload, std::string_view address);

    [[nodiscard]] Result<uint16_t> local_port() const;
    [[nodiscard]] bool is_open() const { return fd_.valid(); }
    void close() { fd_.reset(); }

private:
    platform::Fd fd_;
};

}  // namespace kestro::social
