// The Qt shell in-process under a real display: windows from the manifest,
// the page bridge, the policy applied to pages, events across windows.

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/store.h"
#include "platform/store_registry.h"
#include "qt/shell_fixture.h"
#include "support/switchable_rename.h"

namespace kestro::qt {
namespace {

// One table row per window is compared with the real widget. Creating a window must not show it,
// so isVisible is false for all three although their pages have already loaded.
TEST_F(ShellTest, CreatesTheThreeManifestWindowsHiddenWithTheirAttributes) {
    struct Expect {
        const char* label;
        const char* title;
        QSize size;
        bool frameless;
        bool on_top;
        bool translucent;
    };
    const Expect cases[] = {
        {"pet", "岚豆", {80, 120}, true, true, true},
        {"social", "岚豆", {520, 600}, false, false, false},
        {"tasks", "岚豆任务气泡", {320, 236}, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        WebWindow* w = app_->web_window(c.label);
        ASSERT_NE(w, nullptr);
        EXPECT_FALSE(w->isVisible());
        EXPECT_EQ(w->windowTitle().toStdString(), c.title);
        EXPECT_EQ(w->size(), c.size);
        EXPECT_EQ(w->minimumSize(), w->maximumSize()) << "not resizable";
        EXPECT_EQ(w->windowFlags().testFlag(Qt::FramelessWindowHint), c.frameless);
        EXPECT_EQ(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint), c.on_top);
        EXPECT_EQ(w->testAttribute(Qt::WA_TranslucentBackground), c.translucent);
        EXPECT_EQ(js(page(c.label), "window.labelAtStart").toString().toStdString(), c.label);
    }
    // Only the position of the pet window is compared; the other two are checked by size and
    // attributes alone.
    EXPECT_EQ(app_->web_window("pet")->pos(), QPoint(600, 400));
}

// Expected values are JSON text, so a string answer appears with escaped quotes while a boolean
// such as false has none. The table keeps two refusals apart: "not allowed by ACL" for a command
// that is denied, "not found" for one that nothing handles. echo_later goes through the fixture's
// handler and is answered from another thread.
TEST_F(ShellTest, AnswersCallsAndRejectsWithTheFrameworkTexts) {
    struct Case {
        const char* command;
        const char* args;
        bool ok;
        std::string value;
    };
    const Case cases[] = {
        {"plugin:app|version", "{}", true, "\"" KESTRO_VERSION "\""},
        {"plugin:app|name", "{}", true, "\"Orvika\""},
        {"echo_later", "{\"a\":[1,2]}", true, "{\"a\":[1,2]}"},
        {"no_such_command", "{}", false, "\"Command no_such_command not found\""},
        {"plugin:fs|write_file", "{}", false, "\"Command plugin:fs|write_file not allowed by ACL\""},
        {"plugin:shell|execute", "{}", false, "\"Command plugin:shell|execute not allowed by ACL\""},
        {"plugin:menu|new", "{}", false, "\"Command plugin:menu|new not found\""},
        {"plugin:window|is_visible", "{\"label\":\"tasks\"}", true, "false"},
        {"plugin:window|is_visible", "{\"label\":\"nowhere\"}", false, "\"window not found\""},
        {"plugin:window|hide", "{\"label\":42}", false,
         "\"invalid args `label` for command `plugin:window|hide`: invalid type: integer `42`, expected a string\""},
        {"plugin:event|emit_to", "{\"target\":{\"label\":7},\"event\":\"x\"}", false,
         "\"invalid args `target` for command `plugin:event|emit_to`: invalid type: integer `7`, expected a string "
         "label\""},
        {"plugin:opener|open_url", "{\"url\":\"file:///etc/passwd\"}", false,
         "\"Not allowed to open url file:///etc/passwd\""},
        {"plugin:fs|read_text_file", "{\"path\":\"/etc/passwd\"}", false, "\"forbidden path: /etc/passwd\""},
        {"plugin:store|load", "{\"path\":\"skins/demo/skin.json\"}", false,
         "\"store path must be a plain file name in the app data folder: skins/demo/skin.json\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args);
        // All cases are sent from the social page, so asking for the visibility of tasks also
        // shows that a page may name another window by label.
        Answer a = call("social", c.command, c.args);
        EXPECT_EQ(a.ok, c.ok);
        EXPECT_EQ(a.value, c.value);
    }
}

TEST_F(ShellTest, EveryMalformedInvokeIsAnsweredUnderItsFirstValueWithWhatIsWrong) {
    // The cases with a wrong number of arguments append what they passed: [18] is one value, so
    // its text ends in "got 1".
    const std::string count = "invalid call of `invoke`: expected 3 arguments (id, cmd, args), got ";
    struct Case {
        const char* values;  // JavaScript
        const char* id;      // JSON of the id answered
        std::string error;
    };
    // The first case has all three arguments wrong and expects all three complaints in one text,
    // joined by semicolons. An empty call has no first value and is answered under null. 1.5 is a
    // number but not a whole one, so it is refused yet still used as the id of the answer.
    const Case cases[] = {
        {"['x', 42, null]", "\"x\"",
         "invalid call of `invoke`: `id`: invalid type: string \"x\", expected a whole number; `cmd`: invalid type: "
         "integer `42`, expected a string; `args`: invalid type: null, expected a string of JSON text"},
        {"[18]", "18", count + "1"},
        {"[]", "null", count + "0"},
        {"[19, 'plugin:app|name']", "19", count + "2"},
        {"[20, 'plugin:app|name', '{}', 'more']", "20", count + "4"},
        {"[1.5, 'plugin:app|name', '{}']", "1.5",
         "invalid call of `invoke`: `id`: invalid value: floating point `1.5`, expected a whole number"},
        {"[21, 'plugin:app|name', {}]", "21",
         "invalid call of `invoke`: `args`: invalid type: map, expected a string of JSON text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.values);
        // The list is emptied first, so the wait below cannot be met by the answer to the case
        // before.
        js(page("social"), "window.answers = []; invokeWith(" + QString(c.values) + ")");
        ASSERT_TRUE(wait_until(page("social"), "window.answers.length > 0"));
        // The whole list is compared, so the answer must be alone in it and carry the right id.
        // For [18] it reads [[18,false,"invalid call of ... got 1"]]; dump adds the quotes and
        // escapes around the error.
        EXPECT_EQ(js(page("social"), "JSON.stringify(window.answers)").toString().toStdString(),
                  "[[" + std::string(c.id) + ",false," + nlohmann::json(c.error).dump() + "]]");
    }
    // After all the malformed calls the same page must still get a proper answer to a normal one.
    EXPECT_EQ(call("social", "plugin:app|name").value, "\"Orvika\"");
}

TEST_F(ShellTest, WindowCommandsActOnTheWindowByLabel) {
    // Sent from the pet page with the label of another window: the label decides which window is
    // acted on, not the page that asks.
    EXPECT_TRUE(call("pet", "plugin:window|show", R"({"label":"tasks"})").ok);
    EXPECT_TRUE(app_->web_window("tasks")->isVisible());
    EXPECT_EQ(call("pet", "plugin:window|is_visible", R"({"label":"tasks"})").value, "true");
    EXPECT_TRUE(
        call("pet", "plugin:window|set_size", R"({"label":"pet","value":{"type":"Logical","width":100,"height":150}})")
            .ok);
    EXPECT_EQ(app_->web_window("pet")->size(), QSize(100, 150));
    // Closing the bubble only hides it, and its page hears about it.
    EXPECT_TRUE(call("tasks", "plugin:window|close", R"({"label":"tasks"})").ok);
    EXPECT_FALSE(app_->web_window("tasks")->isVisible());
    // A closed window must still be there under its label, because its page has to receive the
    // event checked next.
    EXPECT_NE(app_->web_window("tasks"), nullptr);
    EXPECT_TRUE(wait_until(page("tasks"), "events.some(e => e[0] === 'window-close-requested')"));
}

TEST_F(ShellTest, ThePolicyBlocksInlineScriptsAndNothingIsServedFromTheDisk) {
    // If the inline script had run, the variable would be true. When it is undefined the
    // comparison gives false.
    EXPECT_FALSE(js(page("pet"), "window.inlineRan === true").toBool());
    const QString key = "img";
    js(page("pet"),
       "loadImage('img', 'asset://localhost/" + QString(KESTRO_SOURCE_DIR) + "/tests/qt/pages/skins/demo/skin.json')");
    // This request was started by hand under the key img, so result is asked for that key directly
    // and the counter is not used.
    EXPECT_FALSE(result("pet", key).ok);

    // The page reports status and body as one string, here 200 {"name":"demo"} with a line end.
    // Reading it as JSON text puts a backslash before the inner quotes and writes the line end as
    // \n.
    EXPECT_EQ(xhr("pet", "/skins/demo/skin.json").value, "\"200 {\\\"name\\\":\\\"demo\\\"}\\n\"");
    // An imported skin is served from the app-data skins folder.
    fs::create_directories(tmp_.path() / "data" / "skins" / "mine");
    // The temporary stream is closed at the end of the statement, so the content is in the file
    // before the page asks for it.
    std::ofstream(tmp_.path() / "data" / "skins" / "mine" / "skin.json") << "{}";
    EXPECT_EQ(xhr("pet", "/skins/mine/skin.json").value, "\"200 {}\"");
    // %2e%2e is an encoded "..", so the path tries to climb out of the skin folder. Any answer but
    // a 200 passes; the leading quote is part of the JSON text.
    EXPECT_FALSE(xhr("pet", "/skins/mine/%2e%2e/%2e%2e/../secret").value.starts_with("\"200"));

    js(page("pet"), "location.href = 'https://example.com/'");
    // A refused navigation gives no signal to wait for. Events are processed for half a second,
    // long enough for a navigation to begin, and then the page must still be on its own scheme.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 500) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(page("pet")->url().scheme().toStdString(), "orvika");
}

TEST_F(ShellTest, EventsFromAnyThreadReachEveryPageAndStorageIsShared) {
    // The thread is joined at once, so the event was sent off the main thread and before the next
    // one. The pages receive it while wait_until processes events.
    std::thread([this] { app_->emit_all("monitor-update", R"({"score":25.0})"); }).join();
    app_->emit_to("tasks", "tasks-anchor-updated", R"({"side":"left"})");
    for (const char* label : {"pet", "social", "tasks"}) {
        SCOPED_TRACE(label);
        EXPECT_TRUE(wait_until(page(label), "events.some(e => e[0] === 'monitor-update' && e[1].score === 25)"));
    }
    // Waiting until tasks has its event comes first: asking the pet page earlier could find
    // nothing merely because delivery was still under way.
    EXPECT_TRUE(wait_until(page("tasks"), "events.some(e => e[0] === 'tasks-anchor-updated')"));
    EXPECT_FALSE(js(page("pet"), "events.some(e => e[0] === 'tasks-anchor-updated')").toBool());

    js(page("pet"), "localStorage.setItem('orvika-skin', 'doux')");
    // Browsers fire the storage event in the other pages of the same origin, not in the one that
    // wrote, so the social page is watched.
    EXPECT_TRUE(wait_until(page("social"), "storageEvents.some(e => e[0] === 'orvika-skin' && e[1] === 'doux')"));
}

// One page writes through the id that load gave it and another reads through the id from
// get_store; the value crossing over shows both ids lead to the same store. The ids are JSON
// numbers, so their text is put into the arguments without quotes.
TEST_F(ShellTest, PagesShareTheNativeStoreFiles) {
    Answer rid = call("pet", "plugin:store|load", R"({"path":"orvika-store.json"})");
    ASSERT_TRUE(rid.ok) << rid.value;
    EXPECT_TRUE(call("pet", "plugin:store|set", "{\"rid\":" + rid.value + ",\"key\":\"k\",\"value\":{\"n\":1}}").ok);
    Answer other = call("tasks", "plugin:store|get_store", R"({"path":"orvika-store.json"})");
    ASSERT_TRUE(other.ok);
    EXPECT_EQ(call("tasks", "plugin:store|get", "{\"rid\":" + other.value + ",\"key\":\"k\"}").value,
              "[{\"n\":1},true]");
    // get answers with a pair of value and found flag, which tells a missing key, [null,false],
    // from a stored null.
    EXPECT_EQ(call("tasks", "plugin:store|get", "{\"rid\":" + other.value + ",\"key\":\"none\"}").value,
              "[null,false]");
    EXPECT_TRUE(call("pet", "plugin:store|save", "{\"rid\":" + rid.value + "}").ok);
    // The file is read directly from the data folder, so this checks what save wrote and not what
    // the store holds in memory. The space after the colon is part of the expected text.
    std::ifstream file(tmp_.path() / "data" / "orvika-store.json");
    std::string text((std::istreambuf_iterator<char>(file)), {});
    EXPECT_NE(text.find("\"n\": 1"), std::string::npos) << text;
    EXPECT_EQ(call("pet", "plugin:store|get", R"({"rid":999,"key":"k"})").value, "\"resource id 999 is invalid\"");
}

// The settings file is opened before the application, renaming through a switch: the pages are handed that store.
class ShellSaveTest : public ShellTest {
protected:
    void SetUp() override {
        platform::StoreOptions options;
        options.rename = rename_.fn();
        // Must come before ShellTest::SetUp. The store is opened under the same folder and file
        // name the pages use later, so their load gets this open store with the replaced rename.
        ASSERT_TRUE(platform::open_store(paths_for_test().app_data, "orvika-settings.json", std::move(options)));
        ShellTest::SetUp();
    }

    // The fixture's TearDown drops the stores before this member is destroyed.
    testing::SwitchableRename rename_;
};

TEST_F(ShellSaveTest, EveryPageHearsOfAFailedSaveAndOfTheFirstGoodOneAfterIt) {
    Answer rid = call("pet", "plugin:store|load", R"({"path":"orvika-settings.json"})");
    ASSERT_TRUE(rid.ok) << rid.value;
    // Left without its closing brace on purpose: save adds just the brace, set adds key and value
    // first.
    const std::string store = "{\"rid\":" + rid.value;
    // From here until work() a rename fails with ENOSPC, as on a full disk. The set must still
    // succeed; the save is what reports the error.
    rename_.fail_with(ENOSPC);
    ASSERT_TRUE(call("pet", "plugin:store|set", store + R"(,"key":"orvika-theme","value":"light"})").ok);
    Answer refused = call("pet", "plugin:store|save", store + "}");
    rename_.work();
    EXPECT_FALSE(refused.ok);
    const std::string error = "could not save " + (tmp_.path() / "data/orvika-settings.json").string() +
                              ": rename: No space left on device (os error 28)";
    EXPECT_EQ(refused.value, nlohmann::json(error).dump());
    // The dumped JSON string is also a valid JavaScript literal, so the page can compare the error
    // text exactly, with its quotes and escapes.
    const QString failed =
        "events.some(e => e[0] === 'store-save-failed' && e[1].file === 'orvika-settings.json' && "
        "e[1].error === " +
        QString::fromStdString(nlohmann::json(error).dump()) + ")";
    for (const char* label : {"pet", "social", "tasks"}) EXPECT_TRUE(wait_until(page(label), failed)) << label;

    // The social page uses the id that was given to the pet page, so an id is not bound to the
    // page that loaded the store.
    ASSERT_TRUE(call("social", "plugin:store|set", store + R"(,"key":"orvika-theme","value":"dark"})").ok);
    ASSERT_TRUE(call("social", "plugin:store|save", store + "}").ok);
    EXPECT_TRUE(
        wait_until(page("social"), "events.some(e => e[0] === 'store-saved' && e[1].file === 'orvika-settings.json')"));
}

// Each line is JavaScript that makes the argument text; the deep ones once ended the program.
TEST_F(ShellTest, DeeplyNestedArgumentsAreRefusedAndTheNextCallIsAnswered) {
    Answer rid = call("pet", "plugin:store|load", R"({"path":"orvika-store.json"})");
    ASSERT_TRUE(rid.ok) << rid.value;
    // This is JavaScript source, not JSON: a quoted opening piece that the case joins with
    // nested(...) and a closing brace. The text is put together in the page, so the huge arguments
    // are not written out in the script.
    const std::string store = "'{\"rid\":" + rid.value + ",\"key\":\"k\",\"value\":' + ";
    const std::string refused = "\"invalid args for command `%1`: the JSON text nests deeper than 128 levels\"";
    struct Case {
        const char* command;
        std::string args_script;
        bool ok;
    };
    // The limit is 128 levels and the object around the value takes one of them. nested(127)
    // therefore just fits, while nested(128) comes to 129 and is refused.
    const Case cases[] = {
        {"plugin:event|emit", "'{\"event\":\"x\",\"payload\":' + nested(60000) + '}'", false},
        {"plugin:store|set", store + "nested(100000) + '}'", false},
        {"echo_later", "'{\"room\":' + nested(100000) + '}'", false},
        {"plugin:store|set", store + "nested(128) + '}'", false},
        // The deepest value a store takes is one its file still reads back with.
        {"plugin:store|set", store + "nested(127) + '}'", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args_script);
        const QString key = "deep" + QString::number(++calls_);
        js(page("social"),
           QString("callRaw('%1', \"%2\", %3)").arg(key, c.command, QString::fromStdString(c.args_script)));
        Answer a = result("social", key);
        EXPECT_EQ(a.ok, c.ok) << a.value;
        if (!c.ok) {
            EXPECT_EQ(a.value, QString::fromStdString(refused).arg(c.command).toStdString());
        }
        // Asked after each case, accepted or refused, to see that the program is still running and
        // answering.
        EXPECT_EQ(call("social", "plugin:app|name").value, "\"Orvika\"");
    }
    ASSERT_TRUE(call("pet", "plugin:store|save", "{\"rid\":" + rid.value + "}").ok);
    // Reload reads the file again, so finding the key afterwards shows that the value at the depth
    // limit survived both writing and parsing.
    ASSERT_TRUE(call("pet", "plugin:store|reload", "{\"rid\":" + rid.value + "}").ok);
    EXPECT_EQ(call("pet", "plugin:store|has", "{\"rid\":" + rid.value + ",\"key\":\"k\"}").value, "true");
}

}  // namespace
}  // namespace kestro::qt
