// Manifests that ask the pages for more than they can draw, and files that are
// not what the manifest takes them for: refused at both imports and, for a
// skin written on disk by hand, at every listing, with the same message.

#include "skins/sprite_bounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "skins/library.h"
#include "skins/skin_fixtures.h"

namespace kestro::skins {
namespace {

namespace fs = std::filesystem;
using testing::skins::kAvatar;
using testing::skins::png_header;
using testing::skins::Sandbox;

// vita's geometry: one row of 24 frames of 24 × 24.
const std::string kRow = png_header(576, 24);

// sprite and size are spliced in as raw JSON, not as strings, so a case can pass an object, a bare
// 48 or null.
std::string manifest(const std::string& sprite, const std::string& size = R"({"width":48,"height":48})",
                     const std::string& format = "sprite") {
    return R"({"name":"Odd","author":"me","format":")" + format + R"(","size":)" + size +
           R"(,"animations":{"idle":{"file":"idle.png","loop":true,"sprite":)" + sprite + "}}}";
}

// fields come after the defaults, so a case that repeats "columns" or "fps" puts the key in the
// object twice and relies on the later value winning. fields must not be empty, or the comma
// before it would break the JSON.
std::string sprite(const std::string& fields) {
    return R"({"frameWidth":24,"frameHeight":24,"columns":24,"fps":8,)" + fields + "}";
}

// One skin described as changes to a good one: a case lists only the files that differ from the
// defaults write_folder supplies.
struct Hostile {
    const char* name;
    std::string manifest;
    std::map<std::string, std::string> files;  // besides skin.json; the avatar and kRow as idle.png by default
    std::string message;                       // empty: within bounds, imported and listed
};

// Frames are placed by index: column = index % columns, row = index / columns. kRow holds indices
// 0 to 23, so start 20 with 4 frames ends on 23, while a fifth lands on 24, a row below the sheet;
// messages count frames from 1. With 4 columns the fifth frame already starts at y = 24, the
// sheet's height. Only a frame's start must be on the sheet: at width 40 the second begins at 24
// and is accepted though it would end at 48. Number bounds are reported ahead of the sheet check,
// as with startFrame 4096.
std::vector<Hostile> hostile_manifests() {
    // Little-endian 0x0240 × 0x0018, that is 576×24 like kRow, so 24 frames fit here too. The
    // explicit length keeps the NUL byte.
    const std::string gif = "GIF89a" + std::string("\x40\x02\x18\x00", 4) + std::string(3, '\0');
    return {
        {"vita's sprint", manifest(sprite(R"("frameCount":6,"startFrame":17)")), {}, ""},
        {"the last frames of the row", manifest(sprite(R"("frameCount":4,"startFrame":20)")), {}, ""},
        {"one frame past the row's end",
         manifest(sprite(R"("frameCount":5,"startFrame":20)")),
         {},
         "动画 idle 的第 5 帧不在 idle.png 内（图片 576×24，每帧 24×24，每行 24 帧）"},
        {"rows past the sheet's bottom",
         manifest(sprite(R"("frameCount":5,"columns":4)")),
         {},
         "动画 idle 的第 5 帧不在 idle.png 内（图片 576×24，每帧 24×24，每行 4 帧）"},
        {"a start past the sheet",
         manifest(sprite(R"("frameCount":1,"startFrame":24)")),
         {},
         "动画 idle 的第 1 帧不在 idle.png 内（图片 576×24，每帧 24×24，每行 24 帧）"},
        {"a trimmed last frame still starts on the sheet",
         manifest(sprite(R"("frameCount":2)")),
         {{"idle.png", png_header(40, 24)}},
         ""},
        {"frameCount 2147483647",
         manifest(sprite(R"("frameCount":2147483647)")),
         {},
         "动画 idle 的 sprite.frameCount 为 2147483647，上限 4096"},
        {"frameWidth 1e9",
         manifest(R"({"frameWidth":1e9,"frameHeight":24,"frameCount":1})"),
         {},
         "动画 idle 的 sprite.frameWidth 为 1000000000.0，上限 4096"},
        {"frameHeight one past the bound",
         manifest(R"({"frameWidth":24,"frameHeight":4097})"),
         {},
         "动画 idle 的 sprite.frameHeight 为 4097，上限 4096"},
        {"frames at the bound", manifest(R"({"frameWidth":4096,"frameHeight":4096})"), {}, ""},
        {"columns past the bound",
         manifest(sprite(R"("frameCount":1,"columns":5000)")),
         {},
         "动画 idle 的 sprite.columns 为 5000，上限 4096"},
        {"a start and count past the bound together",
         manifest(sprite(R"("frameCount":1,"startFrame":4096)")),
         {},
         "动画 idle 的 sprite.startFrame 与 frameCount 之和为 4097，上限 4096"},
        {"a rate past the display's",
         manifest(sprite(R"("frameCount":1,"fps":61)")),
         {},
         "动画 idle 的 sprite.fps 为 61，上限 60"},
        {"the rate at the bound, and rates drawn at the default",
         R"({"name":"Odd","author":"me","format":"sprite","size":48,"animations":{)"
         R"("idle":{"file":"idle.png","sprite":{"frameWidth":24,"fps":60}},)"
         R"("walk":{"file":"idle.png","sprite":{"frameWidth":24,"fps":0}},)"
         R"("run":{"file":"idle.png","sprite":{"frameWidth":24,"fps":-3,"frameCount":"many"}}}})",
         {},
         ""},
        {"a display size of 1e9",
         manifest(sprite(R"("frameCount":1)"), R"({"width":1e9,"height":48})"),
         {},
         "size.width 为 1000000000.0，上限 4096"},
        {"a sheet that is text (a link stored as its target)",
         manifest(sprite(R"("frameCount":1)")),
         {{"idle.png", "/etc/passwd"}},
         "idle.png 不是可显示的图片（PNG、GIF、JPEG 或 WebP）"},
        {"an avatar that is text",
         manifest(sprite(R"("frameCount":1)")),
         {{"pet.png", "PNG"}},
         "pet.png 不是可显示的图片（PNG、GIF、JPEG 或 WebP）"},
        {"a sheet of no size",
         manifest(sprite(R"("frameCount":1)")),
         {{"idle.png", png_header(0, 24)}},
         "idle.png 图片格式错误: the image header gives a size of 0×24"},
        {"a GIF sheet", manifest(sprite(R"("frameCount":24)")), {{"idle.png", gif}}, ""},
        {"a picture given to a Lottie skin",
         manifest("null", "48", "lottie"),
         {},
         "idle.png 格式错误: the text is not valid JSON"},
        {"a Lottie file given to a picture skin",
         manifest("null", "48", "gif"),
         {{"idle.png", R"({"v":"5.7.0","layers":[]})"}},
         "idle.png 不是可显示的图片（PNG、GIF、JPEG 或 WebP）"},
    };
}

void write_folder(const fs::path& dir, const Hostile& c) {
    fs::create_directories(dir);
    std::map<std::string, std::string> files = {{"skin.json", c.manifest}, {"pet.png", kAvatar}, {"idle.png", kRow}};
    // Assigning by name replaces a default or adds a file, so each name is written once, with the
    // case's bytes winning.
    for (const auto& [name, bytes] : c.files) files[name] = bytes;
    for (const auto& [name, bytes] : files) std::ofstream(dir / name, std::ios::binary) << bytes;
}

// Takes each case down three routes, folder import, ZIP import and listing, and expects one
// verdict and one wording from them all.
TEST(SpriteBounds, HostileManifestsAreRefusedAtImportAndAtLoad) {
    for (const auto& c : hostile_manifests()) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        const fs::path folder = box.in / "odd";
        write_folder(folder, c);
        const fs::path zip = testing::skins::zip_folder(folder, box.in / "odd.zip");
        const ImportResult refused{false, "", c.message};
        // The id "odd" comes from the folder's name, the "Odd" in the message from the manifest.
        const ImportResult imported{true, "odd", "成功导入角色: Odd"};

        EXPECT_EQ(import_skin_from_dir(box.app, folder.string()), c.message.empty() ? imported : refused);
        if (c.message.empty()) {
            // The id must be free again before the ZIP import. Being fatal, a failed removal stops
            // the test here and not in a misleading result further down.
            ASSERT_TRUE(remove_skin(box.app, "odd").success);
        }
        EXPECT_EQ(import_skin_from_zip(box.app, zip.string()), c.message.empty() ? imported : refused);
        // Holds in both directions: an accepted skin is in place, and a refused one has left no
        // folder from either import.
        EXPECT_EQ(fs::exists(box.skins / "odd"), c.message.empty());

        // The same skin put in place by hand: the listing tells the pages not to draw it, and why.
        write_folder(box.skins / "by-hand", c);
        const auto listed = list_skins(box.app);
        // Searched by id because the listing can also hold the copy just imported from the ZIP and
        // built-in skins. The iterator points into listed, which therefore has to stay a named
        // variable.
        const auto by_hand =
            std::find_if(listed.begin(), listed.end(), [](const auto& e) { return e.id == "by-hand"; });
        // Fatal because the iterator is dereferenced on the next line.
        ASSERT_NE(by_hand, listed.end());
        EXPECT_EQ(by_hand->refused, c.message);
    }
}

// Checks the frame arithmetic on plain numbers, with no files or manifests, so a failure here
// points at the calculation and not at parsing or import.
TEST(SpriteBounds, FirstFrameOffTheSheet) {
    // Five integers in a row are easy to swap unnoticed: the order is width, height, count,
    // columns, start.
    const auto layout = [](uint64_t w, uint64_t h, uint64_t count, uint64_t columns, uint64_t start) {
        return SpriteLayout{
            .frame_width = w, .frame_height = h, .frame_count = count, .columns = columns, .start_frame = start};
    };
    struct Case {
        const char* name;
        SpriteLayout sprite;
        uint64_t width, height;
        // Counted from 0 and from the animation's own start, not from the sheet's first frame;
        // nullopt when each frame starts on the sheet.
        std::optional<uint64_t> off;
    };
    // Six frames of 128 on 5 columns put index 5 at column 0 of row 1, y = 128, which equals the
    // height, so the answer is 5. With 24 declared columns on a sheet 240 wide, index 10 starts at
    // x = 240 and is the first one off. Start 4 on 2 columns is row 2, y = 20 on a sheet 20 high,
    // so the very first frame is off and the answer is 0, not 4. At zero width even x = 0 is
    // outside.
    const std::vector<Case> cases = {
        {"the dinosaur's walk on 5 columns of 2 rows", layout(128, 128, 2, 5, 2), 640, 128, std::nullopt},
        {"a second row the sheet lacks", layout(128, 128, 6, 5, 0), 640, 128, 5},
        {"declared columns wider than the sheet", layout(24, 24, 12, 24, 0), 240, 24, 10},
        {"a start on a row off the sheet", layout(10, 10, 3, 2, 4), 20, 20, 0},
        {"a sheet of no width", layout(10, 10, 1, 1, 0), 0, 20, 0},
        {"defaults on a smaller picture", SpriteLayout{}, 96, 96, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(first_frame_off_sheet(c.sprite, c.width, c.height), c.off);
    }
}

}  // namespace
}  // namespace kestro::skins
