#pragma once

// What an animation file may cost the pet page: its size, a Lottie's layers
// and nesting, an image's dimensions, and that it is what the pages take it
// for. Checked at import and again before an installed skin is drawn, so no
// skin can freeze the pages.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/json_read.h"
#include "platform/result.h"

namespace kestro::skins {

// Real skins are a few hundred kilobytes with at most a few hundred layers;
// these leave ample room while keeping one skin's drawing within a second.
inline constexpr uint64_t kMaxAnimationFileBytes = 8u << 20;
inline constexpr size_t kMaxLottieLayers = 2000;
inline constexpr size_t kMaxLottieDepth = 64;
// One side, and the whole picture: 8192 × 4096 RGBA decodes to 128 MiB.
inline constexpr uint32_t kMaxImageSide = 8192;
inline constexpr uint64_t kMaxImagePixels = uint64_t{8192} * 4096;

// A Lottie file is read within these, before any layer is counted.
inline constexpr platform::JsonLimits kLottieJsonLimits{.max_bytes = kMaxAnimationFileBytes,
                                                        .max_depth = kMaxLottieDepth};

struct ImageSize {
    uint32_t width;
    uint32_t height;
};

// The dimensions a PNG, GIF, JPEG or WebP header states, without decoding;
// nullopt when the bytes are none of these or their header is cut short.
[[nodiscard]] std::optional<ImageSize> read_image_size(std::string_view bytes);

// Layers of the animation and of every precomposition asset, counted with an
// explicit stack so the walk cannot recurse.
[[nodiscard]] size_t count_lottie_layers(const nlohmann::json& lottie);

// The manifest's numbers (sprite_bounds.h), and every animation file it names
// and the avatar, within the limits and of the kind the pages draw them as:
// a picture, or a Lottie animation for a "lottie" skin, with each sprite's
// frames on its sheet. The error is the Chinese message an import shows.
[[nodiscard]] Result<void> check_animation_limits(const std::filesystem::path& dir, const nlohmann::json& manifest);

}  // namespace kestro::skins
