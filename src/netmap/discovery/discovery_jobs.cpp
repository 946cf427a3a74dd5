#include "netmap/discovery/discovery_jobs.hpp"

#include <exception>

#include "util/console.hpp"

namespace netmap::discovery {

DiscoveryJobs::~DiscoveryJobs() { stopAll(); }

void DiscoveryJobs::start(std::function<void(std::stop_token)> job) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard hold(lock_);
  reapLocked();
  jobs_.push_back(Job{done, std::jthread([job = std::move(job), done](std::stop_token stop) {
                        try {
                          job(stop);
                        } catch (const std::exception& e) {
                          // Workers report through their task; this only keeps the process alive.
                          util::consoleLine(std::string("[NetMap] Discovery job ended with an error: ") + e.what());
                        }
                        done->store(true);
                      })});
}

void DiscoveryJobs::reapLocked() {
  // A thread whose flag is set has nothing left to do but return, so the join is short.
  jobs_.remove_if([](Job& job) { return job.done->load(); });
}

void DiscoveryJobs::reap() {
  std::lock_guard hold(lock_);
  reapLocked();
}

void DiscoveryJobs::stopAll() {
  std::list<Job> stopping;
  {
    std::lock_guard hold(lock_);
    stopping.swap(jobs_);
  }
  for (auto& job : stopping) job.thread.request_stop();
  stopping.clear();  // joins each thread
}

std::size_t DiscoveryJobs::size() const {
  std::lock_guard hold(lock_);
  return jobs_.size();
}

DiscoveryJobs& discoveryJobs() {
  static DiscoveryJobs jobs;
  return jobs;
}

}  // namespace netmap::discovery
