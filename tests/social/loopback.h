#pragma once

// Helpers for the presence tests: everything stays on 127.0.0.1, on ports
// the test picks.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include "social/protocol.h"
#include "social/udp_socket.h"

namespace kestro::social {

// Readable failures: records print as their JSON.
inline void PrintTo(const Heartbeat& hb, std::ostream* os) {
    *os << serialize(hb);
}
inline void PrintTo(const PeerUpdate& update, std::ostream* os) {
    *os << serialize(update);
}

}  // namespace kestro::social

namespace kestro::social::testing {

// A port that was free a moment ago.
inline uint16_t free_port() {
    auto probe = UdpSocket::bind("127.0.0.1:0");
    EXPECT_TRUE(probe) << probe.error();
    return probe ? probe->local_port().value_or(0) : 0;
}

inline std::string loopback(uint16_t port) {
    return "127.0.0.1:" + std::to_string(port);
}

// A socket that sends test datagrams and can listen for what an engine sends.
inline UdpSocket test_socket() {
    auto socket = UdpSocket::bind("127.0.0.1:0");
    EXPECT_TRUE(socket) << socket.error();
    if (socket) {
        EXPECT_TRUE(socket->set_read_timeout(std::chrono::milliseconds(50)));
    }
    return socket ? std::move(*socket) : UdpSocket();
}

inline void send_text(UdpSocket& from, uint16_t port, const std::string& payload) {
    auto sent = from.send_to(payload, loopback(port));
    ASSERT_TRUE(sent) << sent.error();
}

inline Heartbeat heartbeat_from(std::string peer_id) {
    return Heartbeat{
        .peer_id = std::move(peer_id),
        .nickname = "Mo",
        .daily_steps = 10,
        .activity_score = 5,
        .movement_state = "walk",
        .pet_skin = "cat",
        .version = std::string(kProtocolVersion),
    };
}

inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Holds a guard while an exception unwinds through it, as a failing thread would.
template <class Lock>
void poison(Lock& lock) {
    try {
        auto guard = lock.lock();
        throw std::runtime_error("failed while holding the lock");
    } catch (const std::runtime_error&) {}
}

}  // namespace kestro::social::testing
