#pragma once

// The running presence: the engine that owns the discovery socket, and the
// receive loop that keeps the table of pets heard on the local network.

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/app.h"
#include "platform/clock.h"
#include "platform/result.h"
#include "social/poison_lock.h"
#include "social/protocol.h"
#include "social/udp_socket.h"

namespace kestro::social {

inline constexpr std::string_view kPeerUpdateEvent = "social-peer-update";
inline constexpr size_t kMaxPeers = 50;
inline constexpr std::chrono::milliseconds kPeerTimeout{15'000};
inline constexpr uint64_t kMaxDatagramsPerSecond = 100;
inline constexpr std::chrono::milliseconds kRateWindow{1'000};
inline constexpr size_t kRecvBufferSize = kMaxDatagramBytes;
inline constexpr size_t kMaxPeerIdLen = 64;
inline constexpr uint16_t kDiscoveryPort = 23456;
inline constexpr std::chrono::milliseconds kReadTimeout{1'000};
// Passes that skip expiry still run it once this much time has gone by, so a
// steady stream of dropped datagrams cannot keep silent peers listed.
inline constexpr std::chrono::milliseconds kExpiryCatchUp{1'000};

struct PeerEntry {
    PeerUpdate update;
    std::chrono::steady_clock::time_point last_seen;
};

using PeerTable = std::unordered_map<std::string, PeerEntry>;
using SharedPeerTable = std::shared_ptr<PoisonLock<PeerTable>>;
using SharedRunning = std::shared_ptr<PoisonLock<bool>>;

// Keys whose entry was last seen more than timeout before now.
[[nodiscard]] std::vector<std::string> stale_peer_ids(const PeerTable& table, std::chrono::steady_clock::time_point now,
                                                      std::chrono::milliseconds timeout);

// Where the engine binds and sends, and how fast it gives up waiting; tests
// move all of it to loopback ports and short times.
struct SocialConfig {
    std::string bind_host = "0.0.0.0";
    uint16_t port = kDiscoveryPort;
    std::string broadcast_destination = "255.255.255.255:" + std::to_string(kDiscoveryPort);
    std::chrono::milliseconds read_timeout = kReadTimeout;
    std::chrono::milliseconds peer_timeout = kPeerTimeout;
    // Pause after a receive error that came at once, so a broken socket
    // cannot spin the loop and flood standard error.
    std::chrono::milliseconds error_pause{100};
    std::shared_ptr<const platform::Clock> clock;  // the system clock when empty
};

// What one pass of the loop did; the thread ignores it, tests read it.
enum class PassOutcome {
    stopped,
    timed_out,
    recv_error,
    rate_limited,
    not_heartbeat,
    filtered,
    table_full,
    stored,
    insert_poisoned,
};

class ReceiveLoop final {
public:
    ReceiveLoop(std::shared_ptr<platform::AppHandle> app, std::string own_peer_id, SharedRunning running,
                SharedPeerTable peers, UdpSocket socket, const SocialConfig& config);

    // Passes until the running flag reads false or its lock is poisoned.
    void run();
    PassOutcome run_pass();

private:
    // Removes expired peers and announces each one offline.
    void expire();
    // For passes that skip expiry: still expire when a catch-up interval has gone by.
    void expire_if_overdue();
    void announce(const PeerUpdate& update);
    [[nodiscard]] std::chrono::steady_clock::time_point now() const { return clock_->now_steady(); }

    std::shared_ptr<platform::AppHandle> app_;
    std::string own_peer_id_;
    SharedRunning running_;
    SharedPeerTable peers_;
    UdpSocket socket_;
    std::shared_ptr<const platform::Clock> clock_;
    std::chrono::milliseconds peer_timeout_;
    std::chrono::milliseconds error_pause_;
    std::unique_ptr<std::array<char, kRecvBufferSize>> buffer_;
    std::chrono::steady_clock::time_point window_start_;
    uint64_t window_count_ = 0;
    std::chrono::steady_clock::time_point last_expiry_;
};

// The thread body: runs the loop and keeps any failure inside the thread.
void receive_loop(std::shared_ptr<platform::AppHandle> app, std::string own_peer_id, SharedRunning running,
                  SharedPeerTable peers, UdpSocket socket, SocialConfig config);

class SocialEngine final {
public:
    explicit SocialEngine(std::string own_peer_id);
    SocialEngine(SocialEngine&&) noexcept = default;
    SocialEngine& operator=(SocialEngine&&) = delete;
    // Stops and waits for a thread that nobody stopped, so none outlives its engine.
    ~SocialEngine();

    // Opens the discovery socket and starts the receive thread; once per engine.
    Result<void> start(std::shared_ptr<platform::AppHandle> app, const SocialConfig& config);

    [[nodiscard]] const std::string& own_peer_id() const { return own_peer_id_; }
    [[nodiscard]] std::optional<UdpSocket>& sending_socket() { return sending_socket_; }
    [[nodiscard]] const SharedPeerTable& peer_table() const { return peer_table_; }
    [[nodiscard]] const SharedRunning& running() const { return running_; }
    [[nodiscard]] std::optional<std::thread> take_receive_thread();

private:
    std::string own_peer_id_;
    std::optional<UdpSocket> sending_socket_;
    SharedPeerTable peer_table_;
    SharedRunning running_;
    std::optional<std::thread> receive_thread_;
};

}  // namespace kestro::social
