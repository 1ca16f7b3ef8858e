/*
 * Compares the parser's result for each text with the expected milliseconds since 1970, or with no
 * value where the text must be refused.
 */
#include "platform/rfc3339.h"

#include <gtest/gtest.h>

namespace kestro::platform {
namespace {

TEST(Rfc3339, ReadsInstantsInUtcMilliseconds) {
    struct Case {
        const char* text;
        std::optional<int64_t> ms;
    };
    // An offset is subtracted: 20:34:56.789+08:00 is 12:34:56.789 in UTC. Fraction digits past the
    // third are cut, a single digit 7 means 700 ms, and second 60 counts as the first second of
    // the next minute. Times before 1970 are negative, and a text without a zone is refused.
    const Case cases[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"2025-06-01T12:34:56.789Z", 1748781296789},
        {"2025-06-01T20:34:56.789+08:00", 1748781296789},
        {"2025-06-01T07:04:56.789-05:30", 1748781296789},
        {"2025-06-01t12:34:56.7891234z", 1748781296789},
        {"2025-06-01 12:34:56.7Z", 1748781296700},
        {"2024-02-29T00:00:00Z", 1709164800000},
        {"1969-12-31T23:59:59Z", -1000},
        {"2016-12-31T23:59:60Z", 1483228800000},
        {"2023-02-29T00:00:00Z", std::nullopt},
        {"2025-13-01T00:00:00Z", std::nullopt},
        {"2025-06-01T24:00:00Z", std::nullopt},
        {"2025-06-01T12:34:56", std::nullopt},
        {"2025-06-01T12:34:56.Z", std::nullopt},
        {"2025-06-01T12:34:56+0800", std::nullopt},
        {"2025-06-01T12:34:56Z ", std::nullopt},
        {"2025-06-01", std::nullopt},
        {"1748781296789", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_rfc3339_ms(c.text), c.ms);
    }
}

}  // namespace
}  // namespace kestro::platform
