// Slows down password guessing against the built-in administrator, which has no lockout
// of its own (locking the only administrator out would be worse than the guessing).
//
// Per source address: the first kFreeFailures wrong passwords cost nothing; each one after
// them makes the address wait before its next try, 1 s, 2 s, 4 s ... up to kMaxWait. While
// it waits every try is refused unchecked, the right password included, so the wait cannot
// be bypassed by guessing right. A right password after the wait clears the address; a
// failure older than kForget is forgotten. Other addresses are not affected, so the
// administrator is never locked out for long. Thread-safe; memory bounded by kMaxAddresses.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

#include "util/thread_annotations.hpp"

namespace api {

class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kFreeFailures = 5;
  static constexpr std::chrono::seconds kMaxWait{60};
  static constexpr std::chrono::minutes kForget{15};
  static constexpr std::size_t kMaxAddresses = 10000;

  // Whole seconds (rounded up) the address must still wait; 0 when it may try now.
  long long secondsToWait(const std::string& address, Clock::time_point now = Clock::now());
  void recordFailure(const std::string& address, Clock::time_point now = Clock::now());
  void recordSuccess(const std::string& address);

 private:
  struct Entry {
    int failures = 0;
    Clock::time_point last{};
    Clock::time_point until{};
  };
  util::Mutex mutex_;
  std::unordered_map<std::string, Entry> entries_ GUARDED_BY(mutex_);
};

}  // namespace api
