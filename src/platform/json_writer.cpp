/*
 * Writes JSON text piece by piece onto out_, placing the commas itself. has_element_ holds one
 * flag per open object or array, telling whether it already has an element, and after_key_ marks
 * that the next value belongs to a key just written. Values and opening brackets go through
 * before_value, which reads and updates both.
 */
#include "platform/json_writer.h"

#include <charconv>
#include <cmath>

#include "platform/text.h"

namespace kestro::platform {

// Bytes from 0x80 up are copied as UTF-8, not escaped, and a byte that is not valid there becomes
// the replacement character, so bad input still gives valid text.
void append_json_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const size_t start = i;
            text::next_code_point(text, i);
            // An invalid byte is stepped over alone; a valid sequence is copied whole.
            if (i - start == 1) {
                out.append("\xEF\xBF\xBD");
            } else {
                out.append(text.substr(start, i - start));
            }
            continue;
        }
        switch (c) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '\n': out.append("\\n"); break;
            case '\r': out.append("\\r"); break;
            case '\t': out.append("\\t"); break;
            case '\b': out.append("\\b"); break;
            case '\f': out.append("\\f"); break;
            default:
                if (c < 0x20) {
                    out.append("\\u00");
                    out.push_back(hex[c >> 4]);
                    out.push_back(hex[c & 0xF]);
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
        ++i;
    }
    out.push_back('"');
}

std::string format_f32(float number) {
    if (!std::isfinite(number)) return "null";
    char buf[64];
    // Gives the shortest digits that read back as the same float: 0.1f becomes 0.1, where widening
    // to double first would give a long tail. A whole number such as 3 gets ".0", so it still
    // reads as a fraction.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, number);
    std::string text(buf, end);
    if (text.find_first_of(".eE") == std::string::npos) text.append(".0");
    return text;
}

// For [1,2] the first value finds the flag false and sets it, and the second finds it true and
// writes the comma. After a key nothing is written, since key has placed the comma.
void JsonWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (!has_element_.empty()) {
        if (has_element_.back()) out_.push_back(',');
        has_element_.back() = true;
    }
}

JsonWriter& JsonWriter::begin_object() {
    // Has to run before the push, so that the comma and the flag belong to the enclosing
    // container.
    before_value();
    out_.push_back('{');
    has_element_.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::end_object() {
    out_.push_back('}');
    // Each end call needs its own begin call before it, as there must be a flag to remove.
    has_element_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::begin_array() {
    before_value();
    out_.push_back('[');
    has_element_.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::end_array() {
    out_.push_back(']');
    has_element_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
    if (!has_element_.empty()) {
        if (has_element_.back()) out_.push_back(',');
        has_element_.back() = true;
    }
    append_json_string(out_, name);
    out_.push_back(':');
    after_key_ = true;
    return *this;
}

JsonWriter& JsonWriter::value(std::string_view text) {
    before_value();
    append_json_string(out_, text);
    return *this;
}

JsonWriter& JsonWriter::value(bool flag) {
    before_value();
    out_.append(flag ? "true" : "false");
    return *this;
}

JsonWriter& JsonWriter::value(uint64_t number) {
    before_value();
    out_.append(std::to_string(number));
    return *this;
}

JsonWriter& JsonWriter::value(int64_t number) {
    before_value();
    out_.append(std::to_string(number));
    return *this;
}

JsonWriter& JsonWriter::value(float number) {
    before_value();
    out_.append(format_f32(number));
    return *this;
}

JsonWriter& JsonWriter::value(double number) {
    before_value();
    // JSON has no infinity or NaN, so both become null, as in format_f32.
    if (!std::isfinite(number)) {
        out_.append("null");
        return *this;
    }
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, number);
    std::string text(buf, end);
    if (text.find_first_of(".eE") == std::string::npos) text.append(".0");
    out_.append(text);
    return *this;
}

JsonWriter& JsonWriter::null() {
    before_value();
    out_.append("null");
    return *this;
}

// The text goes in unchecked, so it must be exactly one complete JSON value.
JsonWriter& JsonWriter::raw(std::string_view json) {
    before_value();
    out_.append(json);
    return *this;
}

}  // namespace kestro::platform
