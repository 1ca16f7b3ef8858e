/*
 * Checks the three values of one `invoke` call and builds an InvokeCall from them. The count is
 * checked first, then each value's type, and all problems found go into a single message. Nothing
 * is looked up or run here.
 */
#include "shell/invoke_call.h"

#include <cmath>
#include <optional>

#include "shell/args.h"

namespace kestro::shell {

namespace {

using nlohmann::json;

std::optional<int64_t> whole_number(const json& v) {
    if (v.is_number_integer()) {
        const int64_t n = v.get<int64_t>();
        if (n >= -kMaxCallId && n <= kMaxCallId) return n;
    } else if (v.is_number_unsigned()) {
        const uint64_t n = v.get<uint64_t>();
        if (n <= static_cast<uint64_t>(kMaxCallId)) return static_cast<int64_t>(n);
    } else if (v.is_number_float()) {
        const double d = v.get<double>();
        // Accepts 5.0 as 5 and refuses 5.5. The limit is tested before the cast, since casting a
        // double too large for int64_t is undefined.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) <= static_cast<double>(kMaxCallId))
            return static_cast<int64_t>(d);
    }
    return std::nullopt;
}

}  // namespace

Result<InvokeCall> read_invoke_call(const json& values) {
    // Anything but an array counts as 0 arguments, so past this check values[0] to values[2]
    // exist.
    const size_t given = values.is_array() ? values.size() : 0;
    if (given != 3) {
        return fail("invalid call of `invoke`: expected 3 arguments (id, cmd, args), got " + std::to_string(given));
    }
    std::string wrong;
    const auto refuse = [&wrong](const char* name, const char* what, const json& v, const char* expected) {
        wrong += std::string(wrong.empty() ? "" : "; ") + "`" + name + "`: invalid " + what + ": " + describe(v) +
                 ", expected " + expected;
    };
    const auto id = whole_number(values[0]);
    // A number that does not qualify, such as 1.5, is an invalid value; anything else, such as
    // "7", is an invalid type.
    if (!id) refuse("id", values[0].is_number() ? "value" : "type", values[0], "a whole number");
    if (!values[1].is_string()) refuse("cmd", "type", values[1], "a string");
    // Only the type is checked: the text is handed on unparsed.
    if (!values[2].is_string()) refuse("args", "type", values[2], "a string of JSON text");
    if (!wrong.empty()) return fail("invalid call of `invoke`: " + wrong);
    return InvokeCall{*id, values[1].get<std::string>(), values[2].get<std::string>()};
}

}  // namespace kestro::shell
