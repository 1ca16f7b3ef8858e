/*
 * Starts, stops and queries the social engine held in a slot, and sends its heartbeats. Each
 * command runs inside a wrapper that turns exceptions into error results, and takes the slot lock
 * first, so commands on one slot run one after another. An empty slot is a normal state: stopping
 * or broadcasting then succeeds without doing anything, and the peer list is empty. The overloads
 * without a slot argument forward to the process-wide one.
 */
#include "social/social.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

namespace kestro::social {

// Set up during dynamic initialisation, so static initialisers in other sources must not use it.
SocialSlot& social_engine = *new SocialSlot();

namespace {

// No exception leaves a command; one that unwinds through the slot guard has
// already poisoned it.
template <class F>
auto guarded(F&& body) -> decltype(body()) {
    // The text from fail converts to whichever Result type the body returns, so one wrapper serves
    // commands with and without a value.
    try {
        return body();
    } catch (const std::exception& e) {
        return fail(std::string("social: ") + e.what());
    } catch (...) {
        return fail("social: unknown failure");
    }
}

}  // namespace

Result<void> social_start(SocialSlot& slot, std::shared_ptr<platform::AppHandle> app, std::string_view peer_id) {
    if (peer_id.size() > kMaxPeerIdLen)
        return fail("peer_id too long: " + std::to_string(peer_id.size()) + " (max " + std::to_string(kMaxPeerIdLen) +
                    ")");
    return guarded([&]() -> Result<void> {
        auto guard = slot.engine().lock();
        if (!guard) return fail(guard.error());
        std::optional<SocialEngine>& engine = **guard;
        // Starting twice succeeds and keeps the running engine; the new app handle and peer id are
        // then ignored.
        if (engine) return {};
        // Built outside the slot and moved in only after start succeeds, so a failed start leaves
        // the slot empty and can be retried. Because the engine moves after starting, nothing that
        // start sets running may depend on the address of this local.
        SocialEngine fresh{std::string(peer_id)};
        if (auto started = fresh.start(std::move(app), slot.config()); !started) return started;
        engine.emplace(std::move(fresh));
        return {};
    });
}

Result<void> social_stop(SocialSlot& slot) {
    return guarded([&]() -> Result<void> {
        auto guard = slot.engine().lock();
        if (!guard) return fail(guard.error());
        std::optional<SocialEngine>& engine = **guard;
        if (!engine) return {};
        {
            // The flag must be cleared before the join, as it is what tells the receive thread to
            // finish. The inner scope releases this guard first, so the thread can still take the
            // lock to read the flag.
            auto running = engine->running()->lock();
            if (running) {
                **running = false;
            } else {
                std::fprintf(stderr, "social: running mutex poisoned on stop: %s\n", running.error().c_str());
            }
        }
        // The slot lock is held while waiting, so the receive thread must never take it, or the
        // join would not return. The engine is destroyed only after the thread has ended.
        if (auto thread = engine->take_receive_thread(); thread && thread->joinable()) thread->join();
        engine.reset();
        return {};
    });
}

Result<void> social_broadcast(SocialSlot& slot, std::string_view nickname, uint64_t daily_steps, uint8_t activity_score,
                              std::string_view movement_state, std::string_view pet_skin) {
    return guarded([&]() -> Result<void> {
        auto guard = slot.engine().lock();
        if (!guard) return fail(guard.error());
        std::optional<SocialEngine>& engine = **guard;
        // Without an engine or a socket there is nobody to send for, and that counts as success.
        if (!engine || !engine->sending_socket()) return {};
        // Outgoing values are brought within the limits here: a score of 130 is sent as 100, and
        // long texts are cut by code points.
        const Heartbeat heartbeat{
            .peer_id = engine->own_peer_id(),
            .nickname = cut_chars(nickname, kMaxNicknameChars),
            .daily_steps = daily_steps,
            .activity_score = std::min(activity_score, kMaxActivityScore),
            .movement_state = cut_chars(movement_state, kMaxMovementStateChars),
            .pet_skin = cut_chars(pet_skin, kMaxPetSkinChars),
            .version = std::string(kProtocolVersion),
        };
        const std::string payload = serialize(heartbeat);
        // Sent with the slot lock still held, so a concurrent stop cannot destroy the socket
        // during the call.
        return engine->sending_socket()->send_to(payload, slot.config().broadcast_destination);
    });
}

Result<std::vector<PeerUpdate>> social_get_peers(SocialSlot& slot) {
    return guarded([&]() -> Result<std::vector<PeerUpdate>> {
        auto guard = slot.engine().lock();
        if (!guard) return fail(guard.error());
        std::optional<SocialEngine>& engine = **guard;
        std::vector<PeerUpdate> peers;
        if (!engine) return peers;
        // Taken while the slot lock is held; code needing both must keep this order to avoid a
        // deadlock.
        auto table = engine->peer_table()->lock();
        // A table left half-changed by a failed thread lists nothing.
        if (!table) return peers;
        peers.reserve((*table)->size());
        // Copies the updates, so the caller's list stays valid after the locks are released.
        for (const auto& [id, entry] : **table) peers.push_back(entry.update);
        return peers;
    });
}

Result<void> social_start(std::shared_ptr<platform::AppHandle> app, std::string_view peer_id) {
    return social_start(social_engine, std::move(app), peer_id);
}

Result<void> social_stop() {
    return social_stop(social_engine);
}

Result<void> social_broadcast(std::string_view nickname, uint64_t daily_steps, uint8_t activity_score,
                              std::string_view movement_state, std::string_view pet_skin) {
    return social_broadcast(social_engine, nickname, daily_steps, activity_score, movement_state, pet_skin);
}

Result<std::vector<PeerUpdate>> social_get_peers() {
    return social_get_peers(social_engine);
}

}  // namespace kestro::social
