/*
 * Builds image headers and Lottie texts in memory, then checks how sizes are read and which skins
 * are refused. The first test feeds bare headers to read_image_size. The others share the table
 * from hostile_files(): write_folder_skin turns a case into a skin folder, which is imported as a
 * folder, imported as a ZIP, or placed straight among the installed skins. A case's message
 * decides the outcome, an empty one meaning acceptance, so the same text is expected from the
 * imports and from the listing.
 */
#include "skins/limits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "skin_fixtures.h"
#include "skins/library.h"

namespace kestro::skins {
namespace {

namespace fs = std::filesystem;
using testing::skins::png_header;
using testing::skins::Sandbox;

// Low byte first, and bits above the sixteenth are dropped: 320 (0x0140) becomes 40 01. The braces
// build a string of two characters, where parentheses would mean a count and a fill character.
std::string le16(uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8)};
}
// Needed for VP8X, which stores each side minus one in 24 bits: le24(9999) stands for a width of
// 10000.
std::string le24(uint32_t v) {
    return le16(v) + static_cast<char>(v >> 16);
}

std::string gif_header(uint32_t w, uint32_t h) {
    // The three zero bytes complete the 13-byte start of a GIF: six of signature, two for each
    // side, three more fields.
    return "GIF89a" + le16(w) + le16(h) + std::string(3, '\0');
}
// A JFIF segment before the frame header, as cameras and editors write them.
std::string jpeg_header(uint32_t w, uint32_t h) {
    // Lengths are passed explicitly because the literals hold NUL bytes, at which a plain C string
    // would end. The segment declares 0x10 = 16 bytes, counting the length field itself: 2 + 5 for
    // "JFIF" and its NUL + 9 zeros. A reader must skip by that number to reach the frame header.
    std::string app0 = std::string("\xFF\xE0", 2) + std::string("\x00\x10JFIF\0", 7) + std::string(9, '\0');
    // A progressive frame header (C2). JPEG puts the height before the width, both high byte
    // first, so swapping them here would turn 4000×3000 into 3000×4000. Its declared length of 17
    // is 2 + 1 + 4 + 10.
    std::string sof = std::string("\xFF\xC2\x00\x11\x08", 5) + static_cast<char>(h >> 8) + static_cast<char>(h) +
                      static_cast<char>(w >> 8) + static_cast<char>(w) + std::string(10, '\0');
    return std::string("\xFF\xD8", 2) + app0 + sof;
}
// Both size fields stay zero, so the cases pass only if the dimensions are found without them.
// chunk must be exactly four characters, hence the trailing space in "VP8 ".
std::string webp(const std::string& chunk, const std::string& body) {
    return "RIFF" + std::string(4, '\0') + "WEBP" + chunk + std::string(4, '\0') + body + std::string(16, '\0');
}

