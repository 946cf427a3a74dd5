// The dashboard's long-lived background threads, as one list of named tasks.
//
// A task is a name and a body that runs until its stop token is set; its waits wake on the
// stop (util/stop_wait.hpp). BackgroundTasks starts each task on a std::jthread in the
// order given and, when stopped (or destroyed), asks each to stop and joins it, the last
// started first, so a task never outlives one started before it. Start and stop are called
// from one controlling thread; a stop followed by a start never leaves two threads of a
// task. Job threads that must outlive their request (backup, restore, batch) are not tasks.
#pragma once

#include <functional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace core {

struct NamedTask {
  std::string name;
  std::function<void(std::stop_token)> body;  // empty: not part of this build
};

class BackgroundTasks {
 public:
  BackgroundTasks() = default;
  BackgroundTasks(const BackgroundTasks&) = delete;
  BackgroundTasks& operator=(const BackgroundTasks&) = delete;
  ~BackgroundTasks() { stopAll(); }

  // Starts the task's body on a thread of its own; false (nothing started) when the body is
  // empty or a task of that name is running.
  bool start(const NamedTask& task);
  // Requests stop and joins, in reverse start order.
  void stopAll();
  // Names of the running tasks, in start order.
  std::vector<std::string> running() const;

 private:
  struct Running {
    std::string name;
    std::jthread thread;
  };
  std::vector<Running> running_;
};

}  // namespace core
