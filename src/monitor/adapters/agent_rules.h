#pragma once

// How the session logs of the coding agents we ship providers for are read:
// one table of line rules per agent, chosen by the provider's id, and one
// interpreter for all of them. A line's meaning comes from the first rule whose
// conditions all hold; a line no rule takes is bookkeeping and is skipped.
// Providers without a table of their own keep the generic reading of
// infer_jsonl_event.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "monitor/adapter.h"
#include "monitor/adapters/jsonl_adapter.h"

namespace kestro::monitor::adapters {

enum class Test : uint8_t {
    Equals,      // the string under the path is the value
    StartsWith,  // the string under the path starts with the value
    IsTrue,      // the path holds true
};

struct Condition {
    std::string_view path;  // empty: no condition
    std::string_view value{};
    Test test = Test::Equals;
};

// Where a line's description comes from.
enum class Describe : uint8_t {
    None,      // the line says nothing readable: the nearest older line that does describes it
    Text,      // the first line of the text under `from`
    Prompt,    // as Text, but a text of markup ("<...>", injected context) gives none
    ToolCall,  // "Name: argument": the tool name under `from`, its argument found in the value under `args`
    Changes,   // the file name of the first key of the object under `from` (a patch's files)
};

struct LineRule {
    std::array<Condition, 3> when{};
    std::optional<TaskStatus> status;  // none: the line is skipped
    Describe describe = Describe::None;
    std::string_view from{};
    std::string_view args{};
    std::string_view fallback{};    // description when the source gives none (a tool name, never prose)
    std::string_view error_from{};  // the error text, for failing lines
    bool waiting_on_description = false;
    bool ends_turn = false;  // a turn-end marker: describes itself by the answer before it
};

struct AgentRules {
    std::string_view provider_id;
    std::span<const LineRule> rules;
    std::span<const std::string_view> model_paths;  // read from every line, skipped ones included
    bool sub_agent_files = false;                   // agent-*.jsonl and subagents/ hold sub-agents, not sessions
};

// The table of a shipped agent provider, or none for every other id.
[[nodiscard]] const AgentRules* agent_rules_for(std::string_view provider_id);

// The longest description, in characters.
inline constexpr size_t kDescriptionChars = 120;

struct AgentLine {
    const LineRule* rule = nullptr;  // none: skipped
    JsonlEventSummary summary;
};

// What one line means under the table.
[[nodiscard]] AgentLine read_agent_line(const AgentRules& rules, const nlohmann::json& line, uint64_t timestamp_ms);

// The state of one session log from its tail: the newest line that is not
// skipped decides, described by the nearest line that says something. A line's
// time never lies after `file_mtime_ms`, the last time the file was written.
[[nodiscard]] std::optional<JsonlEventSummary> pick_agent_event(const AgentRules& rules, std::string_view tail,
                                                                bool starts_mid_file, std::string_view timestamp_field,
                                                                uint64_t file_mtime_ms);

}  // namespace kestro::monitor::adapters
