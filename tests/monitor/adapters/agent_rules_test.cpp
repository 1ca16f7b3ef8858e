/*
 * Feeds hand-built session lines of three agents to pick_agent_event and compares the event it
 * derives with a table row. Small builders paste JSON fragments into the envelope each agent uses,
 * and check joins a row's lines, oldest first, into one tail. Across the tables the newest line
 * that carries meaning sets the status, while a description it lacks may come from an older line.
 * Because the builders only join text, their arguments must already be valid JSON pieces, with
 * commas where the envelope needs them. The closing tests cover provider lookup, shortening of
 * long text, the time limit and the model name.
 */
#include "monitor/adapters/agent_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"

namespace kestro::monitor::adapters {
namespace {

using S = TaskStatus;
using Text = std::optional<std::string>;

// Stands for the file's last write. It lies 100 seconds after the 09:30:00 stamp most lines carry,
// so those times are not later than the file's.
constexpr uint64_t kFileMs = 1'772'443'900'000;  // 2026-03-02T09:31:40Z

// One table row. An empty status means the lines must yield no event at all. Rows are filled by
// position, so a row with an error but no wait has to pass std::nullopt for waiting_on.
struct Case {
    const char* name;
    std::vector<std::string> lines;  // oldest first
    std::optional<S> status;
    Text description = std::nullopt;
    Text waiting_on = std::nullopt;
    Text error = std::nullopt;
};

// Runs a provider's table against its rules. The ASSERT macros return from this function alone, so
// a failed one skips the remaining rows of that table but not the code after the call.
void check(const char* provider, const std::vector<Case>& cases) {
    const auto* rules = agent_rules_for(provider);
    ASSERT_NE(rules, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(provider) + ": " + c.name);
        // Each line gets its own line break, the last one too, so the tail ends on a complete
        // line.
        std::string tail;
        for (const auto& line : c.lines) tail += line + "\n";
        const auto event = pick_agent_event(*rules, tail, false, "timestamp", kFileMs);
        // An event must exist exactly when the row names a status. After the early continue both
        // are present, which the dereference of c.status further down relies on.
        ASSERT_EQ(event.has_value(), c.status.has_value());
        if (!event) continue;
        EXPECT_EQ(event->status, c.status);
        EXPECT_EQ(event->description, c.description);
        EXPECT_EQ(event->waiting_on, c.waiting_on);
        EXPECT_EQ(event->error, c.error);
        // The row's error is expected twice, as error and as blocker, and both stay empty when the
        // row has none.
        EXPECT_EQ(event->blocker, c.error);
        // Completed and Idle count as no activity. Waiting and Error still count as one active
        // task, so an API error row expects 1.
        const bool active = *c.status != S::Completed && *c.status != S::Idle;
        EXPECT_EQ(event->active_count, active ? 1u : 0u);
    }
}

// Lines in the shape Claude Code writes them (2.x; 1.x differs in stop_reason only).
std::string claude(const std::string& type, const std::string& message, const std::string& extra = "") {
    // The message is pasted in as a JSON object. The extra text lands between it and the uuid key,
    // so it must begin with a comma, as in ,"isMeta":true.
    return R"({"parentUuid":"p","isSidechain":false,"userType":"external","cwd":"/home/dev/shop","sessionId":"s1",)"
           R"("version":"2.1.3","gitBranch":"main","type":")" +
           type + R"(","message":)" + message + extra + R"(,"uuid":"u","timestamp":"2026-03-02T09:30:00.000Z"})";
}
// Wraps one content block in an assistant message. The stop reason is pasted as raw JSON: the
// default is the bare null, and a real reason has to bring its own quotes, as "end_turn" does in
// the 1.x row.
std::string assistant(const std::string& part, const std::string& stop = "null") {
    return claude("assistant", R"({"model":"claude-opus-4-5","id":"msg_1","type":"message","role":"assistant",)"
                               R"("content":[)" +
                                   part + R"(],"stop_reason":)" + stop +
                                   R"(,"usage":{"input_tokens":3,"output_tokens":9}})");
}
// The input is a JSON object in text form, "{}" when the tool gets nothing. The stop reason stays
// null, so the Running status in these rows cannot come from it.
std::string tool_use(const std::string& name, const std::string& input) {
    return assistant(R"({"type":"tool_use","id":"toolu_1","name":")" + name + R"(","input":)" + input + "}");
}
// The content is either a JSON string including its quotes or an array of parts; both shapes
// appear in the table.
std::string user_text(const std::string& content) {
    return claude("user", R"({"role":"user","content":)" + content + "}");
}
// The optional fields stand before isMeta, so they must end with a comma, the reverse of the extra
// text in claude.
std::string claude_system(const std::string& subtype, const std::string& fields = "") {
    return R"({"type":"system","subtype":")" + subtype + R"(",)" + fields +
           R"("isMeta":false,"timestamp":"2026-03-02T09:30:30.000Z","uuid":"s","level":"info"})";
}
// The kind alone varies, and it decides the outcome: bash_progress means Running, while
// hook_progress is skipped as bookkeeping.
std::string progress(const std::string& kind) {
    return R"({"type":"progress","data":{"type":")" + kind +
           R"(","output":"…"},"toolUseID":"toolu_1","parentToolUseID":"toolu_1","timestamp":"2026-03-02T09:30:20.000Z"})";
}

