/*
 * Keeps one step record per day in a JSON store and converts records to and from JSON. Reading
 * goes through a parsed JSON tree, where each field is checked for type and range and the first
 * problem becomes the error message. Saving and loading check the date first, because it is the
 * key in the store. Loading a single day reports a corrupt record as an error, while the history
 * skips it with a diagnostic line, sorts the rest and trims the oldest. Results are returned as
 * JSON text, with null standing for no value.
 */
#include "steps/step_log.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <set>

#include "platform/app.h"
#include "platform/concat.h"
#include "platform/json_writer.h"
#include "platform/store_registry.h"

namespace kestro::steps {
namespace {

using platform::cat;
using Json = nlohmann::json;

constexpr std::string_view kRecordExpectation = "struct StepRecord";
constexpr std::string_view kRecordLengthExpectation = "struct StepRecord with 6 elements";
constexpr std::string_view kU64 = "an unsigned 64-bit integer";
constexpr std::string_view kU32 = "an unsigned 32-bit integer";
constexpr std::string_view kF64 = "a 64-bit float";
// Wire records are two levels deep; anything far deeper is not a record.
constexpr int kMaxParseDepth = 32;

// Text of a number for error messages. The shortest exact form of 3.0 is "3", so ".0" is added to
// keep it recognisable as a float; 1e+30 already shows it by its exponent. The buffer is ample, as
// the shortest form of a double stays under 30 characters.
std::string float_text(double number) {
    if (!std::isfinite(number)) return std::isnan(number) ? "NaN" : (number > 0 ? "inf" : "-inf");
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, number);
    std::string text(buf, end);
    if (text.find_first_of(".eEn") == std::string::npos) text.append(".0");
    return text;
}

// What a value is, as the reader's messages name it.
std::string found(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return cat("boolean `", value.get<bool>() ? "true" : "false", "`");
        case Json::value_t::number_integer: return cat("integer `", value.get<int64_t>(), "`");
        case Json::value_t::number_unsigned: return cat("integer `", value.get<uint64_t>(), "`");
        case Json::value_t::number_float: return cat("floating point `", float_text(value.get<double>()), "`");
        case Json::value_t::string: {
            std::string text = "string ";
            // Appended through the JSON writer so that quotes and control characters in the value
            // show up escaped in the message.
            platform::append_json_string(text, value.get_ref<const std::string&>());
            return text;
        }
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "value";
    }
}

std::unexpected<std::string> invalid_type(const Json& value, std::string_view expected) {
    return fail(cat("invalid type: ", found(value), ", expected ", expected));
}

std::unexpected<std::string> invalid_value(const Json& value, std::string_view expected) {
    return fail(cat("invalid value: ", found(value), ", expected ", expected));
}

// An integer no wider than max; floats are refused even when whole.
Result<uint64_t> read_unsigned(const Json& value, uint64_t max, std::string_view expected) {
    // The parser stores non-negative integers as unsigned. The signed branch below covers negative
    // numbers and trees built in code from signed values.
    if (value.is_number_unsigned()) {
        const auto n = value.get<uint64_t>();
        if (n > max) return invalid_value(value, expected);
        return n;
    }
    if (value.is_number_integer()) {
        const auto n = value.get<int64_t>();
        // The sign is tested before the cast: -1 would become the largest 64-bit value and pass
        // when max is UINT64_MAX.
        if (n < 0 || static_cast<uint64_t>(n) > max) return invalid_value(value, expected);
        return static_cast<uint64_t>(n);
    }
    return invalid_type(value, expected);
}

Result<uint64_t> read_u64(const Json& value) {
    return read_unsigned(value, UINT64_MAX, kU64);
}

Result<uint32_t> read_u32(const Json& value) {
    // The limit passed here makes the narrowing cast below lossless.
    auto n = read_unsigned(value, UINT32_MAX, kU32);
    if (!n) return fail(n.error());
    return static_cast<uint32_t>(*n);
}

// Integers are accepted as well, so a score written as 5 reads as 5.0.
Result<double> read_f64(const Json& value) {
    if (!value.is_number()) return invalid_type(value, kF64);
    const double n = value.get<double>();
    if (!std::isfinite(n)) return invalid_value(value, "a finite 64-bit float");
    return n;
}

