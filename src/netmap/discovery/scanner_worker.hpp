// The ping sweep and the ARP discovery: each runs the scanner script network_scanner.py over
// the networks given, merges the devices it reports into the discovered devices, reclassifies
// them and reports every step through its task.
//
// Contract: the script is started from an argument vector (no shell): the interpreter, the
// script, "--method", "ping" or "arp", "--networks" and the networks text, with standard input
// closed and standard error joined to the output. Only the captured output counts, never the
// exit code: it must be exactly one JSON object. The run has a time limit; past it the
// script's process group is killed and the task fails with the method's error message. No
// error leaves a worker: every outcome ends the task as completed or failed. The worker holds
// no lock; the task manager and the store take theirs inside each call.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "netmap/netmap_database.hpp"
#include "platform/process.hpp"

namespace netmap {
class TaskManager;
}

namespace netmap::discovery {

struct ScannerMethod {
  const char* word;             // "ping" / "arp": the --method value and the import's method
  const char* taskType;         // "ping-sweep" / "arp-discovery"
  const char* startMessage;     // "Starting ping sweep..."
  const char* completeMessage;  // "Ping sweep complete"
  const char* failedMessage;    // "Ping sweep failed"
  const char* errorMessage;     // "Ping sweep error"
  const char* startedReply;     // "Ping sweep started in background"
};
const ScannerMethod& pingSweepMethod();
const ScannerMethod& arpDiscoveryMethod();

// The scanner script's own limit is 300 s; the margin covers the interpreter's start.
inline constexpr std::chrono::seconds kScannerTimeLimit{330};

struct ScannerEnvironment {
  std::function<std::string()> findPython;
  std::function<std::string()> findBridgeDir;
  std::function<platform::ProcessResult(const std::vector<std::string>&, std::chrono::milliseconds)> run;
  std::function<NetMapDatabasePtr()> store;
  std::chrono::milliseconds timeLimit{kScannerTimeLimit};
};

// The embedded-interpreter and bridge-folder finders, platform::runProcess, globalNetMapDb.
ScannerEnvironment processScannerEnvironment();

std::vector<std::string> scannerArguments(const std::string& python, const std::string& script,
                                          const ScannerMethod& method, const std::string& networks);

void runScannerWorker(TaskManager& tasks, const std::string& taskId, const std::string& networks,
                      const ScannerMethod& method, const ScannerEnvironment& environment);

// On the process's task manager and environment (nothing happens without a task manager).
void pingSweepWorker(const std::string& taskId, const std::string& networks);
void arpDiscoveryWorker(const std::string& taskId, const std::string& networks);

}  // namespace netmap::discovery
