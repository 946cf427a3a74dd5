// Runs one Python bridge script and hands back what it printed.
//
// Every device session of the dashboard (connection test, backup, restore, live fetch,
// batch run) is one run of the interpreter with a bridge script, its arguments passed as
// an argument vector (never through a shell, so no value needs quoting or escaping), its
// standard error joined to its output. The passwords never go on the command line (every
// local user can read it in /proc): they reach the script as one JSON line on its standard
// input, {"password": ..., "enable_password": ...}, which the script reads before anything
// else. Each run has a
// time limit: the script's own --timeout plus a margin for the interpreter's start and
// end; past it the script's whole process group is killed and the run reports it.
//
// Thread-safe: any thread may run scripts at once.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.hpp"

namespace jobs {

inline constexpr int kBridgeTimeMarginSeconds = 30;

struct BridgeRun {
  bool started = false;
  bool timedOut = false;
  int exitCode = -1;
  std::string output;      // every line followed by a line feed, as the script printed it
  std::string failure;     // why the run did not complete ("" when it did)
};

// Runs `python script args...` with the time limit for a script given `scriptTimeoutSeconds`.
BridgeRun runBridgeScript(const std::string& python, const std::string& script,
                          const std::vector<std::string>& args, int scriptTimeoutSeconds);

std::chrono::seconds bridgeTimeLimit(int scriptTimeoutSeconds);

// Runs an argument vector with the same conventions and an explicit time limit; standard
// input carries `standardInput`, or is /dev/null without it.
BridgeRun runWithTimeLimit(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                           std::optional<std::string> standardInput = std::nullopt);

// A device session's arguments split: the values of --password and --enable-password
// (flag and value) taken out into the JSON line for standard input; every other argument
// stays in its place.
struct SecretArguments {
  std::vector<std::string> arguments;
  std::string standardInput;
};
SecretArguments separateSecrets(const std::vector<std::string>& args);

// python_bridge/<name> in the program's folder (the fixed place of the job scripts).
std::string programBridgeScript(const std::string& name);

// Where the interpreter and the script of a run are looked for. Each job keeps the places
// it always used: the backup and restore jobs the program's own python_bridge folder; the
// live fetch and the connection test the first existing bridge folder
// (core::findPythonBridgeDir); the batch job its own interpreter and folder.
enum class BridgePlace { ProgramFolder, SearchedFolder, BatchFolders };

// The interpreter and script of one run, found before anything is started. Each caller
// words and logs its own refusal from `pythonFound` and `scriptFound`.
struct BridgeScript {
  std::string python;
  std::string script;
  bool pythonFound = false;
  bool scriptFound = false;
};

// Finds the interpreter first (its finder prints which one it took), then the script
// `name` in the place's folder.
BridgeScript locateBridgeScript(const std::string& name, BridgePlace place);

// The batch job's interpreter and script folder: "python" beside the program or in its
// parent (python.exe, bin/python3, python3), then /usr/bin/python3; the program's
// python_bridge, else www/python_bridge.
std::string findBatchPython();
std::string findBatchScriptDir();

struct JobDevice;

// A backup or restore job's run of its script from the program's bridge folder, with the
// job's "[NETMIKO]" debug lines through `log`: the interpreter used, the command (without
// secrets), the exit code and the output's length. `error` is the text the job reports when
// the interpreter or the script is missing or the run did not complete; else `output`.
struct JobScriptRun {
  std::string output;
  std::string error;
};
JobScriptRun runDeviceJobScript(const std::string& scriptName, const std::string& scriptLabel, const JobDevice& device,
                                const std::vector<std::string>& args, int timeoutSeconds,
                                const std::function<void(const std::string&)>& log);

// The arguments every device session script takes, in the order the scripts have always
// been called with: --host --port --username --password --device-type, then `modeArgs`
// (what the script is to do), --timeout, --protocol, and --enable-password when the
// device has one.
std::vector<std::string> deviceSessionArguments(const JobDevice& device, const std::vector<std::string>& modeArgs,
                                                int timeoutSeconds);

// The reply text of a script that may print warnings first: from the first "{" to the end
// (the whole output when there is no "{" or it comes first); `index` gets its position,
// or npos when there is none.
std::string textFromFirstBrace(const std::string& output, std::size_t& index);

// An argument vector as one line for logs, with the values of --password and
// --enable-password replaced by "********".
std::string describeArguments(const std::vector<std::string>& argv);

}  // namespace jobs
