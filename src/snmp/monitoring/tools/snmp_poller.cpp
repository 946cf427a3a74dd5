// snmp-poller: the poller thread and the IP address poll from the command line, over an snmp.db
// file, for the integration tests and the cycle benchmark.
//
//   snmp-poller --db PATH [options] init            create the file with its tables
//   snmp-poller --db PATH [options] run             start the thread, stop it after --cycles N
//   snmp-poller --db PATH [options] cycle           one cycle on this thread (--repeat N), timed
//   snmp-poller --db PATH [options] ip ID|all       the IP address poll of one device or all
//   snmp-poller --db PATH [options] status          the status document of a new poller
//     --config FILE            the poller's settings file (default: snmp_config.json beside it)
//     --netmap PATH            open this netmap.db as the network-map store
//     --scale F                run: each wait lasts F times its length while the poller's clock
//                              advances by the whole length (default 0.001)
//     --discovery-timeout MS   capability discovery's wait per request (default 3000)
//     --cycles N               run: stop after the end of cycle N (default 1)
//     --after-cycle N:WHAT:ID  run: when cycle N ends, queue an "immediate" poll or an
//                              "inventory" request for ID (repeatable)
//     --restart-after N        run: when cycle N ends, stop the poller and start it again at once
//
// Console lines of the store and the queries go to standard error; standard output carries
// one JSON object. run: "events" (what, value, clock seconds since start on the poller's
// clock and in real time, the poller thread's number or -1 on a device task's thread),
// "statusBefore", "statusAfter", "cycleCount".
#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <string>

#include "netmap/netmap_database.hpp"
#include "snmp/engine/debug.hpp"
#include "snmp/monitoring/ip_poll.hpp"
#include "snmp/monitoring/poller_control.hpp"
#include "snmp/monitoring/poller_cycle.hpp"
#include "snmp/store/device_rows.hpp"
#include "util/console.hpp"
#include "util/driver_cli.hpp"
#include "util/strings.hpp"

namespace {

using util::driver::usage;
using util::driver::number;

using namespace snmp;
using Json = nlohmann::ordered_json;
using Clock = std::chrono::system_clock;

struct Action {
  std::string what;
  std::int64_t id = 0;
};

// The poller's clock runs ahead of the real one by what the scaled waits left out.
struct AcceleratedClock {
  double scale = 0.001;
  std::atomic<std::int64_t> aheadNs{0};
  Clock::time_point now() const { return Clock::now() + std::chrono::nanoseconds(aheadNs.load()); }
  bool sleep(std::stop_token stop, std::chrono::milliseconds d) {
    const auto real = std::chrono::duration_cast<std::chrono::nanoseconds>(d * scale);
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock hold(m);
    cv.wait_for(hold, stop, real, [] { return false; });
    aheadNs += std::chrono::duration_cast<std::chrono::nanoseconds>(d).count() - real.count();
    return !stop.stop_requested();
  }
};

}  // namespace

