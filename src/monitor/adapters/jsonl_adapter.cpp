/*
 * Turns the ends of agents' JSONL logs into one result per probe. A list of matching files is kept
 * between rounds and brought up to date from a folder watch or a fresh walk; this must happen
 * before the list is used. With rules for the provider, the recent sessions are read and the most
 * urgent live one speaks for them; without rules, the newest file alone is read, its lines judged
 * from the last backwards. When no event can be read, file times still give the activity level.
 */
#include "monitor/adapters/jsonl_adapter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <unordered_map>
#include <vector>

#include "monitor/adapters/agent_rules.h"
#include "monitor/adapters/json_path.h"
#include "platform/fd.h"
#include "platform/glob.h"
#include "platform/json_read.h"
#include "platform/rfc3339.h"
#include "platform/text.h"

namespace kestro::monitor::adapters {

namespace {

using nlohmann::json;
using std::string_view_literals::operator""sv;

// In these key lists the order is the priority, since first_string stops at the first non-blank
// string: a line's own "type" wins over "message.type".
constexpr std::array kEventKeys{"type"sv, "event"sv,   "event_type"sv,   "message_type"sv,
                                "kind"sv, "subtype"sv, "message.type"sv, "message.kind"sv};
constexpr std::array kRoleKeys{"role"sv, "sender"sv, "author_role"sv, "message.role"sv};
constexpr std::array kModelKeys{"model"sv,         "model_name"sv,         "modelName"sv,        "model.id"sv,
                                "message.model"sv, "message.model_name"sv, "message.modelName"sv};
constexpr std::array kToolKeys{"tool_name"sv, "message.toolName"sv, "message.tool_name"sv};
constexpr std::array kDetailStatusKeys{"message.details.status"sv, "details.status"sv};
constexpr std::array kDetailNameKeys{"message.details.name"sv, "details.name"sv};
constexpr std::array kErrorKeys{"message.details.error"sv, "details.error"sv, "message.details.aggregated"sv,
                                "details.aggregated"sv};
// The tool's name comes before free text, and the working folder is the last resort. "message" can
// stand here although it is often an object, because a value that is no string is passed over.
constexpr std::array kTextKeys{"message.toolName"sv,
                               "tool_name"sv,
                               "name"sv,
                               "message.summary"sv,
                               "summary"sv,
                               "message.text"sv,
                               "text"sv,
                               "message.content.0.text"sv,
                               "content.0.text"sv,
                               "message"sv,
                               "content"sv,
                               "prompt"sv,
                               "cwd"sv};

// Matches anywhere in the text, so a short needle also hits inside longer names: "request" is
// found in "permissionrequest". The order of the branches in infer_jsonl_event depends on this.
bool contains(std::string_view haystack, std::initializer_list<std::string_view> needles) {
    return std::ranges::any_of(needles, [&](std::string_view n) { return haystack.find(n) != std::string_view::npos; });
}

std::string lower_or_empty(const std::optional<std::string>& value) {
    return value ? text::to_lower(*value) : std::string();
}

// "{prefix}{tool}" when a tool is named.
std::optional<std::string> with_tool(std::string_view prefix, const std::optional<std::string>& tool) {
    if (!tool) return std::nullopt;
    return std::string(prefix) + *tool;
}

// Unlike value_or, the fallback may itself be missing, and the result is then empty.
std::optional<std::string> or_text(std::optional<std::string> value, const std::optional<std::string>& other) {
    return value ? std::move(value) : other;
}

// A time before 1970 becomes 0 instead of wrapping to a huge unsigned number; 1 s and 500,000,000
// ns give 1500.
uint64_t mtime_ms(const struct stat& info) {
    const auto seconds = static_cast<int64_t>(info.st_mtim.tv_sec);
    if (seconds < 0) return 0;
    return static_cast<uint64_t>(seconds) * 1000 + static_cast<uint64_t>(info.st_mtim.tv_nsec) / 1'000'000;
}

// Compares down to the nanosecond and is false both ways for equal times, as the sort and
// nth_element in read_sessions need from an ordering.
bool newer(const struct stat& a, const struct stat& b) {
    if (a.st_mtim.tv_sec != b.st_mtim.tv_sec) return a.st_mtim.tv_sec > b.st_mtim.tv_sec;
    return a.st_mtim.tv_nsec > b.st_mtim.tv_nsec;
}

// Whether the bytes hold a line whose start and end both lie inside them.
bool holds_whole_line(std::string_view bytes, bool from_file_start) {
    size_t start = 0;
    // Bytes from the middle of a file may begin inside a line, so that part does not count and two
    // newlines are needed: the end of the cut line and the end of a whole one.
    if (!from_file_start) {
        start = bytes.find('\n');
        if (start == std::string_view::npos) return false;
        ++start;
    }
    return bytes.find('\n', start) != std::string_view::npos;
}

// Fills the whole buffer or fails. A short read is continued where it stopped; reaching the end
// early, as when the file shrank after its size was taken, counts as failure.
bool read_at(int fd, char* into, size_t length, off_t offset) {
    size_t got = 0;
    while (got < length) {
        const ssize_t n = platform::read_some_at(fd, into + got, length - got, offset + static_cast<off_t>(got));
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

// The last bytes of the file, reaching further back while they hold no whole
// line; none when they cannot be read.
std::optional<std::string> read_tail(const std::string& path, bool& starts_mid_file,
                                     uint64_t max_bytes = kJsonlTailMaxBytes) {
    // The path may have been replaced since it was listed. Without O_NONBLOCK, opening a FIFO with
    // no writer would hang the round; the fstat below then refuses what is no regular file.
    const platform::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid()) return std::nullopt;
    struct stat info {};
    std::optional<std::string> tail;
    if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode)) {
        const auto size = static_cast<uint64_t>(info.st_size);
        uint64_t length = std::min<uint64_t>(size, kJsonlTailBytes);
        std::string bytes(length, '\0');
        bool read = read_at(fd.get(), bytes.data(), length, static_cast<off_t>(size - length));
        // A line longer than the tail (a large tool result) is read whole, up to a bound.
        while (read && length < size && length < max_bytes && !holds_whole_line(bytes, false)) {
            // Doubles the reach but fetches just the part not held yet: 100 bytes of a 150-byte
            // file widen to 150 by reading 50 more and putting them in front. Offsets count from
            // the size taken at the start, so lines appended meanwhile do not shift them.
            const uint64_t wider = std::min({size, length * 2, max_bytes});
            std::string before(wider - length, '\0');
            read = read_at(fd.get(), before.data(), before.size(), static_cast<off_t>(size - wider));
            bytes.insert(0, before);
            length = wider;
        }
        if (read) {
            // Set only on success, so on failure the caller's own value stays.
            starts_mid_file = length < size;
            tail = std::move(bytes);
        }
    }
    return tail;
}

// The bytes end inside a multi-byte character: their last lead byte announces more than follow.
bool ends_inside_character(std::string_view bytes) {
    // Counts the trailing continuation bytes back to the byte before them. For E4 BD the count is
    // 1 while the lead byte E4 announces 2, so the character is cut; E4 BD A0 has both and is
    // whole.
    size_t continuation = 0;
    size_t at = bytes.size();
    while (at > 0 && continuation < 4 && (static_cast<unsigned char>(bytes[at - 1]) & 0xC0) == 0x80) {
        --at;
        ++continuation;
    }
    // Nothing but continuation bytes: there is no lead byte to judge by, and the UTF-8 check in
    // for_each_jsonl_line deals with the rest.
    if (at == 0) return false;
    const auto lead = static_cast<unsigned char>(bytes[at - 1]);
    const size_t announced = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    return continuation < announced;
}

}  // namespace