TEST(ReadImageSize, ReadsEachFormatsHeader) {
    // VP8L packs width - 1 into the low 14 bits and height - 1 into the next 14: 639 | 479 << 14
    // is 0x77C27F, written below as 7F C2 77 00 after the 0x2F signature byte.
    const uint32_t vp8l_bits = (640 - 1) | ((480 - 1) << 14);
    const std::string vp8l = std::string(1, '\x2F') + le16(vp8l_bits & 0xFFFF) + le16(vp8l_bits >> 16);
    const struct {
        const char* name;
        std::string bytes;
        // The PNG case cut to 20 bytes still holds the whole width (8 + 4 + 4 + 4) but no height,
        // so half a size must not be reported.
        std::optional<ImageSize> expected;
    } cases[] = {
        {"png", png_header(20000, 20000), ImageSize{20000, 20000}},
        {"gif", gif_header(320, 200), ImageSize{320, 200}},
        {"jpeg after a JFIF segment", jpeg_header(4000, 3000), ImageSize{4000, 3000}},
        {"webp extended", webp("VP8X", std::string(4, '\0') + le24(9999) + le24(99)), ImageSize{10000, 100}},
        {"webp lossless", webp("VP8L", vp8l), ImageSize{640, 480}},
        {"webp lossy", webp("VP8 ", std::string(3, '\0') + "\x9d\x01\x2a" + le16(300) + le16(150)),
         ImageSize{300, 150}},
        {"png cut inside its header", png_header(10, 10).substr(0, 20), std::nullopt},
        {"jpeg with no frame header", std::string("\xFF\xD8\xFF\xD9", 4), std::nullopt},
        {"not an image", "PNG", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto size = read_image_size(c.bytes);
        // Fatal on a mismatch, so that c.expected surely has a value when it is dereferenced
        // below.
        ASSERT_EQ(size.has_value(), c.expected.has_value());
        if (size) {
            EXPECT_EQ(std::pair(size->width, size->height), std::pair(c.expected->width, c.expected->height));
        }
    }
}

std::string lottie_with_layers(size_t count) {
    std::string layers;
    for (size_t i = 0; i < count; ++i)
        layers += std::string(i ? "," : "") + R"({"ty":4,"ind":)" + std::to_string(i) + "}";
    return R"({"v":"5.7.0","fr":30,"w":64,"h":64,"layers":[)" + layers + "]}";
}

// Layers split between the animation and a precomposition count together.
std::string lottie_with_precomp_layers(size_t top, size_t in_asset) {
    // Dropping the leading brace of each text lets its members continue an object already opened.
    // The top object thus gets "v" twice with the same value, so it does not matter which one a
    // parser keeps.
    const std::string asset = lottie_with_layers(in_asset);
    return R"({"v":"5.7.0","assets":[{"id":"p",)" + asset.substr(1) + "]," + lottie_with_layers(top).substr(1);
}

// depth levels in all: the top object and depth - 1 arrays inside it.
std::string lottie_nested(size_t depth) {
    // depth must be at least 2: 3 gives "x":[[]], while 1 would leave "x" without a value and 0
    // would wrap around.
    return R"({"v":"5.7.0","layers":[],"x":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

// Past the size limit by padding, so it packs into a ZIP of a few kilobytes.
std::string lottie_padded(size_t bytes) {
    std::string text = lottie_with_layers(1);
    // Spaces after the opening brace are legal JSON and bring the text to exactly bytes
    // characters. bytes must not be below the unpadded length, or the subtraction wraps.
    text.insert(1, std::string(bytes - text.size(), ' '));
    return text;
}

// Both arguments go in unescaped, so they must hold nothing that JSON would need escaped.
std::string manifest_for(const std::string& file, const std::string& format) {
    return R"({"name":"Big","author":"me","format":")" + format + R"(","size":64,"animations":{"idle":{"file":")" +
           file + R"("}}})";
}

struct Hostile {
    const char* name;
    std::string file;
    std::string content;
    std::string message;  // empty: within the limits, imported
};

// Order matters: other tests take the first case as a valid skin and pick cases 1 and 7 by index,
// so add new ones at the end. Limits are tried at the bound and one past it where possible.
// 8000×8000 has sides below 8192 but 64,000,000 pixels, above 33,554,432.
std::vector<Hostile> hostile_files() {
    const auto layers = std::to_string(kMaxLottieLayers);
    return {
        {"layers at the limit", "idle.json", lottie_with_precomp_layers(kMaxLottieLayers - 10, 10), ""},
        {"one layer past the limit", "idle.json", lottie_with_precomp_layers(kMaxLottieLayers - 10, 11),
         "idle.json 图层过多: " + std::to_string(kMaxLottieLayers + 1) + " 个，上限 " + layers + " 个"},
        {"nesting at the limit", "idle.json", lottie_nested(kMaxLottieDepth), ""},
        {"nesting past the limit", "idle.json", lottie_nested(kMaxLottieDepth + 1),
         "idle.json 嵌套过深: 超过 " + std::to_string(kMaxLottieDepth) + " 层"},
        {"size at the limit", "idle.json", lottie_padded(kMaxAnimationFileBytes), ""},
        {"size past the limit", "idle.json", lottie_padded(kMaxAnimationFileBytes + 1),
         "idle.json 文件过大: " + std::to_string(kMaxAnimationFileBytes + 1) + " 字节，上限 " +
             std::to_string(kMaxAnimationFileBytes) + " 字节"},
        {"lottie that is not JSON", "idle.json", "{\"layers\":[", "idle.json 格式错误: the text is not valid JSON"},
        {"sheet of 20000 x 20000", "idle.png", png_header(20000, 20000),
         "idle.png 图片尺寸过大: 20000×20000，单边上限 8192 像素，总计上限 33554432 像素"},
        {"sheet at the side limit", "idle.png", png_header(kMaxImageSide, 4096), ""},
        {"sheet within each side but too many pixels", "idle.png", png_header(8000, 8000),
         "idle.png 图片尺寸过大: 8000×8000，单边上限 8192 像素，总计上限 33554432 像素"},
    };
}

