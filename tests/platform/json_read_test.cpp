/*
 * Checks the guards around JSON parsing: texts that are too large or nested too deeply are refused
 * before the parser sees them. json_nesting_depth counts brackets in raw text, parse_json applies
 * both limits to it, and json_within_depth checks a value that is already built.
 */
#include "platform/json_read.h"

#include <gtest/gtest.h>

#include <string>

namespace kestro::platform {
namespace {

// A depth of 2 gives "[[]]".
std::string nested(size_t depth, char open = '[', char close = ']') {
    return std::string(depth, open) + std::string(depth, close);
}

TEST(JsonRead, NestingIsCountedOutsideStringsOnly) {
    struct Case {
        std::string text;
        size_t depth;
    } const cases[] = {
        {"1", 0},      {"[]", 1}, {R"({"a":[{"b":[]}]})", 4}, {R"(["[[[[", "\"[[["])", 1}, {R"({"k\\":"[[["})", 1},
        {"]]]][[", 2},  // stray closers cannot drive the count below zero
    };
    for (const auto& c : cases) EXPECT_EQ(json_nesting_depth(c.text, 1000), c.depth) << c.text;
}

TEST(JsonRead, RefusesTextsPastEitherLimitBeforeParsing) {
    const JsonLimits limits{.max_bytes = 1u << 20, .max_depth = 64};
    // The limit is inclusive: 64 levels pass and 65 do not.
    EXPECT_TRUE(parse_json(nested(64), limits));
    const auto deep = parse_json(nested(65), limits);
    ASSERT_FALSE(deep);
    EXPECT_NE(deep.error().find("deeper than 64"), std::string::npos);

    // Deep enough to overflow any recursive reader; refused at once.
    EXPECT_FALSE(parse_json(nested(200'000, '{', '}'), limits));
    EXPECT_FALSE(parse_json("[" + nested(100'000), limits));

    // The two quotes push the text 2 bytes over the limit of 1,048,576.
    const auto big = parse_json("\"" + std::string(1u << 20, 'x') + "\"", limits);
    ASSERT_FALSE(big);
    EXPECT_NE(big.error().find("bytes"), std::string::npos);

    const auto broken = parse_json("{\"a\":", limits);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error(), "the text is not valid JSON");
}

TEST(JsonRead, ValuesAreCheckedForDepthWithoutRecursion) {
    nlohmann::json value = nlohmann::json::array();
    nlohmann::json* tip = &value;
    // The outer array and 99 more make 100 levels. Each array gets a single element, so tip is not
    // moved by a later push.
    for (int i = 0; i < 99; ++i) {
        tip->push_back(nlohmann::json::array());
        tip = &tip->back();
    }
    EXPECT_TRUE(json_within_depth(value, 100));
    EXPECT_FALSE(json_within_depth(value, 99));
    EXPECT_TRUE(json_within_depth(nlohmann::json("flat"), 0));
}

}  // namespace
}  // namespace kestro::platform
