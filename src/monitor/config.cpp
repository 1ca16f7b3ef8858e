#include "monitor/config.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include <toml++/toml.h>

#include "platform/glob.h"
#include "platform/paths.h"
#include "platform/regular_file.h"
#include "platform/text.h"

namespace kestro::monitor::config {

namespace {

// The first problem met while mapping, with where it was found.
struct Problem {
    std::string message;
    toml::source_position at{};
};

template <class T>
using Mapped = std::expected<T, Problem>;

std::unexpected<Problem> problem(std::string message, const toml::source_region& where) {
    return std::unexpected<Problem>(Problem{std::move(message), where.begin});
}

std::string describe_float(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    std::string text(buffer, end);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

// A text value as messages quote it: quotes, backslashes and control
// characters escaped, so a message stays one line.
std::string quote_text(std::string_view value) {
    std::string out = "\"";
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            static constexpr char hex[] = "0123456789abcdef";
            out += "\\u{";
            if (byte >= 0x10) out += hex[byte >> 4];
            out += hex[byte & 0xf];
            out += '}';
        } else {
            out += c;
        }
    }
    return out + '"';
}

// How a value found in the file is named in messages.
std::string describe(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::string: return "string " + quote_text(node.as_string()->get());
        case toml::node_type::integer: return "integer `" + std::to_string(node.as_integer()->get()) + "`";
        case toml::node_type::floating_point:
            return "floating point `" + describe_float(node.as_floating_point()->get()) + "`";
        case toml::node_type::boolean: return node.as_boolean()->get() ? "boolean `true`" : "boolean `false`";
        case toml::node_type::array: return "sequence";
        case toml::node_type::table: return "map";
        case toml::node_type::date:
        case toml::node_type::time:
        case toml::node_type::date_time: return "date-time";
        case toml::node_type::none: break;
    }
    return "unit";
}

std::unexpected<Problem> wrong_type(const toml::node& node, std::string_view expected) {
    return problem("invalid type: " + describe(node) + ", expected " + std::string(expected), node.source());
}

Mapped<std::string> read_text(const toml::node& node) {
    const auto* value = node.as_string();
    if (value == nullptr) return wrong_type(node, "a string");
    if (value->get().size() > kProviderTextMaxBytes) {
        return problem("string of " + std::to_string(value->get().size()) + " bytes, longer than the " +
                           std::to_string(kProviderTextMaxBytes) + " allowed",
                       node.source());
    }
    return value->get();
}

Mapped<bool> read_bool(const toml::node& node) {
    if (const auto* value = node.as_boolean()) return value->get();
    return wrong_type(node, "a boolean");
}

Mapped<uint32_t> read_u32(const toml::node& node) {
    const auto* value = node.as_integer();
    if (value == nullptr) return wrong_type(node, "u32");
    const int64_t number = value->get();
    if (number < 0 || number > static_cast<int64_t>(std::numeric_limits<uint32_t>::max())) {
        return problem("invalid value: integer `" + std::to_string(number) + "`, expected u32", node.source());
    }
    return static_cast<uint32_t>(number);
}

Mapped<float> read_f32(const toml::node& node) {
    if (const auto* value = node.as_floating_point()) return static_cast<float>(value->get());
    if (const auto* value = node.as_integer()) return static_cast<float>(value->get());
    return wrong_type(node, "f32");
}

Mapped<std::vector<std::string>> read_texts(const toml::node& node) {
    const auto* array = node.as_array();
    if (array == nullptr) return wrong_type(node, "a sequence");
    std::vector<std::string> out;
    for (const auto& element : *array) {
        auto text = read_text(element);
        if (!text) return std::unexpected(text.error());
        out.push_back(std::move(*text));
    }
    return out;
}

Mapped<ProcessMatchMode> read_match_mode(const toml::node& node) {
    const auto* value = node.as_string();
    if (value == nullptr) return wrong_type(node, "enum ProcessMatchMode");
    if (value->get() == "exact_only") return ProcessMatchMode::ExactOnly;
    if (value->get() == "exact_or_contains") return ProcessMatchMode::ExactOrContains;
    return problem("unknown variant `" + value->get() + "`, expected `exact_only` or `exact_or_contains`",
                   node.source());
}

// A table's entries in the order they are written in the file.
std::vector<std::pair<std::string_view, const toml::node*>> in_document_order(const toml::table& table) {
    std::vector<std::pair<const toml::key*, const toml::node*>> entries;
    for (const auto& [key, node] : table) entries.emplace_back(&key, &node);
    std::ranges::stable_sort(
        entries, [](const auto& a, const auto& b) { return a.first->source().begin < b.first->source().begin; });
    std::vector<std::pair<std::string_view, const toml::node*>> out;
    out.reserve(entries.size());
    for (const auto& [key, node] : entries) out.emplace_back(key->str(), node);
    return out;
}