// Reads one line's state by the first branch that matches, going from the strongest sign to the
// weakest: a tool's reported outcome, the event name, the role, and last the provider alone.
// Because names match by substring, the order carries meaning: "PostToolUseFailure" also contains
// "ToolUse" and must reach the failure branch first, and "PermissionRequest" must be taken as
// waiting before "request" can mean new input.
JsonlEventSummary infer_jsonl_event(const json& line, uint64_t timestamp_ms, std::string_view provider_id) {
    const auto event_value = first_string(line, kEventKeys);
    const std::string event = event_value.value_or("");
    const std::string event_lower = lower_or_empty(event_value);
    const std::string role = lower_or_empty(first_string(line, kRoleKeys));
    const auto tool = first_string(line, kToolKeys);
    const std::string detail_status = lower_or_empty(first_string(line, kDetailStatusKeys));
    const auto detail_name = first_string(line, kDetailNameKeys);
    const auto error = first_string(line, kErrorKeys);
    const auto text = first_string(line, kTextKeys);

    JsonlEventSummary s;
    s.model = first_string(line, kModelKeys);
    // Kept even when the line's state turns out to be no error; failing() replaces it with a text
    // that is sure to be there.
    s.error = error;
    s.timestamp = timestamp_ms;
    const auto set = [&s](TaskStatus status, uint32_t active, std::optional<std::string> description) {
        s.status = status;
        s.active_count = active;
        s.description = std::move(description);
    };
    // The same text serves as error and as blocker, so it is copied first and moved second.
    const auto failing = [&s](std::string error_text, const char* next_action) {
        s.error = error_text;
        s.blocker = std::move(error_text);
        s.next_action = next_action;
    };

    // The outcome outranks the event name: a line of type "tool_result" whose details say "failed"
    // is an error here, while by its name alone it would count as generating.
    if (detail_status == "error" || detail_status == "failed" || detail_status == "killed" ||
        detail_status == "timed_out") {
        set(TaskStatus::Error, 1, or_text(with_tool("工具执行失败：", tool), text));
        // Falls back from the reported error to the named tool and then to a fixed text, so a
        // failed state has a reason to show.
        failing(error.value_or(with_tool("工具执行失败：", tool).value_or("工具执行失败")),
                "检查失败的工具结果并决定是否重试");
    } else if (detail_status == "completed") {
        set(TaskStatus::Completed, 0, with_tool("工具执行完成：", tool).value_or("任务已完成"));
    } else if (detail_status == "running") {
        set(TaskStatus::Running, 1,
            or_text(with_tool("正在执行工具：", tool), detail_name).value_or("正在执行工具/命令"));
    } else if (contains(event, {"PermissionRequest", "PreCompact"}) ||
               contains(event_lower, {"permission", "approval", "confirm", "wait"})) {
        set(TaskStatus::Waiting, 1, "等待用户确认");
        s.waiting_on = "等待用户批准或确认";
        s.next_action = "提醒用户处理批准请求";
    } else if (contains(event, {"PostToolUseFailure"}) || contains(event_lower, {"error", "failed", "failure"})) {
        set(TaskStatus::Error, 1, text);
        failing(or_text(error, text).value_or("工具执行失败"), "检查错误并决定下一步");
    } else if (contains(event, {"Stop", "SessionEnd"}) ||
               contains(event_lower, {"completed", "complete", "stop", "done", "finished"})) {
        set(TaskStatus::Completed, 0, text.value_or("任务已完成"));
    } else if (contains(event, {"tool_use", "ToolUse", "SubagentStart"}) ||
               contains(event_lower,
                        {"tool_use", "tool-call", "tool_call", "exec", "command", "run", "subagentstart"})) {
        set(TaskStatus::Running, 1, text.value_or("正在执行工具/命令"));
    } else if (contains(event, {"UserPromptSubmit", "SessionStart", "SessionSeen", "SessionResume"}) ||
               contains(event_lower, {"prompt", "input", "request", "submit", "sessionstart", "sessionseen"})) {
        set(TaskStatus::Thinking, 1, text.value_or("收到新任务，正在思考"));
    } else if (contains(event, {"assistant", "tool_result", "SubagentStop"}) ||
               contains(event_lower, {"assistant", "output", "response", "tool_result"})) {
        set(TaskStatus::Generating, 1, text.value_or("正在生成响应"));
    } else if (role == "user") {
        set(TaskStatus::Thinking, 1, text.value_or("收到用户输入"));
    } else if (role == "assistant") {
        set(TaskStatus::Generating, 1, text);
    } else if ((role == "tool_result" || role == "toolresult") && detail_status == "success") {
        set(TaskStatus::Completed, 0, with_tool("工具执行完成：", tool).value_or("工具执行完成"));
    } else if (role == "tool_result" || role == "toolresult") {
        set(TaskStatus::Running, 1, with_tool("收到工具结果：", tool).value_or("工具结果已返回"));
    } else if (provider_id.find("claude") != std::string_view::npos) {
        set(TaskStatus::Thinking, 1, text.value_or("Claude Code 最近有活动"));
    } else if (provider_id.find("codex") != std::string_view::npos) {
        set(TaskStatus::Thinking, 1, text.value_or("Codex CLI 最近有活动"));
    } else if (provider_id.find("openclaw") != std::string_view::npos) {
        set(TaskStatus::Thinking, 1, text.value_or("OpenClaw 最近有活动"));
    } else {
        // Nothing matched, so no status is set. Such a line can still be remembered by
        // pick_jsonl_event, but does not end its search.
        s.description = text;
    }
    return s;
}

