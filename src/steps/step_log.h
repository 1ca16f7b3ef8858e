#pragma once

// The step log: one StepRecord per calendar day in the store file steps.json,
// the day commands and the pruned history.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace kestro::platform {
class AppHandle;
class Store;
class JsonWriter;
}  // namespace kestro::platform

namespace kestro::steps {

inline constexpr size_t kMaxHistoryDays = 90;
inline constexpr std::string_view kStepsStorePath = "steps.json";
inline constexpr std::string_view kInvalidDateText = "Invalid date format, expected YYYY-MM-DD";

struct StepRecord {
    std::string date;
    uint64_t steps = 0;
    double peak_score = 0;
    uint32_t active_minutes = 0;
    std::optional<std::vector<uint64_t>> hourly_steps;
    std::optional<std::map<std::string, uint32_t>> provider_minutes;

    bool operator==(const StepRecord&) const = default;
};

// The value stored in steps.json; a non-finite peak score becomes null.
[[nodiscard]] nlohmann::json to_json_value(const StepRecord& record);
// Compact reply text: date, steps, peakScore, activeMinutes, then the optional
// fields when present.
void write_json(platform::JsonWriter& out, const StepRecord& record);
[[nodiscard]] std::string to_json_text(const StepRecord& record);

// Reads a stored value (an object by key, or an array by position); the
// error is the reader's text alone, e.g. "missing field `date`".
[[nodiscard]] Result<StepRecord> step_record_from_json(const nlohmann::json& value);
// Reads JSON text, refusing a key repeated inside one object ("duplicate
// field `steps`"); for callers that decode records from the wire.
[[nodiscard]] Result<StepRecord> parse_step_record(std::string_view json_text);

// YYYY-MM-DD naming a real day of the proleptic Gregorian calendar, years 0000 to 9999.
[[nodiscard]] bool is_valid_date(std::string_view text);

// The process-wide store of steps.json in the app-data folder.
[[nodiscard]] Result<std::shared_ptr<platform::Store>> get_or_create_store(const platform::AppHandle& app);

// The command bodies; each answers its JSON reply text or the error text.
// save_steps answers "null"; load_steps a record or "null"; the history an
// array of at most kMaxHistoryDays records, oldest first.
[[nodiscard]] Result<std::string> save_steps(const platform::AppHandle& app, StepRecord record);
[[nodiscard]] Result<std::string> load_steps(const platform::AppHandle& app, std::string_view date);
[[nodiscard]] Result<std::string> load_step_history(const platform::AppHandle& app);

}  // namespace kestro::steps