// Null means that the list is absent, while an empty array is kept as an empty list. Any length is
// accepted, and the first bad element fails the whole field.
Result<std::optional<std::vector<uint64_t>>> read_hourly(const Json& value) {
    if (value.is_null()) return std::nullopt;
    if (!value.is_array()) return invalid_type(value, "a sequence");
    std::vector<uint64_t> out;
    out.reserve(value.size());
    for (const auto& element : value) {
        auto n = read_u64(element);
        if (!n) return fail(n.error());
        out.push_back(*n);
    }
    return out;
}

// Null means absent here too, and an empty object stays an empty map. One bad value refuses the
// whole map.
Result<std::optional<std::map<std::string, uint32_t>>> read_providers(const Json& value) {
    if (value.is_null()) return std::nullopt;
    if (!value.is_object()) return invalid_type(value, "a map");
    std::map<std::string, uint32_t> out;
    for (const auto& [key, minutes] : value.items()) {
        auto n = read_u32(minutes);
        if (!n) return fail(n.error());
        out.emplace(key, *n);
    }
    return out;
}

// Field i (0-based, declaration order) of the record from one value.
Result<void> read_field(StepRecord& record, int index, const Json& value) {
    switch (index) {
        case 0:
            if (!value.is_string()) return invalid_type(value, "a string");
            record.date = value.get<std::string>();
            return {};
        case 1: {
            auto n = read_u64(value);
            if (!n) return fail(n.error());
            record.steps = *n;
            return {};
        }
        case 2: {
            auto n = read_f64(value);
            if (!n) return fail(n.error());
            record.peak_score = *n;
            return {};
        }
        case 3: {
            auto n = read_u32(value);
            if (!n) return fail(n.error());
            record.active_minutes = *n;
            return {};
        }
        case 4: {
            auto hourly = read_hourly(value);
            if (!hourly) return fail(hourly.error());
            record.hourly_steps = std::move(*hourly);
            return {};
        }
        default: {
            auto providers = read_providers(value);
            if (!providers) return fail(providers.error());
            record.provider_minutes = std::move(*providers);
            return {};
        }
    }
}

// The order is shared with the cases in read_field and with the array form. The required fields
// must come first, because kRequiredFields counts from the start.
constexpr std::string_view kFieldKeys[] = {"date",          "steps",       "peakScore",
                                           "activeMinutes", "hourlySteps", "providerMinutes"};
constexpr int kRequiredFields = 4;
constexpr int kFieldCount = 6;

// Errors in present fields are reported before missing ones. A record with a bad steps value and
// no date therefore complains about steps.
Result<StepRecord> read_object(const Json& value) {
    StepRecord record;
    bool seen[kFieldCount] = {};
    // The object's own order is ascending bytes, so the first bad key in that order wins.
    for (const auto& [key, field] : value.items()) {
        const auto* it = std::find(std::begin(kFieldKeys), std::end(kFieldKeys), key);
        // Unknown keys are ignored, so a record with extra members still loads.
        if (it == std::end(kFieldKeys)) continue;
        const int index = static_cast<int>(it - std::begin(kFieldKeys));
        if (auto read = read_field(record, index, field); !read) return fail(read.error());
        seen[index] = true;
    }
    // Missing fields are looked for in declaration order. The last two may be left out and then
    // stay unset.
    for (int i = 0; i < kRequiredFields; ++i)
        if (!seen[i]) return fail(cat("missing field `", kFieldKeys[i], "`"));
    return record;
}

// Accepts four to six elements in declaration order. Three valid ones give "invalid length 3,
// expected struct StepRecord with 6 elements". With seven, the first six are read before the
// length is refused, so a type error among them is reported instead.
Result<StepRecord> read_array(const Json& value) {
    StepRecord record;
    const size_t size = value.size();
    for (int i = 0; i < kFieldCount; ++i) {
        if (static_cast<size_t>(i) >= size) {
            if (i < kRequiredFields) return fail(cat("invalid length ", size, ", expected ", kRecordLengthExpectation));
            break;
        }
        if (auto read = read_field(record, i, value[static_cast<size_t>(i)]); !read) return fail(read.error());
    }
    if (size > static_cast<size_t>(kFieldCount))
        return fail(cat("invalid length ", size, ", expected fewer elements in array"));
    return record;
}

