/*
 * Turns a date-time text into Unix milliseconds in one pass. Date and time sit in fixed columns
 * that digits() reads; a cursor then walks over the optional fraction and the mandatory offset and
 * must stop exactly at the end of the text. Calendar and clock ranges are tested last, just before
 * the date becomes a day count.
 */
#include "platform/rfc3339.h"

#include <chrono>

namespace kestro::platform {

namespace {

bool digits(std::string_view text, size_t at, size_t count, int& out) {
    if (at + count > text.size()) return false;
    out = 0;
    for (size_t i = at; i < at + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        out = out * 10 + (c - '0');
    }
    return true;
}

}  // namespace

std::optional<int64_t> parse_rfc3339_ms(std::string_view text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The shortest form is 19 characters plus one for the offset, so the length test keeps the
    // fixed indexes below, text[19] included, in range.
    if (!digits(text, 0, 4, year) || text.size() < 20 || text[4] != '-' || !digits(text, 5, 2, month) ||
        text[7] != '-' || !digits(text, 8, 2, day)) {
        return std::nullopt;
    }
    if (text[10] != 'T' && text[10] != 't' && text[10] != ' ') return std::nullopt;
    if (!digits(text, 11, 2, hour) || text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':' ||
        !digits(text, 17, 2, second)) {
        return std::nullopt;
    }
    size_t pos = 19;
    int64_t millis = 0;
    if (text[pos] == '.') {
        ++pos;
        const size_t first = pos;
        int scale = 100;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            // ".1239" adds 100, 20 and 3; by the fourth digit scale is 0, so further digits are
            // accepted but add nothing.
            millis += (text[pos] - '0') * scale;
            scale /= 10;
            ++pos;
        }
        if (pos == first) return std::nullopt;
    }
    if (pos >= text.size()) return std::nullopt;
    int64_t offset_minutes = 0;
    if (text[pos] == 'Z' || text[pos] == 'z') {
        ++pos;
    } else if (text[pos] == '+' || text[pos] == '-') {
        int off_h = 0, off_m = 0;
        if (!digits(text, pos + 1, 2, off_h) || pos + 3 >= text.size() || text[pos + 3] != ':' ||
            !digits(text, pos + 4, 2, off_m) || off_h > 23 || off_m > 59) {
            return std::nullopt;
        }
        offset_minutes = (text[pos] == '-' ? -1 : 1) * (off_h * 60 + off_m);
        pos += 6;
    } else {
        return std::nullopt;
    }
    if (pos != text.size()) return std::nullopt;

    using namespace std::chrono;
    const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                              std::chrono::day(static_cast<unsigned>(day))};
    if (!date.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    const int64_t days = sys_days(date).time_since_epoch().count();
    // 12:34 at +08:00 subtracts 480 minutes and gives 04:34 UTC. The fraction counts forward even
    // before 1970: half a second before the epoch is -1 * 1000 + 500 = -500.
    const int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second - offset_minutes * 60;
    return seconds * 1000 + millis;
}

}  // namespace kestro::platform
