/*
 * Tests the string helpers: two trims, line splitting across every line-end style, base64 round
 * trips with strict rejection of bad text, and exact 64-bit integer parsing.
 */
#include <gtest/gtest.h>

#include "util/strings.hpp"

using namespace util;

TEST(Strings, TrimFlavoursKeepWhatTheyShould) {
  EXPECT_EQ(trimBlank(" \t\r\n\v\fabc d \r\n"), "abc d");
  // trimLine drops the tab and the line end but keeps the spaces around abc.
  EXPECT_EQ(trimLine("\t  abc  \r\n"), "  abc  ");
  EXPECT_EQ(trimBlank("   "), "");
}

TEST(Strings, SplitLinesHandlesAllLineEnds) {
  EXPECT_EQ(splitLines("a\r\nb\rc\nd"), (std::vector<std::string>{"a", "b", "c", "d"}));
  // A trailing newline ends the last line and adds no empty entry, while an empty line in the
  // middle is kept.
  EXPECT_EQ(splitLines("a\n\nb\n"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_TRUE(splitLines("").empty());
}

TEST(Strings, Base64RoundTripsAndRefusesMalformedText) {
  for (std::string bytes : {std::string(""), std::string("f"), std::string("fo"), std::string("foo"),
                            std::string("\0\xff\x10 binary", 10)}) {
    auto decoded = decodeBase64(encodeBase64(bytes));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, bytes);
  }
  EXPECT_EQ(encodeBase64("foobar"), "Zm9vYmFy");
  // Five bytes leave two in the last group of three, which gives three characters and one pad.
  EXPECT_EQ(encodeBase64("fooba"), "Zm9vYmE=");
  // These are refused for a bad length, a pad in the middle, too much padding, a character outside
  // the alphabet, a leading pad and inner whitespace.
  for (const char* bad : {"abc", "ab=c", "a===", "ab!d", "=abc", "Zm9v YmFy"}) {
    EXPECT_FALSE(decodeBase64(bad)) << bad;
  }
}

TEST(Strings, StrictIntegerParsing) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;
  } cases[] = {{"42", 42},       {"-7", -7},  {"+5", 5},       {"0", 0},
               {"", {}},         {" 1", {}},  {"1 ", {}},      {"1.5", {}},
               {"+-1", {}},      {"abc", {}}, {"9223372036854775807", INT64_MAX},
               {"9223372036854775808", {}}};
  // A sign is allowed, but any space, fraction, doubled sign or value past INT64_MAX is refused
  // rather than clamped.
  for (const auto& c : cases) EXPECT_EQ(parseInt64(c.text), c.value) << c.text;
  try {
    requireInt64("NULL");
    FAIL();
  } catch (const std::invalid_argument& e) {
    // The message puts the rejected text after a fixed prefix.
    EXPECT_STREQ(e.what(), "invalid integer: NULL");
  }
}