// Keys come from a file anyone may edit; a control character must not split the diagnostic line.
std::string one_line(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", byte);
            out.append(buf);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// JSON has no notation for NaN or infinity, so null is stored in their place.
void put_finite(Json& object, const char* key, double number) {
    object[key] = std::isfinite(number) ? Json(number) : Json(nullptr);
}

}  // namespace

// Builds the tree that goes into the store. Unset optional fields are left out rather than written
// as null. The keys must match kFieldKeys, or a saved record could not be read back.
Json to_json_value(const StepRecord& record) {
    Json out = Json::object();
    out["date"] = record.date;
    out["steps"] = record.steps;
    put_finite(out, "peakScore", record.peak_score);
    out["activeMinutes"] = record.active_minutes;
    if (record.hourly_steps) out["hourlySteps"] = *record.hourly_steps;
    if (record.provider_minutes) {
        Json providers = Json::object();
        for (const auto& [id, minutes] : *record.provider_minutes) providers[id] = minutes;
        out["providerMinutes"] = std::move(providers);
    }
    return out;
}

// Writes the same members as to_json_value, but directly as text and in declaration order, where
// the tree sorts its keys. A new field has to be added to both.
void write_json(platform::JsonWriter& out, const StepRecord& record) {
    out.begin_object();
    out.field("date", record.date);
    out.field("steps", record.steps);
    out.field("peakScore", record.peak_score);  // the writer turns non-finite into null
    out.field("activeMinutes", record.active_minutes);
    if (record.hourly_steps) {
        out.key("hourlySteps").begin_array();
        for (uint64_t n : *record.hourly_steps) out.value(n);
        out.end_array();
    }
    if (record.provider_minutes) {
        out.key("providerMinutes").begin_object();
        for (const auto& [id, minutes] : *record.provider_minutes) out.field(id, minutes);
        out.end_object();
    }
    out.end_object();
}

std::string to_json_text(const StepRecord& record) {
    platform::JsonWriter out;
    write_json(out, record);
    return out.take();
}

// The shared entry for parsed text and for values already in the store. Duplicate keys can no
// longer be seen at this stage, so parse_step_record looks for them while parsing.
Result<StepRecord> step_record_from_json(const Json& value) {
    if (value.is_object()) return read_object(value);
    if (value.is_array()) return read_array(value);
    return invalid_type(value, kRecordExpectation);
}

Result<StepRecord> parse_step_record(std::string_view json_text) {
    // One set of seen keys per object that is open at the moment. The same name in a nested object
    // is therefore no duplicate.
    std::vector<std::set<std::string>> open_objects;
    std::optional<std::string> duplicate;
    bool too_deep = false;
    const Json::parser_callback_t watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
        if (depth > kMaxParseDepth) too_deep = true;
        switch (event) {
            case Json::parse_event_t::object_start: open_objects.emplace_back(); break;
            case Json::parse_event_t::object_end:
                if (!open_objects.empty()) open_objects.pop_back();
                break;
            case Json::parse_event_t::key:
                // insert reports false in second when the key is already there. For
                // {"steps":1,"steps":2} the second key is remembered; without this check the tree
                // would silently keep just one of the values. Only the first duplicate found is
                // kept for the message.
                if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second &&
                    !duplicate)
                    duplicate = parsed.get<std::string>();
                break;
            default: break;
        }
        return !too_deep;
    };
    // The last argument turns exceptions off, so malformed text comes back as a discarded value
    // and is handled below.
    const Json value = Json::parse(json_text, watch, false);
    if (value.is_discarded()) return fail("expected a JSON value");
    if (too_deep) return fail("nesting too deep");
    // Checked before the fields are read, so a duplicate is reported ahead of any type error, even
    // when it sits in a member that would be ignored.
    if (duplicate) return fail(cat("duplicate field `", *duplicate, "`"));
    return step_record_from_json(value);
}

