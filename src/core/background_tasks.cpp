/*
 * Keeps the running tasks in one vector, in start order. start appends a jthread for each new
 * name, and stopAll stops, joins and pops entries from the back until none are left.
 */
#include "core/background_tasks.hpp"

#include <algorithm>

namespace core {

bool BackgroundTasks::start(const NamedTask& task) {
  if (!task.body) return false;
  const bool present =
      std::any_of(running_.begin(), running_.end(), [&](const Running& r) { return r.name == task.name; });
  // A name becomes free again only when stopAll pops its entry.
  if (present) return false;
  running_.push_back(Running{task.name, std::jthread(task.body)});
  return true;
}

void BackgroundTasks::stopAll() {
  while (!running_.empty()) {
    Running& last = running_.back();
    last.thread.request_stop();
    if (last.thread.joinable()) last.thread.join();
    running_.pop_back();
  }
}

std::vector<std::string> BackgroundTasks::running() const {
  std::vector<std::string> names;
  names.reserve(running_.size());
  for (const Running& r : running_) names.push_back(r.name);
  return names;
}

}  // namespace core
