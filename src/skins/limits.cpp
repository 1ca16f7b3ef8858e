/*
 * Judges the files a skin draws from their raw bytes and headers, without decoding a picture.
 * check_animation_limits first has the manifest's numbers checked, then gathers every use of each
 * file name into one FileUse, and only then reads the files one by one through read_bounded and
 * hands the bytes to check_use. A picture goes through signature, header size and limits before
 * its sprites are laid on the sheet; a Lottie goes through nesting depth, parsing and layer count.
 * The first failure ends the whole check, and its message is what the caller gets.
 */
#include "skins/limits.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/regular_file.h"
#include "skins/files.h"
#include "skins/message.h"
#include "skins/sprite_bounds.h"

namespace kestro::skins {

namespace fs = std::filesystem;

namespace {

// The casts through unsigned char keep bytes from 0x80 up from being sign-extended. None of these
// readers checks the range, so the caller must have made sure that the last byte read exists.
uint32_t be16(std::string_view b, size_t at) {
    return (uint32_t{static_cast<unsigned char>(b[at])} << 8) | static_cast<unsigned char>(b[at + 1]);
}
uint32_t le16(std::string_view b, size_t at) {
    return (uint32_t{static_cast<unsigned char>(b[at + 1])} << 8) | static_cast<unsigned char>(b[at]);
}
uint32_t le24(std::string_view b, size_t at) {
    return le16(b, at) | (uint32_t{static_cast<unsigned char>(b[at + 2])} << 16);
}
// The bytes 00 00 02 80 give 0x0280, a side of 640.
uint32_t be32(std::string_view b, size_t at) {
    return (be16(b, at) << 16) | be16(b, at + 2);
}
uint32_t le32(std::string_view b, size_t at) {
    return le16(b, at) | (le16(b, at + 2) << 16);
}

// IHDR must be the first chunk: 8 signature bytes and 4 length bytes put its type at 12, its width
// at 16 and its height at 20, hence the minimum of 24 bytes.
std::optional<ImageSize> png_size(std::string_view b) {
    if (b.size() < 24 || b.substr(12, 4) != "IHDR") return std::nullopt;
    return ImageSize{be32(b, 16), be32(b, 20)};
}

std::optional<ImageSize> gif_size(std::string_view b) {
    if (b.size() < 10) return std::nullopt;
    return ImageSize{le16(b, 6), le16(b, 8)};
}

// The frame header (SOFn) gives the size; it comes before the scan data.
std::optional<ImageSize> jpeg_size(std::string_view b) {
    // Starts past the two-byte start marker that image_kind matched. At the top of each round `at`
    // stands where a marker must begin.
    size_t at = 2;
    while (at + 1 < b.size()) {
        if (static_cast<unsigned char>(b[at]) != 0xFF) return std::nullopt;
        const auto marker = static_cast<unsigned char>(b[at + 1]);
        // A marker may be padded with extra 0xFF bytes, so move one byte and let the second 0xFF
        // open the pair.
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        at += 2;
        // These markers stand alone, with no length field to skip.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
        // End of image or start of scan before any frame header means no size can be had. The
        // bounds test here also covers the be16 below.
        if (marker == 0xD9 || marker == 0xDA || at + 2 > b.size()) return std::nullopt;
        const uint32_t length = be16(b, at);
        // C4, C8 and CC fall in the range of the frame markers but are not frame headers.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (at + 7 > b.size()) return std::nullopt;
            // Two length bytes and one precision byte come first, then the height at 3 and the
            // width at 5, so the order is swapped here.
            return ImageSize{be16(b, at + 5), be16(b, at + 3)};
        }
        // The length counts its own two bytes, so a smaller one is malformed. With `at` at 4 and a
        // length of 16, the next marker is expected at 20.
        if (length < 2) return std::nullopt;
        at += length;
    }
    return std::nullopt;
}

// The size sits in a different place for each of the three kinds of first chunk. The extended form
// reaches furthest, to byte 29, which sets the minimum of 30. It stores each side less one: FF 01
// 00 reads as 511 and means 512.
std::optional<ImageSize> webp_size(std::string_view b) {
    if (b.size() < 30) return std::nullopt;
    const std::string_view chunk = b.substr(12, 4);
    if (chunk == "VP8X") return ImageSize{le24(b, 24) + 1, le24(b, 27) + 1};
    if (chunk == "VP8L") {
        if (static_cast<unsigned char>(b[20]) != 0x2F) return std::nullopt;
        // Width and height, each less one, are packed into 14 bits apiece, the width lowest.
        const uint32_t bits = le32(b, 21);
        return ImageSize{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
    }
    if (chunk == "VP8 ") {
        if (b.substr(23, 3) != "\x9d\x01\x2a") return std::nullopt;
        // The top two bits of each field are a scaling hint, not part of the size.
        return ImageSize{le16(b, 26) & 0x3FFF, le16(b, 28) & 0x3FFF};
    }
    return std::nullopt;
}

enum class ImageKind { none, png, gif, jpeg, webp };

ImageKind image_kind(std::string_view b) {
    if (b.starts_with("\x89PNG\r\n\x1a\n")) return ImageKind::png;
    if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) return ImageKind::gif;
    if (b.starts_with("\xFF\xD8")) return ImageKind::jpeg;
    // RIFF also wraps other formats such as WAV, so the form type at byte 8 has to match as well.
    if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return ImageKind::webp;
    return ImageKind::none;
}

// The file's bytes when it is a regular file within the size limit.
Result<std::string> read_bounded(const fs::path& path, const std::string& name) {
    auto bytes = platform::read_regular_file(path, kMaxAnimationFileBytes);
    if (bytes) return std::move(*bytes);
    const auto& error = bytes.error();
    switch (error.kind) {
        case platform::RegularFileError::Kind::NotRegular: return fail(fill("无法读取 {}: not a regular file", name));
        case platform::RegularFileError::Kind::TooLarge:
            return fail(fill("{} 文件过大: {} 字节，上限 {} 字节", name, error.size, kMaxAnimationFileBytes));
        case platform::RegularFileError::Kind::Unreadable: break;
    }
    return fail(fill("无法读取 {}: {}", name, files::error_text(error.err)));
}

Result<void> check_lottie(const std::string& name, std::string_view text) {
    // Depth is measured on the text before parsing, so a file nested too deeply gets its own
    // message and not a general format error.
    if (platform::json_nesting_depth(text, kMaxLottieDepth) > kMaxLottieDepth)
        return fail(fill("{} 嵌套过深: 超过 {} 层", name, kMaxLottieDepth));
    auto lottie = platform::parse_json(text, kLottieJsonLimits);
    if (!lottie) return fail(fill("{} 格式错误: {}", name, lottie.error()));
    if (const size_t layers = count_lottie_layers(*lottie); layers > kMaxLottieLayers)
        return fail(fill("{} 图层过多: {} 个，上限 {} 个", name, layers, kMaxLottieLayers));
    return {};
}

// The picture's size when the bytes are a picture the pages can show, within the limits.
Result<ImageSize> check_image(const std::string& name, std::string_view bytes) {
    if (image_kind(bytes) == ImageKind::none) return fail(fill("{} 不是可显示的图片（PNG、GIF、JPEG 或 WebP）", name));
    const auto size = read_image_size(bytes);
    if (!size) return fail(fill("{} 图片格式错误: the image header is unreadable", name));
    if (size->width == 0 || size->height == 0)
        return fail(fill("{} 图片格式错误: the image header gives a size of {}×{}", name, size->width, size->height));
    // Widened before multiplying, since 65536 × 65536 would wrap to 0 in 32 bits. The pixel limit
    // is needed beside the side limit: 8192 × 8192 passes on each side but has twice the pixels
    // allowed.
    const uint64_t pixels = uint64_t{size->width} * size->height;
    if (size->width > kMaxImageSide || size->height > kMaxImageSide || pixels > kMaxImagePixels)
        return fail(fill("{} 图片尺寸过大: {}×{}，单边上限 {} 像素，总计上限 {} 像素", name, size->width, size->height,
                         kMaxImageSide, kMaxImagePixels));
    return *size;
}

// What the pages make of one file: the avatar and every animation of a skin
// that is not Lottie are pictures, and a sprite's frames must start on its sheet.
struct FileUse {
    // Both flags can be set, when a Lottie skin names its avatar file as an animation; the file
    // must then pass both checks.
    bool image = false;
    bool lottie = false;
    std::vector<std::pair<std::string, SpriteLayout>> sprites;
};

Result<void> check_use(const std::string& name, const FileUse& use, std::string_view bytes) {
    if (use.lottie) {
        if (auto checked = check_lottie(name, bytes); !checked) return checked;
    }
    // Sprites are recorded only together with the image flag, so leaving here skips none of them.
    if (!use.image) return {};
    auto size = check_image(name, bytes);
    if (!size) return fail(size.error());
    for (const auto& [state, sprite] : use.sprites) {
        // The offset counts from 0 and the message from 1. Three 128×128 frames in 2 columns on a
        // 256×128 sheet give offset 2, reported as frame 3.
        if (const auto off = first_frame_off_sheet(sprite, size->width, size->height))
            return fail(fill("动画 {} 的第 {} 帧不在 {} 内（图片 {}×{}，每帧 {}×{}，每行 {} 帧）", state, *off + 1,
                             name, size->width, size->height, sprite.frame_width, sprite.frame_height, sprite.columns));
    }
    return {};
}

}  // namespace

