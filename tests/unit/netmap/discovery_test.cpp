/*
 * Covers discovery: checking network-range text, and the scanner worker that runs an external
 * script through an injectable environment and imports its JSON reply. It also covers the
 * neighbour pass, which runs its steps in order and reports progress to a task and a debug log.
 * Further tests run the process-wide worker with no poller, a pass on a real poller, and
 * DiscoveryJobs, which runs functions on stoppable threads. Fakes stand in for process launch,
 * file lookup and each pass step. The tests check every branch through the task status, message,
 * error and result kept by TaskManager.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "netmap/discovery/discovery_jobs.hpp"
#include "netmap/discovery/neighbour_worker.hpp"
#include "netmap/discovery/scan_networks.hpp"
#include "netmap/discovery/scanner_worker.hpp"
#include "netmap/neighbors.hpp"
#include "netmap/task_manager.hpp"
#include "netmap_fixture.hpp"
#include "snmp/monitoring/poller_config.hpp"
#include "snmp/store/snmp_database.hpp"
#include "util/json.hpp"

using namespace netmap;
using namespace netmap::discovery;
using netmap_test::NetMapTest;

// networksTextProblem returns an empty optional for acceptable text and an error message
// otherwise. Items may be separated by commas, semicolons or whitespace, and may be addresses,
// CIDR blocks, last-octet ranges or full ranges in ascending order.
TEST(ScanNetworksTest, AddressesBlocksAndRanges) {
  for (const char* good : {"10.0.0.1", "10.0.0.0/24", "192.168.1.10-20", "10.0.0.1-10.0.1.5", "127.0.0.0/8",
                           " 10.0.0.1, 10.0.0.2;10.0.0.3\t10.0.0.0/32 ", "0.0.0.0/0"})
    EXPECT_FALSE(networksTextProblem(good)) << good;
  // Empty text, bad octets or prefixes, descending ranges, host names, items starting with '-' or
  // '+', shell text and mixed forms are all rejected.
  for (const char* bad : {"", " , ", "10.0.0", "10.0.0.256", "10.0.0.0/33", "10.0.0.0/", "10.0.0.9-3",
                          "10.0.1.0-10.0.0.255", "host.example", "-10.0.0.1", "10.0.0.1 --help",
                          "10.0.0.1\"; rm -rf /", "010.0.0.1x", "+1.2.3.4", "1.2.3.4/24-5"})
    EXPECT_TRUE(networksTextProblem(bad)) << bad;
  EXPECT_EQ(*networksTextProblem(""), "No networks specified");
  // The message quotes the first bad item and follows it with a reason in parentheses, which the
  // test leaves unchecked.
  EXPECT_EQ(networksTextProblem("10.0.0.1 bogus")->substr(0, 26), "Invalid network: 'bogus' (");
  std::string many;
  // 257 items exceed the limit of 256 by one.
  for (int i = 0; i < 257; ++i) many += "10.0.0.1 ";
  EXPECT_EQ(*networksTextProblem(many), "Too many networks: at most 256 items");
}

namespace {

// A scanner environment whose "script" prints a fixed text; the arguments it was given are kept.
class ScannerTest : public NetMapTest {
 protected:
  // Empty files stand in for the interpreter and the script so the existence checks pass. The fake
  // run records its argv and returns whatever output and timeout flag the test has set.
  void SetUp() override {
    NetMapTest::SetUp();
    python = dir.path / "python3";
    bridge = dir.path / "bridge";
    std::filesystem::create_directories(bridge);
    std::ofstream(python) << "";
    std::ofstream(bridge / "network_scanner.py") << "";
    env.findPython = [this] { return python.string(); };
    env.findBridgeDir = [this] { return bridge.string(); };
    env.store = [this] { return store; };
    env.run = [this](const std::vector<std::string>& argv, std::chrono::milliseconds) {
      seenArgs = argv;
      platform::ProcessResult result;
      result.started = true;
      result.exitCode = 3;  // never looked at
      result.output = output;
      result.timedOut = timedOut;
      return result;
    };
    // Every run() call reuses this task unless a test creates a new one, so later runs overwrite
    // its status and result.
    taskId = tasks.createTask("ping-sweep").id;
  }
  // The defaults are a ping sweep over a /29 block; the task's JSON is returned after the worker
  // finishes.
  util::Json run(const ScannerMethod& method = pingSweepMethod(), const std::string& networks = "10.9.0.0/29") {
    runScannerWorker(tasks, taskId, networks, method, env);
    return tasks.getTaskJson(taskId)["task"];
  }
  std::filesystem::path python, bridge;
  ScannerEnvironment env;
  TaskManager tasks;
  std::string taskId;
  std::string output;
  bool timedOut = false;
  std::vector<std::string> seenArgs;
};

}  // namespace

// Each device with an address is upserted with the method name as discovered_via. The entry
// without "ip" is skipped, and the reply's own "new_devices" is replaced by the real count.
TEST_F(ScannerTest, ImportsTheDevicesAndCountsThem) {
  output = R"({"success": true, "new_devices": "x", "devices": [
      {"ip": "10.9.0.2", "mac": "00:1E:F7:00:00:01", "hostname": "desk-phone", "vendor": "Unknown", "device_type": "unknown"},
      {"ip": "10.9.0.3", "mac": "", "hostname": "", "vendor": "Unknown", "device_type": "unknown"},
      {"mac": "no address"}], "scanned": 6})";
  const auto task = run(arpDiscoveryMethod());
  // The script is started as the interpreter, the script path, --method and its name, then
  // --networks and the text as given.
  EXPECT_EQ(seenArgs, (std::vector<std::string>{python.string(), (bridge / "network_scanner.py").string(), "--method",
                                                "arp", "--networks", "10.9.0.0/29"}));
  EXPECT_EQ(task["status"], "completed");
  EXPECT_EQ(task["message"], "Found 2 new devices, 0 updated");
  std::vector<std::string> keys;
  for (const auto& [key, v] : task["result"].items()) keys.push_back(key);
  // The worker keeps the reply's keys in order and appends its own three counts after them.
  EXPECT_EQ(keys, (std::vector<std::string>{"success", "new_devices", "devices", "scanned", "updated_devices",
                                            "skipped_devices", "network_devices_reclassified"}));
  EXPECT_EQ(task["result"]["new_devices"], 2);
  EXPECT_EQ(count("discovered_devices"), 2);
  EXPECT_EQ(value("SELECT discovered_via FROM discovered_devices WHERE ip = '10.9.0.2'"), "arp");

  // An empty device list still completes, and the reclassify count is stored as 0.
  output = R"({"success": true, "devices": []})";
  EXPECT_EQ(run()["message"], "Found 0 new devices, 0 updated");
  EXPECT_EQ(tasks.getTaskJson(taskId)["task"]["result"]["network_devices_reclassified"], 0);
}

// Only the boolean true counts as success; any other reply fails with its "error" text, or
// "Unknown error" when there is none. Output that is not pure JSON, including empty output, is a
// parse failure with an empty result.
TEST_F(ScannerTest, RepliesThatEndTheRun) {
  struct Case {
    std::string output;
    std::string status, message, error;
    std::string result;  // "" = none stored (empty object)
  };
  const std::vector<Case> cases = {
      {R"({"success": true})", "completed", "Ping sweep complete", "", R"({"success":true})"},
      {R"({"success": true, "devices": null})", "completed", "Ping sweep complete", "",
       R"({"success":true,"devices":null})"},
      {R"({"success": "true", "error": "bad"})", "failed", "Ping sweep failed", "bad",
       R"({"success":"true","error":"bad"})"},
      {R"({"success": 1})", "failed", "Ping sweep failed", "Unknown error", R"({"success":1})"},
      {R"([1, 2])", "failed", "Ping sweep failed", "Unknown error", "[1,2]"},
      {R"({"success": false, "error": ""})", "failed", "Ping sweep failed", "", R"({"success":false,"error":""})"},
      {"warning: slow\n{\"success\": true}", "failed", "Failed to parse scanner output",
       "warning: slow\n{\"success\": true}\n", "{}"},
      {"", "failed", "Failed to parse scanner output", "", "{}"},
  };
  // A fresh task per case keeps one case's result from showing through in the next.
  for (const auto& c : cases) {
    taskId = tasks.createTask("ping-sweep").id;
    output = c.output;
    const auto task = run();
    EXPECT_EQ(task["status"], c.status) << c.output;
    EXPECT_EQ(task["message"], c.message) << c.output;
    EXPECT_EQ(task["error"], c.error) << c.output;
    EXPECT_EQ(task["result"].dump(), c.result) << c.output;
  }
}

// The interpreter is checked before the script, so with both gone the message is "Python not
// found", and the fake run is never reached.
TEST_F(ScannerTest, MissingPiecesAndFailures) {
  std::filesystem::remove(bridge / "network_scanner.py");
  auto task = run();
  EXPECT_EQ(task["message"], "Script not found");
  EXPECT_EQ(task["error"], "network_scanner.py not found at: " + (bridge / "network_scanner.py").string());
  std::filesystem::remove(python);
  task = run();
  EXPECT_EQ(task["message"], "Python not found");
  EXPECT_EQ(task["error"], "Embedded Python not found at: " + python.string());
  EXPECT_TRUE(seenArgs.empty());  // nothing was started

  std::ofstream(python) << "";
  std::ofstream(bridge / "network_scanner.py") << "";
  // A timeout reports the limit in whole seconds; the default limit gives 330.
  timedOut = true;
  task = run(arpDiscoveryMethod());
  EXPECT_EQ(task["status"], "failed");
  EXPECT_EQ(task["message"], "ARP discovery error");
  EXPECT_EQ(task["error"], "The scanner did not finish within 330 seconds and was stopped");

  // A database error of the import: the output becomes the error; nothing is reclassified.
  timedOut = false;
  output = R"({"success": true, "devices": [{"ip": "10.9.0.7"}]})";
  // Without the table, the import fails and is reported as a parse failure, with the raw output
  // plus a newline as the error.
  exec("DROP TABLE discovered_devices");
  task = run();
  EXPECT_EQ(task["message"], "Failed to parse scanner output");
  EXPECT_EQ(task["error"], output + "\n");
}

// The real process environment is used with a real interpreter and a script that sleeps for 30
// seconds. The 500 ms limit must stop it well inside the 10 second bound.
TEST_F(ScannerTest, RealScriptTimeLimit) {
  // A script that outlives its limit is killed with its process group.
  std::ofstream(bridge / "network_scanner.py") << "import time\ntime.sleep(30)\n";
  auto real = processScannerEnvironment();
  env.run = real.run;
  env.findPython = [] { return std::string("/usr/bin/python3"); };
  env.timeLimit = std::chrono::milliseconds(500);
  const auto started = std::chrono::steady_clock::now();
  const auto task = run();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_EQ(task["message"], "Ping sweep error");
  // 500 ms shown in whole seconds truncates to 0.
  EXPECT_EQ(task["error"], "The scanner did not finish within 0 seconds and was stopped");
}

namespace {

// The fake steps record the order they are called in, and after each progress report the task's
// stored progress is read back into seen.
class NeighbourPassTest : public NetMapTest {
 protected:
  void SetUp() override {
    NetMapTest::SetUp();
    // The debug log is closed before and after each test so that no log handle carries over
    // between tests.
    closeNetMapDebugLog();
    taskId = tasks.createTask("poll-neighbors").id;
    steps.pollerPresent = true;
    steps.pollIpAddresses = [this] { calls.push_back("ip"); };
    steps.pollNeighbours = [this](const std::string& id, const PassProgress& progress) {
      calls.push_back("neighbours " + id);
      const int n = 6;
      for (int i = 0; i < n; ++i) {
        // Progress is 10 + 80*i/6 in integer division: i = 1 gives 10 + 13 = 23, and i = 5 gives
        // 10 + 66 = 76.
        progress(10 + (80 * i) / n, "Polling device " + std::to_string(i + 1) + "/6: d" + std::to_string(i));
        seen.push_back(tasks.getTask(taskId)->progress);
      }
    };
    steps.gatherAdditionalData = [this](const std::string& session) {
      calls.push_back("gather " + session);
      return EnrichmentCounts{3, 2};
    };
    steps.reclassify = [this] {
      calls.push_back("reclassify");
      return std::int64_t{4};
    };
  }
  void TearDown() override { closeNetMapDebugLog(); }
  // Keeps only the text after the worker tag, whose 11 characters are skipped by the substr.
  std::vector<std::string> workerLines() {
    std::ifstream file(dir.path / "Velmora" / "discovery_debug.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
      const auto tag = line.find("] [WORKER] ");
      if (tag != std::string::npos) lines.push_back(line.substr(tag + 11));
    }
    return lines;
  }
  TaskManager tasks;
  std::string taskId;
  NeighbourPassSteps steps;
  std::vector<std::string> calls;
  std::vector<std::int64_t> seen;
};

}  // namespace

// The task id is passed as the session to both the neighbour poll and the data gathering. The
// enrichment counts and the reclassify count end up in the result.
TEST_F(NeighbourPassTest, FullPass) {
  runNeighbourPass(tasks, taskId, steps);
  EXPECT_EQ(calls, (std::vector<std::string>{"ip", "neighbours " + taskId, "gather " + taskId, "reclassify"}));
  EXPECT_EQ(seen, (std::vector<std::int64_t>{10, 23, 36, 50, 63, 76}));
  const auto task = tasks.getTaskJson(taskId)["task"];
  EXPECT_EQ(task["status"], "completed");
  EXPECT_EQ(task["progress"], 100);
  EXPECT_EQ(task["message"], "Discovery complete");
  EXPECT_EQ(task["result"].dump(),
            R"({"success":true,"mac_enriched":3,"vendor_enriched":2,"network_devices_reclassified":4})");
  const auto lines = workerLines();
  ASSERT_EQ(lines.size(), 16u);
  EXPECT_EQ(lines.front(), std::string(44, '='));
  EXPECT_EQ(lines[2], "taskId: " + taskId);
  EXPECT_EQ(lines[10], "Additional data gathering complete: MAC=3, Vendor=2");
  EXPECT_EQ(lines[12], "Reclassified 4 network devices");
  EXPECT_EQ(lines[13], "Task marked as completed");
  EXPECT_EQ(lines[14], "pollNeighborsWorker FINISHED");
}

// Without a poller the pass fails before any step runs and stores an empty result object. The log
// shows the start lines, the error and the framing lines.
TEST_F(NeighbourPassTest, NoPollerEnrichmentFailureAndPollFailure) {
  steps.pollerPresent = false;
  runNeighbourPass(tasks, taskId, steps);
  auto task = tasks.getTaskJson(taskId)["task"];
  EXPECT_EQ(task["status"], "failed");
  EXPECT_EQ(task["message"], "SNMP Poller not initialized");
  EXPECT_EQ(task["error"], "Poller is nil");
  EXPECT_EQ(task["result"], util::Json::object());
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(workerLines(), (std::vector<std::string>{std::string(44, '='), "pollNeighborsWorker STARTED",
                                                     "taskId: " + taskId, "Updating task to running...",
                                                     "Task updated", "ERROR: globalPoller is nil!",
                                                     "pollNeighborsWorker FINISHED", std::string(44, '=')}));

  steps.pollerPresent = true;
  // A throw while gathering data does not fail the pass: it completes with the exception text
  // under "enrichment_error" and no counts.
  steps.gatherAdditionalData = [](const std::string&) -> EnrichmentCounts { throw std::runtime_error("snmp.db gone"); };
  taskId = tasks.createTask("poll-neighbors").id;
  runNeighbourPass(tasks, taskId, steps);
  task = tasks.getTaskJson(taskId)["task"];
  EXPECT_EQ(task["status"], "completed");
  EXPECT_EQ(task["message"], "LLDP/CDP complete (enrichment skipped)");
  EXPECT_EQ(task["result"].dump(), R"({"success":true,"enrichment_error":"snmp.db gone"})");

  // A throw from the first step fails the pass at progress 0. No later step runs, and the log ends
  // with an exception block framed by 43 '!' characters.
  steps.pollIpAddresses = [] { throw std::runtime_error("walk broke"); };
  taskId = tasks.createTask("poll-neighbors").id;
  calls.clear();
  runNeighbourPass(tasks, taskId, steps);
  task = tasks.getTaskJson(taskId)["task"];
  EXPECT_EQ(task["status"], "failed");
  EXPECT_EQ(task["progress"], 0);
  EXPECT_EQ(task["message"], "Poll failed");
  EXPECT_EQ(task["error"], "walk broke");
  EXPECT_TRUE(calls.empty());
  const auto lines = workerLines();
  EXPECT_EQ(lines[lines.size() - 6], std::string(43, '!'));
  EXPECT_EQ(lines[lines.size() - 5], "EXCEPTION in pollNeighborsWorker!");
  EXPECT_EQ(lines[lines.size() - 4], "Error: walk broke");
}

// pollNeighborsWorker uses the process-wide task manager. PROGRAMDATA points its debug log into
// the temp dir, and the globals are reset afterwards so later tests start clean.
TEST(NeighbourWorkerTest, WithoutAPollerOnTheProcess) {
  // The process has no SNMP poller yet: the worker takes the "Poller is nil" road.
  test_support::TempDir dir;
  test_support::EnvGuard env;
  env.set("PROGRAMDATA", dir.path.string());
  closeNetMapDebugLog();
  auto tasks = std::make_shared<TaskManager>();
  setGlobalTaskManager(tasks);
  const auto id = tasks->createTask("poll-neighbors").id;
  pollNeighborsWorker(id);
  EXPECT_EQ(tasks->getTaskJson(id)["task"]["error"], "Poller is nil");
  setGlobalTaskManager(nullptr);
  closeNetMapDebugLog();
}

// The real steps come from neighbourSteps on a new poller over an SNMP store whose only device is
// offline. The fixture's stores are set as the process-wide ones for the pass and cleared at the
// end.
TEST_F(NeighbourPassTest, RealPollsWithoutOnlineDevices) {
  // The real address and neighbour polls on a poller whose SNMP store has one device that is
  // not online: no per-device report, and the pass still completes with every count.
  auto snmpStore = snmp::store::newSnmpDatabase((dir.path / "snmp.db").string());
  snmpStore->db.execute("INSERT INTO snmp_devices (switch_id, ip, name, status, snmp_version) "
                        "VALUES (1, '127.0.0.1', 'down', 'offline', 'none')");
  setGlobalNetMapDb(store);
  snmp::store::setGlobalSnmpDb(snmpStore);
  auto real = neighbourSteps(snmp::monitoring::newSnmpPoller(snmpStore, 60000));
  ASSERT_TRUE(real.pollerPresent);
  // The real neighbour poll is wrapped so that every progress report it makes is recorded. An
  // empty seen list shows it reported on no device.
  real.pollNeighbours = [&, inner = real.pollNeighbours](const std::string& id, const PassProgress& progress) {
    inner(id, [&](std::int64_t percent, const std::string& message) {
      seen.push_back(percent);
      progress(percent, message);
    });
  };
  runNeighbourPass(tasks, taskId, real);
  const auto task = tasks.getTaskJson(taskId)["task"];
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(task["status"], "completed");
  EXPECT_EQ(task["message"], "Discovery complete");
  std::vector<std::string> keys;
  for (const auto& [key, v] : task["result"].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"success", "mac_enriched", "vendor_enriched",
                                            "network_devices_reclassified"}));
  setGlobalNetMapDb(nullptr);
  snmp::store::setGlobalSnmpDb(nullptr);
}

// start runs each function on its own thread with a stop token, and a function that throws still
// ends its thread. reap drops finished jobs, and stopAll requests a stop and leaves no jobs.
TEST(DiscoveryJobsTest, RunsJobsAndStopsThem) {
  DiscoveryJobs jobs;
  std::atomic<int> finished{0};
  for (int i = 0; i < 3; ++i) jobs.start([&finished](std::stop_token) { ++finished; });
  std::atomic<bool> waiting{false};
  jobs.start([&](std::stop_token stop) {
    waiting = true;
    while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  jobs.start([](std::stop_token) { throw std::runtime_error("kept inside"); });
  while (!waiting || finished < 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  jobs.reap();
  EXPECT_EQ(jobs.size(), 1u);  // only the waiting job is left
  jobs.stopAll();
  EXPECT_EQ(jobs.size(), 0u);
}
