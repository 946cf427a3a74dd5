// The poller thread's schedule over a real snmp.db, on an injected clock whose waits return
// at once. Devices whose SNMP version is "none" are skipped by the device poll, so the
// schedule (batches, inventory and neighbour cycles, queues, waits) is seen without network;
// where a request must go out, it goes to a closed loopback port and fails at once.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <regex>

#include "netmap/device_ips.hpp"
#include "netmap/map_devices.hpp"
#include "netmap/netmap_database.hpp"
#include "scripted_agent.hpp"
#include "agent_scripts.hpp"
#include "snmp/monitoring/ip_poll.hpp"
#include "snmp/monitoring/poller_control.hpp"
#include "snmp/monitoring/poller_cycle.hpp"
#include "snmp/store/device_rows.hpp"
#include "store_fixture.hpp"
#include "util/strings.hpp"
#include "util/time_format.hpp"

namespace {

using namespace snmp;
using namespace snmp::monitoring;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// Binds a UDP socket on loopback with port 0 so the system picks a free port, reads that port back
// and closes the socket, leaving a port nothing listens on. Requests sent to it fail at once
// instead of waiting for a timeout.
std::uint16_t closedUdpPort() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// The immediate and inventory queues are process-wide, so each test starts and ends with both
// empty; a pop on an empty queue returns a negative value.
void drainQueues() {
  while (popImmediatePollRequest() >= 0) {
  }
  while (popInventoryRequest() >= 0) {
  }
}

// One trace call from the poller; at is the total slept on the fake clock when it was traced, so
// 5.0 means five seconds of waits had passed.
struct Event {
  std::string what;
  std::int64_t value;
  double at;  // seconds on the test clock
  bool operator==(const Event&) const = default;
};

class PollerCycle : public store_test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    drainQueues();
    poller = newSnmpPollerFrom(store, 60000, Json::object());
    // The fake clock moves only when the poller sleeps: now is start plus everything slept so far,
    // so a cycle's own work takes no time on it.
    poller->hooks.now = [this] { return start + std::chrono::duration_cast<std::chrono::system_clock::duration>(elapsed()); };
    // Sleeps return at once after recording their duration, giving false once a stop has been
    // requested so the poller's waits can end early.
    poller->hooks.sleep = [this](std::stop_token stop, std::chrono::milliseconds d) {
      {
        const std::lock_guard hold(m);
        slept += d;
        sleeps.push_back(d);
      }
      std::this_thread::yield();
      return !stop.stop_requested();
    };
    // onEvent is called while m is held, so it must not call elapsed, valuesOf or countOf, which
    // lock m again and would deadlock.
    poller->hooks.trace = [this](std::string_view what, std::int64_t value) {
      const std::lock_guard hold(m);
      events.push_back({std::string(what), value, std::chrono::duration<double>(slept).count()});
      if (onEvent) onEvent(what, value);
    };
  }
  void TearDown() override {
    drainQueues();
    StoreTest::TearDown();
  }
  std::chrono::milliseconds elapsed() {
    const std::lock_guard hold(m);
    return slept;
  }
  // A device the poll skips ("none"), with a stored status.
  std::int64_t addQuietDevice(const std::string& name, const std::string& status) {
    const std::int64_t id = addDevice(name, "127.0.0.1");
    // Version none makes the device poll skip this device, while its stored status still steers
    // inventory and neighbour selection.
    exec("UPDATE snmp_devices SET snmp_version = 'none', status = ? WHERE id = ?", {status, id});
    return id;
  }
  // A polled device (v2c) at a closed port: every request fails at once.
  std::int64_t addClosedDevice(const std::string& name, const std::string& status) {
    const std::int64_t id = addDevice(name, "127.0.0.1");
    // Only the port and status change, so the device keeps the version addDevice gives it and is
    // really polled.
    exec("UPDATE snmp_devices SET snmp_port = ?, status = ? WHERE id = ?", {std::int64_t{closedUdpPort()}, status, id});
    return id;
  }
  std::vector<std::int64_t> valuesOf(const std::string& what) {
    const std::lock_guard hold(m);
    std::vector<std::int64_t> out;
    for (const Event& e : events)
      if (e.what == what) out.push_back(e.value);
    return out;
  }
  std::int64_t countOf(const std::string& what) { return std::int64_t(valuesOf(what).size()); }
  // Clears events and sleeps but not slept, so the fake clock keeps its time.
  void clearEvents() {
    const std::lock_guard hold(m);
    events.clear();
    sleeps.clear();
  }

  SnmpPollerPtr poller;
  const std::chrono::system_clock::time_point start = std::chrono::system_clock::now();
  std::mutex m;
  std::chrono::milliseconds slept{0};
  std::vector<std::chrono::milliseconds> sleeps;
  std::vector<Event> events;
  std::function<void(std::string_view, std::int64_t)> onEvent;
};

