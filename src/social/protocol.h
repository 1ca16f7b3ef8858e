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

inline constexpr std::string_view kProtocolVersion = "0.1.0";
inline constexpr size_t kMaxNicknameChars = 30;
inline constexpr size_t kMaxMovementStateChars = 10;
inline constexpr size_t kMaxPetSkinChars = 50;
inline constexpr uint8_t kMaxActivityScore = 100;
// Largest payload the reader looks at: one receive buffer.
inline constexpr size_t kMaxDatagramBytes = 4096;

struct Heartbeat {
    std::string peer_id;
    std::string nickname;
    uint64_t daily_steps = 0;
    uint8_t activity_score = 0;
    std::string movement_state;
    std::string pet_skin;
    std::string version;

    bool operator==(const Heartbeat&) const = default;

    // The one reader of datagrams from the network. Gives nothing for a
    // payload that is not exactly one heartbeat; the reason is never shown.
    [[nodiscard]] static std::optional<Heartbeat> deserialize(std::string_view payload);
};

struct PeerUpdate {
    std::string peer_id;
    std::string nickname;
    uint64_t daily_steps = 0;
    uint8_t activity_score = 0;
    std::string movement_state;
    std::string pet_skin;
    bool is_online = false;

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
