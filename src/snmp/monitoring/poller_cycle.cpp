// The poller thread. Device polls run on short-lived threads of their own, five per batch,
// each joined before the next batch starts; they take the poller by reference, which is safe
// because the poller's destructor joins this thread, and this thread joins them.
#include "snmp/monitoring/poller_cycle.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "netmap/lldp_links.hpp"
#include "snmp/monitoring/device_poll.hpp"
#include "snmp/monitoring/device_settings.hpp"
#include "snmp/monitoring/inventory_poll.hpp"
#include "snmp/monitoring/neighbour_poll.hpp"
#include "snmp/monitoring/poller_control.hpp"
#include "snmp/store/device_rows.hpp"
#include "snmp/store/inventory.hpp"

namespace snmp::monitoring {

namespace {

using namespace std::chrono_literals;

// Waits are counted in kStep units: five start-up steps before the first cycle, and at least ten
// steps between cycles.
constexpr int kStartUpSteps = 5;
constexpr std::int64_t kShortestWaitSteps = 10;
constexpr auto kStep = 1000ms;
constexpr auto kBatchPause = 100ms;
constexpr auto kErrorPause = 5000ms;
constexpr auto kQueuedInventoryPause = 500ms;
constexpr auto kAutoInventoryPause = 1000ms;
constexpr double kAutoInventoryPeriodSeconds = 3600;
constexpr std::int64_t kInventoryAgeHours = 24;
constexpr int kAutoInventoryLimit = 5;

void trace(const SnmpPoller& poller, std::string_view what, std::int64_t value) {
  if (poller.hooks.trace) poller.hooks.trace(what, value);
}

// Checks the token first so a stopped thread never enters hooks.sleep; false means stop, and the
// looping callers use it to break.
bool sleepFor(const SnmpPoller& poller, std::stop_token stop, std::chrono::milliseconds duration) {
  if (stop.stop_requested()) return false;
  return poller.hooks.sleep(stop, duration);
}

double wallSeconds(const SnmpPoller& poller) {
  return std::chrono::duration<double>(poller.hooks.now().time_since_epoch()).count();
}

void pollOneDevice(SnmpPoller& poller, const util::Json& row) {
  DevicePollOptions options;
  options.discoveryTimeoutMs = poller.hooks.discoveryTimeoutMs;
  pollDevice(*poller.db, poller.settings(), row, true, options);
}

}  // namespace

bool isPollerActive(const SnmpPoller& poller) {
  const util::LockGuard hold(poller.lock);
  return poller.state != psStopped && !poller.stopRequested;
}

bool isPollerPaused(const SnmpPoller& poller) {
  const util::LockGuard hold(poller.lock);
  return poller.state == psPaused;
}

// Subtracts the last cycle's length from the interval, with a floor: 60000 ms and a 20 s cycle
// give 40 steps; a 55 s cycle gives 10, not 5.
std::int64_t waitSteps(std::int64_t pollIntervalMs, std::int64_t cycleSeconds) {
  return std::max(kShortestWaitSteps, pollIntervalMs / 1000 - cycleSeconds);
}

void pollerThread(SnmpPoller& poller, std::stop_token stop) {
  trace(poller, "thread-start", 0);
  // During the start-up steps only the immediate queue is served, so requests queued while the
  // poller was stopped run before the first cycle.
  for (int step = 0; step < kStartUpSteps && !stop.stop_requested(); ++step) {
    try {
      processImmediatePolls(poller, stop);
    } catch (...) {
    }
    if (!sleepFor(poller, stop, kStep)) break;
  }
  // A stop request or stopPoller's state change ends the loop; each inner catch keeps an
  // immediate-poll failure from skipping the cycle, and the outer one pauses 5 s before trying
  // again.
  while (!stop.stop_requested() && isPollerActive(poller)) {
    try {
      if (isPollerPaused(poller)) {
        try {
          processImmediatePolls(poller, stop);
        } catch (...) {
        }
        sleepFor(poller, stop, kStep);
        continue;
      }
      try {
        processImmediatePolls(poller, stop);
      } catch (...) {
      }
      // Wall-clock seconds, truncated to whole seconds when passed on: a cycle of 20.9 s counts as
      // 20.
      const double t0 = wallSeconds(poller);
      runPollCycle(poller, stop);
      const double t1 = wallSeconds(poller);
      waitForNextCycle(poller, stop, static_cast<std::int64_t>(t1 - t0));
    } catch (...) {
      sleepFor(poller, stop, kErrorPause);
    }
  }
  trace(poller, "thread-end", 0);
}

// cycleCount starts at 0, so the first cycle has n = 1 and includes both inventory and neighbours;
// after that inventory runs on cycles 11, 21, ... and neighbours on 31, 61, .... A full cycle
// asked for through the immediate queue also counts.
void runPollCycle(SnmpPoller& poller, std::stop_token stop) {
  const std::int64_t n = ++poller.cycleCount;
  const bool withInventory = n % 10 == 1;
  const bool withNeighbors = n % 30 == 1;
  trace(poller, "cycle", n);
  try {
    const std::vector<util::Json> devices = store::getAllSnmpDevices(*poller.db);
    // Batches of kBatchSize rows run one after another with a pause between them; a stop request
    // ends the loop between batches, and lastPollTime is still stamped.
    for (std::size_t i = 0; i < devices.size() && !stop.stop_requested();) {
      runBatch(poller, sliceDevices(devices, i, kBatchSize), withInventory, withNeighbors);
      i += kBatchSize;
      if (i < devices.size()) sleepFor(poller, stop, kBatchPause);
    }
    {
      const auto now = poller.hooks.now();
      const util::LockGuard hold(poller.lock);
      poller.lastPollTime = now;
    }
    if (withNeighbors) {
      try {
        trace(poller, "links", n);
        // Runs after every batch of this cycle has stored its neighbour rows; its failure is
        // swallowed so the cycle still ends normally.
        netmap::buildConnectionsFromLldp();
      } catch (...) {
      }
    }
  } catch (...) {
  }
  trace(poller, "cycle-end", n);
}

// Each task gets a reference to its row in `batch`, which stays alive because every task is joined
// before this returns.
void runBatch(SnmpPoller& poller, const std::vector<util::Json>& batch, bool withInventory, bool withNeighbors) {
  trace(poller, "batch", static_cast<std::int64_t>(batch.size()));
  std::vector<std::jthread> tasks;
  tasks.reserve(batch.size());
  for (const util::Json& row : batch) {
    try {
      tasks.emplace_back([&poller, &row, withInventory, withNeighbors] {
        pollDeviceTask(poller, row, withInventory, withNeighbors);
      });
    } catch (...) {
      break;  // the tasks already started are still waited for below
    }
  }
  for (std::jthread& task : tasks) task.join();
}

void pollDeviceTask(SnmpPoller& poller, const util::Json& device, bool withInventory, bool withNeighbors) {
  try {
    const std::int64_t id = rowInt(device, "id", 0);
    trace(poller, "device", id);
    pollOneDevice(poller, device);
    // The row is read again after the device poll, and inventory or neighbours run only when the
    // stored status is "online"; a device removed meanwhile is skipped.
    const std::optional<util::Json> fresh = store::getSnmpDeviceById(*poller.db, id);
    if (!fresh) return;
    if (rowText(*fresh, "status") != "online") return;
    if (withInventory) {
      try {
        trace(poller, "inventory", id);
        pollInventory(poller, *fresh);
      } catch (...) {
      }
    }
    if (withNeighbors) {
      try {
        trace(poller, "neighbors", id);
        pollDeviceNeighbors(poller, *fresh);
      } catch (...) {
      }
    }
  } catch (...) {
  }
}

void processImmediatePolls(SnmpPoller& poller, std::stop_token stop) {
  // A stop leaves the rest queued for the next start rather than holding the thread.
  while (!stop.stop_requested() && hasImmediatePollRequests()) {
    const std::int64_t id = popImmediatePollRequest();
    // A negative id (-1 from an emptied queue, or a negative request) is skipped; 0 runs a whole
    // cycle here, which also advances cycleCount, and an id with no row is dropped.
    if (id < 0) continue;
    trace(poller, "immediate", id);
    if (id == 0) {
      runPollCycle(poller, stop);
    } else if (const std::optional<util::Json> row = store::getSnmpDeviceById(*poller.db, id)) {
      pollOneDevice(poller, *row);
    }
  }
}

// Serves at most one queued inventory request per call, so with one call per wait step a backlog
// drains by one device per step.
void processQueuedInventory(SnmpPoller& poller, std::stop_token stop) {
  if (!hasInventoryRequests()) return;
  const std::int64_t id = popInventoryRequest();
  if (id < 1) return;
  const std::optional<util::Json> row = store::getSnmpDeviceById(*poller.db, id);
  if (!row) return;
  trace(poller, "queued-inventory", id);
  pollInventory(poller, *row);
  sleepFor(poller, stop, kQueuedInventoryPause);
}

// lastAutoInventoryTime starts at 0, so the first call passes the hourly check; at most five
// devices are polled per pass, and a row with an empty or missing status is treated as online.
void runAutoInventory(SnmpPoller& poller, std::stop_token stop) {
  const double now = wallSeconds(poller);
  if (now - poller.lastAutoInventoryTime < kAutoInventoryPeriodSeconds) return;
  poller.lastAutoInventoryTime = now;
  const std::vector<util::Json> rows = store::getDevicesNeedingInventory(*poller.db, kInventoryAgeHours);
  trace(poller, "auto-inventory-pass", static_cast<std::int64_t>(rows.size()));
  int polled = 0;
  for (const util::Json& row : rows) {
    if (stop.stop_requested() || polled == kAutoInventoryLimit) break;
    // SNMP-disabled rows are skipped without using up one of the five places.
    if (isSnmpDisabled(row)) continue;
    const std::int64_t id = rowInt(row, "id", 0);
    const std::optional<util::Json> full = store::getSnmpDeviceById(*poller.db, id);
    if (!full) continue;
    const auto status = full->find("status");
    const std::string text = status != full->end() && status->is_string() ? status->get<std::string>() : "";
    if (!text.empty() && text != "online") continue;
    trace(poller, "auto-inventory", id);
    pollInventory(poller, *full);
    ++polled;
    sleepFor(poller, stop, kAutoInventoryPause);
  }
}

// Runs once per wait step; errors are caught here so the wait loop keeps going.
void runBackgroundTasks(SnmpPoller& poller, std::stop_token stop) {
  try {
    processQueuedInventory(poller, stop);
    processImmediatePolls(poller, stop);
    runAutoInventory(poller, stop);
  } catch (...) {
  }
}

void waitForNextCycle(SnmpPoller& poller, std::stop_token stop, std::int64_t cycleSeconds) {
  std::int64_t intervalMs = 0;
  {
    const util::LockGuard hold(poller.lock);
    intervalMs = poller.pollIntervalMs;
  }
  // The interval is copied and the lock released before any step, since the background tasks and
  // the status reader take that lock too.
  const std::int64_t steps = waitSteps(intervalMs, cycleSeconds);
  trace(poller, "wait", steps);
  for (std::int64_t i = 0; i < steps && !stop.stop_requested(); ++i) {
    runBackgroundTasks(poller, stop);
    if (!sleepFor(poller, stop, kStep)) break;
  }
}

}  // namespace snmp::monitoring