// Twelve devices go in batches of at most five, with a 100 ms pause between batches and none after
// the last. lastPollTime is taken at the cycle's end, after the two pauses, so it reads start +
// 200ms.
TEST_F(PollerCycle, TwelveDevicesGoInBatchesOfFiveFiveAndTwoWithTwoPausesAndSetTheCycleTime) {
  for (int i = 0; i < 12; ++i) addQuietDevice(fmt::format("dev{:02}", i), "online");
  runPollCycle(*poller, {});
  EXPECT_EQ(valuesOf("batch"), (std::vector<std::int64_t>{5, 5, 2}));
  EXPECT_EQ(sleeps, (std::vector<std::chrono::milliseconds>{100ms, 100ms}));
  EXPECT_EQ(countOf("device"), 12);
  const util::LockGuard hold(poller->lock);
  EXPECT_EQ(poller->lastPollTime, start + 200ms);
}

TEST_F(PollerCycle, InventoryEveryTenthAndNeighboursEveryThirtiethCycleForOnlineDevicesOnly) {
  // The "none" devices are skipped by the device poll, but their stored status still decides.
  const std::int64_t online = addQuietDevice("a-online", "online");
  addQuietDevice("b-offline", "offline");
  std::vector<std::int64_t> inventoryCycles, neighbourCycles, linkCycles;
  onEvent = [&](std::string_view what, std::int64_t value) {
    if (what == "inventory") {
      // Only the online device gets inventory; the offline one never appears.
      EXPECT_EQ(value, online);
      inventoryCycles.push_back(poller->cycleCount);
    }
    if (what == "neighbors") neighbourCycles.push_back(poller->cycleCount);
    if (what == "links") linkCycles.push_back(value);
  };
  // cycleCount is 1 in the first cycle, so inventory runs when it is 1, 11, 21 and so on.
  // Neighbour discovery and link rebuilding run when it is 1, 31 and 61, and the links trace
  // carries that cycle number.
  for (int n = 0; n < 61; ++n) runPollCycle(*poller, {});
  EXPECT_EQ(inventoryCycles, (std::vector<std::int64_t>{1, 11, 21, 31, 41, 51, 61}));
  EXPECT_EQ(neighbourCycles, (std::vector<std::int64_t>{1, 31, 61}));
  EXPECT_EQ(linkCycles, (std::vector<std::int64_t>{1, 31, 61}));  // also with an empty map
}

// With no devices there are no batches and no pauses, so lastPollTime equals start; links are
// still rebuilt in cycle 1.
TEST_F(PollerCycle, AnEmptyStoreStillSetsTheTimeAndRebuildsLinks) {
  runPollCycle(*poller, {});
  EXPECT_EQ(countOf("batch"), 0);
  EXPECT_EQ(valuesOf("links"), (std::vector<std::int64_t>{1}));
  const util::LockGuard hold(poller->lock);
  EXPECT_EQ(poller->lastPollTime, start);
}

TEST_F(PollerCycle, AStopDuringACycleSkipsTheRestButStillSetsTheTimeAndRebuildsLinks) {
  for (int i = 0; i < 12; ++i) addQuietDevice(fmt::format("dev{:02}", i), "online");
  std::stop_source stop;
  onEvent = [&](std::string_view what, std::int64_t) {
    // A stop requested while the first batch is traced ends the cycle before the second batch; the
    // end-of-cycle steps still run.
    if (what == "batch") stop.request_stop();
  };
  // This holds the value set when the poller was created, before the fake clock hook was
  // installed.
  const auto before = [&] {
    const util::LockGuard hold(poller->lock);
    return poller->lastPollTime;
  }();
  runPollCycle(*poller, stop.get_token());
  EXPECT_EQ(valuesOf("batch"), (std::vector<std::int64_t>{5}));
  EXPECT_EQ(valuesOf("links"), (std::vector<std::int64_t>{1}));
  const util::LockGuard hold(poller->lock);
  EXPECT_NE(poller->lastPollTime, before);
}