TEST(AgentRules, ClaudeCodeLinesMeanWhatTheAgentDoes) {
    // The \n is a JSON escape inside a raw string, so the decoded prompt has two lines.
    // Descriptions keep the first one, "run the build and fix what breaks".
    const std::string prompt = user_text(R"("run the build and fix what breaks\nthen commit")");
    // Both a command and a description are given, and the expected text uses the command: "Bash:
    // npm run build".
    const std::string build = tool_use("Bash", R"({"command":"npm run build","description":"Build the app"})");
    const std::string answer = assistant(R"({"type":"text","text":"The build passes now.\n\nDetails follow."})");
    // The result is flagged as an error, yet the row expects Thinking and no error, because a
    // failed tool is something the agent reacts to and not a failure of the task.
    const std::string failed = user_text(
        R"([{"tool_use_id":"toolu_1","type":"tool_result","content":"Exit code 1\nerror TS2322","is_error":true}])");
    // Read each row from its last line backwards. For prompt, build, failed the result sets
    // Thinking and the build call, nearer than the prompt, supplies the text. An interruption
    // gives Idle without a description, even though older lines could offer one. In the long
    // bookkeeping row every line after the build is skipped, so the tool call still decides. A
    // question or a plan fills both description and waiting_on, and the plan loses its heading
    // mark.
    const std::vector<Case> cases = {
        {"a shell command", {prompt, build}, S::Running, "Bash: npm run build"},
        {"an edit names its file",
         {tool_use("Edit", R"({"file_path":"/home/dev/shop/src/cart.ts","old_string":"a","new_string":"b"})")},
         S::Running,
         "Edit: cart.ts"},
        {"a search names its pattern",
         {tool_use("Grep", R"({"pattern":"applyCoupon","path":"src"})")},
         S::Running,
         "Grep: applyCoupon"},
        {"a tool without an argument", {tool_use("TodoWrite", R"({"todos":[]})")}, S::Running, "TodoWrite"},
        {"a question to the user",
         {prompt, tool_use("AskUserQuestion",
                           R"({"questions":[{"question":"Which database should the cache use?","header":"Cache",)"
                           R"("options":[{"label":"Redis","description":"fast"}],"multiSelect":false}]})")},
         S::Waiting,
         "Which database should the cache use?",
         "Which database should the cache use?"},
        {"a plan for approval",
         {tool_use("ExitPlanMode", R"({"plan":"# Plan: page the orders list\n\n1. Add a cursor"})")},
         S::Waiting,
         "Plan: page the orders list",
         "Plan: page the orders list"},
        {"a plan without its text", {tool_use("ExitPlanMode", "{}")}, S::Waiting, "ExitPlanMode", "ExitPlanMode"},
        {"thinking is told by the prompt",
         {prompt, assistant(R"({"type":"thinking","thinking":"Let me look","signature":"x"})")},
         S::Thinking,
         "run the build and fix what breaks"},
        {"a streamed answer", {prompt, answer}, S::Generating, "The build passes now."},
        {"an answer that ends the turn (1.x)",
         {assistant(R"({"type":"text","text":"Done."})", R"("end_turn")")},
         S::Completed,
         "Done."},
        {"the turn ends after the answer",
         {prompt, answer, claude_system("turn_duration", R"("durationMs":5210,)")},
         S::Completed,
         "The build passes now."},
        {"stop hooks ran after the answer",
         {answer, claude_system("stop_hook_summary", R"("hookCount":1,"hookInfos":[],)")},
         S::Completed,
         "The build passes now."},
        {"a failed tool result: the agent goes on", {prompt, build, failed}, S::Thinking, "Bash: npm run build"},
        {"the user's prompt", {answer, prompt}, S::Thinking, "run the build and fix what breaks"},
        {"a prompt in parts",
         {user_text(R"([{"type":"image","source":{}},{"type":"text","text":"why is this red?"}])")},
         S::Thinking,
         "why is this red?"},
        {"interrupted", {build, user_text(R"("[Request interrupted by user]")")}, S::Idle},
        {"interrupted at a tool",
         {build, failed, user_text(R"([{"type":"text","text":"[Request interrupted by user for tool use]"}])")},
         S::Idle},
        {"a command's output", {build, progress("bash_progress")}, S::Running, "Bash: npm run build"},
        {"a sub-agent at work", {progress("agent_progress")}, S::Running},
        {"waiting for a background task", {progress("waiting_for_task")}, S::Running},
        {"an MCP tool at work", {progress("mcp_progress")}, S::Running},
        {"bookkeeping after the tool call",
         {prompt, build, progress("hook_progress"), claude_system("compact_boundary"),
          claude_system("local_command", R"("content":"<local-command-stdout>ok</local-command-stdout>",)"),
          R"({"type":"summary","summary":"Fixing the build","leafUuid":"u"})",
          R"({"type":"file-history-snapshot","messageId":"m","snapshot":{"trackedFileBackups":{}},"isSnapshotUpdate":false})",
          R"({"type":"queue-operation","operation":"enqueue","timestamp":"2026-03-02T09:31:00.000Z","content":"x"})",
          R"({"type":"last-prompt","lastPrompt":"run the build","sessionId":"s1"})",
          claude("user", R"({"role":"user","content":"Caveat: local commands"})", R"(,"isMeta":true)"),
          user_text(R"("<local-command-stdout>Set model</local-command-stdout>")")},
         S::Running,
         "Bash: npm run build"},
        {"an API error",
         {prompt, claude("assistant",
                         R"({"id":"e","model":"<synthetic>","role":"assistant","content":[{"type":"text",)"
                         R"("text":"API Error: 529 {\"type\":\"overloaded_error\"}"}]})",
                         R"(,"isApiErrorMessage":true,"error":"server_error")")},
         S::Error,
         R"(API Error: 529 {"type":"overloaded_error"})",
         std::nullopt,
         R"(API Error: 529 {"type":"overloaded_error"})"},
        {"only bookkeeping", {R"({"type":"summary","summary":"x","leafUuid":"u"})"}, std::nullopt},
    };
    check("claude-code", cases);
}

