/*
 * Checks how is_chinese_locale picks the tray language from the LANG value and a callback that
 * yields the system's language list. Each row also records whether the callback ran, since a
 * readable LANG, even an empty one, must settle the matter without it.
 */
#include "app/setup.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace kestro {
namespace {

TEST(TrayLanguage, LangDecidesAndTheLanguageListIsTheFallback) {
    struct Case {
        const char* name;
        std::optional<std::string_view> lang;
        std::optional<std::string> defaults;  // nullopt: the tool is missing
        bool chinese;
        bool defaults_run;
    };
    // The explicit length 3 keeps the stray byte in the view. Such a LANG counts as unset, so
    // "(en)" decides and the answer is false despite the leading zh.
    const Case cases[] = {
        {"zh_CN", "zh_CN.UTF-8", std::string("(\"en\")"), true, false},
        {"en_US with a Chinese list", "en_US.UTF-8", std::string("(\"zh-Hans-CN\")"), false, false},
        {"single letter", "z", std::string("zh"), false, false},
        {"empty LANG", "", std::string("zh"), false, false},
        {"invalid bytes", std::string_view("zh\xff", 3), std::string("(en)"), false, true},
        {"unset, list has zh", std::nullopt, std::string("(\n    \"en-US\",\n    \"zh-Hans-CN\"\n)"), true, true},
        {"unset, no tool", std::nullopt, std::nullopt, false, true},
        {"unset, invalid output", std::nullopt, std::string("\xffzh"), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool ran = false;
        bool got = is_chinese_locale(c.lang, [&] {
            ran = true;
            return c.defaults;
        });
        EXPECT_EQ(got, c.chinese);
        EXPECT_EQ(ran, c.defaults_run);
    }
}

}  // namespace
}  // namespace kestro