int main(int argc, char** argv) {
  util::driver::start("snmp-poller");
  snmpDebugEnabled = false;
  std::string dbPath, configPath, netmapPath;
  double scale = 0.001;
  std::int64_t discoveryTimeout = 3000, cycles = 1, repeat = 1, restartAfter = -1;
  std::multimap<std::int64_t, Action> actions;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto next = [&]() -> std::string {
      if (i + 1 >= argc) usage("missing value after " + a);
      return argv[++i];
    };
    if (a == "--db") dbPath = next();
    else if (a == "--config") configPath = next();
    else if (a == "--netmap") netmapPath = next();
    else if (a == "--scale") scale = std::stod(next());
    else if (a == "--discovery-timeout") discoveryTimeout = number(next(), "--discovery-timeout");
    else if (a == "--cycles") cycles = number(next(), "--cycles");
    else if (a == "--repeat") repeat = number(next(), "--repeat");
    else if (a == "--restart-after") restartAfter = number(next(), "--restart-after");
    else if (a == "--after-cycle") {
      const std::vector<std::string> parts = util::split(next(), ':');
      if (parts.size() != 3) usage("--after-cycle needs N:WHAT:ID");
      actions.emplace(number(parts[0], "--after-cycle"), Action{parts[1], number(parts[2], "--after-cycle")});
    } else if (!a.empty() && a[0] == '-') usage("unknown option " + a);
    else positional.push_back(a);
  }
  if (dbPath.empty() || positional.empty()) usage("usage: snmp-poller --db PATH [options] init|run|cycle|ip|status");
  const store::SnmpDatabasePtr db = store::newSnmpDatabase(dbPath);
  if (!netmapPath.empty()) netmap::setGlobalNetMapDb(netmap::newNetMapDatabase(netmapPath));
  const Json config = configPath.empty() ? monitoring::loadSnmpConfig() : monitoring::loadSnmpConfigFrom(configPath);
  const monitoring::SnmpPollerPtr poller = monitoring::newSnmpPollerFrom(db, 60000, config);
  poller->hooks.discoveryTimeoutMs = discoveryTimeout;
  const std::string& command = positional[0];
  Json out = Json::object();

  if (command == "run") {
    AcceleratedClock clock;
    clock.scale = scale;
    poller->hooks.now = [&clock] { return clock.now(); };
    poller->hooks.sleep = [&clock](std::stop_token stop, std::chrono::milliseconds d) { return clock.sleep(stop, d); };
    const auto fakeStart = clock.now();
    const auto realStart = std::chrono::steady_clock::now();
    std::mutex m;
    std::condition_variable cv;
    Json events = Json::array();
    int pollerThreads = 0;
    std::int64_t endedCycle = 0;
    poller->hooks.trace = [&](std::string_view what, std::int64_t value) {
      const std::lock_guard hold(m);
      // Poller threads are numbered in start order (a new thread may reuse an ended one's id);
      // the device tasks' threads are -1.
      thread_local int thread = -1;
      if (what == "thread-start") thread = pollerThreads++;
      events.push_back({{"what", what},
                        {"value", value},
                        {"clock", std::chrono::duration<double>(clock.now() - fakeStart).count()},
                        {"real", std::chrono::duration<double>(std::chrono::steady_clock::now() - realStart).count()},
                        {"thread", thread}});
      if (what == "cycle-end") {
        const auto [first, last] = actions.equal_range(value);
        for (auto it = first; it != last; ++it) {
          if (it->second.what == "immediate") monitoring::triggerImmediatePoll(it->second.id);
          else monitoring::queueInventoryPoll(it->second.id);
        }
        endedCycle = value;
        cv.notify_all();
      }
    };
    out["statusBefore"] = monitoring::getPollerStatus(*poller);
    monitoring::startPoller(*poller);
    monitoring::startPoller(*poller);  // a second start on a running poller changes nothing
    bool restarted = restartAfter < 0;
    {
      std::unique_lock hold(m);
      while (endedCycle < cycles) {
        if (!restarted && endedCycle >= restartAfter) {
          restarted = true;
          hold.unlock();
          monitoring::stopPoller(*poller);
          monitoring::startPoller(*poller);
          hold.lock();
          continue;
        }
        cv.wait(hold);
      }
    }
    monitoring::stopPoller(*poller);
    monitoring::joinPoller(*poller);
    out["statusAfter"] = monitoring::getPollerStatus(*poller);
    out["cycleCount"] = poller->cycleCount;
    out["events"] = events;
  } else if (command == "cycle") {
    Json times = Json::array();
    for (std::int64_t n = 0; n < repeat; ++n) {
      const auto start = std::chrono::steady_clock::now();
      monitoring::runPollCycle(*poller, {});
      times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    out["elapsedMs"] = times;
  } else if (command == "ip" && positional.size() > 1) {
    try {
      if (positional[1] == "all") {
        monitoring::pollAllIpAddresses(*poller);
        out["done"] = true;
      } else {
        const std::optional<util::Json> row = store::getSnmpDeviceById(*db, number(positional[1], "ip"));
        if (!row) usage("no device " + positional[1]);
        out["addresses"] = monitoring::pollDeviceIpAddresses(*poller, *row);
      }
    } catch (const std::exception& e) {
      out = Json{{"error", e.what()}};
    }
  } else if (command == "status") {
    out = monitoring::getPollerStatus(*poller);
  } else if (command != "init") {
    usage("unknown command " + command);
  }
  std::puts(out.dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
  return 0;
}