// Takes RFC 3339 text, digits in a string or a JSON number, and gives the caller's fallback for
// other values. Plain numbers are used as milliseconds without scaling. The field is a single key
// of the line, not a dot path.
uint64_t jsonl_line_time(const json& line, std::string_view field, uint64_t unreadable_ms) {
    if (!line.is_object()) return unreadable_ms;
    const auto it = line.find(field);
    if (it == line.end()) return unreadable_ms;
    const json& value = *it;
    if (value.is_string()) {
        const auto& s = value.get_ref<const std::string&>();
        if (const auto instant = platform::parse_rfc3339_ms(s))
            return *instant < 0 ? 0 : static_cast<uint64_t>(*instant);
        // One leading plus is accepted, so "+1700" reads as 1700, while "++1", "-5", "17x" and a
        // number too large for 64 bits give the fallback.
        std::string_view digits(s);
        if (digits.starts_with('+')) digits.remove_prefix(1);
        uint64_t number = 0;
        if (!digits.empty() && digits.front() != '+' && digits.front() != '-') {
            const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
            if (ec == std::errc{} && end == digits.data() + digits.size()) return number;
        }
        return unreadable_ms;
    }
    if (value.is_number_unsigned()) return value.get<uint64_t>();
    // A negative number is a readable time before 1970 and becomes 0, as negative RFC 3339 times
    // do; it does not give the fallback.
    if (value.is_number_integer()) return value.get<int64_t>() < 0 ? 0 : value.get<uint64_t>();
    if (value.is_number_float()) {
        const double number = std::trunc(value.get<double>());
        // Written as a negation so that NaN, for which comparisons are false, also ends here.
        if (!(number > 0)) return 0;
        // This is 2 to the power of 64. Converting a double that large to uint64_t is undefined in
        // C++, so it is capped first; 12.9 has already become 12.
        if (number >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
        return static_cast<uint64_t>(number);
    }
    return unreadable_ms;
}

// Hands out parsed lines from the newest to the oldest until the callback returns false. Blank
// lines and lines that do not parse are skipped, so a last line still being written gives way to
// the whole one before it.
void for_each_jsonl_line(std::string_view tail, bool starts_mid_file, const std::function<bool(const json&)>& each) {
    // A cut inside a multi-byte character leaves a broken first line; only that line is lost.
    if (starts_mid_file && !tail.empty() && (static_cast<unsigned char>(tail.front()) & 0xC0) == 0x80) {
        // Without a newline the tail is one cut line, and nothing of it is left to read.
        const size_t newline = tail.find('\n');
        tail = newline == std::string_view::npos ? std::string_view() : tail.substr(newline + 1);
    }
    // So does a last line still being written when it stops inside a character.
    if (!tail.empty() && tail.back() != '\n') {
        const size_t newline = tail.rfind('\n');
        const size_t last = newline == std::string_view::npos ? 0 : newline + 1;
        // Cuts back to the last newline, so the half-written character does not make the check
        // below refuse the whole tail.
        if (ends_inside_character(tail.substr(last))) tail = tail.substr(0, last);
    }
    // Broken bytes elsewhere do cost the whole tail: the callback is not called at all.
    if (!text::is_valid_utf8(tail)) return;

    // Segments between "\n", from the last to the first.
    for (size_t end = tail.size(); end > 0;) {
        // For "a\nb\n" the end goes 4, 3, 1, 0 and the segments are empty, "b", "a". Searching
        // from end - 1 skips the newline that closed the previous step, and the loop condition
        // keeps end - 1 from wrapping.
        const size_t newline = tail.rfind('\n', end - 1);
        const size_t from = newline == std::string_view::npos ? 0 : newline + 1;
        std::string_view line = tail.substr(from, end - from);
        end = newline == std::string_view::npos ? 0 : newline;
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = text::trim(line);
        // The JSON reader stops at a NUL byte and would accept what comes before it.
        if (line.empty() || line.find('\0') != std::string_view::npos) continue;
        auto parsed = platform::parse_json(line, platform::kLineJsonLimits);
        if (!parsed) continue;
        if (!each(*parsed)) return;
    }
}

std::optional<JsonlEventSummary> pick_jsonl_event(std::string_view tail, bool starts_mid_file,
                                                  std::string_view timestamp_field, std::string_view provider_id,
                                                  uint64_t file_mtime_ms) {
    std::optional<JsonlEventSummary> remembered;
    std::optional<JsonlEventSummary> decisive;
    for_each_jsonl_line(tail, starts_mid_file, [&](const json& value) {
        // A line without a readable time is dated by the file's modification time.
        auto summary = infer_jsonl_event(value, jsonl_line_time(value, timestamp_field, file_mtime_ms), provider_id);
        // These states settle the question and stop the reading. Completed, generating and lines
        // without a status are weaker: the newest of them is held back and answers only if no
        // older line in the tail is decisive. A completed line after a running one therefore
        // yields running.
        if (summary.status == TaskStatus::Thinking || summary.status == TaskStatus::Running ||
            summary.status == TaskStatus::Waiting || summary.status == TaskStatus::Error) {
            decisive = std::move(summary);
            return false;
        }
        if (!remembered) remembered = std::move(summary);
        return true;
    });
    return decisive ? decisive : remembered;
}

// The rules are looked up through the member because the parameter has been moved from by then, so
// provider_id_ must stay declared before rules_ in the class.
JsonlAdapter::JsonlAdapter(std::string provider_id, std::string provider_name, std::filesystem::path base_folder,
                           std::string file_pattern, std::string timestamp_field, const platform::Clock& clock,
                           std::filesystem::path home_folder, platform::WalkLimits limits)
    : provider_id_(std::move(provider_id)),
      provider_name_(std::move(provider_name)),
      base_folder_(std::move(base_folder)),
      file_pattern_(std::move(file_pattern)),
      timestamp_field_(std::move(timestamp_field)),
      clock_(&clock),
      home_folder_(std::move(home_folder)),
      limits_(limits),
      rules_(agent_rules_for(provider_id_)) {}

// Both ways of probing ask here how long a state counts as current. Waiting has a window of its
// own; a missing status gets the ordinary one.
uint64_t live_window_ms(std::optional<TaskStatus> status) {
    return status == TaskStatus::Waiting ? kWaitingLiveMs : kLiveMs;
}

// Pairs a path with the file details from the last refresh. Ordering and age use these, while the
// read takes the size afresh from the open file.
struct LogFile {
    std::string path;
    struct stat info {};
};

namespace {

// Where a sub-agent's log belongs: <folder>/<session>/subagents/agent-x.jsonl
// is part of <folder>/<session>.jsonl. A sub-agent log elsewhere names no session.
std::optional<std::string> sub_agent_parent(std::string_view path) {
    const size_t at = path.rfind("/subagents/");
    if (at == std::string_view::npos) return std::nullopt;
    return std::string(path.substr(0, at)) + ".jsonl";
}

// Wider than sub_agent_parent: an "agent-7.jsonl" outside a subagents folder is also kept from
// being a session, but it has no parent and counts only as activity.
bool is_sub_agent_log(std::string_view path) {
    const size_t slash = path.rfind('/');
    const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return name.starts_with("agent-") || path.find("/subagents/") != std::string_view::npos;
}

// Which session speaks for the provider: the one that most needs the user.
int urgency(std::optional<TaskStatus> status) {
    // Lower is more urgent. The three working states share 2, a value read_sessions tests for by
    // number, so renumbering them means changing it there too. A missing status ranks last.
    if (!status) return 6;
    switch (*status) {
        case TaskStatus::Waiting: return 0;
        case TaskStatus::Error: return 1;
        case TaskStatus::Running:
        case TaskStatus::Thinking:
        case TaskStatus::Generating: return 2;
        case TaskStatus::Completed: return 3;
        case TaskStatus::Idle: return 4;
    }
    return 5;
}

std::optional<std::string> read_log_tail(const LogFile& file, bool& starts_mid_file,
                                         uint64_t max_bytes = kJsonlTailMaxBytes) {
    // An empty log has no event, so it is not even opened.
    if (file.info.st_size <= 0) return std::nullopt;
    return read_tail(file.path, starts_mid_file, max_bytes);
}

// Leaves the activity level and last active time to the caller. It overwrites the session count
// with this one event's, so a count over several sessions must be set afterwards.
void fill_from_event(ProbeResult& result, JsonlEventSummary event) {
    result.model_name = std::move(event.model);
    result.task_status = event.status;
    result.task_description = std::move(event.description);
    result.error_message = std::move(event.error);
    result.waiting_on = std::move(event.waiting_on);
    result.blocker = std::move(event.blocker);
    result.next_action_hint = std::move(event.next_action);
    result.active_session_count = event.active_count;
}

// What no session's reading tells: the newest log's time alone.
std::optional<ProbeResult> from_file_time(ProbeResult result, uint64_t file_ms, uint64_t now) {
    // A log dated ahead of the clock gives no result, and the check also keeps the unsigned
    // difference below from wrapping.
    if (file_ms > now) return std::nullopt;
    const uint64_t age = (now - file_ms) / 1000;
    result.activity = activity_from_age(age);
    // The time is rebuilt from whole seconds of age: with now 5000 and a file at 1200, the age is
    // 3 and the result 2000, not 1200.
    result.last_active_ts = now - 1000 * age;
    return result;
}

}  // namespace

// Ranks "/" below other characters, so "a/x" sorts before "a-b" although the byte for "-" is
// smaller. The others compare as unsigned bytes, which keeps non-ASCII names after ASCII ones.
bool PathOrder::operator()(const std::string& a, const std::string& b) const {
    // A walk lists a folder's entries by name, and what lies in a folder at the folder's place.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto rank = [](char c) { return c == '/' ? 0 : static_cast<int>(static_cast<unsigned char>(c)) + 1; };
        return rank(x) < rank(y);
    });
}