// waitSteps gives the interval's whole seconds minus the cycle's seconds, never fewer than 10. So
// 60 - 7 = 53, 60 - 55 = 5 raised to 10, 60 - 90 raised to 10, 120 - 0 = 120, and 60500 ms counts
// as 60 s.
TEST_F(PollerCycle, WaitLastsTheIntervalLessTheCycleAndNeverBelowTenSteps) {
  struct Case {
    std::int64_t intervalMs, cycleSeconds, steps;
  };
  for (const Case& c : {Case{60000, 7, 53}, Case{60000, 55, 10}, Case{60000, 90, 10}, Case{120000, 0, 120},
                        Case{60500, 0, 60}})
    EXPECT_EQ(waitSteps(c.intervalMs, c.cycleSeconds), c.steps) << c.intervalMs << " " << c.cycleSeconds;
  // A wait reads the interval at its start; each step sleeps one second after its background work.
  runAutoInventory(*poller, {});  // the first pass is due at once; the wait below has none
  clearEvents();
  // A 55 s cycle leaves 5 s, so the minimum of 10 one-second steps is used.
  waitForNextCycle(*poller, {}, 55);
  EXPECT_EQ(valuesOf("wait"), (std::vector<std::int64_t>{10}));
  EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>(10, 1000ms));
}

// processImmediatePolls drains the whole queue in one call, tracing every request, known or not,
// in queue order.
TEST_F(PollerCycle, ImmediateRequestsPollDevicesRunFullCyclesAndDropUnknownIds) {
  const std::int64_t id = addQuietDevice("a", "online");
  triggerImmediatePoll(id);
  triggerImmediatePoll(id);   // twice: served twice
  triggerImmediatePoll(999);  // unknown: nothing, no error
  triggerImmediatePoll(0);    // a whole cycle, which counts
  processImmediatePolls(*poller, {});
  EXPECT_FALSE(hasImmediatePollRequests());
  EXPECT_EQ(valuesOf("immediate"), (std::vector<std::int64_t>{id, id, 999, 0}));
  // Only the id-0 request advances the count; single-device polls leave it alone.
  EXPECT_EQ(poller->cycleCount, 1);
  EXPECT_EQ(valuesOf("device"), (std::vector<std::int64_t>{id}));  // the cycle's, immediate polls trace no task
  EXPECT_EQ(countOf("inventory"), 1);                              // cycle 1 is an inventory cycle
}

// Each call takes at most one request. The second a was dropped while the first was pending, and
// 0, -3 and 999 give no poll, so only a and b are polled, b even though it is offline.
TEST_F(PollerCycle, QueuedInventoryIsServedOnePerCallWithDuplicatesAndBadIdsDropped) {
  const std::int64_t a = addClosedDevice("a", "online");
  const std::int64_t b = addClosedDevice("b", "offline");
  for (std::int64_t id : {a, a, std::int64_t{0}, std::int64_t{-3}, b, std::int64_t{999}}) queueInventoryPoll(id);
  for (int i = 0; i < 6; ++i) processQueuedInventory(*poller, {});
  EXPECT_FALSE(hasInventoryRequests());
  // The queued requests do not look at the status; each poll is followed by 500 ms.
  EXPECT_EQ(valuesOf("queued-inventory"), (std::vector<std::int64_t>{a, b}));
  EXPECT_EQ(sleeps, (std::vector<std::chrono::milliseconds>{500ms, 500ms}));
  queueInventoryPoll(a);  // taken before, so it may be queued again
  EXPECT_TRUE(hasInventoryRequests());
}

