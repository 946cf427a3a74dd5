// The one wait of background threads: sleeps for a while or until the thread is asked to
// stop, whichever comes first. Threads are std::jthread with a std::stop_token body; a
// stop request wakes the wait at once (the token's callback notifies the condition
// variable), so stopping never waits out a pause and never polls.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace util {

// Waits `duration` unless a stop is requested first; true when the thread should go on
// (no stop requested).
inline bool waitUnlessStopped(std::stop_token stop, std::chrono::milliseconds duration) {
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock hold(mutex);
  woken.wait_for(hold, stop, duration, [] { return false; });
  return !stop.stop_requested();
}

// Waits until a stop is requested.
inline void waitUntilStopped(std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock hold(mutex);
  woken.wait(hold, stop, [] { return false; });
}

}  // namespace util
