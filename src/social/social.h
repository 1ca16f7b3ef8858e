#pragma once

// The four social commands and the process-wide slot of the running engine.
// Each command answers null (an empty Result) or its value, or an error text.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/app.h"
#include "platform/result.h"
#include "social/discovery.h"
#include "social/poison_lock.h"
#include "social/protocol.h"

namespace kestro::social {

// At most one running engine, behind one lock. The process has one
// (social_engine); tests make their own with loopback settings.
class SocialSlot final {
public:
    explicit SocialSlot(SocialConfig config = {}) : config_(std::move(config)) {}

    [[nodiscard]] const SocialConfig& config() const { return config_; }
    PoisonLock<std::optional<SocialEngine>>& engine() { return engine_; }

private:
    SocialConfig config_;
    PoisonLock<std::optional<SocialEngine>> engine_;
};

// Never destroyed: an engine still running when the process ends goes with it.
extern SocialSlot& social_engine;

Result<void> social_start(SocialSlot& slot, std::shared_ptr<platform::AppHandle> app, std::string_view peer_id);
Result<void> social_stop(SocialSlot& slot);
Result<void> social_broadcast(SocialSlot& slot, std::string_view nickname, uint64_t daily_steps, uint8_t activity_score,
                              std::string_view movement_state, std::string_view pet_skin);
// In no particular order; serialize() gives the reply's JSON array.
Result<std::vector<PeerUpdate>> social_get_peers(SocialSlot& slot);

// The same on social_engine, as the dispatcher calls them.
Result<void> social_start(std::shared_ptr<platform::AppHandle> app, std::string_view peer_id);
Result<void> social_stop();
Result<void> social_broadcast(std::string_view nickname, uint64_t daily_steps, uint8_t activity_score,
                              std::string_view movement_state, std::string_view pet_skin);
Result<std::vector<PeerUpdate>> social_get_peers();

}  // namespace kestro::social
