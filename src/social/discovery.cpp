/*
 * Keeps a table of peers heard over UDP and tells the app when one is heard or falls silent.
 * SocialEngine::start binds the socket, keeps a clone for sending and hands the bound one to a
 * thread running ReceiveLoop. A pass there takes at most one datagram, filters it, stores and
 * announces its sender, and drops silent peers. Engine and thread share the running flag and the
 * table through poison locks; clearing the flag ends the loop at its next pass.
 */
#include "social/discovery.h"

#include <cstdio>
#include <system_error>
#include <utility>

namespace kestro::social {

namespace {

void write_line(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
}

std::shared_ptr<const platform::Clock> clock_or_system(const std::shared_ptr<const platform::Clock>& clock) {
    if (clock) return clock;
    // The system clock lives for the whole process; the share owns nothing.
    return std::shared_ptr<const platform::Clock>(&platform::SystemClock::instance(), [](const platform::Clock*) {});
}

}  // namespace

// Returns copies of the keys, so the caller may erase from the table while walking the result. The
// comparison is strict: with a 15000 ms timeout a peer silent for exactly 15000 ms stays, and at
// 15001 ms it is listed.
std::vector<std::string> stale_peer_ids(const PeerTable& table, std::chrono::steady_clock::time_point now,
                                        std::chrono::milliseconds timeout) {
    std::vector<std::string> ids;
    for (const auto& [id, entry] : table)
        if (now - entry.last_seen > timeout) ids.push_back(id);
    return ids;
}

// window_start_ and last_expiry_ are set through now(), which reads clock_, so clock_ must stay
// declared before them in the class.
ReceiveLoop::ReceiveLoop(std::shared_ptr<platform::AppHandle> app, std::string own_peer_id, SharedRunning running,
                         SharedPeerTable peers, UdpSocket socket, const SocialConfig& config)
    : app_(std::move(app)),
      own_peer_id_(std::move(own_peer_id)),
      running_(std::move(running)),
      peers_(std::move(peers)),
      socket_(std::move(socket)),
      clock_(clock_or_system(config.clock)),
      peer_timeout_(config.peer_timeout),
      error_pause_(config.error_pause),
      buffer_(std::make_unique<std::array<char, kRecvBufferSize>>()),
      window_start_(now()),
      last_expiry_(window_start_) {
    buffer_->fill(0);
}

void ReceiveLoop::run() {
    while (run_pass() != PassOutcome::stopped) {}
}

PassOutcome ReceiveLoop::run_pass() {
    {
        // The guard ends with this block. Held across recv, it would make whoever clears the flag
        // wait out the read timeout.
        auto running = running_->lock();
        if (!running || !**running) return PassOutcome::stopped;
    }

    // Checked before the wait in recv, so a datagram counts in the window that was open when the
    // wait began. The 101st in one window is dropped.
    if (now() - window_start_ >= kRateWindow) {
        window_count_ = 0;
        window_start_ = now();
    }

    auto received = socket_.recv(*buffer_);
    if (!received) {
        if (received.error().timed_out) {
            expire();
            return PassOutcome::timed_out;
        }
        write_line("social recv error: " + received.error().text);
        if (error_pause_.count() > 0) std::this_thread::sleep_for(error_pause_);
        expire();
        return PassOutcome::recv_error;
    }

    // Counted before parsing, so a flood costs no more than its receives.
    if (++window_count_ > kMaxDatagramsPerSecond) {
        expire_if_overdue();
        return PassOutcome::rate_limited;
    }

    // Only the first *received bytes belong to this datagram; the rest of the buffer may hold
    // older ones.
    const auto heartbeat = Heartbeat::deserialize(std::string_view(buffer_->data(), *received));
    if (!heartbeat) {
        expire();
        return PassOutcome::not_heartbeat;
    }
    if (heartbeat->peer_id == own_peer_id_ || heartbeat->version != kProtocolVersion) {
        expire_if_overdue();
        return PassOutcome::filtered;
    }

    const PeerUpdate update = peer_update_from(*heartbeat);
    PassOutcome outcome = PassOutcome::stored;
    {
        // The table lock must be released before expire() below, which takes the same
        // non-recursive mutex again.
        auto table = peers_->lock();
        if (!table) {
            write_line("social: peers mutex poisoned on insert: " + table.error());
            outcome = PassOutcome::insert_poisoned;
        } else if ((*table)->size() >= kMaxPeers && !(*table)->contains(update.peer_id)) {
            outcome = PassOutcome::table_full;
        } else {
            (*table)->insert_or_assign(update.peer_id, PeerEntry{update, now()});
        }
    }
    if (outcome == PassOutcome::table_full) {
        expire_if_overdue();
        return outcome;
    }
    announce(update);
    expire();
    return outcome;
}

void ReceiveLoop::expire() {
    last_expiry_ = now();
    auto table = peers_->lock();
    if (!table) {
        write_line("social: peers mutex poisoned on cleanup: " + table.error());
        return;
    }
    PeerTable& peers = **table;
    // Sending never waits for the UI thread, so announcing under the lock is safe.
    for (const std::string& id : stale_peer_ids(peers, now(), peer_timeout_)) {
        auto node = peers.extract(id);
        if (node.empty()) continue;
        PeerUpdate gone = std::move(node.mapped().update);
        gone.is_online = false;
        announce(gone);
    }
}

// With the last expiry at 5000 ms, a pass at 5999 ms does nothing and one at 6000 ms expires.
void ReceiveLoop::expire_if_overdue() {
    if (now() - last_expiry_ >= kExpiryCatchUp) expire();
}

void ReceiveLoop::announce(const PeerUpdate& update) {
    app_->emit_all(kPeerUpdateEvent, serialize(update));
}

void receive_loop(std::shared_ptr<platform::AppHandle> app, std::string own_peer_id, SharedRunning running,
                  SharedPeerTable peers, UdpSocket socket, SocialConfig config) {
    // An exception leaving a thread's function would end the whole process.
    try {
        ReceiveLoop loop(std::move(app), std::move(own_peer_id), std::move(running), std::move(peers),
                         std::move(socket), config);
        loop.run();
    } catch (...) {
        // The thread just ends; a lock it held when it failed is poisoned by its guard.
    }
}

SocialEngine::SocialEngine(std::string own_peer_id)
    : own_peer_id_(std::move(own_peer_id)),
      peer_table_(std::make_shared<PoisonLock<PeerTable>>()),
      running_(std::make_shared<PoisonLock<bool>>(false)) {}

// A moved-from engine still holds an optional, but its thread is not joinable and running_ is
// null, so this test must come before the flag is touched.
SocialEngine::~SocialEngine() {
    if (!receive_thread_ || !receive_thread_->joinable()) return;
    // The guard lasts only for this statement; held during join, it would block the loop's own
    // check forever. If the lock is poisoned, the loop stops on that instead.
    if (auto running = running_->lock()) **running = false;
    receive_thread_->join();
    sending_socket_.reset();
}

Result<void> SocialEngine::start(std::shared_ptr<platform::AppHandle> app, const SocialConfig& config) {
    const std::string port = std::to_string(config.port);
    auto bound = UdpSocket::bind(config.bind_host + ":" + port);
    if (!bound)
        return fail("Failed to bind UDP port " + port + ": " + bound.error() + ". Is another instance running?");
    if (auto r = bound->set_broadcast(true); !r) return r;
    if (auto r = bound->set_read_timeout(config.read_timeout); !r) return r;
    auto sending = bound->try_clone();
    if (!sending) return fail(sending.error());

    // Set before the thread exists, because a first pass that reads false would end the loop at
    // once.
    if (auto running = running_->lock()) **running = true;
    try {
        receive_thread_.emplace(receive_loop, std::move(app), own_peer_id_, running_, peer_table_, std::move(*bound),
                                config);
    } catch (const std::system_error& e) {
        // The thread never started, so the bound handle went with the failed call.
        if (auto running = running_->lock()) **running = false;
        return fail(os_error_text(e.code().value()));
    }
    sending_socket_ = std::move(*sending);
    return {};
}

// Leaves the engine without a thread, so its destructor neither stops nor joins; the caller must
// clear running() and join.
std::optional<std::thread> SocialEngine::take_receive_thread() {
    return std::exchange(receive_thread_, std::nullopt);
}

}  // namespace kestro::social
