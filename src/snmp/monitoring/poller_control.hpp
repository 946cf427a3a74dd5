// The process's one poller and its control: start, stop, configuration reload, status, and
// the writers of the two request queues the poller thread serves.
//
// Contract: globalPoller hands out the current poller (empty while SNMP monitoring has not
// started) as a shared pointer taken under a lock, so a reader keeps it alive while a restart
// replaces it. The control calls run on any thread (the HTTP handlers, the start-up); each
// holds the poller's lock only for its few reads and writes, never while a device is polled.
// A poller has at most one thread: startPoller on a running poller does nothing, and a start
// after a stop first waits for the stopped thread to end (at most the device polls of the
// batch it is in), so two threads never poll the same devices. stopPoller does not wait; the
// thread ends at its next step. The queues exist from the start of the process, whether or
// not a poller does; requests queued while no thread runs wait for the next start. Nothing
// here writes to the console.
#pragma once

#include <cstdint>

#include "snmp/monitoring/poller_config.hpp"
#include "util/json_fwd.hpp"

namespace snmp::monitoring {

SnmpPollerPtr globalPoller();
void setGlobalPoller(SnmpPollerPtr poller);

// psStopped -> psRunning and a new thread; nothing on a running poller. Throws when the thread
// cannot be created (the state then stays psRunning until a stop, as a later start must not
// run a second thread over one that may exist).
void startPoller(SnmpPoller& poller);
// psRunning or psPaused -> psStopped and the thread asked to stop; nothing on a stopped poller.
void stopPoller(SnmpPoller& poller);
// Waits until the poller's thread (if any) has ended; used by shutdown, the drivers and tests.
void joinPoller(SnmpPoller& poller);

// Reads snmp_config.json again and replaces the interval and the poller-wide settings; a
// running wait keeps its length, the next one uses the new interval. Throws
// std::overflow_error, changing nothing, when `poll_interval` does not fit in milliseconds.
void reloadPollerConfig(SnmpPoller& poller);
void reloadPollerConfigFrom(SnmpPoller& poller, const util::Json& config);

// {"state", "poll_interval_ms", "last_poll_time", "global_community", "global_version"}; the
// community is shown as "********" (empty stays empty): the status is served to every
// signed-in user.
util::Json getPollerStatus(const SnmpPoller& poller);

// The poller-wide SNMPv3 settings, copied under the poller's lock.
SnmpV3Credentials copyV3Config(const SnmpPoller& poller);

// The inventory queue: each id at most once; ids below 1 and unknown ids are dropped by the
// thread when it takes them.
void queueInventoryPoll(std::int64_t deviceId);
bool hasInventoryRequests();
std::int64_t popInventoryRequest();  // -1 when empty

// The immediate-poll queue's writer: id > 0 polls that device, 0 runs a full cycle; the same id
// twice is served twice.
void triggerImmediatePoll(std::int64_t deviceId);
inline void pushImmediatePollRequest(std::int64_t deviceId) { requestImmediatePoll(deviceId); }

}  // namespace snmp::monitoring
