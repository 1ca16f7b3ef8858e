/*
 * Wraps the POSIX calls for an IPv4 UDP socket and turns their failures into error results with a
 * readable text. Addresses arrive as text and are parsed on each bind and each send. A socket is
 * opened and bound in one step, then given its options, and may be duplicated so that two owners
 * can use it. Receiving separates a wait that merely ran out from a real error, so a polling loop
 * can carry on after the first.
 */
#include "social/udp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <system_error>
#include <utility>

namespace kestro::social {

namespace {

// Splits at the last colon and accepts only a dotted IPv4 host with a decimal port; host names are
// not looked up. Port 0 is allowed, and binding to it lets the system choose a free port, which
// local_port then reports.
Result<sockaddr_in> parse_address(std::string_view address) {
    const auto invalid = [&] { return fail("invalid socket address: " + std::string(address)); };
    const size_t colon = address.rfind(':');
    if (colon == std::string_view::npos) return invalid();
    const std::string host(address.substr(0, colon));
    const std::string_view port_text = address.substr(colon + 1);
    unsigned port = 0;
    const auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    // from_chars stops at the first character it cannot use, so the end is compared too: 80x
    // parses as 80 but is refused for the leftover x.
    if (port_text.empty() || ec != std::errc() || end != port_text.data() + port_text.size() || port > 65535)
        return invalid();
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The socket calls expect the port in network byte order.
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) return invalid();
    return addr;
}

// Must be called directly after the failing call, before anything else can change errno.
std::unexpected<std::string> last_os_error() {
    return fail(os_error_text(errno));
}

}  // namespace

// On Linux, number 98 gives "Address already in use (os error 98)".
std::string os_error_text(int error_number) {
    return std::system_category().message(error_number) + " (os error " + std::to_string(error_number) + ")";
}

Result<UdpSocket> UdpSocket::bind(std::string_view address) {
    auto addr = parse_address(address);
    if (!addr) return fail(addr.error());
    // Owned from this point, so each early return below closes the descriptor. The error text is
    // built before that close can alter errno.
    UdpSocket socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket.is_open()) return last_os_error();
    // No address reuse: a second instance on the machine must fail to bind.
    if (::bind(socket.fd_.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr)) != 0) return last_os_error();
    return socket;
}

Result<void> UdpSocket::set_broadcast(bool on) {
    const int value = on ? 1 : 0;
    if (::setsockopt(fd_.get(), SOL_SOCKET, SO_BROADCAST, &value, sizeof(value)) != 0) return last_os_error();
    return {};
}

Result<void> UdpSocket::set_read_timeout(std::chrono::milliseconds timeout) {
    // A zero time-out would mean waiting for ever, which stop relies on never happening.
    if (timeout <= std::chrono::milliseconds::zero()) return fail("cannot set a 0 duration timeout");
    timeval tv{};
    // Splits the time into whole seconds and microseconds: 1500 ms becomes 1 s and 500000 us.
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    if (::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv)) != 0) return last_os_error();
    return {};
}

Result<UdpSocket> UdpSocket::try_clone() const {
    // Duplicates the descriptor to the lowest free number and keeps it from being inherited across
    // exec. Both refer to the same socket, which stays open until the last of them is closed.
    const int copy = ::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return last_os_error();
    return UdpSocket(copy);
}

std::expected<size_t, RecvError> UdpSocket::recv(std::span<char> buffer) {
    sockaddr_in from{};
    socklen_t from_len = sizeof(from);
    const ssize_t n =
        ::recvfrom(fd_.get(), buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &from_len);
    // Zero is a valid result here: it means an empty datagram, not a closed connection.
    if (n >= 0) return static_cast<size_t>(n);
    // Saved at once, because building the text could change errno.
    const int err = errno;
    // These codes mean that the wait ended without a datagram, either by time-out or by a signal.
    // The caller may simply try again.
    const bool quiet = err == EAGAIN || err == EWOULDBLOCK || err == ETIMEDOUT || err == EINTR;
    return std::unexpected(RecvError{.timed_out = quiet, .text = os_error_text(err)});
}

Result<void> UdpSocket::send_to(std::span<const char> payload, std::string_view address) {
    auto addr = parse_address(address);
    if (!addr) return fail(addr.error());
    // A datagram is sent whole or not at all, so there is no partial count to handle.
    if (::sendto(fd_.get(), payload.data(), payload.size(), 0, reinterpret_cast<const sockaddr*>(&*addr),
                 sizeof(*addr)) < 0)
        return last_os_error();
    return {};
}

Result<uint16_t> UdpSocket::local_port() const {
    sockaddr_in addr{};
    socklen_t len = sizeof(addr);
    // Asks the system rather than remembering the bind address, which is what makes port 0 usable.
    if (::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return last_os_error();
    return ntohs(addr.sin_port);
}

}  // namespace kestro::social
