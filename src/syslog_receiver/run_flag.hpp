// RunFlag: a "keep running" flag that sleeping threads can wait on, so that a stop wakes
// them at once instead of after their full sleep. Thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace syslog_receiver {

class RunFlag {
 public:
  bool running() const { return running_.load(); }
  // Notifies under the lock: a waiter cannot return before stop() is done with the flag, so
  // the waiter may destroy it at once (the main thread ends the process when woken).
  void stop() {
    std::lock_guard guard(mutex_);
    running_ = false;
    changed_.notify_all();
  }
  void reset() { running_ = true; }
  // Sleeps for `duration` or until stopped; returns running().
  bool sleepFor(std::chrono::milliseconds duration) {
    std::unique_lock guard(mutex_);
    changed_.wait_for(guard, duration, [&] { return !running_.load(); });
    return running_.load();
  }
  void waitUntilStopped() {
    std::unique_lock guard(mutex_);
    changed_.wait(guard, [&] { return !running_.load(); });
  }

 private:
  std::atomic<bool> running_{true};
  std::mutex mutex_;
  std::condition_variable changed_;
};

}  // namespace syslog_receiver
