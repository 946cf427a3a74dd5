/*
 * Checks that random strings keep their length and alphabet, that fifty draws all differ, and that
 * the byte and hex helpers produce the sizes asked for.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/random.hpp"

using namespace platform;

TEST(Random, StringsUseOnlyTheAlphabetAndDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    auto s = randomString(26, "abc123");
    EXPECT_EQ(s.size(), 26u);
    EXPECT_EQ(s.find_first_not_of("abc123"), std::string::npos);
    seen.insert(s);
  }
  EXPECT_EQ(seen.size(), 50u);
  EXPECT_EQ(randomBytes(16).size(), 16u);
  EXPECT_EQ(randomHex(4).size(), 8u);
}