std::optional<ImageSize> read_image_size(std::string_view bytes) {
    switch (image_kind(bytes)) {
        case ImageKind::png: return png_size(bytes);
        case ImageKind::gif: return gif_size(bytes);
        case ImageKind::jpeg: return jpeg_size(bytes);
        case ImageKind::webp: return webp_size(bytes);
        case ImageKind::none: break;
    }
    return std::nullopt;
}

// Adds up the length of every array stored under "layers", at whatever depth: 3 layers at the top
// and 2 in an asset make 5. The pointers on the stack lead into the caller's document, which must
// stay unchanged during the walk.
size_t count_lottie_layers(const nlohmann::json& lottie) {
    size_t layers = 0;
    std::vector<const nlohmann::json*> pending{&lottie};
    while (!pending.empty()) {
        const nlohmann::json* node = pending.back();
        pending.pop_back();
        if (node->is_object()) {
            for (const auto& [key, value] : node->items()) {
                if (key == "layers" && value.is_array()) layers += value.size();
                if (value.is_structured()) pending.push_back(&value);
            }
        } else if (node->is_array()) {
            for (const auto& value : *node)
                if (value.is_structured()) pending.push_back(&value);
        }
    }
    return layers;
}

// The manifest may have been parsed and nothing more, as check_installed_skin does, so members are
// looked up with find and missing or mistyped ones are passed over.
Result<void> check_animation_limits(const fs::path& dir, const nlohmann::json& manifest) {
    if (auto numbers = check_manifest_numbers(manifest); !numbers) return numbers;
    // Keyed by file name, so a file shared by several states is read once, and the files are
    // checked in byte order of their names.
    std::map<std::string, FileUse> uses;
    uses[files::exists_follow(dir / "pet.gif") ? "pet.gif" : "pet.png"].image = true;
    const auto format = manifest.find("format");
    const bool lottie = format != manifest.end() && *format == "lottie";
    if (const auto animations = manifest.find("animations"); animations != manifest.end() && animations->is_object()) {
        for (const auto& [state, entry] : animations->items()) {
            const auto file = entry.is_object() ? entry.find("file") : entry.end();
            if (file == entry.end() || !file->is_string()) continue;
            FileUse& use = uses[file->get<std::string>()];
            (lottie ? use.lottie : use.image) = true;
            // In a "sprite" skin an animation without a sprite block still gets a layout, the
            // default single 128×128 frame at position 0.
            if (!lottie && drawn_as_sprite(manifest, entry))
                use.sprites.emplace_back(state, resolve_sprite(entry.value("sprite", nlohmann::json::object())));
        }
    }
    for (const auto& [name, use] : uses) {
        // The pages draw only plain names inside the skin; others are never read.
        if (name.empty() || name.front() == '/' || name.find("..") != std::string::npos) continue;
        // A missing file is no error here; validate_skin_dir reports missing files itself before
        // it calls this.
        if (!files::exists_follow(dir / name)) continue;
        auto bytes = read_bounded(dir / name, name);
        if (!bytes) return fail(bytes.error());
        if (auto checked = check_use(name, use, *bytes); !checked) return checked;
    }
    return {};
}

}  // namespace kestro::skins
