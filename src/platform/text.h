#pragma once

// Unicode helpers for text from outside: lower-casing, trimming and counting
// work on code points, never on bytes.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::text {

// Full Unicode lower-casing (locale-independent); invalid UTF-8 bytes become U+FFFD.
[[nodiscard]] std::string to_lower(std::string_view utf8);

// Removes leading and trailing Unicode white space.
[[nodiscard]] std::string_view trim(std::string_view utf8);

// Number of code points; an invalid byte counts as one.
[[nodiscard]] size_t char_count(std::string_view utf8);

// The first max_chars code points.
[[nodiscard]] std::string_view take_chars(std::string_view utf8, size_t max_chars);

[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// Replaces every invalid UTF-8 sequence with U+FFFD.
[[nodiscard]] std::string to_valid_utf8(std::string_view bytes);

// Decodes one code point at pos and advances pos; an invalid byte yields
// U+FFFD and advances by one.
char32_t next_code_point(std::string_view utf8, size_t& pos);

void append_utf8(std::string& out, char32_t cp);

[[nodiscard]] bool is_unicode_whitespace(char32_t cp);

// The pieces between separators, empty ones included; a separator at the
// very end starts no further piece.
[[nodiscard]] std::vector<std::string_view> split(std::string_view bytes, char separator);

}  // namespace kestro::text
