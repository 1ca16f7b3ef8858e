#pragma once

// A compact JSON writer for the wire records: keys come out in the order they
// are written, nothing is reordered, and floats use the shortest
// single-precision form.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::platform {

class JsonWriter final {
public:
    JsonWriter& begin_object();
    JsonWriter& end_object();
    JsonWriter& begin_array();
    JsonWriter& end_array();
    JsonWriter& key(std::string_view name);

    JsonWriter& value(std::string_view text);
    JsonWriter& value(const char* text) { return value(std::string_view(text)); }
    JsonWriter& value(const std::string& text) { return value(std::string_view(text)); }
    JsonWriter& value(bool flag);
    JsonWriter& value(uint64_t number);
    JsonWriter& value(uint32_t number) { return value(static_cast<uint64_t>(number)); }
    JsonWriter& value(uint8_t number) { return value(static_cast<uint64_t>(number)); }
    JsonWriter& value(int64_t number);
    JsonWriter& value(int32_t number) { return value(static_cast<int64_t>(number)); }
    JsonWriter& value(float number);
    JsonWriter& value(double number);
    JsonWriter& null();
    // Inserts already-serialised JSON as one value.
    JsonWriter& raw(std::string_view json);

    // key: value, always written (null when absent).
    template <class T>
    JsonWriter& field(std::string_view name, const T& v) {
        key(name);
        return value(v);
    }
    template <class T>
    JsonWriter& field(std::string_view name, const std::optional<T>& v) {
        key(name);
        return v ? value(*v) : null();
    }
    // key: value, written only when present.
    template <class T>
    JsonWriter& field_if(std::string_view name, const std::optional<T>& v) {
        if (v) field(name, *v);
        return *this;
    }

    [[nodiscard]] const std::string& str() const { return out_; }
    [[nodiscard]] std::string take() { return std::move(out_); }

private:
    void before_value();

    std::string out_;
    // One entry per open container: whether it already holds an element.
    std::vector<bool> has_element_;
    bool after_key_ = false;
};

// Appends text as a JSON string literal: only the quote, the backslash and
// control characters are escaped; bytes that are not valid UTF-8 become
// U+FFFD so the output is always valid JSON.
void append_json_string(std::string& out, std::string_view text);

// The shortest decimal that reads back as the same float, with ".0" on whole
// values; "null" when not finite.
std::string format_f32(float number);

}  // namespace kestro::platform