// Accepts exactly YYYY-MM-DD with a day that exists. The fixed width and leading zeros make text
// order equal to calendar order, which the sorting in load_step_history builds on.
bool is_valid_date(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < '0' || text[i] > '9') return false;
    // Only called once the characters are known to be digits; "2024" goes 2, 20, 202, 2024.
    const auto digits = [&](size_t from, size_t count) {
        int n = 0;
        for (size_t i = from; i < from + count; ++i) n = n * 10 + (text[i] - '0');
        return n;
    };
    const int year = digits(0, 4);
    const int month = digits(5, 2);
    const int day = digits(8, 2);
    if (month < 1 || month > 12 || day < 1) return false;
    // 2000 and 2024 are leap years, 1900 is not, as it divides by 100 but not by 400.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    int days = 28;
    // Bit m of each mask stands for month m. 0x15aa has bits 1, 3, 5, 7, 8, 10 and 12 set, and
    // 0xa50 has bits 4, 6, 9 and 11. February is in neither and keeps 28 unless the year is a leap
    // year.
    if ((0x15aa >> month) & 1) days = 31;
    else if ((0xa50 >> month) & 1) days = 30;
    else if (leap) days = 29;
    return day <= days;
}

Result<std::shared_ptr<platform::Store>> get_or_create_store(const platform::AppHandle& app) {
    return platform::open_store(app, kStepsStorePath);
}

// The date is both a field of the record and its key, so a later save for the same day takes the
// place of the earlier one. Checking it first keeps malformed keys out of the store.
Result<std::string> save_steps(const platform::AppHandle& app, StepRecord record) {
    if (!is_valid_date(record.date)) return fail(std::string(kInvalidDateText));
    auto store = get_or_create_store(app);
    if (!store) return fail(store.error());
    Json value = to_json_value(record);
    (*store)->set(record.date, std::move(value));
    // The record stays in memory when the write fails; the next successful save carries it.
    if (auto saved = (*store)->save(); !saved) return fail(saved.error());
    // The JSON text for a reply without a value, not an empty string.
    return std::string("null");
}

Result<std::string> load_steps(const platform::AppHandle& app, std::string_view date) {
    if (!is_valid_date(date)) return fail(std::string(kInvalidDateText));
    auto store = get_or_create_store(app);
    if (!store) return fail(store.error());
    // A day without a record is not an error and answers null.
    const auto stored = (*store)->get(date);
    if (!stored) return std::string("null");
    // The stored value is checked and written anew instead of being passed on, so members that are
    // not part of the record do not reach the caller.
    auto record = step_record_from_json(*stored);
    if (!record) return fail(record.error());
    return to_json_text(*record);
}

// Returns the records oldest first as a JSON array, [] when there are none. Although it is a
// loading call, it can also remove entries and write the store.
Result<std::string> load_step_history(const platform::AppHandle& app) {
    auto opened = get_or_create_store(app);
    if (!opened) return fail(opened.error());
    auto& store = **opened;

    std::vector<StepRecord> records;
    for (const auto& [key, value] : store.entries()) {
        // A bad entry costs only itself. It is not counted towards the history limit below.
        auto record = step_record_from_json(value);
        if (!record) {
            std::cerr << cat("steps: skipping corrupt entry '", one_line(key), "': ", record.error(), "\n");
            continue;
        }
        records.push_back(std::move(*record));
    }
    // Compares the dates as text; records with equal dates keep the order the store gave them.
    std::stable_sort(records.begin(), records.end(),
                     [](const StepRecord& a, const StepRecord& b) { return a.date < b.date; });

    if (records.size() > kMaxHistoryDays) {
        // The oldest records are at the front after sorting, so with three more than the limit the
        // first three go. Removal waits until the loop over the store's entries is done, so that
        // they do not change while being walked.
        const auto cut = records.size() - kMaxHistoryDays;
        for (size_t i = 0; i < cut; ++i) store.remove(records[i].date);
        // The reply is trimmed along with the store, so it never holds more than kMaxHistoryDays
        // records.
        records.erase(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(cut));
        // A failed write only delays the pruning on disk until the next save.
        (void)store.save();
    }

    platform::JsonWriter out;
    out.begin_array();
    for (const auto& record : records) write_json(out, record);
    out.end_array();
    return out.take();
}

}  // namespace kestro::steps