// Brings known_ up to date in one of two ways: a full walk that rebuilds it, or the watch's report
// applied file by file. Returns false only when the walk cannot start; known_ is then empty and
// the next round walks again.
bool JsonlAdapter::refresh_known(uint64_t now) {
    const uid_t me = ::geteuid();
    // Only regular files are logs; a folder, a FIFO or a device that happens to match is not, and
    // another user's file in our agent's folder is not our agent's session.
    const auto ours = [me](const std::string& path, struct stat& info) {
        return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == me;
    };
    // Without a watch each round walks. A clock that went backwards also forces a walk, since the
    // time since the last one could not be told.
    bool walk = !walked_ || !watch_ || now < walked_ms_ || now - walked_ms_ >= kRewalkMs;
    std::vector<std::string> touched;
    if (!walk) {
        auto report = watch_->take();
        // A report that is more than a complete list of changed files cannot be applied name by
        // name, so the list is built anew.
        walk = report.lost || report.folders || report.files_cut;
        touched = std::move(report.files);
    }
    if (walk) {
        // Cleared first and set again at the end, so a walk that fails to start is not taken for a
        // finished one.
        walked_ = false;
        known_.clear();
        // Watched before the walk, so what changes meanwhile is either walked or reported.
        watch_.reset();
        // Reported files are matched by their last name alone, which cannot decide a pattern
        // holding a slash. Such a pattern gets no watch and is walked each round.
        if (file_pattern_.find('/') == std::string::npos) {
            auto opened = platform::FolderWatch::open(kMaxWatchedFolders);
            // If the watch cannot be opened or filled, watch_ stays empty: rounds cost a walk, but
            // the answers stay right.
            if (opened && opened->add_tree(base_folder_, {})) watch_ = std::move(*opened);
        }
        auto walker = platform::GlobWalker::open(base_folder_, "**/" + file_pattern_, home_folder_, limits_);
        if (!walker) return false;
        while (auto path = walker->next()) {
            struct stat info {};
            if (ours(*path, info)) known_.insert_or_assign(std::move(*path), info);
        }
        // Said once: the tree stays as large every round.
        if (walker->cut_short() && !cut_reported_) {
            cut_reported_ = true;
            std::fprintf(stderr,
                         "monitor: jsonl adapter '%s' walk stopped at its limit of %s; answering from what it saw\n",
                         provider_id_.c_str(), platform::describe(limits_).c_str());
        }
        walked_ = true;
        walked_ms_ = now;
        return true;
    }
    const std::string base = base_folder_.string();
    for (const auto& relative : touched) {
        // What a walk would not list: names of other patterns, and what lies in hidden folders.
        if (relative.starts_with('.') || relative.find("/.") != std::string::npos) continue;
        const size_t slash = relative.rfind('/');
        const std::string_view name =
            slash == std::string::npos ? relative : std::string_view(relative).substr(slash + 1);
        if (!platform::glob_match_name(file_pattern_, name)) continue;
        std::string path = base + "/" + relative;
        struct stat info {};
        // A created or changed file gets fresh details. One that is gone, or is no longer a
        // regular file of this user, leaves the list.
        if (ours(path, info)) {
            known_.insert_or_assign(std::move(path), info);
        } else {
            known_.erase(path);
        }
    }
    // The logs of the last hour are looked at every round, those reached through a link included.
    for (auto it = known_.begin(); it != known_.end();) {
        // The order of the two tests matters: older files pass without a stat call, and for recent
        // ones ours() also renews the stored details in place. Recent files that fail it are
        // dropped. Adding the window to the file time, not subtracting it from now, avoids
        // unsigned wrap.
        if (mtime_ms(it->second) + kSessionWindowMs < now || ours(it->first, it->second)) {
            ++it;
        } else {
            it = known_.erase(it);
        }
    }
    return true;
}