Mapped<TextTable> read_text_table(const toml::node& node) {
    const auto* table = node.as_table();
    if (table == nullptr) return wrong_type(node, "a map");
    TextTable out;
    for (const auto& [key, value] : in_document_order(*table)) {
        auto text = read_text(*value);
        if (!text) return std::unexpected(text.error());
        out[std::string(key)] = std::move(*text);
    }
    return out;
}

// Reads one record: `field` is called for every key in document order and
// answers false for keys the record does not define; afterwards the required
// keys are checked in field order.
template <class Record, class FieldFn>
Mapped<Record> read_record(const toml::node& node, std::string_view record_name,
                           std::initializer_list<std::string_view> required, FieldFn&& field) {
    const auto* table = node.as_table();
    if (table == nullptr) return wrong_type(node, "struct " + std::string(record_name));
    Record record{};
    std::vector<std::string_view> seen;
    for (const auto& [key, value] : in_document_order(*table)) {
        auto known = field(record, key, *value);
        if (!known) return std::unexpected(known.error());
        if (*known) seen.push_back(key);
    }
    for (const auto name : required) {
        if (std::ranges::find(seen, name) == seen.end()) {
            return problem("missing field `" + std::string(name) + "`", node.source());
        }
    }
    return record;
}

// Stores a mapped value into a field, or passes the problem on.
template <class T, class Target>
Mapped<bool> store(Mapped<T> value, Target& target) {
    if (!value) return std::unexpected(value.error());
    target = std::move(*value);
    return true;
}

Mapped<MetaConfig> read_meta(const toml::node& node) {
    return read_record<MetaConfig>(node, "MetaConfig", {"id", "name", "category"},
                                   [](MetaConfig& r, std::string_view key, const toml::node& v) -> Mapped<bool> {
                                       if (key == "id") return store(read_text(v), r.id);
                                       if (key == "name") return store(read_text(v), r.name);
                                       if (key == "category") return store(read_text(v), r.category);
                                       if (key == "priority") return store(read_u32(v), r.priority);
                                       return false;
                                   });
}

Mapped<DetectConfig> read_detect(const toml::node& node) {
    return read_record<DetectConfig>(node, "DetectConfig", {"adapter"},
                                     [](DetectConfig& r, std::string_view key, const toml::node& v) -> Mapped<bool> {
                                         if (key == "adapter") return store(read_text(v), r.adapter);
                                         if (key == "paths") return store(read_text_table(v), r.paths);
                                         return false;
                                     });
}

Mapped<JsonlActivityConfig> read_jsonl(const toml::node& node) {
    return read_record<JsonlActivityConfig>(
        node, "JsonlActivityConfig", {"file_pattern", "timestamp_field"},
        [](JsonlActivityConfig& r, std::string_view key, const toml::node& v) -> Mapped<bool> {
            if (key == "file_pattern") return store(read_text(v), r.file_pattern);
            if (key == "timestamp_field") return store(read_text(v), r.timestamp_field);
            return false;
        });
}

Mapped<FileMtimeConfig> read_file_mtime(const toml::node& node) {
    return read_record<FileMtimeConfig>(
        node, "FileMtimeConfig", {"watch_pattern"},
        [](FileMtimeConfig& r, std::string_view key, const toml::node& v) -> Mapped<bool> {
            if (key == "watch_pattern") return store(read_text(v), r.watch_pattern);
            return false;
        });
}

Mapped<SqliteActivityConfig> read_sqlite(const toml::node& node) {
    return read_record<SqliteActivityConfig>(
        node, "SqliteActivityConfig", {"latest_query", "timestamp_field"},
        [](SqliteActivityConfig& r, std::string_view key, const toml::node& v) -> Mapped<bool> {
            if (key == "latest_query") return store(read_text(v), r.latest_query);
            if (key == "timestamp_field") return store(read_text(v), r.timestamp_field);
            if (key == "status_field") return store(read_text(v), r.status_field);
            if (key == "metrics_fields") return store(read_texts(v), r.metrics_fields);
            return false;
        });
}

Mapped<ProcessActivityConfig> read_process(const toml::node& node) {
    return read_record<ProcessActivityConfig>(
        node, "ProcessActivityConfig", {"names"},
        [](ProcessActivityConfig& r, std::string_view key, const toml::node& v) -> Mapped<bool> {
            if (key == "names") return store(read_texts(v), r.names);
            if (key == "cpu_active_threshold") return store(read_f32(v), r.cpu_active_threshold);
            if (key == "match_mode") return store(read_match_mode(v), r.match_mode);
            return false;
        });
}

