/*
 * Checks the quoting, padding and splitting helpers against exact byte strings. It covers escapes
 * for quotes, controls, invalid bytes and invisible separators, back-quoted word lists, code-point
 * padding and white-space splitting.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(Text, Quote) {
  EXPECT_EQ(quote("/home/pi/.korvane"), "\"/home/pi/.korvane\"");
  EXPECT_EQ(quote("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(quote("\n\t\x01\x7f"), "\"\\n\\t\\x01\\x7f\"");
  EXPECT_EQ(quote("caf\xc3\xa9 \xe2\x9c\x93"), "\"caf\xc3\xa9 \xe2\x9c\x93\"");
  EXPECT_EQ(quote("\xff"), "\"\\xff\"");
  // U+2028 is valid UTF-8 but on isPrintable's excluded list, so it is escaped instead of kept.
  EXPECT_EQ(quote("\xe2\x80\xa8"), "\"\\u2028\"");
  EXPECT_EQ(quoteRune('x'), "'x'");
  EXPECT_EQ(quoteRune('\''), "'\\''");
  EXPECT_EQ(quoteRune('"'), "'\"'");
}

TEST(Text, QuoteWords) {
  EXPECT_EQ(quoteWords({}), "[]");
  EXPECT_EQ(quoteWords({"bogus"}), "[`bogus`]");
  EXPECT_EQ(quoteWords({"a", "b c"}), "[`a` `b c`]");
  EXPECT_EQ(quoteWords({"a`b", "x\ny"}), "[\"a`b\" \"x\\ny\"]");
}

TEST(Text, PadCountsCodePoints) {
  EXPECT_EQ(padRight("abc", 5), "abc  ");
  EXPECT_EQ(padRight("\xe2\x9c\x93x", 3), "\xe2\x9c\x93x ");
  EXPECT_EQ(padRight("toolong", 3), "toolong");
  EXPECT_EQ(codePoints("\xff\xfe"), 2u);
}

TEST(Text, SplitFields) {
  EXPECT_EQ(splitFields("  nginx  -t\t-c {CONFIG_FILE}\n"),
            (std::vector<std::string>{"nginx", "-t", "-c", "{CONFIG_FILE}"}));
  EXPECT_TRUE(splitFields(" \t\n").empty());
  // Quotes do not group: the double-quoted argument splits into two words that keep their quote
  // marks.
  EXPECT_EQ(splitFields("sh -c \"a b\""), (std::vector<std::string>{"sh", "-c", "\"a", "b\""}));
}

}  // namespace
}  // namespace korvane
