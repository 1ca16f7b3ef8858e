/*
 * Checks read_invoke_call, which takes the array of values a page passes to invoke and yields an
 * id, a command and the arguments as JSON text, or a single message describing what is wrong. One
 * table covers accepted calls, wrong kinds of value and wrong counts.
 */
#include "shell/invoke_call.h"

#include <gtest/gtest.h>

namespace kestro::shell {
namespace {

using nlohmann::json;

TEST(InvokeCall, TakesAPagesCallAndNamesEachThingWrongWithAnyOther) {
    struct Case {
        json values;
        std::string error;  // empty: taken
    };
    const std::string prefix = "invalid call of `invoke`: ";
    // Ids must be whole numbers a double can hold exactly: 2^53 = 9007199254740992 passes even
    // when stored as a double, but 2^53 + 1 has no exact double and is refused. Several bad values
    // are reported together, joined by semicolons in the order id, cmd, args. A wrong count is
    // reported alone, without looking at the values.
    const Case cases[] = {
        {json::array({7, "plugin:app|name", "{}"}), ""},
        {json::array({9007199254740992.0, "c", "{}"}), ""},
        {json::array({9007199254740993ull, "c", "{}"}),
         prefix + "`id`: invalid value: integer `9007199254740993`, expected a whole number"},
        {json::array({-3.5, "c", "{}"}),
         prefix + "`id`: invalid value: floating point `-3.5`, expected a whole number"},
        {json::array({"x", 42, nullptr}),
         prefix + "`id`: invalid type: string \"x\", expected a whole number; `cmd`: invalid type: integer `42`, "
                  "expected a string; `args`: invalid type: null, expected a string of JSON text"},
        {json::array({1, "c", json::object()}), prefix + "`args`: invalid type: map, expected a string of JSON text"},
        {json::array({18}), prefix + "expected 3 arguments (id, cmd, args), got 1"},
        {json::array(), prefix + "expected 3 arguments (id, cmd, args), got 0"},
        {json::array({1, "c", "{}", "more"}), prefix + "expected 3 arguments (id, cmd, args), got 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.values.dump());
        auto call = read_invoke_call(c.values);
        if (c.error.empty()) {
            ASSERT_TRUE(call.has_value()) << call.error();
            // The arguments stay as text and are not parsed here; the accepted rows all pass the
            // same text.
            EXPECT_EQ(call->args_json, "{}");
        } else {
            ASSERT_FALSE(call.has_value());
            EXPECT_EQ(call.error(), c.error);
        }
    }
    // Safe to dereference without a check, because a refusal of this same call in the table would
    // have ended the test.
    EXPECT_EQ(read_invoke_call(json::array({7, "plugin:app|name", "{}"}))->id, 7);
}

}  // namespace
}  // namespace kestro::shell
