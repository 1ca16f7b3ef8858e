#pragma once

// RFC 3339 date-times ("2025-06-01T12:34:56.789+08:00").

#include <cstdint>
#include <optional>
#include <string_view>

namespace kestro::platform {

// The instant in Unix milliseconds (negative before 1970); fractions beyond the
// millisecond are cut. "T" may also be "t" or a space, "Z" also "z"; a leap
// second (":60") reads as the first instant of the next minute. Anything else
// gives none.
[[nodiscard]] std::optional<int64_t> parse_rfc3339_ms(std::string_view text);

}  // namespace kestro::platform