std::optional<ProbeResult> JsonlAdapter::probe() {
    // A relative or root base would walk wherever the process happens to stand, or the whole disk.
    if (!base_folder_.is_absolute() || base_folder_ == base_folder_.root_path()) return std::nullopt;
    struct stat base_info {};
    // A missing base folder ends the round before the list or the watch is touched.
    if (::stat(base_folder_.c_str(), &base_info) != 0) return std::nullopt;
    const uint64_t now = clock_->now_unix_ms();
    if (!refresh_known(now)) return std::nullopt;

    std::optional<LogFile> newest;
    std::vector<LogFile> recent;
    for (const auto& [path, info] : known_) {
        const uint64_t file_ms = mtime_ms(info);
        // Only providers with rules need the recent list. The slack admits files dated slightly
        // ahead of the clock, and sums on both sides avoid unsigned wrap.
        if (rules_ && file_ms + kSessionWindowMs >= now && file_ms <= now + kClockSlackMs) {
            recent.push_back(LogFile{path, info});
        }
        // On equal times the negated test lets the later path in the list's order win.
        if (!newest || !newer(newest->info, info)) newest = LogFile{path, info};
    }
    if (!newest) return std::nullopt;

    ProbeResult result;
    result.provider_id = provider_id_;
    result.provider_name = provider_name_;
    if (rules_) return read_sessions(std::move(result), recent, mtime_ms(newest->info), now);

    const uint64_t file_ms = mtime_ms(newest->info);
    std::optional<JsonlEventSummary> event;
    bool starts_mid_file = false;
    if (const auto tail = read_log_tail(*newest, starts_mid_file)) {
        event = pick_jsonl_event(*tail, starts_mid_file, timestamp_field_, provider_id_, file_ms);
    }
    if (!event) return from_file_time(std::move(result), file_ms, now);
    // An event dated ahead of the clock counts as age 0, though its own time is still reported as
    // last active.
    const uint64_t age_ms = now > event->timestamp ? now - event->timestamp : 0;
    result.activity = activity_from_age(age_ms / 1000);
    result.last_active_ts = event->timestamp;
    // A state long past is no state of now: the level still says when it was.
    if (!event->status || age_ms <= live_window_ms(event->status)) {
        fill_from_event(result, std::move(*event));
    } else {
        result.model_name = std::move(event->model);
    }
    return result;
}

