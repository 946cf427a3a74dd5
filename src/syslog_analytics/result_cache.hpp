// A result cache for the slow syslog documents (the syslog dashboard, the syslog analysis).
//
// Contract: get(key, compute) hands out the stored document while it is younger than 60
// seconds (a hit), otherwise runs `compute` without holding the lock, stores the result and
// then removes every entry older than 300 seconds. Ages are whole seconds of the wall clock
// (the injected clock), so a clock set back keeps an entry fresh longer and one set forward
// expires it early. A failure document is stored like any other; an exception from
// `compute` passes to the caller and leaves the table as it was. Every step prints its
// console line, led by the cache's tag. Documents are shared, never copied: callers must not
// change them. Thread-safe: one mutex guards the table, held only around look-up and
// store-and-sweep.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "util/json_fwd.hpp"
#include "util/thread_annotations.hpp"
#include "util/time_format.hpp"

namespace syslog_analytics {

using SharedDocument = std::shared_ptr<const util::Json>;

struct CacheTexts {
  std::string tag;          // "[SYSLOG DASHBOARD CACHE]"
  std::string keySuffix;    // printed after the key: " days" or "h"
  std::string runningLine;  // after the tag: "🔄 Running uncached query (2-5 seconds)..."
};

class ResultCache {
 public:
  static constexpr std::int64_t kFreshSeconds = 60;
  static constexpr std::int64_t kStaleSeconds = 300;

  explicit ResultCache(CacheTexts texts, std::function<util::TimePoint()> clock = util::SystemClock::now);

  SharedDocument get(const std::string& key, const std::function<util::Json()>& compute);

  std::size_t size() const;

 private:
  struct Entry {
    SharedDocument result;
    util::TimePoint storedAt;
  };

  void line(const std::string& text) const;

  CacheTexts texts_;
  std::function<util::TimePoint()> clock_;
  mutable util::Mutex mutex_;
  std::map<std::string, Entry> entries_ GUARDED_BY(mutex_);
};

}  // namespace syslog_analytics