// Eligible devices have status online or empty and keep their insertion order. The pass takes the
// first five, sleeping 1 s after each, and skips the offline device and the one with version none.
TEST_F(PollerCycle, AutoInventoryPollsFiveOnlineOrUnknownDevicesAnHourApart) {
  std::vector<std::int64_t> eligible;
  for (int i = 0; i < 8; ++i) {
    const std::string status = i == 1 ? "offline" : i == 2 ? "" : "online";
    const std::int64_t id = addClosedDevice(fmt::format("dev{}", i), status);
    if (status != "offline") eligible.push_back(id);
  }
  addQuietDevice("version-none", "online");  // never needs inventory
  runAutoInventory(*poller, {});
  const std::vector<std::int64_t> first(eligible.begin(), eligible.begin() + 5);
  EXPECT_EQ(valuesOf("auto-inventory"), first);
  EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>(5, 1000ms));
  // Within the hour: nothing; the pass's start time counts, not its end.
  clearEvents();
  poller->hooks.sleep({}, 3594s);  // 5 s of the pass + 3594 s = 3599 s after the pass began
  runAutoInventory(*poller, {});
  EXPECT_EQ(countOf("auto-inventory-pass"), 0);
  // One more second makes 3600 s since the pass began, so the next pass is due.
  poller->hooks.sleep({}, 1s);
  runAutoInventory(*poller, {});
  EXPECT_EQ(countOf("auto-inventory-pass"), 1);
}

// The stop is requested inside the first device's trace, so the pass checks it before the second
// device and polls only one of the four.
TEST_F(PollerCycle, AStopEndsTheAutoInventoryPassBeforeItsNextDevice) {
  for (int i = 0; i < 4; ++i) addClosedDevice(fmt::format("dev{}", i), "online");
  std::stop_source stop;
  onEvent = [&](std::string_view what, std::int64_t) {
    if (what == "auto-inventory") stop.request_stop();
  };
  runAutoInventory(*poller, stop.get_token());
  EXPECT_EQ(countOf("auto-inventory"), 1);
}

// An immediate request queued before the start is served right after thread-start, ahead of the
// first cycle. The promise is fulfilled when the second cycle ends.
TEST_F(PollerCycle, AStartedThreadServesImmediatePollsBeforeItsFirstCycleAndAStopEndsIt) {
  const std::int64_t id = addQuietDevice("a", "online");
  triggerImmediatePoll(id);
  std::promise<void> cycled;
  onEvent = [&](std::string_view what, std::int64_t value) {
    if (what == "cycle-end" && value == 2) cycled.set_value();
  };
  startPoller(*poller);
  startPoller(*poller);  // running: no second thread
  ASSERT_EQ(cycled.get_future().wait_for(30s), std::future_status::ready);
  stopPoller(*poller);
  joinPoller(*poller);
  // After the stop and join, the status reports the stopped state by its enum name.
  EXPECT_EQ(getPollerStatus(*poller)["state"], "psStopped");
  const std::lock_guard hold(m);
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events[0], (Event{"thread-start", 0, 0}));
  EXPECT_EQ(events[1], (Event{"immediate", id, 0}));
  // Five start-up steps of 1 s, then cycle 1; then at least 10 wait steps before cycle 2.
  const auto cycle = std::find_if(events.begin(), events.end(), [](const Event& e) { return e.what == "cycle"; });
  ASSERT_NE(cycle, events.end());
  EXPECT_EQ(cycle->at, 5.0);
  const auto second = std::find_if(cycle + 1, events.end(), [](const Event& e) { return e.what == "cycle"; });
  ASSERT_NE(second, events.end());
  EXPECT_GE(second->at - cycle->at, 60.0);  // the interval of 60 s (the cycle itself takes no time)
  EXPECT_EQ(events.back().what, "thread-end");
  EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const Event& e) { return e.what == "thread-start"; }), 1);
}

