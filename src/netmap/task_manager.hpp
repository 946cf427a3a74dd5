// The background tasks through which discovery runs report to the browser: one record per
// run (queued, running, then completed or failed, with progress, message, error and result),
// created by the route that starts the run, updated by its worker, read by status requests.
//
// Contract: one lock per manager, held for one look-up, insertion or update and around no
// other call; every field of every task is written and read under it, so a status read never
// meets a half-written field. Records handed out are copies; the result is an immutable JSON
// value shared by pointer, replaced whole by setTaskResult. Updates and results for an
// unknown id change nothing. No operation fails or logs.
//
// Finished tasks expire: a task completed or failed more than finishedTaskLifetime ago is
// dropped when the next task is created (its id then answers "Task not found", as after a
// restart). Running and queued tasks never expire. Thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "util/json_fwd.hpp"

namespace netmap {

enum TaskStatus : std::uint8_t { tsQueued, tsRunning, tsCompleted, tsFailed, tsCancelled };

std::string taskStatusText(TaskStatus status);

struct BackgroundTask {
  std::string id;
  std::string taskType;
  TaskStatus status = tsQueued;
  std::int64_t progress = 0;
  std::string message;
  std::string error;
  std::chrono::system_clock::time_point createdAt{};
  std::chrono::system_clock::time_point completedAt{};  // the epoch until completed or failed
  std::shared_ptr<const util::Json> result;             // never null
};

inline constexpr std::chrono::hours kFinishedTaskLifetime{1};

class TaskManager {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  explicit TaskManager(Clock clock = {}, std::chrono::seconds finishedTaskLifetime = kFinishedTaskLifetime);

  // "task_" + counter + "_" + whole seconds since the epoch; the counter starts at 1.
  std::string generateTaskId();
  BackgroundTask createTask(const std::string& taskType);
  // An empty error keeps the earlier one; completed or failed stamps completedAt (again).
  void updateTask(const std::string& taskId, TaskStatus status, std::int64_t progress, const std::string& message,
                  const std::string& error);
  void setTaskResult(const std::string& taskId, const util::Json& result);
  std::optional<BackgroundTask> getTask(const std::string& taskId) const;
  // {"success": true, "task": {"id", "type", "status", "progress", "message", "error", "result"}}
  // or {"success": false, "error": "Task not found"}.
  util::Json getTaskJson(const std::string& taskId) const;
  std::size_t size() const;

 private:
  std::chrono::system_clock::time_point now() const;
  void expireFinishedLocked(std::chrono::system_clock::time_point now);

  Clock clock_;
  std::chrono::seconds finishedTaskLifetime_;
  mutable std::mutex lock_;
  std::unordered_map<std::string, BackgroundTask> tasks_;
  std::int64_t taskCounter_ = 0;
};

using TaskManagerPtr = std::shared_ptr<TaskManager>;

// The process's manager, empty until start-up creates it (only when the map store opened).
TaskManagerPtr globalTaskManager();
void setGlobalTaskManager(TaskManagerPtr manager);
// The start-up hook: creates the process's manager.
void newTaskManager();

}  // namespace netmap