// Merges the recent logs into one result: activity comes from the newest sign of life, the shown
// state from the most urgent live session, and the count from the live sessions. Reorders and
// shortens the caller's list as it goes.
std::optional<ProbeResult> JsonlAdapter::read_sessions(ProbeResult result, std::vector<LogFile>& recent,
                                                       uint64_t newest_file_ms, uint64_t now) const {
    // Sub-agents' logs are never the session; they only show that its session still works.
    std::unordered_map<std::string, uint64_t> sub_agent_ms;
    uint64_t newest_ms = 0;
    bool any = false;
    if (rules_->sub_agent_files) {
        // The predicate collects as it removes: a sub-agent's time goes into the overall newest
        // time and, when its parent is known, into the map under the parent's log path.
        std::erase_if(recent, [&](const LogFile& file) {
            if (!is_sub_agent_log(file.path)) return false;
            // Times ahead of the clock are cut to now, so one wrongly dated file cannot look newer
            // than real activity.
            const uint64_t file_ms = std::min(mtime_ms(file.info), now);
            newest_ms = std::max(newest_ms, file_ms);
            any = true;
            if (auto parent = sub_agent_parent(file.path)) {
                auto& at = sub_agent_ms[*parent];
                at = std::max(at, file_ms);
            }
            return true;
        });
    }
    const auto by_time = [](const LogFile& a, const LogFile& b) { return newer(a.info, b.info); };
    // Moves the newest files to the front without a full sort and drops the rest, which bounds how
    // many logs a round opens.
    if (recent.size() > kMaxSessionFiles) {
        std::ranges::nth_element(recent, recent.begin() + kMaxSessionFiles, by_time);
        recent.resize(kMaxSessionFiles);
    }
    std::ranges::sort(recent, by_time);

    std::optional<JsonlEventSummary> chosen;
    uint32_t active = 0;
    // Many sessions each ending in a long line would have a round read many megabytes: once the
    // round's budget is spent, the remaining logs are read no further back than a plain tail.
    uint64_t budget = kRoundReadBudget;
    for (const auto& file : recent) {
        const uint64_t file_ms = std::min(mtime_ms(file.info), now);
        std::optional<JsonlEventSummary> event;
        bool starts_mid_file = false;
        // With the budget spent this still gives the plain tail length, so later sessions are read
        // too, just not far back for a long last line.
        const uint64_t reach = std::clamp<uint64_t>(budget, kJsonlTailBytes, kJsonlTailMaxBytes);
        if (const auto tail = read_log_tail(file, starts_mid_file, reach)) {
            // The smaller of the two is subtracted, so the unsigned budget stops at 0 instead of
            // wrapping.
            budget -= std::min<uint64_t>(budget, tail->size());
            event = pick_agent_event(*rules_, *tail, starts_mid_file, timestamp_field_, file_ms);
        }
        uint64_t seen_ms = event ? event->timestamp : file_ms;
        // Only a session in a working state is lifted. If its last line is from 10:00 and a
        // sub-agent wrote at 10:05, it counts as running at 10:05 and stays live; waiting and
        // error states keep their own time.
        if (event && urgency(event->status) == 2) {
            if (const auto it = sub_agent_ms.find(file.path); it != sub_agent_ms.end() && it->second > seen_ms) {
                event->status = TaskStatus::Running;
                seen_ms = it->second;
                event->timestamp = seen_ms;
            }
        }
        // Done before the checks below, so a session without a status or with an outdated one
        // still counts for the activity level.
        newest_ms = std::max(newest_ms, seen_ms);
        any = true;
        if (!event || !event->status) continue;
        if (now - std::min(now, seen_ms) > live_window_ms(event->status)) continue;
        if (event->active_count > 0) ++active;
        // Equal urgency goes to the later event. If the times are equal too, the one met first
        // stays, which is the log with the newer file time.
        if (!chosen || urgency(event->status) < urgency(chosen->status) ||
            (urgency(event->status) == urgency(chosen->status) && event->timestamp > chosen->timestamp)) {
            chosen = std::move(event);
        }
    }
    // No recent log was seen at all, so the newest file's age is the only thing left to tell.
    if (!any) return from_file_time(std::move(result), newest_file_ms, now);
    result.activity = activity_from_age((now - std::min(now, newest_ms)) / 1000);
    result.last_active_ts = newest_ms;
    if (chosen) fill_from_event(result, std::move(*chosen));
    // Must follow fill_from_event, which would otherwise leave the chosen session's own count in
    // place of the total.
    result.active_session_count = active;
    return result;
}

}  // namespace kestro::monitor::adapters
