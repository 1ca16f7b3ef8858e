/*
 * Checks how ArgReader turns a JSON value into a C++ type, and the exact words it returns when it
 * cannot. Tables of JSON texts go through run_cases, which parses a text, decodes it under a fixed
 * key and command name, and compares both the outcome and the message. The last test drives
 * ArgReader directly, for keys that are absent or null. Messages are compared whole, so a change
 * of wording in the decoder shows up here.
 */
#include <gtest/gtest.h>

#include "shell/args.h"

namespace kestro::shell {
namespace {

using nlohmann::json;

// One row of a table. The error holds just the part after the prefix that run_cases puts in front,
// and it is ignored when ok is true.
struct Case {
    const char* name;
    const char* value;  // JSON text of the argument
    bool ok;
    const char* error;  // decoder message when rejected
};

// T selects the decoder and has to be written out by the caller, since no parameter mentions it;
// type is a label for the failure trace.
template <class T>
void run_cases(const char* type, const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(type) + ": " + c.name);
        // The value goes through json::parse because the parser decides whether a number is stored
        // as an integer or as floating point, and the expected messages depend on that.
        json args = json::object({{"k", json::parse(c.value)}});
        auto got = ArgReader("cmd", args).required<T>("k");
        EXPECT_EQ(got.has_value(), c.ok);
        // There is an error to read only after a refusal. If the outcome itself was wrong, the
        // check above has already reported it.
        if (!c.ok && !got) {
            EXPECT_EQ(got.error(), std::string("invalid args `k` for command `cmd`: ") + c.error);
        }
    }
}

// A whole number out of range is an invalid value, while the wrong kind of JSON is an invalid
// type. 1.0 belongs to the second group: its dot makes the parser store a floating point number,
// and the decoder does not turn it back into 1.
TEST(ArgDecoding, UnsignedWidthsAcceptOnlyWholeNumbersThatFit) {
    run_cases<uint8_t>("u8", {
                                 {"zero", "0", true, ""},
                                 {"max", "255", true, ""},
                                 {"one past max", "256", false, "invalid value: integer `256`, expected u8"},
                                 {"negative", "-1", false, "invalid value: integer `-1`, expected u8"},
                                 {"fraction", "1.5", false, "invalid type: floating point `1.5`, expected u8"},
                                 {"whole float", "1.0", false, "invalid type: floating point `1.0`, expected u8"},
                                 {"string", "\"7\"", false, "invalid type: string \"7\", expected u8"},
                             });
    run_cases<uint32_t>("u32",
                        {
                            {"max", "4294967295", true, ""},
                            {"one past max", "4294967296", false, "invalid value: integer `4294967296`, expected u32"},
                            {"null", "null", false, "invalid type: null, expected u32"},
                        });
    // 18446744073709551615 is 2^64 - 1, the largest integer the parser can store. One more becomes
    // a double, so the refusal speaks of floating point and not of an integer out of range.
    run_cases<uint64_t>("u64", {
                                   {"max", "18446744073709551615", true, ""},
                                   {"beyond u64 parses as float", "18446744073709551616", false,
                                    "invalid type: floating point `1.8446744073709552e+19`, expected u64"},
                                   {"negative", "-5", false, "invalid value: integer `-5`, expected u64"},
                                   {"bool", "true", false, "invalid type: boolean `true`, expected u64"},
                               });
}

TEST(ArgDecoding, FloatsBoolsAndTexts) {
    // A JSON integer is good enough for a double, though a float is refused where an integer is
    // wanted.
    run_cases<double>("f64", {
                                 {"integer", "3", true, ""},
                                 {"negative fraction", "-2.25", true, ""},
                                 {"text", "\"1\"", false, "invalid type: string \"1\", expected f64"},
                             });
    run_cases<bool>("bool", {
                                {"true", "true", true, ""},
                                {"number", "1", false, "invalid type: integer `1`, expected a boolean"},
                            });
    run_cases<std::string>("text", {
                                       {"string", "\"a\"", true, ""},
                                       {"number", "5", false, "invalid type: integer `5`, expected a string"},
                                       {"array", "[]", false, "invalid type: sequence, expected a string"},
                                   });
}

// One bad element rejects the whole container, with the element's own message and no index or key:
// 256 inside [0, 256] reads the same as a lone 256 does for u8.
TEST(ArgDecoding, ArraysAndMapsCheckEveryElement) {
    run_cases<std::vector<uint8_t>>(
        "rgba", {
                    {"bytes", "[0, 128, 255]", true, ""},
                    {"one byte too big", "[0, 256]", false, "invalid value: integer `256`, expected u8"},
                    {"not an array", "{}", false, "invalid type: map, expected a sequence"},
                });
    run_cases<std::map<std::string, uint32_t>>(
        "map", {
                   {"minutes", "{\"a\": 1, \"b\": 0}", true, ""},
                   {"negative value", "{\"a\": -1}", false, "invalid value: integer `-1`, expected u32"},
               });
}

TEST(ArgDecoding, MissingRequiredKeyIsNamedAndOptionalKeysTakeNull) {
    json args = json::object({{"hourlySteps", nullptr}});
    ArgReader reader("save_steps", args);
    auto missing = reader.required<uint64_t>("steps");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(),
              "invalid args `steps` for command `save_steps`: command save_steps missing required key steps");

    // The result has two layers: the outer one says whether decoding worked, the inner one whether
    // there was a value. Null and an absent key both give success with nothing inside.
    auto null_value = reader.optional<std::vector<uint64_t>>("hourlySteps");
    ASSERT_TRUE(null_value);
    EXPECT_FALSE(null_value->has_value());
    auto absent = reader.optional<std::vector<uint64_t>>("providerMinutes");
    ASSERT_TRUE(absent);
    EXPECT_FALSE(absent->has_value());

    // Optional covers absence, not bad content: a list that is present must decode in full. The 1
    // passes and the -1 is the element named in the message.
    json bad = json::object({{"hourlySteps", json::array({1, -1})}});
    auto rejected = ArgReader("save_steps", bad).optional<std::vector<uint64_t>>("hourlySteps");
    ASSERT_FALSE(rejected);
    EXPECT_EQ(rejected.error(),
              "invalid args `hourlySteps` for command `save_steps`: invalid value: integer `-1`, expected u64");
}

}  // namespace
}  // namespace kestro::shell
