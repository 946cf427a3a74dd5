/*
 * Tracks wrong-password counts per address in a mutex-guarded map and turns them into a doubling
 * wait that the login checks through secondsToWait.
 */
#include "api/login_throttle.hpp"

#include <algorithm>

namespace api {

long long LoginThrottle::secondsToWait(const std::string& address, Clock::time_point now) {
  util::LockGuard lock(mutex_);
  auto it = entries_.find(address);
  if (it == entries_.end() || it->second.until <= now) return 0;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(it->second.until - now).count();
  // Rounds up: 1500 ms left gives (1500 + 999) / 1000 = 2 s.
  return (left + 999) / 1000;
}

void LoginThrottle::recordFailure(const std::string& address, Clock::time_point now) {
  util::LockGuard lock(mutex_);
  // Pruning runs only when the table is full and the address is new; forgotten entries go first.
  if (entries_.size() >= kMaxAddresses && !entries_.count(address)) {
    std::erase_if(entries_, [&](const auto& e) { return now - e.second.last > kForget; });
    // Still full: a flood from many addresses; the oldest entries go first.
    while (entries_.size() >= kMaxAddresses) {
      auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                     [](const auto& a, const auto& b) { return a.second.last < b.second.last; });
      entries_.erase(oldest);
    }
  }
  Entry& entry = entries_[address];
  // A stale entry restarts from zero.
  if (entry.failures > 0 && now - entry.last > kForget) entry = Entry{};
  ++entry.failures;
  entry.last = now;
  if (entry.failures > kFreeFailures) {
    // On the sixth failure doublings is 0, so the wait is 1 s; on the twelfth it is 6, giving 64
    // s, which the cap cuts to 60 s.
    const int doublings = std::min(entry.failures - kFreeFailures - 1, 6);
    entry.until = now + std::min<Clock::duration>(std::chrono::seconds(1LL << doublings), kMaxWait);
  }
}

void LoginThrottle::recordSuccess(const std::string& address) {
  util::LockGuard lock(mutex_);
  entries_.erase(address);
}

}  // namespace api
