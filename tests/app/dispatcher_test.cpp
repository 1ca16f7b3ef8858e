/*
 * Sends named commands with JSON arguments through dispatch_command and checks who answers, when,
 * and with what exact text. The helper call builds an Invocation whose reply callback writes into
 * a shared Answer, then hands back the handled flag and whatever reply has arrived by then. Most
 * tests run on a FakeApp and read the tray's recorded state under its mutex. The pool test uses an
 * app that queues its work instead, so the moment between dispatch and reply can be observed.
 */
#include <gtest/gtest.h>

#include <optional>

#include "app/commands.h"
#include "support/fake_app.h"

namespace kestro {
namespace {

using nlohmann::json;

// Slot the reply callback fills. An empty value means no reply has come yet, which differs from a
// reply that holds an error.
struct Answer {
    std::optional<Result<std::string>> value;
};

// Dispatches one command on a fake app and returns whether it was handled
// and, when answered, the answer.
std::pair<bool, std::optional<Result<std::string>>> call(platform::AppHandle& app, const std::string& name, json args) {
    // The slot is shared with the callback because a command may keep the callback in queued work
    // after this function has returned. A captured reference to a local would dangle by then.
    auto answer = std::make_shared<Answer>();
    platform::Invocation inv{name, std::move(args), "pet", [answer](Result<std::string> r) { answer->value = r; }};
    bool handled = dispatch_command(app, inv);
    // The reply is copied out here, so one that arrives later is not seen by the caller. A test
    // that waits for a late reply has to own its slot, as the pool test does.
    return {handled, answer->value};
}

TEST(Dispatcher, KnowsTheSeventeenCommandsByExactName) {
    testing::FakeApp app;
    EXPECT_EQ(command_names().size(), 17u);
    // Near misses must stay unhandled: a capital letter, all capitals, a trailing space, a
    // plugin-style name and the empty name. Matching is therefore by exact text, without trimming
    // or case folding.
    for (const char* name : {"Update_tray_icon", "LIST_SKINS", "list_skins ", "plugin:window|show", ""}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(call(app, name, json::object()).first);
    }
    // Just the handled flag counts here. With empty arguments a command such as remove_skin
    // answers with an error, yet it still counts as handled.
    for (auto name : command_names()) {
        SCOPED_TRACE(std::string(name));
        EXPECT_TRUE(call(app, std::string(name), json::object()).first);
    }
}

TEST(Dispatcher, RejectsTheFirstBadArgumentInTableOrder) {
    testing::FakeApp app;
    struct Case {
        const char* command;
        const char* args;
        const char* error;
    };
    // The first three rows fix the reading order rgba, width, height. With only height -1 given,
    // the missing rgba is reported and not the negative number; with width 1.5 and height -1,
    // width is reported. The one-byte rgba passes in that row, so its length is not checked while
    // arguments are read. The clash of rgba and frames is answered without the "invalid args"
    // prefix.
    const Case cases[] = {
        {"update_tray_icon", R"({"rgba": [1,2,3,4], "width": 1})",
         "invalid args `height` for command `update_tray_icon`: command update_tray_icon missing required key height"},
        {"update_tray_icon", R"({"height": -1})",
         "invalid args `rgba` for command `update_tray_icon`: command update_tray_icon missing required key rgba"},
        {"update_tray_icon", R"({"rgba": [1], "width": 1.5, "height": -1})",
         "invalid args `width` for command `update_tray_icon`: invalid type: floating point `1.5`, expected u32"},
        {"update_tray_icon",
         R"({"frames": ["AAAAAA=="], "rgba": "AAAAAA==", "width": 1, "height": 1, "periodMs": 250})",
         "rgba and frames are exclusive"},
        {"update_tray_icon", R"({"frames": ["AAAAAA=="], "width": 1, "height": 1})",
         "invalid args `periodMs` for command `update_tray_icon`: command update_tray_icon missing required key "
         "periodMs"},
        {"update_tray_icon", R"({"frames": "AAAAAA==", "width": 1, "height": 1, "periodMs": 250})",
         "invalid args `frames` for command `update_tray_icon`: invalid type: string \"AAAAAA==\", expected a "
         "sequence"},
        {"save_steps", R"({"date": "2024-01-01", "steps": -1, "peakScore": 1, "activeMinutes": 0})",
         "invalid args `steps` for command `save_steps`: invalid value: integer `-1`, expected u64"},
        {"save_steps", R"({"date": "2024-01-01", "steps": 1, "peakScore": "x", "activeMinutes": 0})",
         "invalid args `peakScore` for command `save_steps`: invalid type: string \"x\", expected f64"},
        {"save_steps",
         R"({"date": "2024-01-01", "steps": 1, "peakScore": 1, "activeMinutes": 0, "providerMinutes": {"a": 1.5}})",
         "invalid args `providerMinutes` for command `save_steps`: invalid type: floating point `1.5`, expected u32"},
        {"social_broadcast",
         R"({"nickname": "n", "dailySteps": 1, "activityScore": 256, "movementState": "w", "petSkin": "s"})",
         "invalid args `activityScore` for command `social_broadcast`: invalid value: integer `256`, expected u8"},
        {"set_show_over_fullscreen", R"({"visible": "yes"})",
         "invalid args `visible` for command `set_show_over_fullscreen`: invalid type: string \"yes\", expected a "
         "boolean"},
        {"social_start", R"({"peerId": null})",
         "invalid args `peerId` for command `social_start`: invalid type: null, expected a string"},
        {"remove_skin", R"({})",
         "invalid args `skinId` for command `remove_skin`: command remove_skin missing required key skinId"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args);
        auto [handled, answer] = call(app, c.command, json::parse(c.args));
        // A refused argument is still a handled command with an answer. The outer optional says a
        // reply came, the inner Result says it failed, and error() may be read once both are
        // established.
        ASSERT_TRUE(handled);
        ASSERT_TRUE(answer.has_value());
        ASSERT_FALSE(answer->has_value());
        EXPECT_EQ(answer->error(), c.error);
    }
}

TEST(Dispatcher, TrayFramesArriveAsANumberListOrAsBase64) {
    testing::FakeApp app;
    auto tray = app.add_tray("main");
    // Each row pairs an input with the bytes it must become. The last two base64 rows decode to 7
    // and 3 bytes, and "+/+/" uses both symbols that the URL-safe alphabet replaces.
    const struct {
        json rgba;
        std::vector<uint8_t> bytes;
    } same[] = {
        {json::array({0, 1, 254, 255, 7, 8, 9, 10}), {0, 1, 254, 255, 7, 8, 9, 10}},
        {"AAH+/wcICQo=", {0, 1, 254, 255, 7, 8, 9, 10}},
        {"AAH+/wcICQ==", {0, 1, 254, 255, 7, 8, 9}},
        {"+/+/", {0xfb, 0xff, 0xbf}},
    };
    for (const auto& c : same) {
        SCOPED_TRACE(c.rgba.dump());
        // At width 1 a row of the picture takes four bytes, so 8 bytes give height 2. Counts of 7
        // and 3 are no multiple of four and get height 0, which makes the expected length 0 and
        // forces the length error.
        const auto height = static_cast<uint32_t>(c.bytes.size() % 4 == 0 ? c.bytes.size() / 4 : 0);
        auto [handled, answer] = call(app, "update_tray_icon", {{"rgba", c.rgba}, {"width", 1}, {"height", height}});
        ASSERT_TRUE(handled && answer.has_value());
        if (height == 0) {
            // Not a whole picture: the length check names the decoded byte count.
            EXPECT_EQ(answer->error(), "rgba length " + std::to_string(c.bytes.size()) + " != expected 0");
            continue;
        }
        ASSERT_TRUE(answer->has_value()) << answer->error();
        std::lock_guard lock(tray->mutex);
        EXPECT_EQ(tray->last_rgba, c.bytes);
    }
    // Six malformed texts: missing padding, padding in the middle, too much padding, a character
    // outside the alphabet, padding alone, and a line break inside the text. They must fail as an
    // argument error, before any length check.
    for (const char* bad : {"AAH", "AA=H", "A===", "AAH+/wc*", "====", "AA\n+/wc"}) {
        SCOPED_TRACE(bad);
        auto [handled, answer] = call(app, "update_tray_icon", {{"rgba", bad}, {"width", 1}, {"height", 1}});
        ASSERT_TRUE(handled && answer.has_value());
        EXPECT_EQ(answer->error(),
                  "invalid args `rgba` for command `update_tray_icon`: invalid value: a string that is not padded "
                  "standard base64, expected a sequence or base64");
    }
    std::lock_guard lock(tray->mutex);
    // The two 8-byte rows each set the icon once. The short pictures and the malformed texts must
    // not have touched the tray.
    EXPECT_EQ(tray->icon_updates, 2);
}

TEST(Dispatcher, ATrayCycleArrivesWholeWithItsPeriod) {
    testing::FakeApp app;
    auto tray = app.add_tray("main");
    // One frame comes as base64 and the other as a number list, so the form is chosen per frame
    // and not once for the whole list. Each holds four bytes, a full picture at width 1 and height
    // 1.
    auto [handled, answer] =
        call(app, "update_tray_icon",
             json::parse(R"({"frames": ["AAH+/w==", [7, 8, 9, 10]], "width": 1, "height": 1, "periodMs": 250})"));
    ASSERT_TRUE(handled && answer.has_value());
    ASSERT_TRUE(answer->has_value()) << answer->error();
    // The first star opens the optional, the second the Result; the reply is the JSON text null.
    EXPECT_EQ(**answer, "null");
    std::lock_guard lock(tray->mutex);
    EXPECT_EQ(tray->cycle, (std::vector<std::vector<uint8_t>>{{0, 1, 254, 255}, {7, 8, 9, 10}}));
    EXPECT_EQ(tray->cycle_period_ms, 250);
}

// Posts pool work to a queue so the test sees that nothing ran inline.
class QueuedPoolApp final : public platform::AppHandle {
public:
    void emit_all(std::string_view, std::string) override {}
    void emit_to(std::string_view, std::string_view, std::string) override {}
    std::shared_ptr<platform::Window> get_window(std::string_view) override { return nullptr; }
    std::shared_ptr<platform::TrayIcon> tray_by_id(std::string_view) override { return nullptr; }
    std::shared_ptr<platform::Panel> panel(std::string_view) override { return nullptr; }
    Result<std::filesystem::path> app_data_dir() const override { return fail("no app data"); }
    Result<std::filesystem::path> resource_dir() const override { return fail("no resources"); }
    Result<std::filesystem::path> temp_dir() const override { return fail("no temp"); }
    Result<std::filesystem::path> home_dir() const override { return fail("no home"); }
    // Work is stored and not run, so the test decides when it happens. UI-thread work below still
    // runs inline, which leaves the pool as the sole source of delay.
    void spawn_task(std::function<void()> work) override { pool.push_back(std::move(work)); }
    void run_on_ui_thread(std::function<void()> work) override { work(); }