void write_folder_skin(const fs::path& dir, const Hostile& c) {
    fs::create_directories(dir);
    const std::string format = c.file.ends_with(".json") ? "lottie" : "sprite";
    // Each stream is a temporary that closes at the end of its statement, so the files are
    // complete before an import reads them.
    std::ofstream(dir / "skin.json", std::ios::binary) << manifest_for(c.file, format);
    std::ofstream(dir / "pet.png", std::ios::binary) << png_header(64, 64);
    std::ofstream(dir / c.file, std::ios::binary) << c.content;
}

TEST(SkinLimits, BothImportsRefuseAnimationFilesPastALimit) {
    for (const auto& c : hostile_files()) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        const fs::path folder = box.in / "big";
        write_folder_skin(folder, c);
        const fs::path zip = testing::skins::zip_folder(folder, box.in / "big.zip");
        // Padding and repeated layers pack small: the limit holds on what is unpacked.
        EXPECT_LT(fs::file_size(zip), 200u * 1024);

        const auto from_dir = import_skin_from_dir(box.app, folder.string());
        if (c.message.empty()) {
            EXPECT_TRUE(from_dir.success) << from_dir.message;
            // Clears the id so that the ZIP import starts, like the folder import, with no "big"
            // installed.
            ASSERT_TRUE(remove_skin(box.app, "big").success);
        } else {
            EXPECT_EQ(from_dir, (ImportResult{false, "", c.message}));
        }
        const auto from_zip = import_skin_from_zip(box.app, zip.string());
        if (c.message.empty()) {
            EXPECT_TRUE(from_zip.success) << from_zip.message;
        } else {
            EXPECT_EQ(from_zip, (ImportResult{false, "", c.message}));
            // Nothing was removed after the refused folder import, so this catches leftovers of
            // either import.
            EXPECT_FALSE(fs::exists(box.skins / "big"));
        }
    }
}

TEST(SkinLimits, AnOversizedAvatarIsRefusedToo) {
    Sandbox box;
    const fs::path folder = box.in / "big";
    // The first case is within the limits, so only the avatar written over it next can cause the
    // refusal. At 30000×10 it has just 300,000 pixels: the side limit is what it breaks.
    write_folder_skin(folder, hostile_files().front());
    std::ofstream(folder / "pet.png", std::ios::binary) << png_header(30000, 10);
    EXPECT_EQ(import_skin_from_dir(box.app, folder.string()).message,
              "pet.png 图片尺寸过大: 30000×10，单边上限 8192 像素，总计上限 33554432 像素");
}

// A skin installed before the limits, or edited on disk since, is listed as refused so the pages never draw it.
TEST(SkinLimits, ListingMarksAnInstalledSkinPastALimitAsRefused) {
    Sandbox box;
    const auto cases = hostile_files();
    // Written directly into the skins folder, past the import checks, so only the listing can
    // refuse these.
    write_folder_skin(box.skins / "fine", cases[0]);
    write_folder_skin(box.skins / "huge", cases[1]);
    write_folder_skin(box.skins / "wide", cases[7]);
    fs::create_directories(box.skins / "broken");
    // 200 open brackets that never close: the nesting limit is reported, not the missing ends.
    std::ofstream(box.skins / "broken" / "skin.json") << std::string(200, '[');

    std::vector<SkinEntry> installed;
    for (auto& entry : list_skins(box.app))
        if (!entry.builtin) installed.push_back(entry);
    // The comparison is order-sensitive: entries are expected sorted by id, whatever order they
    // were written in.
    EXPECT_EQ(installed, (std::vector<SkinEntry>{
                             {"broken", false, "skin.json 格式错误: the JSON text nests deeper than 128 levels"},
                             {"fine", false, ""},
                             {"huge", false, cases[1].message},
                             {"wide", false, cases[7].message},
                         }));
    EXPECT_EQ(write_json(installed[2]), R"({"id":"huge","builtin":false,"refused":")" + cases[1].message + "\"}");
}

}  // namespace
}  // namespace kestro::skins
