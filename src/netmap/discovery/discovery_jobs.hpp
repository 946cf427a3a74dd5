// The threads that discovery runs on: each started run (a neighbour poll, a ping sweep, an
// ARP discovery) gets a thread of its own that outlives the request that started it.
//
// Contract: start() hands the job a stop token and returns at once; finished threads are
// joined and dropped at the next start() (and by reap()). stopAll() requests every running
// job to stop and joins them all; a job that does not look at its token is waited for to its
// end. The runner is stopped and joined when it is destroyed, so no thread outlives it.
// Thread-safe.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace netmap::discovery {

class DiscoveryJobs {
 public:
  DiscoveryJobs() = default;
  DiscoveryJobs(const DiscoveryJobs&) = delete;
  DiscoveryJobs& operator=(const DiscoveryJobs&) = delete;
  ~DiscoveryJobs();

  void start(std::function<void(std::stop_token)> job);
  void reap();
  void stopAll();
  // Jobs started and not yet reaped, finished or not.
  std::size_t size() const;

 private:
  struct Job {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };
  void reapLocked();
  mutable std::mutex lock_;
  std::list<Job> jobs_;
};

// The process's runner.
DiscoveryJobs& discoveryJobs();

}  // namespace netmap::discovery
