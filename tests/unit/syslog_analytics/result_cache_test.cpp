// The result cache against a clock the test moves: hit and expiry at the 60-second edge,
// the sweep of entries older than 300 seconds after a store (and only then), a clock set
// back, shared documents, and a computation that throws.
#include "syslog_analytics/result_cache.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "test_support.hpp"
#include "util/json.hpp"

namespace syslog_analytics {
namespace {

struct CacheFixture : ::testing::Test {
  util::TimePoint now = util::TimePoint{} + std::chrono::hours(24 * 365 * 50);
  int computed = 0;
  ResultCache cache{{"[T]", " days", "🔄 Running"}, [this] { return now; }};
  test_support::ConsoleCapture console;

  SharedDocument get(const std::string& key) {
    return cache.get(key, [this] {
      util::Json doc = util::Json::object();
      doc["n"] = ++computed;
      return doc;
    });
  }
  void advance(std::chrono::milliseconds ms) { now += ms; }
};

TEST_F(CacheFixture, MissHitAndExpiryLinesAtTheSixtySecondEdge) {
  const auto first = get("7.0");
  EXPECT_EQ(console.lines, (std::vector<std::string>{"[T] ❌ Cache MISS for 7.0 days (first request)", "[T] 🔄 Running",
                                                      "[T] ⏱️  Query completed in 0ms",
                                                      "[T] 💾 Cached result for 7.0 days (TTL: 60s)"}));
  console.lines.clear();
  advance(std::chrono::milliseconds(59'999));
  const auto hit = get("7.0");
  EXPECT_EQ(hit.get(), first.get());  // the same document, not a copy
  EXPECT_EQ(console.lines, (std::vector<std::string>{"[T] ✅ Cache HIT for 7.0 days (age: 59s)"}));
  console.lines.clear();
  advance(std::chrono::milliseconds(1));
  const auto again = get("7.0");
  EXPECT_EQ((*again)["n"], 2);
  EXPECT_EQ(console.lines.front(), "[T] ⏰ Cache EXPIRED for 7.0 days (age: 60s, TTL: 60s)");
  EXPECT_EQ(cache.size(), 1u);
}

TEST_F(CacheFixture, StaleEntriesGoOnlyWithTheNextStoreOfAnotherKey) {
  get("0.5");
  advance(std::chrono::seconds(300));
  get("1.0");  // 0.5 is exactly 300 s old: expired, not stale
  EXPECT_EQ(cache.size(), 2u);
  advance(std::chrono::seconds(1));
  console.lines.clear();
  get("1.0");  // a hit never sweeps
  EXPECT_EQ(cache.size(), 2u);
  get("2.0");
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(console.lines.back(), "[T] 🗑️  Removed stale cache entry for 0.5 days");
}

TEST_F(CacheFixture, ClockSetBackKeepsTheEntryFreshUntilItPassesAgain) {
  get("7.0");
  now -= std::chrono::hours(1);
  console.lines.clear();
  get("7.0");
  EXPECT_EQ(console.lines, (std::vector<std::string>{"[T] ✅ Cache HIT for 7.0 days (age: -3600s)"}));
  EXPECT_EQ(computed, 1);
}

TEST_F(CacheFixture, AThrowingComputationStoresNothing) {
  get("7.0");
  advance(std::chrono::seconds(61));
  EXPECT_THROW(cache.get("7.0", []() -> util::Json { throw std::runtime_error("boom"); }), std::runtime_error);
  console.lines.clear();
  get("7.0");
  EXPECT_EQ(console.lines.front(), "[T] ⏰ Cache EXPIRED for 7.0 days (age: 61s, TTL: 60s)");
}

}  // namespace
}  // namespace syslog_analytics
