// The control calls and the process-wide poller state. The thread hand-over is the one place
// that waits: a start that finds the thread of an earlier stop still ending joins it first,
// under the poller's threadLock (never under `lock`, which the ending thread still takes).
#include "snmp/monitoring/poller_control.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <deque>

#include "snmp/engine/debug.hpp"
#include "snmp/monitoring/poller_cycle.hpp"
#include "util/time_format.hpp"

namespace snmp::monitoring {

namespace {

// Holder of the process's one poller; the pointer is read and replaced only under this holder's
// own lock, separate from each poller's lock.
struct GlobalPoller {
  util::Mutex lock;
  SnmpPollerPtr poller GUARDED_BY(lock);
};
GlobalPoller& global() {
  static GlobalPoller g;
  return g;
}

struct InventoryQueue {
  util::Mutex lock;
  std::deque<std::int64_t> ids GUARDED_BY(lock);
};
InventoryQueue& inventoryQueue() {
  static InventoryQueue q;
  return q;
}

}  // namespace

SnmpPollerPtr globalPoller() {
  const util::LockGuard hold(global().lock);
  return global().poller;
}

// std::exchange takes the old pointer and installs the new one in one step under the lock, so no
// reader sees an empty slot between them.
void setGlobalPoller(SnmpPollerPtr poller) {
  SnmpPollerPtr previous;
  {
    const util::LockGuard hold(global().lock);
    previous = std::exchange(global().poller, std::move(poller));
  }
  // A replaced poller is released here, outside the lock: its destructor joins its thread.
}

// threadLock is held for the whole hand-over so two starts, or a start and a stop, never touch
// `thread` at once; the state becomes psRunning before the old thread is joined, so a second start
// returns at once.
void startPoller(SnmpPoller& poller) {
  const util::LockGuard control(poller.threadLock);
  {
    const util::LockGuard hold(poller.lock);
    if (poller.state == psRunning) return;
    poller.state = psRunning;
    poller.stopRequested = false;
  }
  if (poller.thread.joinable()) {
    poller.thread.request_stop();
    poller.thread.join();
  }
  poller.thread = std::jthread([&poller](std::stop_token stop) { pollerThread(poller, stop); });
}

void stopPoller(SnmpPoller& poller) {
  const util::LockGuard control(poller.threadLock);
  {
    const util::LockGuard hold(poller.lock);
    if (poller.state == psStopped) return;
    poller.state = psStopped;
    poller.stopRequested = true;
  }
  poller.thread.request_stop();
}

void joinPoller(SnmpPoller& poller) {
  const util::LockGuard control(poller.threadLock);
  // Skipping the join on the poller thread itself keeps std::jthread::join from throwing
  // resource_deadlock_would_occur when the thread calls this on itself.
  if (poller.thread.joinable() && poller.thread.get_id() != std::this_thread::get_id()) poller.thread.join();
}

void reloadPollerConfig(SnmpPoller& poller) { reloadPollerConfigFrom(poller, loadSnmpConfig()); }

// Every value is read and decrypted before `lock` is taken, so an exception leaves the poller
// unchanged and the lock is held only for the four assignments.
void reloadPollerConfigFrom(SnmpPoller& poller, const util::Json& config) {
  const std::int64_t intervalMs = configPollIntervalMs(config);  // throws before anything changes
  const std::string version = configVersion(config);
  const SnmpV3Credentials credentials = buildGlobalV3Config(config);
  const std::string community = configReadCommunity(config);
  const util::LockGuard hold(poller.lock);
  poller.pollIntervalMs = std::max(intervalMs, kMinPollIntervalMs);
  poller.globalCommunity = community;
  poller.globalVersion = version;
  poller.globalV3 = credentials;
}

// Read under one lock so the five fields come from one moment; the community itself never leaves
// this function, only the mask or an empty string.
util::Json getPollerStatus(const SnmpPoller& poller) {
  const util::LockGuard hold(poller.lock);
  util::Json status = util::Json::object();
  status["state"] = pollerStateName(poller.state);
  status["poll_interval_ms"] = poller.pollIntervalMs;
  status["last_poll_time"] = util::formatIsoLocal(poller.lastPollTime);
  status["global_community"] = poller.globalCommunity.empty() ? "" : std::string(kMaskedSecret);
  status["global_version"] = poller.globalVersion;
  return status;
}

SnmpV3Credentials copyV3Config(const SnmpPoller& poller) { return poller.settings().globalV3; }

// The linear search keeps each id once: queuing 7 twice leaves one 7, still at its first position.
void queueInventoryPoll(std::int64_t deviceId) {
  InventoryQueue& q = inventoryQueue();
  const util::LockGuard hold(q.lock);
  if (std::find(q.ids.begin(), q.ids.end(), deviceId) == q.ids.end()) q.ids.push_back(deviceId);
}

bool hasInventoryRequests() {
  InventoryQueue& q = inventoryQueue();
  const util::LockGuard hold(q.lock);
  return !q.ids.empty();
}

std::int64_t popInventoryRequest() {
  InventoryQueue& q = inventoryQueue();
  const util::LockGuard hold(q.lock);
  if (q.ids.empty()) return -1;
  const std::int64_t id = q.ids.front();
  q.ids.pop_front();
  return id;
}

void triggerImmediatePoll(std::int64_t deviceId) { requestImmediatePoll(deviceId); }

}  // namespace snmp::monitoring
