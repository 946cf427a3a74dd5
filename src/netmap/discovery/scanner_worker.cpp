/*
 * Runs the external scanner for one method and turns its output into a finished task.
 * runScannerWorker has two phases. The first finds the interpreter and the script, runs the
 * process through the environment and captures the output; any exception fails the task with the
 * method's error message. The second parses that output and records one of three outcomes: the
 * scanner's own failure, a plain completion when no device list is present, or an import plus
 * reclassification with counts added to the reply. ScannerMethod supplies the method-specific
 * words, and ScannerEnvironment supplies every outside effect.
 */
#include "netmap/discovery/scanner_worker.hpp"

#include <filesystem>
#include <stdexcept>

#include "core/paths.hpp"
#include "netmap/discovered_listing.hpp"
#include "netmap/scan_import.hpp"
#include "netmap/task_manager.hpp"
#include "util/json.hpp"

namespace netmap::discovery {
namespace {

// Appends a newline to non-empty output that lacks one. Empty output stays empty and later fails
// the JSON parse.
std::string lineTerminated(std::string output) {
  if (!output.empty() && output.back() != '\n') output.push_back('\n');
  return output;
}

// The error-code overload keeps filesystem errors from throwing; a path that cannot be examined
// simply counts as not a file.
bool isFile(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::is_regular_file(path, ignored);
}

}  // namespace

// Function-local statics build each method once on first use, so the returned references stay
// valid for the whole process while workers hold them.
const ScannerMethod& pingSweepMethod() {
  static const ScannerMethod method{"ping",
                                    "ping-sweep",
                                    "Starting ping sweep...",
                                    "Ping sweep complete",
                                    "Ping sweep failed",
                                    "Ping sweep error",
                                    "Ping sweep started in background"};
  return method;
}

const ScannerMethod& arpDiscoveryMethod() {
  static const ScannerMethod method{"arp",
                                    "arp-discovery",
                                    "Starting ARP discovery...",
                                    "ARP discovery complete",
                                    "ARP discovery failed",
                                    "ARP discovery error",
                                    "ARP discovery started in background"};
  return method;
}

ScannerEnvironment processScannerEnvironment() {
  ScannerEnvironment env;
  env.findPython = [] { return core::findEmbeddedPython(); };
  env.findBridgeDir = [] { return core::findPythonBridgeDir(); };
  // Standard error is merged into the output, so anything the script writes to either stream goes
  // into the JSON parse.
  env.run = [](const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
    platform::ProcessOptions options;
    options.mergeStderr = true;
    options.timeout = limit;
    return platform::runProcess(argv, options);
  };
  env.store = [] { return globalNetMapDb(); };
  return env;
}

std::vector<std::string> scannerArguments(const std::string& python, const std::string& script,
                                          const ScannerMethod& method, const std::string& networks) {
  // The networks text is passed as a single argument, so its separators reach the script unsplit.
  return {python, script, "--method", method.word, "--networks", networks};
}

void runScannerWorker(TaskManager& tasks, const std::string& taskId, const std::string& networks,
                      const ScannerMethod& method, const ScannerEnvironment& env) {
  auto update = [&](TaskStatus status, std::int64_t progress, const std::string& message,
                    const std::string& error = "") { tasks.updateTask(taskId, status, progress, message, error); };
  std::string output;
  try {
    update(tsRunning, 10, method.startMessage);
    const std::string python = env.findPython();
    // Both paths are built before either check, so each failure message names the exact path that
    // was looked for.
    const std::string script = (std::filesystem::path(env.findBridgeDir()) / "network_scanner.py").string();
    if (!isFile(python)) {
      update(tsFailed, 0, "Python not found", "Embedded Python not found at: " + python);
      return;
    }
    if (!isFile(script)) {
      update(tsFailed, 0, "Script not found", "network_scanner.py not found at: " + script);
      return;
    }
    const auto argv = scannerArguments(python, script, method, networks);
    update(tsRunning, 30, "Scanning networks: " + networks);
    // A run that did not start or timed out is thrown into the handler below and fails with the
    // method's error message. Otherwise only the output is used; the exit code is never read.
    const auto run = env.run(argv, env.timeLimit);
    if (!run.started) throw std::runtime_error("The scanner could not be started: " + run.error);
    if (run.timedOut)
      throw std::runtime_error("The scanner did not finish within " +
                               std::to_string(std::chrono::duration_cast<std::chrono::seconds>(env.timeLimit).count()) +
                               " seconds and was stopped");
    // output lives outside this try so the second phase and its failure message can use it.
    output = lineTerminated(run.output);
    update(tsRunning, 70, "Processing results...");
  } catch (const std::exception& e) {
    update(tsFailed, 0, method.errorMessage, e.what());
    return;
  }

  // Any exception here fails the task with "Failed to parse scanner output" and the raw output as
  // the error. That includes a parse error, a missing store, or an import or reclassification
  // error.
  try {
    util::Json reply = util::Json::parse(output);
    // Only a boolean true counts. A missing key, the string "true", the number 1 or a non-object
    // reply are all treated as failure.
    const bool success = reply.is_object() && reply.contains("success") && reply["success"].is_boolean() &&
                         reply["success"].get<bool>();
    if (!success) {
      std::string error = "Unknown error";
      if (reply.is_object() && reply.contains("error") && reply["error"].is_string())
        error = reply["error"].get<std::string>();
      // The script's full answer is stored as the result before the task fails, so it stays
      // readable. The error text falls back to "Unknown error" unless the reply has a string
      // error.
      tasks.setTaskResult(taskId, reply);
      update(tsFailed, 0, method.failedMessage, error);
      return;
    }
    // A successful reply without a device array completes at 100 unchanged and never touches the
    // store.
    if (!reply.contains("devices") || !reply["devices"].is_array()) {
      tasks.setTaskResult(taskId, reply);
      update(tsCompleted, 100, method.completeMessage);
      return;
    }
    auto store = env.store ? env.store() : nullptr;
    if (!store) throw std::runtime_error("Network map not initialized");
    const auto counts = processScanResults(*store, reply["devices"], method.word);
    update(tsRunning, 90, "Classifying devices...");
    const auto reclassified = reclassifyNetworkDevices(*store);
    // The counts are added to the script's own reply, so the result keeps the script's keys
    // alongside them.
    reply["new_devices"] = counts.newDevices;
    reply["updated_devices"] = counts.updatedDevices;
    reply["skipped_devices"] = counts.skippedDevices;
    reply["network_devices_reclassified"] = reclassified;
    tasks.setTaskResult(taskId, reply);
    update(tsCompleted, 100,
           "Found " + std::to_string(counts.newDevices) + " new devices, " + std::to_string(counts.updatedDevices) +
               " updated");
  } catch (const std::exception&) {
    update(tsFailed, 0, "Failed to parse scanner output", output);
  }
}

namespace {
// Without a task manager, nothing runs.
void runOnProcess(const std::string& taskId, const std::string& networks, const ScannerMethod& method) {
  if (auto tasks = globalTaskManager()) runScannerWorker(*tasks, taskId, networks, method, processScannerEnvironment());
}
}  // namespace

void pingSweepWorker(const std::string& taskId, const std::string& networks) {
  runOnProcess(taskId, networks, pingSweepMethod());
}

void arpDiscoveryWorker(const std::string& taskId, const std::string& networks) {
  runOnProcess(taskId, networks, arpDiscoveryMethod());
}

}  // namespace netmap::discovery
