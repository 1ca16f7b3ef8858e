// libFuzzer target for the heartbeat reader, built and run by
// bench/fuzz_heartbeat_reader (not part of the CMake build).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "social/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using kestro::social::Heartbeat;
    const std::string_view payload(reinterpret_cast<const char*>(data), size);
    const auto heartbeat = Heartbeat::deserialize(payload);
    if (!heartbeat) return 0;
    // Whatever is accepted must survive our own writer and a second read unchanged.
    const auto again = Heartbeat::deserialize(kestro::social::serialize(*heartbeat));
    if (!again || !(*again == *heartbeat)) __builtin_trap();
    const auto update = kestro::social::peer_update_from(*heartbeat);
    if (kestro::social::serialize(update).empty()) __builtin_trap();
    return 0;
}
