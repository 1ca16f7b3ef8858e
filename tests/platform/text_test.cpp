/*
 * Checks the text helpers against literal inputs: Unicode lower-casing, trimming, counting and
 * cutting by code points, UTF-8 repair and splitting. The cases share no state, so they can run in
 * any order.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

namespace kestro::text {
namespace {

TEST(Text, LowerCasesFullUnicodeNotJustAscii) {
    EXPECT_EQ(to_lower("Hello WORLD"), "hello world");
    EXPECT_EQ(to_lower("ÄÖÜ ΣΑΣ"), "äöü σας");  // final sigma
    EXPECT_EQ(to_lower("İ"), "i\xCC\x87");      // one code point becomes two
    EXPECT_EQ(to_lower("错误 ERROR"), "错误 error");
}

TEST(Text, TrimsUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(trim("  \t x y \n"), "x y");
    EXPECT_EQ(trim("\xE3\x80\x80"
                   "任务\xC2\xA0"),
              "任务");  // ideographic space, no-break space
    EXPECT_EQ(trim("   "), "");
    EXPECT_EQ(trim(""), "");
}

TEST(Text, CountsAndCutsByCodePoints) {
    EXPECT_EQ(char_count("a任务b"), 4u);
    EXPECT_EQ(take_chars("a任务b", 2), "a任");
    EXPECT_EQ(take_chars("ab", 10), "ab");
    // Neither byte can occur in valid UTF-8, so each one counts as a character of its own instead
    // of being skipped.
    EXPECT_EQ(char_count("\xff\xfe"), 2u);
}

TEST(Text, RepairsInvalidUtf8) {
    EXPECT_TRUE(is_valid_utf8("任务"));
    EXPECT_FALSE(is_valid_utf8("\xe4\xbb"));
    // The two bytes begin a three-byte character whose last byte is absent. Each becomes its own
    // U+FFFD, so one cut character yields two replacements.
    EXPECT_EQ(to_valid_utf8("a\xe4\xbb"), "a\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Text, SplitsKeepingEmptyPiecesButNoneAfterAFinalSeparator) {
    using Pieces = std::vector<std::string_view>;
    EXPECT_EQ(split("", '\n'), Pieces{});
    EXPECT_EQ(split("\n", '\n'), Pieces{""});
    EXPECT_EQ(split("a\n\nb", '\n'), (Pieces{"a", "", "b"}));
    EXPECT_EQ(split("a\nb\n", '\n'), (Pieces{"a", "b"}));
}

}  // namespace
}  // namespace kestro::text