TEST(AgentRules, CodexLinesMeanWhatTheAgentDoes) {
    // The payload is a complete JSON object. The two helpers below add the braces themselves, so
    // they take a bare list of fields.
    const auto line = [](const char* type, const std::string& payload) {
        return std::string(R"({"timestamp":"2026-03-02T09:30:00.000Z","type":")") + type + R"(","payload":)" + payload +
               "}";
    };
    // Codex reports the same work on two channels, event_msg and response_item, and the table
    // covers both, for example a user's message in each form.
    const auto event = [&](const std::string& fields) { return line("event_msg", "{" + fields + "}"); };
    const auto item = [&](const std::string& fields) { return line("response_item", "{" + fields + "}"); };
    const std::string meta =
        line("session_meta", R"({"id":"0199","timestamp":"2026-03-02T09:29:00.000Z","cwd":"/home/dev/api",)"
                             R"("originator":"codex_cli_rs","cli_version":"0.130.0"})");
    const std::string context =
        line("turn_context", R"({"cwd":"/home/dev/api","approval_policy":"on-request","model":"gpt-5.1-codex"})");
    // Token counts are placed after the deciding line in several rows, to show that a trailing
    // line without meaning does not hide it.
    const std::string tokens = event(R"("type":"token_count","info":null,"rate_limits":{})");
    const std::string prompt =
        event(R"("type":"user_message","message":"add paging to /orders\nand tests","images":[])");
    // The arguments value is a string that itself contains JSON, hence the escaped quotes. It has
    // to be decoded a second time to reach cmd, which gives "exec_command: cargo test -p api".
    const std::string exec = item(
        R"("type":"function_call","name":"exec_command","arguments":"{\"cmd\":\"cargo test -p api\",\"workdir\":\"/home/dev/api\"}","call_id":"c1")");
    // Command arrays are shortened when they start a shell: bash, -lc, npm test reads as "npm
    // test", while cargo, publish is joined to "cargo publish". Changed files appear by their last
    // path part, also when the path stands inside patch text. An assistant item is Generating in
    // the commentary phase and Completed as the final answer. A custom tool call is Running
    // although its own status says completed, and a command that exits with 1 leads to Thinking,
    // not Error.
    const std::vector<Case> cases = {
        {"a turn starts",
         {meta, context, event(R"("type":"task_started","model_context_window":272000)")},
         S::Thinking},
        {"the user's message", {meta, prompt, tokens}, S::Thinking, "add paging to /orders"},
        {"reasoning",
         {prompt, event(R"("type":"agent_reasoning","text":"**Planning**")")},
         S::Thinking,
         "add paging to /orders"},
        {"a message to the user",
         {prompt, event(R"("type":"agent_message","message":"Looking at the handler.")")},
         S::Generating,
         "Looking at the handler."},
        {"a command begins",
         {event(R"("type":"exec_command_begin","call_id":"c1","command":["bash","-lc","npm test"],"cwd":"/x")")},
         S::Running,
         "npm test"},
        {"a patch begins",
         {event(
             R"("type":"patch_apply_begin","call_id":"c2","auto_approved":true,"changes":{"/home/dev/api/src/orders.rs":{"update":{}}})")},
         S::Running,
         "orders.rs"},
        {"a command ends",
         {exec, event(R"("type":"exec_command_end","call_id":"c1","exit_code":1)")},
         S::Thinking,
         "exec_command: cargo test -p api"},
        {"a patch is applied", {event(R"("type":"patch_apply_end","call_id":"c2","success":true)")}, S::Thinking},
        {"a command waits for approval",
         {exec, event(R"("type":"exec_approval_request","call_id":"c3","command":["cargo","publish"],"cwd":"/x")")},
         S::Waiting,
         "cargo publish",
         "cargo publish"},
        {"a patch waits for approval",
         {event(R"("type":"apply_patch_approval_request","call_id":"c4","changes":{"/home/dev/api/Cargo.toml":{}})")},
         S::Waiting,
         "Cargo.toml",
         "Cargo.toml"},
        {"the turn is complete",
         {prompt, event(R"("type":"task_complete","last_agent_message":"Paging is in.\nTests pass.")"), tokens},
         S::Completed,
         "Paging is in."},
        {"the turn was aborted", {exec, event(R"("type":"turn_aborted","reason":"interrupted")")}, S::Idle},
        {"an error",
         {prompt, event(R"("type":"error","message":"unexpected status 401 Unauthorized")")},
         S::Error,
         "unexpected status 401 Unauthorized",
         std::nullopt,
         "unexpected status 401 Unauthorized"},
        {"a stream error",
         {event(R"("type":"stream_error","message":"Reconnecting... 2/5")")},
         S::Error,
         "Reconnecting... 2/5",
         std::nullopt,
         "Reconnecting... 2/5"},
        {"the user's item",
         {item(R"("type":"message","role":"user","content":[{"type":"input_text","text":"fix the 500 on /orders"}])")},
         S::Thinking,
         "fix the 500 on /orders"},
        {"injected context says nothing",
         {meta,
          item(
              R"("type":"message","role":"user","content":[{"type":"input_text","text":"<environment_context>\n</environment_context>"}])")},
         S::Thinking},
        {"an answer in progress",
         {item(
             R"("type":"message","role":"assistant","content":[{"type":"output_text","text":"First the query."}],"phase":"commentary")")},
         S::Generating,
         "First the query."},
        {"the final answer",
         {item(
             R"("type":"message","role":"assistant","content":[{"type":"output_text","text":"All done."}],"phase":"final_answer")")},
         S::Completed,
         "All done."},
        {"reasoning item",
         {prompt, item(R"("type":"reasoning","summary":[],"encrypted_content":"x")")},
         S::Thinking,
         "add paging to /orders"},
        {"a function call", {prompt, exec, tokens}, S::Running, "exec_command: cargo test -p api"},
        {"polling a running command",
         {exec,
          item(
              R"("type":"function_call","name":"write_stdin","arguments":"{\"session_id\":3,\"chars\":\"\"}","call_id":"c5")")},
         S::Running,
         "write_stdin"},
        {"a custom tool call",
         {item(
             R"("type":"custom_tool_call","status":"completed","call_id":"c6","name":"apply_patch","input":"*** Begin Patch\n*** Update File: src/lib.rs\n@@\n-a\n+b\n*** End Patch")")},
         S::Running,
         "apply_patch: lib.rs"},
        {"a local shell call",
         {item(
             R"("type":"local_shell_call","call_id":"c7","status":"in_progress","action":{"type":"exec","command":["ls","-la"]})")},
         S::Running,
         "ls -la"},
        {"a call's output",
         {exec, item(R"("type":"function_call_output","call_id":"c1","output":"ok")")},
         S::Thinking,
         "exec_command: cargo test -p api"},
        {"only bookkeeping", {meta, context, tokens}, std::nullopt},
    };
    check("codex-cli", cases);

    // The table check does not compare the model, so one tail is read again here for that field.
    const auto* rules = agent_rules_for("codex-cli");
    // The order matters: the context is oldest, the prompt sets the event, and the token count
    // comes last. The model must be found although its line lies behind the deciding one.
    const std::string tail = context + "\n" + prompt + "\n" + tokens + "\n";
    const auto read = pick_agent_event(*rules, tail, false, "timestamp", kFileMs);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->model, "gpt-5.1-codex");  // from the turn's context, a line that is otherwise skipped
}

TEST(AgentRules, OpenClawLinesMeanWhatTheAgentDoes) {
    // Puts a message object into the session envelope; the role inside the body tells a user, an
    // assistant and a tool result apart.
    const auto message = [](const std::string& body) {
        return R"({"type":"message","id":"a1","parentId":"a0","timestamp":"2026-03-02T09:30:00.000Z","message":)" +
               body + "}";
    };
    // The stop reason is passed as a bare word and quoted here, unlike in the assistant helper
    // above. The extra text follows it and must begin with a comma.
    const auto assistant_says = [&](const std::string& content, const std::string& stop,
                                    const std::string& extra = "") {
        return message(
            R"({"role":"assistant","content":)" + content +
            R"(,"api":"anthropic-messages","provider":"anthropic","model":"claude-opus-4-5","usage":{},"stopReason":")" +
            stop + R"(")" + extra + R"(,"timestamp":1772443800000})");
    };
    const std::string header =
        R"({"type":"session","version":3,"id":"s1","timestamp":"2026-03-02T09:29:00.000Z","cwd":"/home/dev/notes"})";
    const std::string prompt = message(
        R"({"role":"user","content":[{"type":"text","text":"summarise today's notes"}],"timestamp":1772443790000})");
    // The thinking block comes before the tool call, so the rules must look past the first block
    // to get Running and "exec: ls notes/".
    const std::string call = assistant_says(
        R"([{"type":"thinking","thinking":"ok"},{"type":"toolCall","id":"t1","name":"exec","arguments":{"command":"ls notes/"}}])",
        "toolUse");
    // For assistant messages the stop reason leads: stop is Completed, toolUse is Running even
    // with an empty content list, error is Error with its errorMessage, and aborted is Idle with
    // the partial text "Sta" dropped. A tool result returns to Thinking and borrows the
    // description of the call before it.
    const std::vector<Case> cases = {
        {"an answer",
         {header, prompt, assistant_says(R"([{"type":"text","text":"Three notes today."}])", "stop")},
         S::Completed,
         "Three notes today."},
        {"a tool call", {prompt, call}, S::Running, "exec: ls notes/"},
        {"stopped for a tool without its call", {assistant_says("[]", "toolUse")}, S::Running},
        {"an error",
         {prompt, assistant_says("[]", "error", R"(,"errorMessage":"429 rate_limit_error: slow down")")},
         S::Error,
         "429 rate_limit_error: slow down",
         std::nullopt,
         "429 rate_limit_error: slow down"},
        {"aborted", {prompt, assistant_says(R"([{"type":"text","text":"Sta"}])", "aborted")}, S::Idle},
        {"a tool result",
         {call,
          message(
              R"({"role":"toolResult","toolCallId":"t1","toolName":"exec","content":[{"type":"text","text":"a.md"}],"isError":false})")},
         S::Thinking,
         "exec: ls notes/"},
        {"the user's message", {prompt}, S::Thinking, "summarise today's notes"},
        {"the user's message as text", {message(R"({"role":"user","content":"hello"})")}, S::Thinking, "hello"},
        {"settings changes are skipped",
         {prompt,
          R"({"type":"model_change","id":"m","timestamp":"2026-03-02T09:30:05.000Z","provider":"openai","modelId":"gpt-5"})",
          R"({"type":"thinking_level_change","id":"t","timestamp":"2026-03-02T09:30:06.000Z","thinkingLevel":"high"})"},
         S::Thinking,
         "summarise today's notes"},
        {"only the header", {header}, std::nullopt},
    };
    check("openclaw", cases);
}

TEST(AgentRules, OnlyTheShippedProvidersHaveTablesOfTheirOwn) {
    EXPECT_NE(agent_rules_for("claude-code"), nullptr);
    EXPECT_NE(agent_rules_for("codex-cli"), nullptr);
    EXPECT_NE(agent_rules_for("openclaw"), nullptr);
    // Lookup takes the exact id. A user's own name containing claude, other letter case, a
    // shortened id, a longer one and the empty id all get null, so callers must test the pointer
    // before use.
    for (const char* id : {"my-claude", "Claude-Code", "codex", "openclaw-notes", ""}) {
        EXPECT_EQ(agent_rules_for(id), nullptr) << id;
    }
}

TEST(AgentRules, DescriptionsAreOneLineCutBetweenCharacters) {
    const auto* rules = agent_rules_for("claude-code");
    std::string long_prompt;
    // The character takes three bytes in UTF-8, so the prompt has 200 characters but 600 bytes. A
    // cut made by byte count could split one of them.
    for (int i = 0; i < 200; ++i) long_prompt += "改";
    // Reads a single line as a whole tail and adds the line break that the builders leave out.
    const auto read = [&](const std::string& line) {
        return pick_agent_event(*rules, line + "\n", false, "timestamp", kFileMs);
    };
    // The added quotes turn the prompt into a JSON string; nothing in it needs escaping.
    const auto cut = read(user_text("\"" + long_prompt + "\""));
    ASSERT_TRUE(cut && cut->description);
    // The count includes the closing ellipsis, so the text kept from the prompt is one character
    // shorter than kDescriptionChars.
    EXPECT_EQ(text::char_count(*cut->description), kDescriptionChars);
    EXPECT_TRUE(text::is_valid_utf8(*cut->description));
    EXPECT_TRUE(cut->description->ends_with("…"));

    // Newer lines than the file's last write cannot be: their time is the file's.
    const auto later =
        read(R"({"type":"user","message":{"role":"user","content":"x"},"timestamp":"2030-01-01T00:00:00Z"})");
    ASSERT_TRUE(later);
    // The line's 2030 stamp lies past kFileMs, so the result is exactly kFileMs and the line
    // itself is still used.
    EXPECT_EQ(later->timestamp, kFileMs);
    // A model placeholder names no model; the real one of an older line does.
    const auto model = pick_agent_event(
        *rules,
        assistant(R"({"type":"text","text":"a"})") + "\n" +
            claude("assistant",
                   R"({"model":"<synthetic>","role":"assistant","content":[{"type":"text","text":"b"}]})") +
            "\n",
        false, "timestamp", kFileMs);
    // The tail holds two assistant lines, the older with a real model and the newer with the
    // placeholder. An event must exist before its model can be read below.
    ASSERT_TRUE(model);
    EXPECT_EQ(model->model, "claude-opus-4-5");
}

}  // namespace
}  // namespace kestro::monitor::adapters
