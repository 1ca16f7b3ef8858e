/*
 * Checks how JSON Lines agent logs are turned into a status, from single values up to a whole
 * probe. The first tests hand one parsed line to the functions that infer an event, follow key
 * paths and read times. The next ones give pick_jsonl_event a tail of several lines, from which it
 * must drop the unreadable ones and choose one event. The last group writes real files with chosen
 * modification times below a temporary projects folder and probes them with an adapter on a manual
 * clock. That clock matters because activity levels and the time a state holds follow from the
 * distance between it and the line or file time.
 */
#include "monitor/adapters/jsonl_adapter.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/temp_dir.h"

namespace kestro::monitor::adapters {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr uint64_t kNow = 1'772'443'900'000;  // 2026-03-02T09:31:40Z

// Reads in binary so that bad bytes, carriage returns and a missing last newline reach the tests
// unchanged. A file that cannot be opened gives an empty string.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Lines are counted from 1: the loop reads over the earlier lines and keeps the last one it read,
// without its newline.
std::string fixture_line(const std::string& file, size_t number) {
    std::istringstream lines(read_file(fs::path(KESTRO_FIXTURES_DIR) / "jsonl" / file));
    std::string line;
    for (size_t i = 0; i < number; ++i) std::getline(lines, line);
    return line;
}

// Splits milliseconds into seconds and nanoseconds: 1772443900250 becomes 1772443900 s and
// 250,000,000 ns. Access and modification time get the same value. The ASSERT ends this helper
// alone, so a caller carries on after a failure.
void set_mtime(const fs::path& path, uint64_t unix_ms) {
    const timespec times[2] = {{static_cast<time_t>(unix_ms / 1000), static_cast<long>(unix_ms % 1000) * 1'000'000},
                               {static_cast<time_t>(unix_ms / 1000), static_cast<long>(unix_ms % 1000) * 1'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The table of the providers users write themselves; the shipped agents have tables of their own.
TEST(JsonlEvents, TheGenericTableReadsLinesOfManyShapes) {
    using S = TaskStatus;
    // An empty status or description means that the event must leave that field unset. model
    // defaults to empty, so a row that names no model also checks that none is reported.
    struct Case {
        const char* file;
        size_t line;
        const char* provider;
        std::optional<S> status;
        std::optional<std::string> description;
        std::optional<std::string> model = std::nullopt;
    };
    // The provider ids matter here. A line that no rule decides still gets Thinking and an "最近有活动"
    // text when the id contains a known agent name, which is why the same openclaw line gives a
    // state for my-openclaw and none for notes-bot.
    const Case cases[] = {
        {"claude.jsonl", 1, "my-claude", S::Thinking, "/home/dev/shop"},
        {"claude.jsonl", 2, "my-claude", S::Generating, "Let me run the tests first.", "claude-sonnet-4-5"},
        {"claude.jsonl", 3, "my-claude", S::Generating, "/home/dev/shop", "claude-sonnet-4-5"},
        {"claude.jsonl", 4, "my-claude", S::Thinking, "/home/dev/shop"},
        {"claude.jsonl", 5, "my-claude", S::Thinking, "Fixing the checkout coupon test"},
        {"claude.jsonl", 6, "my-claude", S::Waiting, "等待用户确认"},
        {"claude.jsonl", 7, "my-claude", S::Error, "Edit"},
        {"codex.jsonl", 1, "my-codex", S::Thinking, "Codex CLI 最近有活动"},
        {"codex.jsonl", 3, "my-codex", S::Generating, "正在生成响应"},
        {"codex.jsonl", 5, "my-codex", S::Thinking, "Codex CLI 最近有活动"},
        {"openclaw.jsonl", 1, "my-openclaw", S::Thinking, "/home/dev/notes"},
        {"openclaw.jsonl", 2, "my-openclaw", S::Thinking, "OpenClaw 最近有活动"},
        {"openclaw.jsonl", 3, "my-openclaw", S::Thinking, "summarise today's notes"},
        {"openclaw.jsonl", 4, "my-openclaw", S::Generating, std::nullopt, "claude-opus-4-5"},
        {"openclaw.jsonl", 5, "my-openclaw", S::Completed, "工具执行完成：exec"},
        {"openclaw.jsonl", 6, "my-openclaw", S::Running, "正在执行工具：exec"},
        {"openclaw.jsonl", 7, "my-openclaw", S::Error, "工具执行失败：exec"},
        {"openclaw.jsonl", 8, "my-openclaw", S::Waiting, "等待用户确认"},
        // Without an agent name in the id an undecided line stays undecided.
        {"openclaw.jsonl", 2, "notes-bot", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ":" + std::to_string(c.line) + " as " + c.provider);
        // The 7 is the time handed in by the caller. It must come out unchanged, as the inference
        // does not look for a time in the line itself.
        const auto e = infer_jsonl_event(json::parse(fixture_line(c.file, c.line)), 7, c.provider);
        EXPECT_EQ(e.status, c.status);
        EXPECT_EQ(e.description, c.description);
        EXPECT_EQ(e.model, c.model);
        EXPECT_EQ(e.timestamp, 7u);
        // Error and Waiting count as one active session just like Running; an undecided or
        // completed line counts as none.
        const bool busy = c.status && *c.status != S::Completed;
        EXPECT_EQ(e.active_count, busy ? 1u : 0u);
    }
}

TEST(JsonlEvents, FailuresAndWaitsSayWhatBlocksAndWhatToDo) {
    using Text = std::optional<std::string>;
    // The four texts are checked together because failures and waits fill different ones: a
    // failure sets error, blocker and next_action, while an approval sets waiting_on and
    // next_action and leaves the other two empty.
    struct Case {
        const char* name;
        std::string line;
        const char* provider;
        Text error, blocker, waiting_on, next_action;
    };
    // The time-out row has no error text, so error and blocker fall back to a general sentence;
    // its mixed-case status must still match. It has to stay third, because the check after the
    // loop reads its line by index.
    const Case cases[] = {
        {"failed tool", fixture_line("openclaw.jsonl", 7), "my-openclaw", "Command exited with code 1",
         "Command exited with code 1", std::nullopt, "检查失败的工具结果并决定是否重试"},
        {"failure event", fixture_line("claude.jsonl", 7), "my-claude", "File has been modified since read",
         "File has been modified since read", std::nullopt, "检查错误并决定下一步"},
        {"bare time-out", R"({"details":{"status":"Timed_Out"},"text":"t"})", "x", "工具执行失败", "工具执行失败",
         std::nullopt, "检查失败的工具结果并决定是否重试"},
        {"approval", fixture_line("claude.jsonl", 6), "my-claude", std::nullopt, std::nullopt, "等待用户批准或确认",
         "提醒用户处理批准请求"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto e = infer_jsonl_event(json::parse(c.line), 0, c.provider);
        EXPECT_EQ(e.error, c.error);
        EXPECT_EQ(e.blocker, c.blocker);
        EXPECT_EQ(e.waiting_on, c.waiting_on);
        EXPECT_EQ(e.next_action, c.next_action);
    }
    // With neither tool nor error the failure's own text describes it.
    EXPECT_EQ(infer_jsonl_event(json::parse(cases[2].line), 0, "x").description, "t");
}

// Each line here could be claimed by more than one rule, or by one that only looks right, so the
// expected values pin down which rule wins. Reordering the rules would break these rows first.
TEST(JsonlEvents, RulesApplyInTheirOrder) {
    struct Case {
        const char* line;
        std::optional<TaskStatus> status;
        std::optional<std::string> description;
    };
    // details.status goes before type and role: PreCompact with "running" is Running, and a tool
    // result with "success" is Completed, while the same role without details is just Running.
    // Roles match in any case. The blank prompt counts as missing and gives the general text. An
    // array or an empty object decides nothing under a neutral id.
    const Case cases[] = {
        {R"({"type":"SubagentStop"})", TaskStatus::Completed, "任务已完成"},    // "Stop" before "SubagentStop"
        {R"({"type":"tool_result"})", TaskStatus::Generating, "正在生成响应"},  // no running token in it
        {R"({"type":"PreCompact","details":{"status":"running"}})", TaskStatus::Running, "正在执行工具/命令"},
        {R"({"type":"x","role":"tool_result","details":{"status":"success"},"tool_name":"grep"})",
         TaskStatus::Completed, "工具执行完成：grep"},
        {R"({"role":"ToolResult","tool_name":"grep"})", TaskStatus::Running, "收到工具结果：grep"},
        {R"({"role":"toolresult"})", TaskStatus::Running, "工具结果已返回"},
        {R"({"role":"assistant"})", TaskStatus::Generating, std::nullopt},
        {R"({"event":"UserPromptSubmit","prompt":"  "})", TaskStatus::Thinking, "收到新任务，正在思考"},
        {R"({"kind":"Command_Started"})", TaskStatus::Running, "正在执行工具/命令"},
        {R"([1,2])", std::nullopt, std::nullopt},
        {R"({})", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto e = infer_jsonl_event(json::parse(c.line), 0, "plain");
        EXPECT_EQ(e.status, c.status);
        EXPECT_EQ(e.description, c.description);
    }
    // No rule matches an empty object, so this text comes from the agent name found in the id.
    EXPECT_EQ(infer_jsonl_event(json::object(), 0, "my-claude").description, "Claude Code 最近有活动");
    // The id is compared as configured.
    EXPECT_EQ(infer_jsonl_event(json::object(), 0, "Claude").status, std::nullopt);
}

TEST(JsonlEvents, KeyPathsIndexArraysAndSkipBlankStrings) {
    using std::string_view_literals::operator""sv;
    const auto line = json::parse(
        R"({"message":{"content":[{"text":"first"},{"type":"x"},{"text":"last"}],"text":"  \u3000 "},"text":" here "})");
    struct Case {
        std::string_view path;
        std::optional<std::string> found;
    };
    // content has three entries, so -1 is entry 2 and -3 is entry 0, while 3 and -4 fall outside.
    // A part that is not wholly a number finds nothing in an array, and one too large for an
    // integer must do the same instead of wrapping to a valid index. Strings are not indexed.
    const Case cases[] = {
        {"message.content.0.text"sv, "first"},
        {"message.content.2.text"sv, "last"},
        {"message.content.-1.text"sv, "last"},
        {"message.content.-3.text"sv, "first"},
        {"message.content.-4.text"sv, std::nullopt},
        {"message.content.3.text"sv, std::nullopt},
        {"message.content.1.text"sv, std::nullopt},
        {"message.content.x.text"sv, std::nullopt},
        {"message.content.1x.text"sv, std::nullopt},
        {"message.content.99999999999999999999999.text"sv, std::nullopt},
        {"text.0"sv, std::nullopt},
        {"message"sv, std::nullopt},  // not a string
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // A list with a single path, so that no later path can hide a miss.
        const std::string_view paths[] = {c.path};
        EXPECT_EQ(first_string(line, paths), c.found);
    }
    // The first path exists but holds a blank string. It must be passed over like a missing one,
    // so that the second path answers.
    const std::string_view blank_then_next[] = {"message.text"sv, "text"sv};
    EXPECT_EQ(first_string(line, blank_then_next), "here");
    // Over an object a number is a key like any other.
    const std::string_view digit_key[] = {"a.0"sv, "a.-1"sv};
    // "a.0" is missing from the object, so the search goes on to "a.-1", which matches the key
    // spelled "-1" and is not counted from the end.
    EXPECT_EQ(first_string(json::parse(R"({"a":{"-1":"minus"}})"), digit_key), "minus");
    // The root may itself be an array: the last element is the inner array, and its last element
    // is "b".
    EXPECT_EQ(string_at(json::parse(R"([["a","b"]])"), "-1.-1"), "b");
}

TEST(JsonlEvents, LineTimesComeInManyFormsAndUnreadableOnesTakeTheFileTime) {
    struct Case {
        const char* line;
        uint64_t ms;
    };
    // No row would give 555 by reading its line, so this result shows that the file time was used.
    constexpr uint64_t file_time = 555;
    // 17:30:00.250 at +08:00 is 09:30:00.250 UTC, hence 1772443800250. JSON numbers are forced
    // into range: negatives become 0, fractions are cut off and 1e300 becomes the largest value.
    // Strings are stricter: "-5" and a number one past the 64-bit limit are unreadable and take
    // the file time. The key is looked up at the top level, so a nested "ts" does not count.
    const Case cases[] = {
        {R"({"ts":"2026-03-02T17:30:00.250+08:00"})", 1772443800250},
        {R"({"ts":"1772443800"})", 1772443800},  // seconds are read as milliseconds
        {R"({"ts":"+42"})", 42},
        {R"({"ts":1772443800123})", 1772443800123},
        {R"({"ts":-5})", 0},
        {R"({"ts":12.9})", 12},
        {R"({"ts":-12.9})", 0},
        {R"({"ts":1e300})", UINT64_MAX},
        {R"({"ts":"18446744073709551616"})", file_time},
        {R"({"ts":"-5"})", file_time},
        {R"({"ts":"yesterday"})", file_time},
        {R"({"ts":true})", file_time},
        {R"({"ts":null})", file_time},
        {R"({"other":1})", file_time},
        {R"({"a":{"ts":5}})", file_time},
        {R"("ts")", file_time},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(jsonl_line_time(json::parse(c.line), "ts", file_time), c.ms);
    }
}

TEST(JsonlTail, ADecisiveOlderLineWinsOverNewerUndecidedOnes) {
    // Lines run from oldest to newest. The tool_use line at 100 must win although two readable
    // lines follow it, because "assistant" and "done" do not settle the state as a running tool
    // does. The broken and the empty line at the end are passed over.
    const std::string tail =
        "{\"type\":\"tool_use\",\"ts\":100}\n"
        "{\"type\":\"assistant\",\"ts\":200}\n"
        "{\"type\":\"done\",\"ts\":300}\n"
        "not json\n\n";
    const auto running = pick_jsonl_event(tail, false, "ts", "x", 0);
    ASSERT_TRUE(running);
    EXPECT_EQ(running->status, TaskStatus::Running);
    EXPECT_EQ(running->timestamp, 100u);

    // With no decisive line the newer of the two answers, here the one at time 2. The \r\n line
    // ends must not stop the lines from parsing.
    const auto generating =
        pick_jsonl_event("{\"type\":\"done\",\"ts\":1}\r\n{\"type\":\"assistant\",\"ts\":2}\r\n", false, "ts", "x", 0);
    ASSERT_TRUE(generating);
    EXPECT_EQ(generating->status, TaskStatus::Generating);
    EXPECT_EQ(generating->timestamp, 2u);

    // When no line parses there is no event at all, not an event with empty fields; the caller can
    // then turn to the file time.
    EXPECT_EQ(pick_jsonl_event("garbage\n{\n", false, "ts", "x", 0), std::nullopt);
}

TEST(JsonlTail, ALineNestedPastTheLimitIsSkippedLikeAnUnreadableOne) {
    // Builds a valid line of exactly the given depth: its object counts as one level and the
    // arrays add depth - 1 more.
    const auto newer_line = [](size_t depth) {  // the line's own object is one level
        return "{\"type\":\"tool_use\",\"ts\":200,\"x\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') +
               "}\n";
    };
    // At 256 levels the newer line is still read and its time 200 comes back. At 257 it is skipped
    // and the older line answers with 100. The last row repeats this at a depth where a parser
    // that calls itself for each level could run out of stack.
    const std::pair<size_t, uint64_t> cases[] = {{256, 200}, {257, 100}, {100000, 100}};
    for (const auto& [depth, timestamp] : cases) {
        SCOPED_TRACE(depth);
        const auto event =
            pick_jsonl_event("{\"type\":\"tool_use\",\"ts\":100}\n" + newer_line(depth), false, "ts", "x", 0);
        ASSERT_TRUE(event);
        EXPECT_EQ(event->timestamp, timestamp);
    }
}

TEST(JsonlTail, ACutLosesOnlyTheLineItCuts) {
    const std::string whole = "{\"text\":\"任务\"}\n{\"type\":\"tool_use\",\"ts\":9}\n";
    // The character takes three bytes in UTF-8, so starting one byte later leaves two bytes that
    // are not valid text by themselves.
    const std::string first_cut = whole.substr(whole.find("任") + 1);  // starts inside a three-byte character
    // Ends inside a string, with neither the closing quote nor the brace, as a log looks while its
    // writer is halfway through a line. Taking two more bytes off leaves one byte of the last
    // character.
    const std::string writing = "{\"type\":\"tool_use\",\"ts\":9}\n{\"type\":\"prompt\",\"text\":\"任务";
    struct Case {
        const char* name;
        std::string tail;
        bool starts_mid_file;
        std::optional<TaskStatus> status;
    };
    // A cut may cost the line it falls in and nothing else, so the tool_use line still gives
    // Running. Once the last line is closed by a quote and a brace it parses, newline or not, and
    // as the newer decisive line it gives Thinking. The byte \xff cannot be part of a cut
    // character, so it spoils the tail even in the last line.
    const Case cases[] = {
        {"first line cut inside a character", first_cut, true, TaskStatus::Running},
        {"last line cut inside a character while written", writing.substr(0, writing.size() - 2), false,
         TaskStatus::Running},
        {"last line cut between characters", writing, false, TaskStatus::Running},
        {"a whole last line without its newline", writing + "\"}", false, TaskStatus::Thinking},
        {"only a line cut at both ends", first_cut.substr(0, first_cut.find('\n')) + "\xe4", true, std::nullopt},
        // Bad bytes elsewhere still make the tail unusable.
        {"bad bytes inside", "{\"type\":\"run\"}\n\xff\n", false, std::nullopt},
        {"bad bytes inside the last line", "{\"type\":\"run\"}\n{\"text\":\"\xff\"", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto event = pick_jsonl_event(c.tail, c.starts_mid_file, "ts", "x", 0);
        // A missing event and an event without a status look the same in this comparison.
        EXPECT_EQ(event ? event->status : std::nullopt, c.status);
    }
}

TEST(JsonlTail, SurvivesForeignDocuments) {
    const fs::path corpus = fs::path(KESTRO_CORPORA_DIR) / "json-test-suite/test_parsing";
    ASSERT_TRUE(fs::is_directory(corpus));
    for (const auto& entry : fs::directory_iterator(corpus)) {
        const std::string bytes = read_file(entry.path());
        // In this suite a name starting with "n_" marks text that a parser must refuse. The check
        // below leaves out files with a newline, since one of their lines may be valid JSON though
        // the whole file is not. For the other files it is enough that the calls return.
        const bool must_reject = entry.path().filename().string().starts_with("n_");
        const auto event = pick_jsonl_event(bytes, false, "ts", "claude", 1);
        // A line a strict reader refuses never becomes an event of its own.
        if (must_reject && bytes.find('\n') == std::string::npos) {
            EXPECT_EQ(event, std::nullopt) << entry.path();
        }
        (void)pick_jsonl_event(bytes, true, "ts", "claude", 1);
    }
}

// Places logs below dir/projects and treats dir as the home folder, with the clock standing at
// kNow until a test moves it. Ages in the tests are therefore exact and do not depend on how long
// a test runs.
class JsonlProbe : public ::testing::Test {
protected:
    // Builds a new adapter for each call, so nothing remembered from an earlier probe can affect
    // the next. Tests about repeated rounds make their own adapter and keep it.
    std::optional<ProbeResult> probe(const std::string& pattern = "*.jsonl") {
        JsonlAdapter adapter(provider, "Claude Code", dir.path() / "projects", pattern, "timestamp", clock, dir.path());
        return adapter.probe();
    }
    // The time is set after writing, because writing would replace it with the real present.
    fs::path log(const std::string& relative, const std::string& content, uint64_t mtime_ms) {
        const auto path = dir.write("projects/" + relative, content);
        set_mtime(path, mtime_ms);
        return path;
    }

    testing::TempDir dir;
    platform::ManualClock clock{kNow};
    std::string provider = "my-claude";  // a provider of the user's own: the generic reading
};

TEST_F(JsonlProbe, AWalkPastItsEntryLimitAnswersFromWhatItReadAndSaysSoOnce) {
    // All thirty logs are empty and equally old, so the expected time is the same whichever of
    // them the walk reaches before it stops.
    for (int i = 0; i < 30; ++i) log("s" + std::to_string(100 + i) + ".jsonl", "", kNow - 2'000);
    // The last argument limits the walk to 10 entries, well below the 30 files; the second of time
    // allowed with it should not be what ends the walk.
    JsonlAdapter adapter("claude-code", "Claude Code", dir.path() / "projects", "*.jsonl", "timestamp", clock,
                         dir.path(), {10, std::chrono::milliseconds(1000)});
    ::testing::internal::CaptureStderr();
    const auto first = adapter.probe();
    const auto second = adapter.probe();
    // Capturing stops here, after both probes, so a second message would make the text differ. The
    // same adapter is used twice because the memory of having spoken lies in it.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "monitor: jsonl adapter 'claude-code' walk stopped at its limit of 10 entries or 1000 ms; answering "
              "from what it saw\n");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->last_active_ts, kNow - 2'000);
    // The second round stops at the limit too, and must give the same answer even though it stays
    // silent.
    EXPECT_EQ(second, first);
}

TEST_F(JsonlProbe, NoFolderOrNoMatchingLogGivesNoResult) {
    // The projects folder does not exist yet at this point.
    EXPECT_EQ(probe(), std::nullopt);
    log("a/notes.txt", "{}", kNow);
    // A folder whose name fits the pattern must not be taken for a log.
    fs::create_directories(dir.path() / "projects/folder.jsonl");
    EXPECT_EQ(probe(), std::nullopt);
    // A pattern that climbs out of the projects folder gives no result.
    EXPECT_EQ(probe("../*.jsonl"), std::nullopt);
}

TEST_F(JsonlProbe, ReportsTheNewestLogsLatestDecisiveLine) {
    // This log is older by modification time, yet its line is later than the failure line in the
    // other log. The file is chosen first by its own time, and after that its lines alone are
    // looked at, so this tool_use must not show.
    log("-home-dev-api/old.jsonl", "{\"type\":\"tool_use\",\"timestamp\":" + std::to_string(kNow - 1000) + "}\n",
        kNow - 500'000);
    log("-home-dev-shop/s1.jsonl", read_file(fs::path(KESTRO_FIXTURES_DIR) / "jsonl/claude.jsonl"), kNow - 1000);
    // This puts the clock before the modification times of both logs. The 25 s and the level
    // expected from them come from the line's time, not from the file's.
    clock.set_unix_ms(1772442930500 + 25'000);  // 25 s after the failure line
    const auto result = probe();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->provider_id, "my-claude");
    EXPECT_EQ(result->provider_name, "Claude Code");
    EXPECT_EQ(result->task_status, TaskStatus::Error);
    EXPECT_EQ(result->last_active_ts, 1772442930500u);
    EXPECT_EQ(result->activity, ActivityLevel::ActiveMedium);
    EXPECT_EQ(result->error_message, "File has been modified since read");
    EXPECT_EQ(result->blocker, "File has been modified since read");
    EXPECT_EQ(result->next_action_hint, "检查错误并决定下一步");
    EXPECT_EQ(result->active_session_count, 1u);
    EXPECT_FALSE(result->is_fallback);
    EXPECT_EQ(result->task_kind, std::nullopt);
}

TEST_F(JsonlProbe, SearchesASessionFolderReachedThroughALinkInsideTheHomeFolder) {
    // A second temporary folder, outside the one given to the adapter as home.
    testing::TempDir elsewhere;
    const auto linked = dir.write("sessions/shop/s.jsonl", "{\"type\":\"tool_use\"}\n");
    set_mtime(linked, kNow - 1000);
    const auto outside = elsewhere.write("shop/s.jsonl", "{\"type\":\"prompt\"}\n");
    set_mtime(outside, kNow);
    fs::create_directories(dir.path() / "projects");
    // The link's target lies in the home folder, so the walk may follow it. The next link leads
    // out of it and must be refused.
    fs::create_directory_symlink(dir.path() / "sessions/shop", dir.path() / "projects/-home-dev-shop");
    fs::create_directory_symlink(elsewhere.path() / "shop", dir.path() / "projects/-mnt-shop");
    // Points back at the folder that contains it. A walk that followed links without noting where
    // it had been would not come to an end here.
    fs::create_directory_symlink(dir.path() / "projects", dir.path() / "projects/loop");
    const auto result = probe();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->task_status, TaskStatus::Running);  // the newer log outside the home folder is not read
}

TEST_F(JsonlProbe, EqualTimesGoToTheLogTheWalkListsLater) {
    // Both logs have the same modification time, so the expected Thinking can come only from
    // b/y.jsonl and shows which one wins the tie.
    log("a/x.jsonl", "{\"type\":\"tool_use\"}\n", kNow - 2000);
    log("b/y.jsonl", "{\"type\":\"prompt\"}\n", kNow - 2000);
    const auto result = probe();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->task_status, TaskStatus::Thinking);
    // A line without a time takes the log's modification time.
    EXPECT_EQ(result->last_active_ts, kNow - 2000);
}

TEST_F(JsonlProbe, WithoutReadableLinesTheFileTimeAnswers) {
    struct Case {
        const char* name;
        std::string content;
        uint64_t age_ms;
        ActivityLevel level;
    };
    // Ages count in whole seconds: 10,900 ms is taken as 10 s and is still ActiveHigh, 12,345 ms
    // as 12 s, which is ActiveMedium. The "bad bytes" log starts with a good tool_use line, but
    // the broken bytes after it make the whole tail unusable, so no status may appear.
    const Case cases[] = {
        {"empty log", "", 12'345, ActivityLevel::ActiveMedium},
        {"bad bytes", "{\"type\":\"tool_use\"}\n\xc3(\n", 61'000, ActivityLevel::Inactive},
        {"nothing parses", "{\"type\":\n", 10'900, ActivityLevel::ActiveHigh},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log("s.jsonl", c.content, kNow - c.age_ms);
        const auto result = probe();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->activity, c.level);
        EXPECT_EQ(result->task_status, std::nullopt);
        EXPECT_EQ(result->task_description, std::nullopt);
        EXPECT_EQ(result->active_session_count, 0u);
        // The file time comes back through the age in whole seconds: with 12,345 ms the expected
        // time is kNow - 12,000.
        EXPECT_EQ(result->last_active_ts, kNow - c.age_ms / 1000 * 1000);
    }
    // Five seconds ahead of the clock, and with no line that could give another time.
    log("s.jsonl", "", kNow + 5000);
    EXPECT_EQ(probe(), std::nullopt);  // a log from the future tells nothing
}

TEST_F(JsonlProbe, ReadsOnlyTheTailOfALongLog) {
    // A decisive line at the start would win if the whole file were read.
    std::string content = "{\"type\":\"tool_use\",\"timestamp\":" + std::to_string(kNow) + "}\n";
    // The filler pushes the first line out of the tail, which works while kJsonlTailBytes stays
    // clearly below 30,000. The filler lines are undecided and three seconds old, so their status
    // and time show which part was read.
    while (content.size() < 30000) {
        content += "{\"type\":\"assistant\",\"text\":\"" + std::string(80, 'x') +
                   "\",\"timestamp\":" + std::to_string(kNow - 3000) + "}\n";
    }
    log("long.jsonl", content, kNow);
    const auto result = probe();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->task_status, TaskStatus::Generating);
    EXPECT_EQ(result->last_active_ts, kNow - 3000);
}

TEST_F(JsonlProbe, ATailCutInsideACharacterStillReadsItsWholeLines) {
    std::string head = "{\"text\":\"";
    // Nine bytes of JSON come first and then 10,000 characters of three bytes each, so from byte 9
    // on the place inside a character is (offset - 9) % 3.
    for (int i = 0; i < 10000; ++i) head += "任";
    head += "\"}\n";
    // The tail starts at the file size minus kJsonlTailBytes, where the size includes the newline
    // added below. A remainder of 1 is the second byte of a character. Each space moves the cut by
    // one byte, so at most two are needed, and spaces after the object leave it valid JSON.
    std::string last = "{\"type\":\"tool_use\",\"timestamp\":" + std::to_string(kNow - 4000) + "}";
    // Pad the last line until the cut falls on the second byte of a character.
    while ((head.size() + last.size() + 1 - kJsonlTailBytes - 9) % 3 != 1) last += ' ';
    log("cut.jsonl", head + last + "\n", kNow);
    const auto result = probe();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->task_status, TaskStatus::Running);
    EXPECT_EQ(result->last_active_ts, kNow - 4000);
}

TEST_F(JsonlProbe, ANewestLineLongerThanTheTailIsReadWhole) {
    // This line would give Thinking with a time nine seconds back, so it shows at once if the
    // reader skips the long line and falls back to the one before it.
    const std::string older = "{\"type\":\"prompt\",\"timestamp\":" + std::to_string(kNow - 9000) + "}\n";
    // Builds a whole line whose text field alone has the given number of bytes; the line is a
    // little longer than that.
    const auto tool_result = [](size_t bytes) {
        return "{\"type\":\"tool_use\",\"text\":\"" + std::string(bytes, 'x') +
               "\",\"timestamp\":" + std::to_string(kNow - 2000) + "}\n";
    };
    struct Case {
        const char* name;
        std::string content;
        std::optional<TaskStatus> status;
        uint64_t last_active;
    };
    // When the usual tail holds no whole line the reader must go further back. In the third row
    // the long line is followed by an unfinished one of over 30,000 bytes, and both must be
    // covered to reach the start of the long one. In the last row the text alone is one byte over
    // the bound, so no line is read and the modification time kNow is reported.
    const Case cases[] = {
        {"100 KB", older + tool_result(100'000), TaskStatus::Running, kNow - 2000},
        {"the whole file is that line", tool_result(100'000), TaskStatus::Running, kNow - 2000},
        {"being written after it",
         older + tool_result(100'000) + "{\"type\":\"prompt\",\"text\":\"" + std::string(30'000, 'y'),
         TaskStatus::Running, kNow - 2000},
        // Past the bound only the log's time answers.
        {"longer than the bound", older + tool_result(kJsonlTailMaxBytes + 1), std::nullopt, kNow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log("long.jsonl", c.content, kNow);
        const auto result = probe();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->task_status, c.status);
        EXPECT_EQ(result->last_active_ts, c.last_active);
    }
}

TEST_F(JsonlProbe, TimesInSecondsReadAsLongAgo) {
    // A time in seconds is read as milliseconds. A value such as 1772443800 then falls about
    // twenty days after the start of 1970, which makes the line decades old although the file was
    // written just now.
    log("codex.jsonl", fixture_line("codex.jsonl", 7) + "\n", kNow);
    const auto result = probe();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->activity, ActivityLevel::Inactive);
    EXPECT_EQ(result->task_status, std::nullopt);  // as long past as that, no state holds
}

TEST_F(JsonlProbe, AStateHoldsForItsWindowOnly) {
    struct Case {
        const char* type;
        uint64_t age_ms;
        std::optional<TaskStatus> status;
    };
    // The windows include their end: at exactly kLiveMs the state still holds, one millisecond
    // later it is gone. Completed lapses like Running, while Waiting has a window of its own,
    // kWaitingLiveMs.
    const Case cases[] = {
        {"tool_use", kLiveMs, TaskStatus::Running},
        {"tool_use", kLiveMs + 1, std::nullopt},
        {"done", kLiveMs + 1, std::nullopt},
        {"permission", kWaitingLiveMs, TaskStatus::Waiting},
        {"permission", kWaitingLiveMs + 1, std::nullopt},
        {"tool_use", 24 * 3600 * 1000, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.age_ms));
        log("s.jsonl",
            "{\"type\":\"" + std::string(c.type) + "\",\"timestamp\":" + std::to_string(kNow - c.age_ms) + "}\n",
            kNow - c.age_ms);
        const auto result = probe();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->task_status, c.status);
        EXPECT_EQ(result->last_active_ts, kNow - c.age_ms);
        // The description and the session count must lapse together with the state; the time of
        // the last activity is still reported.
        if (!c.status) {
            EXPECT_EQ(result->task_description, std::nullopt);
            EXPECT_EQ(result->active_session_count, 0u);
        }
    }
}

}  // namespace
}  // namespace kestro::monitor::adapters
