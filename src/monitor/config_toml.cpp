/*
 * Converts single TOML nodes to C++ values and words the messages for those that do not fit. The
 * readers test the node's type first and answer either the value or a Problem that carries the
 * node's start position. The list and table readers call read_text per element and stop at the
 * first failure, so its size limit holds there as well. in_document_order lets read_text_table and
 * read_record meet entries as written, which decides the problem that is reported first.
 */
#include "monitor/config_toml.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace kestro::monitor::config {

std::unexpected<Problem> problem(std::string message, const toml::source_region& where) {
    return std::unexpected<Problem>(Problem{std::move(message), where.begin});
}

namespace {

// to_chars writes the shortest text that reads back as the same double, which for a whole value
// has no point: 3.0 gives `3`, and the suffix makes it `3.0` again, so it cannot pass for an
// integer. 1e+30 holds an `e` and stays as it is.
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
        // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass the test for
        // control characters; as unsigned values they are copied through unchanged.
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
            // The high digit is written when it is not zero: 0x1b gets the digits 1b, 0x07 just 7.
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

}  // namespace

// For the integer 5 where text is wanted, the message is: invalid type: integer `5`, expected a
// string.
std::unexpected<Problem> wrong_type(const toml::node& node, std::string_view expected) {
    return problem("invalid type: " + describe(node) + ", expected " + std::string(expected), node.source());
}

Mapped<std::string> read_text(const toml::node& node) {
    const auto* value = node.as_string();
    if (value == nullptr) return wrong_type(node, "a string");
    // The limit counts bytes, not characters, and a text of exactly that size still passes.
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
    // Tested in 64 bits before the cast, which would otherwise wrap: 4294967296 would turn into 0
    // and -1 into 4294967295.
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

// A table's entries in the order they are written in the file.
std::vector<std::pair<std::string_view, const toml::node*>> in_document_order(const toml::table& table) {
    // The table iterates by key, not by position: `name` written above `id` comes out second until
    // the sort puts it first. The pointers here and the views returned refer into the table, so it
    // has to outlive the result.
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

}  // namespace kestro::monitor::config
