#pragma once

// What a manifest's numbers may ask of the pages: a display size, frame sizes,
// frame counts and rates they can draw, and sprite frames that lie on their
// sheet. Checked at import and again before an installed skin is drawn; the
// pages hold their drawing to the same bounds.

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace kestro::skins {

// A frame wider than any screen is a mistake; its canvas alone would cost 64 MiB.
inline constexpr uint64_t kMaxFrameSide = 4096;
// Sheet positions one animation may reach (startFrame + frameCount), and columns:
// far beyond any real animation, small enough that a walk over every frame is quick.
inline constexpr uint64_t kMaxSpriteFrames = 4096;
inline constexpr double kMaxFps = 60;
inline constexpr uint64_t kMaxSkinSide = 4096;

// A sprite block as the pages draw it: fields that are missing or not numbers
// take the defaults, the others are made whole and at least 1 (startFrame 0).
struct SpriteLayout {
    uint64_t frame_width = 128;
    uint64_t frame_height = 128;
    uint64_t frame_count = 1;
    uint64_t columns = 1;
    uint64_t start_frame = 0;
};

[[nodiscard]] SpriteLayout resolve_sprite(const nlohmann::json& sprite);

// Whether the pages draw the animation from a sprite sheet: every animation of
// a "sprite" skin, and any with a sprite block (the previews and the tray).
[[nodiscard]] bool drawn_as_sprite(const nlohmann::json& manifest, const nlohmann::json& animation);

// size and every sprite field within the bounds above; the error is the Chinese
// message an import shows, naming the animation, the field and its value.
[[nodiscard]] Result<void> check_manifest_numbers(const nlohmann::json& manifest);

// The number (from 0) of the animation's first frame whose top-left corner is
// off a sheet of that size; nullopt when every frame starts on it.
[[nodiscard]] std::optional<uint64_t> first_frame_off_sheet(const SpriteLayout& sprite, uint64_t sheet_width,
                                                            uint64_t sheet_height);

}  // namespace kestro::skins
