#include "jobs/device_type_map.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "util/file_io.hpp"
#include "util/json.hpp"

namespace {

// The cases live in device_type_cases.json, which the bridge scripts' table is tested
// against as well (tests/integration/bridge/test_device_types.py), so the two tables
// cannot drift apart.
TEST(MapToNetmikoDeviceType, FirstMatchingRuleDecides) {
  const char* source = std::getenv("VELMORA_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const auto text = util::readFile(std::string(source) + "/tests/unit/jobs/device_type_cases.json");
  ASSERT_TRUE(text);
  const util::Json cases = util::parseJson(*text);
  ASSERT_GE(cases.size(), 80u);
  for (const auto& c : cases) {
    const std::string stored = c.at(0).get<std::string>();
    EXPECT_EQ(jobs::mapToNetmikoDeviceType(stored), c.at(1).get<std::string>()) << stored;
  }
}

TEST(MapToNetmikoDeviceType, LowerCasesBeyondAscii) {
  // The Kelvin sign lower-cases to a plain "k"; the Turkish dotted capital I does not give "i".
  EXPECT_EQ(jobs::lowerUnicode("\xE2\x84\xAA"), "k");
  EXPECT_EQ(jobs::mapToNetmikoDeviceType("CHEC\xE2\x84\xAAPOINT"), "checkpoint_gaia");
  EXPECT_EQ(jobs::lowerUnicode("\xC3\x84RISTA"), "\xC3\xA4rista");
  // Bytes that are not UTF-8 pass through untouched.
  EXPECT_EQ(jobs::lowerUnicode("A\xFF" "B"), "a\xFF" "b");
}

}  // namespace
