/*
 * Turns the parsed TOML tree of a provider file into a ProviderConfig. read_provider starts at the
 * root table, and the section readers below it hand read_record their required keys and a lambda
 * that maps key names to fields. The lambda pairs a value reader with store, which fills the field
 * or passes on the problem; for an unmatched key it returns false and the key is ignored. The
 * first problem found comes straight back up through the nested readers, so a caller gets a
 * complete record or none.
 */
#include "monitor/config_schema.h"

#include <string>
#include <string_view>
#include <vector>

namespace kestro::monitor::config {

namespace {

// The match is exact and case-sensitive, so `Exact_Only` is refused as an unknown variant. A new
// mode needs a branch here and its name in the message below, which lists the accepted spellings.
Mapped<ProcessMatchMode> read_match_mode(const toml::node& node) {
    const auto* value = node.as_string();
    if (value == nullptr) return wrong_type(node, "enum ProcessMatchMode");
    if (value->get() == "exact_only") return ProcessMatchMode::ExactOnly;
    if (value->get() == "exact_or_contains") return ProcessMatchMode::ExactOrContains;
    return problem("unknown variant `" + value->get() + "`, expected `exact_only` or `exact_or_contains`",
                   node.source());
}

Mapped<MetaConfig> read_meta(const toml::node& node) {
    return read_record<MetaConfig>(node, "MetaConfig", {"id", "name", "category"},
                                   [](MetaConfig& r, std::string_view key, const toml::node& v) -> Mapped<bool> {
                                       if (key == "id") return store(read_text(v), r.id);
                                       if (key == "name") return store(read_text(v), r.name);
                                       if (key == "category") return store(read_text(v), r.category);
                                       // priority is not among the required keys, so a file
                                       // without it keeps the value a fresh MetaConfig starts
                                       // with. When present it has to fit a u32: -1 is refused
                                       // rather than wrapped.
                                       if (key == "priority") return store(read_u32(v), r.priority);
                                       return false;
                                   });
}

Mapped<DetectConfig> read_detect(const toml::node& node) {
    return read_record<DetectConfig>(node, "DetectConfig", {"adapter"},
                                     [](DetectConfig& r, std::string_view key, const toml::node& v) -> Mapped<bool> {
                                         if (key == "adapter") return store(read_text(v), r.adapter);
                                         // paths may be left out, but once written it has to be a
                                         // table of strings: one number among its values refuses
                                         // the whole file.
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
            // The threshold may be written as 5 or 5.0, since read_f32 takes integers too. No
            // range is checked here.
            if (key == "cpu_active_threshold") return store(read_f32(v), r.cpu_active_threshold);
            if (key == "match_mode") return store(read_match_mode(v), r.match_mode);
            return false;
        });
}

// Of these keys, adapter alone is required. The sub-tables are read whenever they are present,
// whatever adapter says, so a jsonl table without file_pattern fails the file even if another
// adapter is named.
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

// names is required even when enabled is false, because the required keys are checked without
// regard to the values read.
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

// Keeps the variants in the order written. An empty array gives an empty list; the first element
// that is no table or lacks a required key ends the reading, and the variants gathered so far are
// discarded.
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

}  // namespace

// The root is itself a table node, so it goes through read_record like the sections below it.
// Wrong values are met before missing keys: with detect absent and a bad value under activity, the
// activity problem is the one reported.
Mapped<ProviderConfig> read_provider(const toml::table& root) {
    return read_record<ProviderConfig>(
        root, "ProviderConfig", {"meta", "detect", "activity"},
        [](ProviderConfig& r, std::string_view key, const toml::node& v) -> Mapped<bool> {
            if (key == "meta") return store(read_meta(v), r.meta);
            if (key == "detect") return store(read_detect(v), r.detect);
            if (key == "activity") return store(read_activity(v), r.activity);
            // A section is optional by being left out of the required list above, as here and for
            // variants; its own required keys apply once it is written.
            if (key == "process_fallback") return store(read_fallback(v), r.process_fallback);
            if (key == "variants") return store(read_variants(v), r.variants);
            return false;
        });
}

}  // namespace kestro::monitor::config
