/*
 * Checks JSON output piece by piece: the text form of floats, the escaping of strings, and the
 * writer that sets commas and nesting. The expected texts are exact, so a change in number format
 * or key order fails here.
 */
#include "platform/json_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace kestro::platform {
namespace {

TEST(JsonWriter, FloatsUseShortestSinglePrecisionFormWithWholeValuesKeepingOneDecimal) {
    struct Case {
        float in;
        const char* out;
    };
    // 0.1f widened to double would print as 0.10000000149011612. JSON has no NaN or infinity, so
    // both become null.
    const Case cases[] = {
        {25.0f, "25.0"},
        {0.0f, "0.0"},
        {100.0f, "100.0"},
        {37.4f, "37.4"},
        {0.1f, "0.1"},
        {12.5f, "12.5"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
        {std::numeric_limits<float>::infinity(), "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(format_f32(c.in), c.out);
    }
}

TEST(JsonWriter, EscapesOnlyQuoteBackslashAndControlsAndKeepsUtf8AsIs) {
    std::string out;
    // The byte 0x7f stays as it is: JSON demands escapes only for controls below 0x20.
    append_json_string(out, "a\"b\\c\n\x01 空闲\x7f");
    EXPECT_EQ(out, "\"a\\\"b\\\\c\\n\\u0001 空闲\x7f\"");
}

TEST(JsonWriter, InvalidUtf8BecomesReplacementCharacter) {
    // A stray byte, sequences cut after one and two bytes, an encoded surrogate and an overlong
    // slash.
    const char* cases[] = {"\xff", "\xc3", "\xe4\xb8", "\xed\xa0\x80", "\xc0\xaf"};
    for (const char* c : cases) {
        std::string out;
        append_json_string(out, c);
        // Four bytes are the opening quote and the three bytes of U+FFFD.
        EXPECT_EQ(out.substr(0, 4), "\"\xEF\xBF\xBD") << c;
    }
}

TEST(JsonWriter, KeepsKeyOrderAndSeparatesNestedValues) {
    JsonWriter w;
    // On an empty optional, field writes null and field_if leaves the key out, comma included.
    w.begin_object()
        .field("b", uint64_t{1})
        .field("a", std::optional<std::string>{})
        .field_if("skipped", std::optional<bool>{})
        .field_if("kept", std::optional<bool>{true});
    w.key("list").begin_array().value("x").begin_object().field("k", 2.5f).end_object().end_array();
    w.end_object();
    EXPECT_EQ(w.str(), R"({"b":1,"a":null,"kept":true,"list":["x",{"k":2.5}]})");
}

}  // namespace
}  // namespace kestro::platform
