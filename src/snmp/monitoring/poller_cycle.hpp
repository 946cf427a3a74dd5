// The poller thread and its poll cycle.
//
// A cycle polls every device of the store, five at a time (one thread per device, all joined
// before the next batch, 100 ms between batches); every tenth cycle (1, 11, 21, ...) also
// refreshes the inventory of each device found online, and every thirtieth (1, 31, ...) its
// LLDP/CDP neighbours, after which the network map rebuilds its links. Between cycles the
// thread waits in 1-second steps (at least 10, else the interval less the cycle's length);
// each step first serves one queued inventory request, the immediate polls and, at most once
// an hour, up to five inventories older than a day. The thread first serves immediate polls
// for 5 s before its first cycle.
//
// Contract: every wait goes through the poller's hooks (injected clock and sleep) and ends at
// once on a stop request; a stop during a cycle skips the remaining batches (the time of the
// cycle and a neighbour cycle's link rebuild still happen). Errors are dropped: a failing
// device ends only that device's work, a failing cycle only that cycle (then 5 s pause).
// Nothing here writes to the console. The functions take the stop token of the thread that
// runs them; the cycle counter is the poller's, so it goes on counting across a restart.
#pragma once

#include <cstdint>
#include <stop_token>
#include <vector>

#include "snmp/monitoring/poller_config.hpp"
#include "util/json_fwd.hpp"

namespace snmp::monitoring {

inline constexpr std::size_t kBatchSize = 5;

void pollerThread(SnmpPoller& poller, std::stop_token stop);
void runPollCycle(SnmpPoller& poller, std::stop_token stop);
void runBatch(SnmpPoller& poller, const std::vector<util::Json>& batch, bool withInventory, bool withNeighbors);
void pollDeviceTask(SnmpPoller& poller, const util::Json& device, bool withInventory, bool withNeighbors);
void processImmediatePolls(SnmpPoller& poller, std::stop_token stop);
void processQueuedInventory(SnmpPoller& poller, std::stop_token stop);
void runAutoInventory(SnmpPoller& poller, std::stop_token stop);
void runBackgroundTasks(SnmpPoller& poller, std::stop_token stop);
void waitForNextCycle(SnmpPoller& poller, std::stop_token stop, std::int64_t cycleSeconds);
// The number of 1-second steps of a wait: max(10, interval seconds - cycle seconds).
std::int64_t waitSteps(std::int64_t pollIntervalMs, std::int64_t cycleSeconds);

bool isPollerActive(const SnmpPoller& poller);
bool isPollerPaused(const SnmpPoller& poller);

}  // namespace snmp::monitoring
