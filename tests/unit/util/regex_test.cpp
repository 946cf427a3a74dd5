/*
 * Covers capture groups, the caseless option, rejection of malformed patterns, byte-level matching
 * and repeated matching with matchAll.
 */
#include <gtest/gtest.h>

#include "util/regex.hpp"

using namespace util;

TEST(Regex, CapturesAndUnsetGroups) {
  Regex re(R"(^(\w+)(?:-(\d+))?:\s*(.*)$)");
  auto m = re.match("LINK: down");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->group(1), "LINK");
  // The optional group took no part in the match, so isSet is false and group returns empty.
  EXPECT_FALSE(m->isSet(2));
  EXPECT_EQ(m->group(2), "");
  EXPECT_EQ(m->group(3), "down");
  EXPECT_FALSE(re.matches("no colon here"));
}

TEST(Regex, OptionsAndBadPatterns) {
  // matches finds the pattern anywhere in the text, as "xABCx" shows.
  EXPECT_TRUE(Regex("abc", {.caseless = true}).matches("xABCx"));
  EXPECT_FALSE(Regex("abc").matches("ABC"));
  EXPECT_THROW(Regex("(unclosed"), std::invalid_argument);
  // Byte semantics by default: invalid UTF-8 is matched, not refused.
  EXPECT_TRUE(Regex("a.c").matches(std::string("a\xff" "c")));
}

TEST(Regex, MatchAllAdvancesPastEmptyMatches) {
  Regex re("\\d*");
  auto all = re.matchAll("a12b");
  // For "a12b" the first match is the empty one before 'a', so matchAll must step forward to find
  // "12" next.
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[1].group(0), "12");
}