// Three start and stop rounds, each stopping during a device poll's 30 ms sleep. They check that a
// new thread starts only after the previous one ended and that cycleCount is not reset on restart.
TEST_F(PollerCycle, AStopFollowedByAStartNeverLeavesTwoThreadsAndTheCountGoesOn) {
  addQuietDevice("a", "online");
  std::atomic<int> cycles{0};
  std::atomic<bool> inDevice{false};
  onEvent = [&](std::string_view what, std::int64_t) {
    if (what == "cycle-end") ++cycles;
    if (what == "device") {  // a device poll that takes a while: the stop comes in its middle
      inDevice = true;
      std::this_thread::sleep_for(30ms);
      inDevice = false;
    }
  };
  for (int round = 0; round < 3; ++round) {
    startPoller(*poller);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // Waits until the finished cycles reach three per round so far and a device poll is in
    // progress, or until 30 s of real time pass.
    while ((cycles.load() < (round + 1) * 3 || !inDevice.load()) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
    stopPoller(*poller);
    stopPoller(*poller);  // stopped: nothing changes
  }
  // Joining the last thread makes sure its thread-end is recorded before the events are read.
  joinPoller(*poller);
  const std::lock_guard hold(m);
  // Each thread's end comes before the next thread's start.
  std::vector<std::string> lifecycle;
  for (const Event& e : events)
    if (e.what == "thread-start" || e.what == "thread-end") lifecycle.push_back(e.what);
  EXPECT_EQ(lifecycle, (std::vector<std::string>{"thread-start", "thread-end", "thread-start", "thread-end",
                                                 "thread-start", "thread-end"}));
  EXPECT_GE(poller->cycleCount, 9);
}

// A paused poller with no stop pending keeps its thread running and serves immediate requests but
// runs no cycle. The test's stop source ends the thread after the second immediate poll.
TEST_F(PollerCycle, APausedPollerServesImmediatePollsOnlyAndRunsNoCycle) {
  const std::int64_t id = addQuietDevice("a", "online");
  {
    const util::LockGuard hold(poller->lock);
    poller->state = psPaused;
    poller->stopRequested = false;
  }
  std::stop_source stop;
  std::atomic<int> immediates{0};
  onEvent = [&](std::string_view what, std::int64_t) {
    if (what == "immediate" && ++immediates == 2) stop.request_stop();
  };
  triggerImmediatePoll(id);
  // pollerThread is run directly with the test's stop token instead of through startPoller.
  std::jthread thread([&] { pollerThread(*poller, stop.get_token()); });
  while (elapsed() < 8s) std::this_thread::sleep_for(1ms);  // past the start-up: paused turns now
  triggerImmediatePoll(id);
  // The thread ends on its own once the second immediate poll has requested the stop.
  thread.join();
  EXPECT_EQ(countOf("cycle"), 0);
  EXPECT_EQ(immediates.load(), 2);
}

class PollerControl : public store_test::StoreTest {};

// Each reload sets the interval from scratch: 120 gives 120000, but a later file with -5, a string
// or no poll_interval gives the 60000 minimum, not the previous value. A reload that overflows
// throws before anything changes, so the community stays s3cret.
TEST_F(PollerControl, ReloadReplacesIntervalAndSettingsAndAnOverflowChangesNothing) {
  const SnmpPollerPtr poller = newSnmpPollerFrom(store, 60000, Json::object());
  struct Case {
    Json interval;
    std::int64_t ms;
  };
  for (const Case& c : {Case{30, 60000}, Case{120, 120000}, Case{-5, 60000}, Case{"120", 60000}, Case{nullptr, 60000}}) {
    Json config = {{"version", "v3"}, {"v2c_community_read", "s3cret"}, {"v3_username", "ops"}};
    if (!c.interval.is_null()) config["poll_interval"] = c.interval;
    reloadPollerConfigFrom(*poller, config);
    const util::LockGuard hold(poller->lock);
    EXPECT_EQ(poller->pollIntervalMs, c.ms) << c.interval.dump();
  }
  const PollSettings s = poller->settings();
  EXPECT_EQ(s.globalCommunity, "s3cret");
  EXPECT_EQ(s.globalVersion, "v3");
  EXPECT_EQ(copyV3Config(*poller).userName, "ops");
  EXPECT_THROW(reloadPollerConfigFrom(*poller, {{"poll_interval", std::numeric_limits<std::int64_t>::max() / 10},
                                                {"v2c_community_read", "other"}}),
               std::overflow_error);
  EXPECT_EQ(poller->settings().globalCommunity, "s3cret");
  reloadPollerConfigFrom(*poller, Json::object());  // an empty file: the defaults
  EXPECT_EQ(poller->settings().globalCommunity, "public");
  EXPECT_EQ(poller->settings().globalVersion, "none");
}

// The status object lists its five keys in a fixed order, with the interval in milliseconds. A
// non-empty community is shown as eight asterisks, while an empty one stays empty.
TEST_F(PollerControl, StatusHasTheFiveKeysInOrderWithTheCommunityMasked) {
  const SnmpPollerPtr poller = newSnmpPollerFrom(store, 60000, {{"v2c_community_read", "s3cret"}, {"version", "v2c"},
                                                                {"poll_interval", 90}});
  const Json status = getPollerStatus(*poller);
  std::vector<std::string> keys;
  for (const auto& [k, v] : status.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"state", "poll_interval_ms", "last_poll_time", "global_community",
                                            "global_version"}));
  EXPECT_EQ(status["state"], "psStopped");
  EXPECT_EQ(status["poll_interval_ms"], 90000);
  EXPECT_EQ(status["global_community"], "********");
  EXPECT_EQ(status["global_version"], "v2c");
  // The creation time until a cycle ends, local time with the zone offset.
  {
    const util::LockGuard hold(poller->lock);
    EXPECT_EQ(status["last_poll_time"], util::formatIsoLocal(poller->lastPollTime));
  }
  EXPECT_TRUE(std::regex_match(status["last_poll_time"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)")));
  reloadPollerConfigFrom(*poller, {{"v2c_community_read", ""}});
  EXPECT_EQ(getPollerStatus(*poller)["global_community"], "");
  // An out-of-range state value has no name and gives an empty string.
  EXPECT_EQ(pollerStateName(static_cast<PollerState>(7)), "");
}

// The global poller starts unset, and the inventory queue accepts and returns requests with no
// poller at all.
TEST_F(PollerControl, TheGlobalPollerIsSharedAndItsQueuesWorkWithoutOne) {
  drainQueues();
  EXPECT_EQ(globalPoller(), nullptr);
  queueInventoryPoll(4);  // no poller yet: the request waits
  EXPECT_EQ(popInventoryRequest(), 4);
  EXPECT_EQ(popInventoryRequest(), -1);
  const SnmpPollerPtr poller = newSnmpPollerFrom(store, 60000, Json::object());
  setGlobalPoller(poller);
  EXPECT_EQ(globalPoller(), poller);
  setGlobalPoller(nullptr);
}

TEST_F(PollerControl, IpAddressesSkipTheTwoExactTextsAndReachTheMapDeviceWithTheDeviceAddress) {
  // ipAdEntAddr rows indexed by the address; the value is not read.
  std::vector<VarBind> mib;
  for (const char* a : {"0.0.0.0", "10.0.0.1", "127.0.0.1", "127.0.0.2"}) {
    Oid oid{1, 3, 6, 1, 2, 1, 4, 20, 1, 1};
    // Each address adds four more sub-identifiers to the column OID.
    for (const std::string& part : util::split(a, '.')) oid.push_back(std::stoul(part));
    mib.push_back({oid, newIntegerValue(0)});
  }
  snmp::testing::ScriptedAgent agent(snmp::testing::v2cMib(mib));
  const std::int64_t id = addDevice("r1", "127.0.0.1");
  exec("UPDATE snmp_devices SET snmp_port = ? WHERE id = ?", {std::int64_t{agent.port()}, id});
  const std::int64_t off = addDevice("off", "127.0.0.1");
  // snmp_enabled = 0 switches the device off, so its poll returns nothing and sends no request.
  exec("UPDATE snmp_devices SET snmp_port = ?, snmp_enabled = 0 WHERE id = ?", {std::int64_t{agent.port()}, off});
  const SnmpPollerPtr poller = newSnmpPollerFrom(store, 60000, Json::object());
  const auto row = [&](std::int64_t i) { return *::snmp::store::getSnmpDeviceById(*store, i); };
  // No map store: the addresses are returned, nothing stored.
  EXPECT_EQ(pollDeviceIpAddresses(*poller, row(id)), (std::vector<std::string>{"10.0.0.1", "127.0.0.2"}));
  const int requests = agent.receivedCount();
  EXPECT_TRUE(pollDeviceIpAddresses(*poller, row(off)).empty());
  EXPECT_EQ(agent.receivedCount(), requests);  // switched off: no walk

  // With a map store set globally, pollAllIpAddresses stores each device's addresses on the map
  // device found by the device's IP, here 127.0.0.1.
  const netmap::NetMapDatabasePtr map = netmap::newNetMapDatabase((dir.path / "netmap.db").string());
  netmap::setGlobalNetMapDb(map);
  netmap::upsertMapDevice(*map, 1, "127.0.0.1", "r1", "switch", "", "online");
  const std::int64_t mapId = netmap::getMapDeviceByIp(*map, "127.0.0.1")->at("id").get<std::int64_t>();
  pollAllIpAddresses(*poller);
  EXPECT_EQ(netmap::getDeviceIps(*map, mapId), (std::vector<std::string>{"10.0.0.1", "127.0.0.2"}));
  // The global map store is cleared so later tests see none.
  netmap::setGlobalNetMapDb(nullptr);
}

}  // namespace