Mapped<ActivityConfig> read_activity(const toml::node& node) {
    return read_record<ActivityConfig>(
        node, "ActivityConfig", {"adapter"},
        [](ActivityConfig& r, std::string_view key, const toml::node& v) -> Mapped<bool> {
            if (key == "adapter") return store(read_text(v), r.adapter);
            if (key == "sqlite") return store(read_sqlite(v), r.sqlite);
            if (key == "jsonl") return store(read_jsonl(v), r.jsonl);
            if (key == "file_mtime") return store(read_file_mtime(v), r.file_mtime);
            if (key == "process") return store(read_process(v), r.process);
            if (key == "status_map") return store(read_text_table(v), r.status_map);
            return false;
        });
}

Mapped<ProcessFallbackConfig> read_fallback(const toml::node& node) {
    return read_record<ProcessFallbackConfig>(
        node, "ProcessFallbackConfig", {"names"},
        [](ProcessFallbackConfig& r, std::string_view key, const toml::node& v) -> Mapped<bool> {
            if (key == "enabled") return store(read_bool(v), r.enabled);
            if (key == "names") return store(read_texts(v), r.names);
            if (key == "parent_exclude") return store(read_texts(v), r.parent_exclude);
            if (key == "cpu_active_threshold") return store(read_f32(v), r.cpu_active_threshold);
            if (key == "match_mode") return store(read_match_mode(v), r.match_mode);
            return false;
        });
}

Mapped<VariantConfig> read_variant(const toml::node& node) {
    return read_record<VariantConfig>(node, "VariantConfig", {"id", "name", "extension_id"},
                                      [](VariantConfig& r, std::string_view key, const toml::node& v) -> Mapped<bool> {
                                          if (key == "id") return store(read_text(v), r.id);
                                          if (key == "name") return store(read_text(v), r.name);
                                          if (key == "extension_id") return store(read_text(v), r.extension_id);
                                          return false;
                                      });
}

Mapped<std::vector<VariantConfig>> read_variants(const toml::node& node) {
    const auto* array = node.as_array();
    if (array == nullptr) return wrong_type(node, "a sequence");
    std::vector<VariantConfig> out;
    for (const auto& element : *array) {
        auto variant = read_variant(element);
        if (!variant) return std::unexpected(variant.error());
        out.push_back(std::move(*variant));
    }
    return out;
}

Mapped<ProviderConfig> read_provider(const toml::table& root) {
    return read_record<ProviderConfig>(
        root, "ProviderConfig", {"meta", "detect", "activity"},
        [](ProviderConfig& r, std::string_view key, const toml::node& v) -> Mapped<bool> {
            if (key == "meta") return store(read_meta(v), r.meta);
            if (key == "detect") return store(read_detect(v), r.detect);
            if (key == "activity") return store(read_activity(v), r.activity);
            if (key == "process_fallback") return store(read_fallback(v), r.process_fallback);
            if (key == "variants") return store(read_variants(v), r.variants);
            return false;
        });
}

// Where the text nests brackets or key parts past kProviderMaxNesting: a scan
// that knows only strings and comments, so it cannot recurse itself. Dots in
// a float count too, which stays far below the limit.
std::optional<Problem> nesting_problem(std::string_view text) {
    toml::source_position at{1, 1};
    size_t depth = 0;
    size_t key_parts = 1;
    auto too_deep = [&](std::string_view what) {
        return Problem{what == "key" ? "key of more than " + std::to_string(kProviderMaxNesting) + " parts"
                                     : "nested more than " + std::to_string(kProviderMaxNesting) + " levels deep",
                       at};
    };
    auto advance = [&](size_t& i) {
        if (text[i] == '\n') {
            ++at.line;
            at.column = 1;
        } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            ++at.column;
        }
        ++i;
    };
    // Skips a string opened at i; a multi-line one may end in up to two extra quotes.
    auto skip_string = [&](size_t& i) {
        const char quote = text[i];
        const bool multi = text.substr(i, 3) == std::string(3, quote);
        for (size_t n = multi ? 3 : 1; n > 0; --n) advance(i);
        while (i < text.size()) {
            if (quote == '"' && text[i] == '\\') {
                advance(i);
                if (i < text.size()) advance(i);
                continue;
            }
            if (!multi && text[i] == '\n') return;
            if (multi ? text.substr(i, 3) == std::string(3, quote) : text[i] == quote) {
                size_t run = 0;
                while (i < text.size() && text[i] == quote && run < (multi ? 5U : 1U)) {
                    advance(i);
                    ++run;
                }
                return;
            }
            advance(i);
        }
    };
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            skip_string(i);
            continue;
        }
        if (c == '#') {
            while (i < text.size() && text[i] != '\n') advance(i);
            continue;
        }
        if (c == '[' || c == '{') {
            if (++depth > kProviderMaxNesting) return too_deep("value");
            key_parts = 1;
        } else if (c == ']' || c == '}') {
            if (depth > 0) --depth;
            key_parts = 1;
        } else if (c == '=' || c == ',' || c == '\n') {
            key_parts = 1;
        } else if (c == '.') {
            if (++key_parts > kProviderMaxNesting) return too_deep("key");
        }
        advance(i);
    }
    return std::nullopt;
}

