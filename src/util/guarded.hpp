// The failure convention of the stores that keep one connection behind one lock: take the
// lock, run the operation, and on an error print one line (or nothing, for an empty
// prefix) and give the operation's neutral result. The line is printed while the lock is
// still held, so the console's lock is always taken inside the store's, never around it.
// The lock is not re-entrant: a caller already holding it is refused by the clang build.
#pragma once

#include <exception>
#include <mutex>
#include <string>
#include <string_view>

#include "util/console.hpp"
#include "util/thread_annotations.hpp"

namespace util {

template <typename Lock, typename R, typename F>
R guarded(Lock& lock, std::string_view errorPrefix, R neutral, F&& fn) EXCLUDES(lock) {
  std::lock_guard hold(lock);
  try {
    return fn();
  } catch (const std::exception& e) {
    if (!errorPrefix.empty()) consoleLine(std::string(errorPrefix) + e.what());
    return neutral;
  }
}

template <typename Lock, typename F>
void guardedVoid(Lock& lock, std::string_view errorPrefix, F&& fn) EXCLUDES(lock) {
  std::lock_guard hold(lock);
  try {
    fn();
  } catch (const std::exception& e) {
    if (!errorPrefix.empty()) consoleLine(std::string(errorPrefix) + e.what());
  }
}

}  // namespace util
