#include "skins/sprite_bounds.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "skins/message.h"

namespace kestro::skins {

namespace {

// Far past every bound, and still exact as a double and as an integer.
constexpr double kLargestWhole = 9007199254740992.0;

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The pages' reading of a sprite field: a finite number made whole and at least `least`, else the default.
uint64_t whole(const nlohmann::json& sprite, const char* key, uint64_t fallback, double least) {
    const nlohmann::json* value = member(sprite, key);
    if (value == nullptr || !value->is_number()) return fallback;
    const double v = value->get<double>();
    if (!std::isfinite(v)) return fallback;
    return static_cast<uint64_t>(std::clamp(std::floor(v), least, kLargestWhole));
}

// A number as the manifest wrote it; a value too large for a double reads as infinite.
std::string number_text(const nlohmann::json& value) {
    if (value.is_number_float() && !std::isfinite(value.get<double>())) return "inf";
    return value.dump();
}

// Whether a number the manifest gives is past `most` once the pages have made it whole.
bool past(const nlohmann::json* value, double most) {
    if (value == nullptr || !value->is_number()) return false;
    const double v = value->get<double>();
    return !std::isfinite(v) || std::floor(v) > most;
}

Result<void> check_sprite(const std::string& state, const nlohmann::json& sprite) {
    const auto too_large = [&](const char* key, const auto& most) {
        return fail(
            fill("动画 {} 的 sprite.{} 为 {}，上限 {}", state, std::string_view(key), number_text(sprite[key]), most));
    };
    for (const char* key : {"frameWidth", "frameHeight"})
        if (past(member(sprite, key), kMaxFrameSide)) return too_large(key, kMaxFrameSide);
    for (const char* key : {"frameCount", "columns", "startFrame"})
        if (past(member(sprite, key), kMaxSpriteFrames)) return too_large(key, kMaxSpriteFrames);
    // A rate of zero or below draws at the default rate; above the display's rate it only burns frames.
    if (const nlohmann::json* fps = member(sprite, "fps");
        fps != nullptr && fps->is_number() && !(fps->get<double>() <= kMaxFps))
        return too_large("fps", static_cast<uint64_t>(kMaxFps));
    const SpriteLayout layout = resolve_sprite(sprite);
    if (layout.start_frame + layout.frame_count > kMaxSpriteFrames)
        return fail(fill("动画 {} 的 sprite.startFrame 与 frameCount 之和为 {}，上限 {}", state,
                         layout.start_frame + layout.frame_count, kMaxSpriteFrames));
    return {};
}

}  // namespace

SpriteLayout resolve_sprite(const nlohmann::json& sprite) {
    return {
        .frame_width = whole(sprite, "frameWidth", 128, 1),
        .frame_height = whole(sprite, "frameHeight", 128, 1),
        .frame_count = whole(sprite, "frameCount", 1, 1),
        .columns = whole(sprite, "columns", 1, 1),
        .start_frame = whole(sprite, "startFrame", 0, 0),
    };
}

bool drawn_as_sprite(const nlohmann::json& manifest, const nlohmann::json& animation) {
    const nlohmann::json* format = member(manifest, "format");
    const nlohmann::json* sprite = member(animation, "sprite");
    return (format != nullptr && *format == "sprite") || (sprite != nullptr && sprite->is_object());
}

Result<void> check_manifest_numbers(const nlohmann::json& manifest) {
    if (const nlohmann::json* size = member(manifest, "size")) {
        for (const char* key : {"width", "height"}) {
            if (past(member(*size, key), kMaxSkinSide))
                return fail(
                    fill("size.{} 为 {}，上限 {}", std::string_view(key), number_text((*size)[key]), kMaxSkinSide));
        }
    }
    const nlohmann::json* animations = member(manifest, "animations");
    if (animations == nullptr || !animations->is_object()) return {};
    for (const auto& [state, entry] : animations->items()) {
        const nlohmann::json* sprite = member(entry, "sprite");
        if (sprite == nullptr || !sprite->is_object()) continue;
        if (auto checked = check_sprite(state, *sprite); !checked) return checked;
    }
    return {};
}

std::optional<uint64_t> first_frame_off_sheet(const SpriteLayout& sprite, uint64_t sheet_width, uint64_t sheet_height) {
    // Columns and rows whose frames start on the sheet; a trimmed last column or row still counts.
    const uint64_t columns_on = (sheet_width + sprite.frame_width - 1) / sprite.frame_width;
    const uint64_t rows_on = (sheet_height + sprite.frame_height - 1) / sprite.frame_height;
    const uint64_t first = sprite.start_frame;
    const uint64_t last = first + sprite.frame_count - 1;
    const uint64_t row = first / sprite.columns;
    if (first % sprite.columns >= columns_on || row >= rows_on) return 0;
    // The first row runs off the sheet's right edge before the rows run off its bottom.
    if (columns_on < sprite.columns && row * sprite.columns + columns_on <= last)
        return row * sprite.columns + columns_on - first;
    if (rows_on * sprite.columns <= last) return rows_on * sprite.columns - first;
    return std::nullopt;
}

}  // namespace kestro::skins
