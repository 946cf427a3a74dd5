#include <gtest/gtest.h>

#include <cstdlib>

#include "util/time_format.hpp"

using namespace util;

namespace {
struct TzGuard {
  explicit TzGuard(const char* tz) {
    if (const char* old = std::getenv("TZ")) saved = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~TzGuard() {
    if (saved.empty()) unsetenv("TZ");
    else setenv("TZ", saved.c_str(), 1);
    tzset();
  }
  std::string saved;
};
}  // namespace

TEST(TimeFormat, LocalUtcAndIsoForms) {
  TzGuard tz("America/New_York");
  const auto t = *parseUtc("2024-01-15 15:30:05");
  EXPECT_EQ(formatUtc(t), "2024-01-15 15:30:05");
  EXPECT_EQ(formatLocal(t), "2024-01-15 10:30:05");
  EXPECT_EQ(formatIsoLocal(t), "2024-01-15T10:30:05-05:00");
  EXPECT_EQ(parseLocal("2024-01-15T10:30:05"), t);
  EXPECT_EQ(formatLocalMillis(t + std::chrono::milliseconds(7)), "2024-01-15 10:30:05.007");
}

TEST(TimeFormat, ParsingRefusesMalformedText) {
  for (const char* bad : {"", "2024-01-15", "2024-13-01 00:00:00", "2024-01-15X10:00:00", "garbage text here!!",
                          "9999-12-31 23:59:59", "1000-01-01 00:00:00"}) {
    EXPECT_FALSE(parseUtc(bad)) << bad;
  }
}
