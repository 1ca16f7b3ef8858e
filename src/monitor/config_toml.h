#pragma once

// How the TOML values of a provider file map to its records: the first
// problem met, with where it was found, and readers for texts, numbers,
// lists, tables and whole records.

#include <algorithm>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <toml++/toml.h>

#include "monitor/config.h"

namespace kestro::monitor::config {

// The first problem met while mapping, with where it was found.
struct Problem {
    std::string message;
    toml::source_position at{};
};

template <class T>
using Mapped = std::expected<T, Problem>;

std::unexpected<Problem> problem(std::string message, const toml::source_region& where);

std::unexpected<Problem> wrong_type(const toml::node& node, std::string_view expected);

// Each answers the value, or a problem naming what was found and what was expected; a
// text longer than kProviderTextMaxBytes is refused.
Mapped<std::string> read_text(const toml::node& node);
Mapped<bool> read_bool(const toml::node& node);
Mapped<uint32_t> read_u32(const toml::node& node);
Mapped<float> read_f32(const toml::node& node);
Mapped<std::vector<std::string>> read_texts(const toml::node& node);

// A table's entries in the order they are written in the file.
std::vector<std::pair<std::string_view, const toml::node*>> in_document_order(const toml::table& table);

Mapped<TextTable> read_text_table(const toml::node& node);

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

}  // namespace kestro::monitor::config