    std::vector<std::function<void()>> pool;
};

TEST(Dispatcher, SkinCommandsReadTheirArgumentsOnThePool) {
    QueuedPoolApp app;
    // The required zipPath is missing, yet no answer comes back and one item is queued. Had the
    // arguments been read during dispatch, the error would already be here.
    auto [handled, answer] = call(app, "import_skin_from_zip", json::object());
    EXPECT_TRUE(handled);
    EXPECT_FALSE(answer.has_value());
    ASSERT_EQ(app.pool.size(), 1u);

    auto result = std::make_shared<Answer>();
    platform::Invocation inv{"import_skin_from_zip", json::object(), "social",
                             [result](Result<std::string> r) { result->value = r; }};
    ASSERT_TRUE(dispatch_command(app, inv));
    // The second dispatch queued the last item, so back() is the one that replies into result. The
    // first item stays in the queue unrun.
    app.pool.back()();
    ASSERT_TRUE(result->value.has_value());
    EXPECT_EQ(result->value->error(),
              "invalid args `zipPath` for command `import_skin_from_zip`: command import_skin_from_zip missing "
              "required key zipPath");

    // A synchronous command is answered before dispatch returns.
    EXPECT_TRUE(call(app, "load_step_history", json::object()).second.has_value());
}

}  // namespace
}  // namespace kestro
