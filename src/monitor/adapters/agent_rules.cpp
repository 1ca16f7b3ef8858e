/*
 * Reads the JSON lines of agents' session logs and works out what an agent is doing now. A
 * constant table per tool pairs conditions on a line with a status, and the first rule whose
 * conditions all hold decides, so narrow rules must stand above broad ones. read_agent_line
 * applies a table to one line, with describe and its helpers drawing a short text from it.
 * pick_agent_event goes through a log's tail, takes the status from the first line a rule decides,
 * and reads on only for a missing description or model.
 */
#include "monitor/adapters/agent_rules.h"

#include <algorithm>

#include "monitor/adapters/json_path.h"
#include "platform/json_read.h"
#include "platform/text.h"

namespace kestro::monitor::adapters {

namespace {

using nlohmann::json;
using std::string_view_literals::operator""sv;
using S = TaskStatus;
using C = Condition;

// For texts that go on after a fixed opening, where an equality test would never hold.
constexpr C kStarts(std::string_view path, std::string_view value) {
    return {path, value, Test::StartsWith};
}
// The value stays empty because holds does not look at it for this test. Only a JSON true passes;
// a missing flag or the string "true" does not.
constexpr C kTrue(std::string_view path) {
    return {path, {}, Test::IsTrue};
}
// A line kept out of the reading: bookkeeping that says nothing of what the agent does.
constexpr std::optional<TaskStatus> kSkip = std::nullopt;

// Claude Code: one log per session below projects/<folder>/. An assistant
// line is one content part of a streamed answer, so its last part tells what
// the agent does; 2.x writes stop_reason null on every streamed part and
// marks the end of a turn with a system line after it.
constexpr std::array kClaudeRules{
    LineRule{.when = {kTrue("isMeta")}, .status = kSkip},  // injected context, not the user's words
    LineRule{.when = {C{"type", "system"}, C{"subtype", "turn_duration"}}, .status = S::Completed, .ends_turn = true},
    LineRule{
        .when = {C{"type", "system"}, C{"subtype", "stop_hook_summary"}}, .status = S::Completed, .ends_turn = true},
    LineRule{.when = {C{"type", "progress"}, C{"data.type", "hook_progress"}}, .status = kSkip},
    LineRule{.when = {C{"type", "progress"}}, .status = S::Running},
    // A sub-agent's lines inside the session's own log: it is at work.
    LineRule{.when = {kTrue("isSidechain")}, .status = S::Running},
    LineRule{.when = {C{"type", "assistant"}, kTrue("isApiErrorMessage")},
             .status = S::Error,
             .describe = Describe::Text,
             .from = "message.content.-1.text",
             .error_from = "message.content.-1.text"},
    LineRule{.when = {C{"type", "assistant"}, C{"message.content.-1.type", "tool_use"},
                      C{"message.content.-1.name", "AskUserQuestion"}},
             .status = S::Waiting,
             .describe = Describe::Text,
             .from = "message.content.-1.input.questions.0.question",
             .fallback = "AskUserQuestion",
             .waiting_on_description = true},
    LineRule{.when = {C{"type", "assistant"}, C{"message.content.-1.type", "tool_use"},
                      C{"message.content.-1.name", "ExitPlanMode"}},
             .status = S::Waiting,
             .describe = Describe::Text,
             .from = "message.content.-1.input.plan",
             .fallback = "ExitPlanMode",
             .waiting_on_description = true},
    LineRule{.when = {C{"type", "assistant"}, C{"message.content.-1.type", "tool_use"}},
             .status = S::Running,
             .describe = Describe::ToolCall,
             .from = "message.content.-1.name",
             .args = "message.content.-1.input"},
    LineRule{.when = {C{"type", "assistant"}, C{"message.content.-1.type", "server_tool_use"}},
             .status = S::Running,
             .describe = Describe::ToolCall,
             .from = "message.content.-1.name",
             .args = "message.content.-1.input"},
    LineRule{.when = {C{"type", "assistant"}, C{"message.content.-1.type", "thinking"}}, .status = S::Thinking},
    LineRule{.when = {C{"type", "assistant"}, C{"message.content.-1.type", "redacted_thinking"}},
             .status = S::Thinking},
    LineRule{
        .when = {C{"type", "assistant"}, C{"message.content.-1.type", "text"}, C{"message.stop_reason", "end_turn"}},
        .status = S::Completed,
        .describe = Describe::Text,
        .from = "message.content.-1.text"},
    LineRule{.when = {C{"type", "assistant"}, C{"message.content.-1.type", "text"}},
             .status = S::Generating,
             .describe = Describe::Text,
             .from = "message.content.-1.text"},
    LineRule{.when = {C{"type", "user"}, kStarts("message.content", "[Request interrupted by user")},
             .status = S::Idle},
    LineRule{.when = {C{"type", "user"}, kStarts("message.content.-1.text", "[Request interrupted by user")},
             .status = S::Idle},
    // Local commands (/clear, /model) and their output never reach the model.
    LineRule{.when = {C{"type", "user"}, kStarts("message.content", "<local-command")}, .status = kSkip},
    LineRule{.when = {C{"type", "user"}, kStarts("message.content", "<command-name>")}, .status = kSkip},
    // A tool's answer, failed or not: the agent takes it up again.
    LineRule{.when = {C{"type", "user"}, C{"message.content.-1.type", "tool_result"}}, .status = S::Thinking},
    LineRule{.when = {C{"type", "user"}, C{"message.content.-1.type", "text"}},
             .status = S::Thinking,
             .describe = Describe::Prompt,
             .from = "message.content.-1.text"},
    LineRule{
        .when = {C{"type", "user"}}, .status = S::Thinking, .describe = Describe::Prompt, .from = "message.content"},
};
// Tried in order by model_of, which takes the first path that gives a usable name.
constexpr std::array kClaudeModels{"message.model"sv};

// Codex: one rollout log per session. Events of the session (event_msg) and
// the items of the model's conversation (response_item) are interleaved.
constexpr C kEvent(std::string_view type) {
    // Events and conversation items both keep their own type under payload, so this serves both
    // families. Pair it with kIsEvent or kIsItem, which tell the two apart.
    return {"payload.type", type};
}
constexpr C kIsEvent{"type", "event_msg"};
constexpr C kIsItem{"type", "response_item"};
// A begin event reads as Running and its end event as Thinking, because the agent then takes up
// the result. Order matters among the message items: an assistant message whose phase is
// final_answer fits two rules, and reads as Completed only because the phase is tested before the
// role. Rules for exec_command_begin and its approval request name no tool path, so they show the
// bare command.
constexpr std::array kCodexRules{
    LineRule{.when = {kIsEvent, kEvent("task_started")}, .status = S::Thinking},
    LineRule{.when = {kIsEvent, kEvent("user_message")},
             .status = S::Thinking,
             .describe = Describe::Prompt,
             .from = "payload.message"},
    LineRule{.when = {kIsEvent, kEvent("agent_reasoning")}, .status = S::Thinking},
    LineRule{.when = {kIsEvent, kEvent("agent_reasoning_raw_content")}, .status = S::Thinking},
    LineRule{.when = {kIsEvent, kEvent("agent_message")},
             .status = S::Generating,
             .describe = Describe::Text,
             .from = "payload.message"},
    LineRule{.when = {kIsEvent, kEvent("exec_command_begin")},
             .status = S::Running,
             .describe = Describe::ToolCall,
             .args = "payload"},
    LineRule{.when = {kIsEvent, kEvent("patch_apply_begin")},
             .status = S::Running,
             .describe = Describe::Changes,
             .from = "payload.changes",
             .fallback = "apply_patch"},
    LineRule{.when = {kIsEvent, kEvent("mcp_tool_call_begin")},
             .status = S::Running,
             .describe = Describe::ToolCall,
             .from = "payload.invocation.tool",
             .args = "payload.invocation.arguments"},
    LineRule{.when = {kIsEvent, kEvent("web_search_begin")}, .status = S::Running, .fallback = "web_search"},
    LineRule{.when = {kIsEvent, kEvent("exec_command_end")}, .status = S::Thinking},
    LineRule{.when = {kIsEvent, kEvent("patch_apply_end")}, .status = S::Thinking},
    LineRule{.when = {kIsEvent, kEvent("mcp_tool_call_end")}, .status = S::Thinking},
    LineRule{.when = {kIsEvent, kEvent("web_search_end")}, .status = S::Thinking},
    LineRule{.when = {kIsEvent, kEvent("exec_approval_request")},
             .status = S::Waiting,
             .describe = Describe::ToolCall,
             .args = "payload",
             .waiting_on_description = true},
    LineRule{.when = {kIsEvent, kEvent("apply_patch_approval_request")},
             .status = S::Waiting,
             .describe = Describe::Changes,
             .from = "payload.changes",
             .fallback = "apply_patch",
             .waiting_on_description = true},
    LineRule{.when = {kIsEvent, kEvent("task_complete")},
             .status = S::Completed,
             .describe = Describe::Text,
             .from = "payload.last_agent_message"},
    LineRule{.when = {kIsEvent, kEvent("turn_aborted")}, .status = S::Idle},
    LineRule{.when = {kIsEvent, kEvent("error")},
             .status = S::Error,
             .describe = Describe::Text,
             .from = "payload.message",
             .error_from = "payload.message"},
    LineRule{.when = {kIsEvent, kEvent("stream_error")},
             .status = S::Error,
             .describe = Describe::Text,
             .from = "payload.message",
             .error_from = "payload.message"},
    LineRule{.when = {kIsItem, kEvent("message"), C{"payload.role", "user"}},
             .status = S::Thinking,
             .describe = Describe::Prompt,
             .from = "payload.content.-1.text"},
    LineRule{.when = {kIsItem, kEvent("message"), C{"payload.phase", "final_answer"}},
             .status = S::Completed,
             .describe = Describe::Text,
             .from = "payload.content.-1.text"},
    LineRule{.when = {kIsItem, kEvent("message"), C{"payload.role", "assistant"}},
             .status = S::Generating,
             .describe = Describe::Text,
             .from = "payload.content.-1.text"},
    LineRule{.when = {kIsItem, kEvent("reasoning")}, .status = S::Thinking},
    // write_stdin, which polls a command still running, is a call like any other.
    LineRule{.when = {kIsItem, kEvent("function_call")},
             .status = S::Running,
             .describe = Describe::ToolCall,
             .from = "payload.name",
             .args = "payload.arguments"},
    LineRule{.when = {kIsItem, kEvent("custom_tool_call")},
             .status = S::Running,
             .describe = Describe::ToolCall,
             .from = "payload.name",
             .args = "payload.input"},
    LineRule{.when = {kIsItem, kEvent("local_shell_call")},
             .status = S::Running,
             .describe = Describe::ToolCall,
             .args = "payload.action",
             .fallback = "local_shell"},
    LineRule{.when = {kIsItem, kEvent("web_search_call")}, .status = S::Running, .fallback = "web_search"},
    LineRule{.when = {kIsItem, kEvent("function_call_output")}, .status = S::Thinking},
    LineRule{.when = {kIsItem, kEvent("custom_tool_call_output")}, .status = S::Thinking},
};
// Lines without this field leave the model open, and pick_agent_event goes on looking for it in
// further lines.
constexpr std::array kCodexModels{"payload.model"sv};

// OpenClaw on its pi runtime: agents/<agent>/sessions/<session>.jsonl, a
// header line, then one "message" line per user, assistant or tool result.
constexpr C kIsMessage{"type", "message"};
constexpr C kAssistant{"message.role", "assistant"};
// error and aborted are tested before the content, so a reply that broke off at a tool call does
// not read as Running. An assistant line that fits none of the special cases falls to the general
// rule and counts as Generating. The two user rules cover content that is a list ending in a text
// part and content that is a plain string.
constexpr std::array kOpenClawRules{
    LineRule{.when = {kIsMessage, kAssistant, C{"message.stopReason", "error"}},
             .status = S::Error,
             .describe = Describe::Text,
             .from = "message.errorMessage",
             .error_from = "message.errorMessage"},
    LineRule{.when = {kIsMessage, kAssistant, C{"message.stopReason", "aborted"}}, .status = S::Idle},
    LineRule{.when = {kIsMessage, kAssistant, C{"message.content.-1.type", "toolCall"}},
             .status = S::Running,
             .describe = Describe::ToolCall,
             .from = "message.content.-1.name",
             .args = "message.content.-1.arguments"},
    LineRule{.when = {kIsMessage, kAssistant, C{"message.stopReason", "toolUse"}}, .status = S::Running},
    LineRule{.when = {kIsMessage, kAssistant, C{"message.stopReason", "stop"}},
             .status = S::Completed,
             .describe = Describe::Text,
             .from = "message.content.-1.text"},
    LineRule{.when = {kIsMessage, kAssistant},
             .status = S::Generating,
             .describe = Describe::Text,
             .from = "message.content.-1.text"},
    LineRule{.when = {kIsMessage, C{"message.role", "toolResult"}}, .status = S::Thinking},
    LineRule{.when = {kIsMessage, C{"message.role", "user"}, C{"message.content.-1.type", "text"}},
             .status = S::Thinking,
             .describe = Describe::Prompt,
             .from = "message.content.-1.text"},
    LineRule{.when = {kIsMessage, C{"message.role", "user"}},
             .status = S::Thinking,
             .describe = Describe::Prompt,
             .from = "message.content"},
};
// The second path is for lines that carry modelId at their top level instead of inside a message.
constexpr std::array kOpenClawModels{"message.model"sv, "modelId"sv};

// The first member must equal the provider's id exactly, since agent_rules_for compares the whole
// string.
constexpr std::array kAgents{
    AgentRules{"claude-code", kClaudeRules, kClaudeModels, true},
    AgentRules{"codex-cli", kCodexRules, kCodexModels, false},
    AgentRules{"openclaw", kOpenClawRules, kOpenClawModels, false},
};

// A condition without a path holds for any line, so an empty place in a rule's when cannot block
// the rule. A missing path, or a value of another type, simply fails the condition. The Claude
// rules lean on this: a prefix test on message.content fails quietly when the content is a list of
// parts.
bool holds(const json& line, const Condition& c) {
    if (c.path.empty()) return true;
    const json* at = json_at(line, c.path);
    if (at == nullptr) return false;
    // Each case checks the type before it reads the value, because the JSON library throws when a
    // value is read as the wrong type.
    switch (c.test) {
        case Test::IsTrue: return at->is_boolean() && at->get<bool>();
        case Test::Equals: return at->is_string() && at->get_ref<const std::string&>() == c.value;
        case Test::StartsWith: return at->is_string() && at->get_ref<const std::string&>().starts_with(c.value);
    }
    return false;
}

// At most kDescriptionChars characters, cut between characters.
std::string clip(std::string_view text) {
    text = text::trim(text);
    if (text::char_count(text) <= kDescriptionChars) return std::string(text);
    // One place is kept for the ellipsis so that the result stays within the limit: with a limit
    // of 10, a text of 12 characters would become 9 and the mark.
    return std::string(text::take_chars(text, kDescriptionChars - 1)) + "…";
}

// The first line of a text that is not blank, without a heading's marks.
std::optional<std::string> first_line(std::string_view text) {
    for (const auto line : text::split(text, '\n')) {
        auto trimmed = text::trim(line);
        while (trimmed.starts_with('#')) trimmed.remove_prefix(1);
        // The second trim drops the blank behind the marks, so "## Plan" gives "Plan". A line of
        // nothing but marks is now empty, and the search goes on to the next line.
        trimmed = text::trim(trimmed);
        if (!trimmed.empty()) return clip(trimmed);
    }
    return std::nullopt;
}

// Gives the last part of a path as a view into it, so the path's text must outlive the result.
// "src/app/" gives "app", a name without a slash comes back whole, and a lone "/" gives an empty
// view.
std::string_view file_name(std::string_view path) {
    while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A command as one line: a shell's own script rather than the shell around it.
std::optional<std::string> command_text(const json& command) {
    if (command.is_string()) return first_line(command.get_ref<const std::string&>());
    if (!command.is_array() || command.empty()) return std::nullopt;
    std::vector<std::string> words;
    for (const auto& word : command) {
        // One word that is not a string drops the whole command, rather than showing it with a
        // gap.
        if (!word.is_string()) return std::nullopt;
        words.push_back(word.get<std::string>());
    }
    const auto shell = file_name(words.front());
    // ["/bin/bash", "-lc", "npm test"] gives "npm test": the shell is compared by its file name,
    // so a full path counts as well. Any other shape, such as a fourth word, is joined as it
    // stands.
    if (words.size() == 3 && (shell == "bash" || shell == "sh" || shell == "zsh") &&
        (words[1] == "-c" || words[1] == "-lc")) {
        return first_line(words[2]);
    }
    // Joined with single spaces and no quoting, so the text is fit for showing but not for running
    // again.
    std::string joined;
    for (const auto& word : words) {
        if (!joined.empty()) joined += ' ';
        joined += word;
    }
    return first_line(joined);
}

// The file a patch text works on ("*** Update File: src/x.rs").
std::optional<std::string> patch_file(std::string_view patch) {
    for (const auto line : text::split(patch, '\n')) {
        const size_t at = line.find(" File: ");
        if (line.starts_with("*** ") && at != std::string_view::npos) {
            // The 7 is the length of " File: ", so the path starts right behind it: "*** Add File:
            // src/x.rs" gives "x.rs". The first file named wins, however many the patch touches.
            const auto path = text::trim(line.substr(at + 7));
            if (!path.empty()) return clip(file_name(path));
        }
    }
    return std::nullopt;
}

// The argument worth showing of a tool call: the command, else the file, else the pattern or query.
std::optional<std::string> tool_argument(const json& args) {
    if (args.is_string()) {
        const auto& text = args.get_ref<const std::string&>();
        // A patch is looked for before JSON is tried. Text that is neither a patch nor a JSON
        // object gives nothing, so free input is not shown.
        if (auto file = patch_file(text)) return file;
        // Codex passes a function's arguments as JSON text.
        if (auto parsed = platform::parse_json(text, platform::kLineJsonLimits); parsed && parsed->is_object()) {
            // This goes one level deep at most: the parsed value is an object, and the branch for
            // objects does not call this function again.
            return tool_argument(*parsed);
        }
        return std::nullopt;
    }
    if (!args.is_object()) return std::nullopt;
    // A command that command_text cannot read does not end the search; the next key and then the
    // loops below still get their turn.
    for (const auto key : {"command"sv, "cmd"sv}) {
        if (const auto it = args.find(key); it != args.end()) {
            if (auto command = command_text(*it)) return command;
        }
    }
    // These keys come before the file keys, so a search with both a pattern and a path shows the
    // pattern.
    for (const auto key : {"pattern"sv, "query"sv, "url"sv}) {
        if (auto value = string_at(args, key)) return first_line(*value);
    }
    for (const auto key : {"file_path"sv, "notebook_path"sv, "path"sv}) {
        if (auto path = string_at(args, key)) return clip(file_name(*path));
    }
    // The last resort, for calls that carry neither a command, a search nor a file.
    for (const auto key : {"description"sv, "skill"sv, "prompt"sv}) {
        if (auto value = string_at(args, key)) return first_line(*value);
    }
    return std::nullopt;
}

// Draws the text for one matched rule, with rule.describe choosing how the paths in from and args
// are read. No result is normal: read_agent_line then tries the rule's fallback, and
// pick_agent_event may borrow a text from another line.
std::optional<std::string> describe(const LineRule& rule, const json& line) {
    switch (rule.describe) {
        case Describe::None: return std::nullopt;
        case Describe::Text:
            if (auto text = string_at(line, rule.from)) return first_line(*text);
            return std::nullopt;
        case Describe::Prompt: {
            const auto text = string_at(line, rule.from);
            // A prompt that opens with '<' is taken for inserted markup, not the user's own words,
            // and is left undescribed.
            if (!text || text->starts_with('<')) return std::nullopt;
            return first_line(*text);
        }
        case Describe::ToolCall: {
            // A rule may lack either path. Without from the argument stands alone, and without a
            // readable argument the name does.
            const auto name = rule.from.empty() ? std::nullopt : string_at(line, rule.from);
            const json* args = rule.args.empty() ? nullptr : json_at(line, rule.args);
            const auto argument = args ? tool_argument(*args) : std::nullopt;
            // "Bash" and "npm test" give "Bash: npm test". The argument may already be at the
            // limit by itself, so the joined text is clipped again.
            if (name && argument) return clip(*name + ": " + *argument);
            if (name) return clip(*name);
            return argument;
        }
        case Describe::Changes: {
            const json* changes = json_at(line, rule.from);
            if (changes == nullptr || !changes->is_object() || changes->empty()) return std::nullopt;
            // The keys of the object are the changed paths and only one is shown. The JSON library
            // keeps keys sorted by default, so it is the first by name, not the first changed.
            return clip(file_name(changes->begin().key()));
        }
    }
    return std::nullopt;
}

std::optional<std::string> model_of(const AgentRules& rules, const json& line) {
    for (const auto path : rules.model_paths) {
        // Placeholders such as "<synthetic>" name no model.
        if (auto model = string_at(line, path); model && !model->starts_with('<')) return model;
    }
    return std::nullopt;
}

}  // namespace

// The pointer leads into the constant table and stays valid for the whole run. Null means that no
// rules exist for this provider, so callers must test it.
const AgentRules* agent_rules_for(std::string_view provider_id) {
    const auto it = std::ranges::find(kAgents, provider_id, &AgentRules::provider_id);
    return it == kAgents.end() ? nullptr : &*it;
}

// Reads one line by itself, without regard to its neighbours. When a rule decides, out.rule points
// to it and the summary is filled. When no rule fits, or a skip rule does, only the time and the
// model are set. The model is read before the rules so that even a skipped line can name it.
AgentLine read_agent_line(const AgentRules& rules, const json& line, uint64_t timestamp_ms) {
    AgentLine out;
    out.summary.timestamp = timestamp_ms;
    out.summary.model = model_of(rules, line);
    for (const auto& rule : rules.rules) {
        if (!std::ranges::all_of(rule.when, [&](const Condition& c) { return holds(line, c); })) continue;
        // A skip rule ends the search instead of passing the line on. Otherwise a Claude user line
        // marked isMeta would reach the general user rule and show injected context as a prompt.
        if (!rule.status) return out;
        out.rule = &rule;
        auto& s = out.summary;
        s.status = rule.status;
        // The condition covers both comparisons: Completed and Idle count 0 and every other status
        // 1, so Waiting and Error still count as active.
        s.active_count = *rule.status == S::Completed || *rule.status == S::Idle ? 0 : 1;
        s.description = describe(rule, line);
        // Used when describe found nothing: a web_search_begin line, whose rule reads no text,
        // still shows "web_search".
        if (!s.description && !rule.fallback.empty()) s.description = std::string(rule.fallback);
        if (!rule.error_from.empty()) {
            s.error = string_at(line, rule.error_from);
            if (s.error) s.error = clip(*s.error);
            // Copied after the clipping, so error and blocker hold the same shortened text, or
            // both stay empty when the line has no message.
            s.blocker = s.error;
        }
        // Has to follow the fallback step: a question that cannot be read then still gives
        // "AskUserQuestion" as what is waited on.
        if (rule.waiting_on_description) s.waiting_on = s.description;
        return out;
    }
    return out;
}

// Combines several lines into one event. The status and time come from the first line that a rule
// decides, while the description and model may come from lines read after it. A Claude
// turn_duration line, for example, gives Completed without a text, and the assistant line next to
// it supplies the words.
std::optional<JsonlEventSummary> pick_agent_event(const AgentRules& rules, std::string_view tail, bool starts_mid_file,
                                                  std::string_view timestamp_field, uint64_t file_mtime_ms) {
    std::optional<JsonlEventSummary> decided;
    std::optional<std::string> model;
    for_each_jsonl_line(tail, starts_mid_file, [&](const json& value) {
        // Capped at the file's own modification time, so a stamp that runs ahead cannot make an
        // event newer than its log: a stamp of 5000 in a file of 4000 counts as 4000.
        const uint64_t time = std::min(jsonl_line_time(value, timestamp_field, file_mtime_ms), file_mtime_ms);
        auto line = read_agent_line(rules, value, time);
        // Stands before the test for a rule, so lines that are skipped or unknown can still name
        // the model. The first name met is kept, and later lines do not replace it.
        if (!model) model = std::move(line.summary.model);
        // Returning true asks for the next line and false ends the walk. Lines without a deciding
        // rule never end it.
        if (line.rule == nullptr) return true;
        if (!decided) {
            decided = std::move(line.summary);
            // An interrupted turn is over: what it did before tells nothing of now.
            if (decided->status == S::Idle) return false;
        } else if (!decided->description && line.summary.description) {
            // A line that tells nothing itself (a turn's end, a tool's answer) is told by the one before it.
            decided->description = std::move(line.summary.description);
        }
        // Stops as soon as both texts are known. If one never turns up, the walk covers the rest
        // of the tail, but the status already chosen does not change.
        return !(decided->description && model);
    });
    // The model is put in last because it may have been found on another line than the status. It
    // stays empty if no line named one, and a model without a decided line gives no event at all.
    if (decided) decided->model = std::move(model);
    return decided;
}

}  // namespace kestro::monitor::adapters
