/*
 * Keeps background-task records in a map keyed by generated id under one mutex, plus a
 * process-wide manager slot under its own mutex. createTask prunes expired finished records, then
 * inserts a queued one. updateTask and setTaskResult change only an existing record. getTask
 * copies a record out, and getTaskJson renders that copy. Time comes from the injected clock, or
 * the system clock when none is given.
 */
#include "netmap/task_manager.hpp"

#include "util/json.hpp"

namespace netmap {
namespace {

std::mutex globalLock;
TaskManagerPtr& globalSlot() {
  static TaskManagerPtr manager;
  return manager;
}

std::shared_ptr<const util::Json> emptyResult() {
  // One shared empty object serves every new task, so result is never null without an allocation
  // per task.
  static const auto empty = std::make_shared<const util::Json>(util::Json::object());
  return empty;
}

// tsCancelled is not finished: a cancelled task never gets completedAt stamped and so never
// expires.
bool finished(TaskStatus status) { return status == tsCompleted || status == tsFailed; }

}  // namespace

std::string taskStatusText(TaskStatus status) {
  switch (status) {
    case tsQueued: return "queued";
    case tsRunning: return "running";
    case tsCompleted: return "completed";
    case tsFailed: return "failed";
    case tsCancelled: return "cancelled";
  }
  return "unknown";
}

TaskManager::TaskManager(Clock clock, std::chrono::seconds finishedTaskLifetime)
    : clock_(std::move(clock)), finishedTaskLifetime_(finishedTaskLifetime) {
  tasks_.reserve(32);
}

std::chrono::system_clock::time_point TaskManager::now() const {
  return clock_ ? clock_() : std::chrono::system_clock::now();
}

std::string TaskManager::generateTaskId() {
  std::lock_guard hold(lock_);
  ++taskCounter_;
  // Example: counter 3 at 1000 seconds since the epoch gives "task_3_1000"; the counter keeps ids
  // made in the same second distinct.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now().time_since_epoch()).count();
  return "task_" + std::to_string(taskCounter_) + "_" + std::to_string(seconds);
}

BackgroundTask TaskManager::createTask(const std::string& taskType) {
  BackgroundTask task;
  // generateTaskId takes lock_ itself and std::mutex is not re-entrant, so it is called before the
  // lock is taken here.
  task.id = generateTaskId();
  task.taskType = taskType;
  task.message = "Task queued";
  task.createdAt = now();
  task.result = emptyResult();
  std::lock_guard hold(lock_);
  // Expiry is measured against the new task's time; pruning happens only here, when a task is
  // created.
  expireFinishedLocked(task.createdAt);
  tasks_[task.id] = task;
  return task;
}

void TaskManager::expireFinishedLocked(std::chrono::system_clock::time_point at) {
  std::erase_if(tasks_, [&](const auto& entry) {
    const auto& task = entry.second;
    // Strictly longer than the lifetime: a task finished exactly one lifetime ago stays.
    return finished(task.status) && at - task.completedAt > finishedTaskLifetime_;
  });
}

void TaskManager::updateTask(const std::string& taskId, TaskStatus status, std::int64_t progress,
                             const std::string& message, const std::string& error) {
  // The time is read before locking, so the clock is never called under lock_.
  const auto at = now();
  std::lock_guard hold(lock_);
  auto found = tasks_.find(taskId);
  if (found == tasks_.end()) return;
  auto& task = found->second;
  task.status = status;
  task.progress = progress;
  task.message = message;
  if (!error.empty()) task.error = error;
  // Each finished update restamps completedAt, which restarts that task's expiry.
  if (finished(status)) task.completedAt = at;
}

void TaskManager::setTaskResult(const std::string& taskId, const util::Json& result) {
  // The copy is made outside the lock; readers already holding the old pointer keep the old
  // result.
  auto value = std::make_shared<const util::Json>(result);
  std::lock_guard hold(lock_);
  auto found = tasks_.find(taskId);
  if (found != tasks_.end()) found->second.result = std::move(value);
}

std::optional<BackgroundTask> TaskManager::getTask(const std::string& taskId) const {
  std::lock_guard hold(lock_);
  auto found = tasks_.find(taskId);
  if (found == tasks_.end()) return std::nullopt;
  // The record is returned as a copy; its result pointer is shared with the stored record.
  return found->second;
}

util::Json TaskManager::getTaskJson(const std::string& taskId) const {
  // getTask takes the lock; the document is built outside it, from the copy.
  const auto task = getTask(taskId);
  util::Json doc = util::Json::object();
  if (!task) {
    doc["success"] = false;
    doc["error"] = "Task not found";
    return doc;
  }
  doc["success"] = true;
  util::Json inner = util::Json::object();
  inner["id"] = task->id;
  inner["type"] = task->taskType;
  inner["status"] = taskStatusText(task->status);
  inner["progress"] = task->progress;
  inner["message"] = task->message;
  inner["error"] = task->error;
  // The dereference relies on result never being null, which emptyResult and setTaskResult keep.
  inner["result"] = *task->result;
  doc["task"] = std::move(inner);
  return doc;
}

std::size_t TaskManager::size() const {
  std::lock_guard hold(lock_);
  return tasks_.size();
}

TaskManagerPtr globalTaskManager() {
  std::lock_guard hold(globalLock);
  return globalSlot();
}

void setGlobalTaskManager(TaskManagerPtr manager) {
  std::lock_guard hold(globalLock);
  globalSlot() = std::move(manager);
}

// Replaces any earlier manager; holders of the old pointer keep it alive.
void newTaskManager() { setGlobalTaskManager(std::make_shared<TaskManager>()); }

}  // namespace netmap
