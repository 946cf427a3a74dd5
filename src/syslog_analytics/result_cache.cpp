// The result cache's steps and console lines (see result_cache.hpp). The computation runs
// outside the lock so that a slow document never holds up requests for other keys.
#include "syslog_analytics/result_cache.hpp"

#include <fmt/format.h>

#include "util/console.hpp"
#include "util/json.hpp"

namespace syslog_analytics {
namespace {

// Whole seconds, truncated toward zero (negative when the clock was set back).
std::int64_t ageSeconds(util::TimePoint from, util::TimePoint to) {
  return std::chrono::duration_cast<std::chrono::seconds>(to - from).count();
}

}  // namespace

ResultCache::ResultCache(CacheTexts texts, std::function<util::TimePoint()> clock)
    : texts_(std::move(texts)), clock_(std::move(clock)) {}

void ResultCache::line(const std::string& text) const { util::consoleLine(texts_.tag + " " + text); }

SharedDocument ResultCache::get(const std::string& key, const std::function<util::Json()>& compute) {
  const std::string label = key + texts_.keySuffix;
  const util::TimePoint start = clock_();
  {
    util::LockGuard lock(mutex_);
    const auto found = entries_.find(key);
    if (found == entries_.end()) {
      line("❌ Cache MISS for " + label + " (first request)");
    } else {
      const std::int64_t age = ageSeconds(found->second.storedAt, start);
      if (age < kFreshSeconds) {
        line(fmt::format("✅ Cache HIT for {} (age: {}s)", label, age));
        return found->second.result;
      }
      line(fmt::format("⏰ Cache EXPIRED for {} (age: {}s, TTL: 60s)", label, age));
    }
  }
  line(texts_.runningLine);
  auto document = std::make_shared<const util::Json>(compute());
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(clock_() - start).count();
  line(fmt::format("⏱️  Query completed in {}ms", took));

  util::LockGuard lock(mutex_);
  entries_[key] = Entry{document, clock_()};
  line("💾 Cached result for " + label + " (TTL: 60s)");
  std::vector<std::string> stale;
  for (const auto& [k, entry] : entries_) {
    if (ageSeconds(entry.storedAt, clock_()) > kStaleSeconds) stale.push_back(k);
  }
  for (const auto& k : stale) {
    entries_.erase(k);
    line("🗑️  Removed stale cache entry for " + k + texts_.keySuffix);
  }
  return document;
}

std::size_t ResultCache::size() const {
  util::LockGuard lock(mutex_);
  return entries_.size();
}

}  // namespace syslog_analytics