std::string frame(std::string_view message, const toml::source_position& at) {
    std::string flat(message);
    std::ranges::replace(flat, '\n', ' ');
    if (at.line == 0) return "TOML parse error: " + flat;
    return "TOML parse error at line " + std::to_string(at.line) + ", column " + std::to_string(at.column) + ": " +
           flat;
}

// Why a provider file could not be read, as the start-up line says it.
std::string unread_text(const platform::RegularFileError& error) {
    switch (error.kind) {
        case platform::RegularFileError::Kind::NotRegular:
            return error.folder ? std::strerror(EISDIR) : "not a regular file";
        case platform::RegularFileError::Kind::TooLarge:
            return "larger than " + std::to_string(kProviderFileMaxBytes / (1024 * 1024)) + " MiB";
        case platform::RegularFileError::Kind::Unreadable: break;
    }
    return std::strerror(error.err);
}

// The whole file as text, or the reason why not.
Result<std::string> read_text_file(const std::filesystem::path& path) {
    auto contents = platform::read_regular_file(path, kProviderFileMaxBytes);
    if (!contents) return fail(unread_text(contents.error()));
    if (!text::is_valid_utf8(*contents)) return fail("stream did not contain valid UTF-8");
    return std::move(*contents);
}

}  // namespace

Result<ProviderConfig> parse_provider(std::string_view toml_text) {
    if (const auto deep = nesting_problem(toml_text)) return fail(frame(deep->message, deep->at));
    try {
        const toml::table root = toml::parse(toml_text);
        auto mapped = read_provider(root);
        if (!mapped) return fail(frame(mapped.error().message, mapped.error().at));
        return std::move(*mapped);
    } catch (const toml::parse_error& error) {
        return fail(frame(error.description(), error.source().begin));
    } catch (const std::exception& error) {
        return fail(frame(error.what(), {}));
    }
}

std::vector<ProviderConfig> load_providers(const std::filesystem::path& folder) {
    std::vector<ProviderConfig> providers;
    auto walker = platform::GlobWalker::open(folder, "*.toml");
    if (!walker) return providers;
    while (auto path = walker->next()) {
        const std::string shown = text::to_valid_utf8(*path);
        auto contents = read_text_file(*path);
        if (!contents) {
            std::fprintf(stderr, "monitor: failed to read %s: %s\n", shown.c_str(), contents.error().c_str());
            continue;
        }
        auto provider = parse_provider(*contents);
        if (!provider) {
            std::fprintf(stderr, "monitor: failed to parse %s: %s\n", shown.c_str(), provider.error().c_str());
            continue;
        }
        providers.push_back(std::move(*provider));
    }
    std::ranges::stable_sort(
        providers, [](const ProviderConfig& a, const ProviderConfig& b) { return a.meta.priority > b.meta.priority; });
    return providers;
}

PathEnvironment PathEnvironment::current() {
    return PathEnvironment{platform::home_folder(), platform::env_text("APPDATA"), platform::xdg_config_home()};
}

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

std::optional<std::string> resolve_path(const DetectConfig& detect, std::string_view platform_key,
                                        const PathEnvironment& env) {
    if (!detect.paths) return std::nullopt;
    const auto found = detect.paths->find(std::string(platform_key));
    if (found == detect.paths->end()) return std::nullopt;
    const std::string home = env.home.value_or("~");
    std::string app_support;
    if (platform_key == "macos") {
        app_support = home + "/Library/Application Support";
    } else {
        app_support = env.xdg_config_home.value_or(home + "/.config");
    }
    std::string path = found->second;
    replace_all(path, "${HOME}", home);
    replace_all(path, "${APP_SUPPORT}", app_support);
    replace_all(path, "${APPDATA}", env.appdata.value_or(""));
    return path;
}

std::optional<std::string> resolve_path(const DetectConfig& detect, std::string_view platform_key) {
    return resolve_path(detect, platform_key, PathEnvironment::current());
}

std::optional<std::string> resolve_path(const DetectConfig& detect) {
    return resolve_path(detect, platform::current_platform_key());
}

}  // namespace kestro::monitor::config
