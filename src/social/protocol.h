#pragma once

// The heartbeat datagram that instances broadcast to each other and the peer
// snapshot handed to callers, with their JSON forms.
//
// This header stays free of std::expected so the reader can also be built by
// the fuzzing script's compiler.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestro::social {

inline constexpr std::string_view PROTOCOL_VERSION = "0.1.0";
inline constexpr size_t MAX_NICKNAME_CHARS = 30;
inline constexpr size_t MAX_MOVEMENT_STATE_CHARS = 10;
inline constexpr size_t MAX_PET_SKIN_CHARS = 50;
inline constexpr uint8_t MAX_ACTIVITY_SCORE = 100;
// Largest payload the reader looks at: one receive buffer.
inline constexpr size_t MAX_DATAGRAM_BYTES = 4096;

struct Heartbeat {
    std::string peerId;
    std::string nickname;
    uint64_t dailySteps = 0;
    uint8_t activityScore = 0;
    std::string movementState;
    std::string petSkin;
    std::string version;

    bool operator==(const Heartbeat&) const = default;

    // The one reader of datagrams from the network. Gives nothing for a
    // payload that is not exactly one heartbeat; the reason is never shown.
    [[nodiscard]] static std::optional<Heartbeat> deserialize(std::string_view payload);
};

struct PeerUpdate {
    std::string peerId;
    std::string nickname;
    uint64_t dailySteps = 0;
    uint8_t activityScore = 0;
    std::string movementState;
    std::string petSkin;
    bool isOnline = false;

    bool operator==(const PeerUpdate&) const = default;
};

// Compact JSON, keys in declaration order, no whitespace, no trailing newline.
[[nodiscard]] std::string serialize(const Heartbeat& heartbeat);
[[nodiscard]] std::string serialize(const PeerUpdate& update);
// A JSON array of updates, objects separated by bare commas.
[[nodiscard]] std::string serialize(std::span<const PeerUpdate> updates);
void append_json(std::string& out, const PeerUpdate& update);

// The first max_chars code points of a text; shorter texts come back whole.
[[nodiscard]] std::string cut_chars(std::string_view text, size_t max_chars);

// A received heartbeat as it is stored and announced: texts cut to their
// limits, the score left as received.
[[nodiscard]] PeerUpdate peer_update_from(const Heartbeat& heartbeat);

}  // namespace kestro::social
