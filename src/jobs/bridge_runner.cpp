/*
 * Turns a job's argument list into one interpreter run. separateSecrets moves the password values
 * into a JSON line for standard input, runBridgeScript puts the interpreter and script ahead of
 * the remaining arguments, and runWithTimeLimit starts the process with that input under the
 * script's timeout plus the margin, folding the process result into a BridgeRun with a failure
 * text. locateBridgeScript picks the interpreter and script for a place and checks that both files
 * exist before anything starts. runDeviceJobScript chains location, run and logging for the backup
 * and restore jobs. The other functions build, scan or describe argument lists and output without
 * running anything.
 */
#include "jobs/bridge_runner.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "core/paths.hpp"
#include "jobs/job_device.hpp"
#include "platform/program_dir.hpp"
#include "util/file_io.hpp"
#include "util/json.hpp"

namespace fs = std::filesystem;

namespace jobs {

// A negative script timeout counts as zero, so the limit never drops below the margin: 60 gives 90
// s, and -5 gives 30 s.
std::chrono::seconds bridgeTimeLimit(int scriptTimeoutSeconds) {
  return std::chrono::seconds(std::max(scriptTimeoutSeconds, 0) + kBridgeTimeMarginSeconds);
}

BridgeRun runWithTimeLimit(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                           std::optional<std::string> standardInput) {
  platform::ProcessOptions options;
  options.standardInput = std::move(standardInput);
  // Standard error is merged into the output, so warnings printed before the reply end up ahead of
  // the first brace that the reply parsers look for.
  options.mergeStderr = true;
  options.timeout = limit;
  // The scripts print UTF-8 whatever the service's locale is.
  options.extraEnv["PYTHONIOENCODING"] = "utf-8";
  const auto result = platform::runProcess(argv, options);

  BridgeRun run;
  run.started = result.started;
  run.timedOut = result.timedOut;
  run.exitCode = result.exitCode;
  run.output = result.output;
  // Non-empty output always ends in a line feed, so callers can split it by lines; empty output
  // stays empty.
  if (!run.output.empty() && run.output.back() != '\n') run.output += '\n';
  // A run that never started takes the platform's error text, or a fixed text when there is none.
  // A timed-out run names its limit. A finished run keeps an empty failure whatever its exit code.
  if (!result.started) {
    run.failure = result.error.empty() ? "the script could not be started" : result.error;
  } else if (result.timedOut) {
    // {:g} drops a zero fraction: a 90000 ms limit reads "90".
    const auto seconds = std::chrono::duration<double>(limit).count();
    run.failure = "the script did not finish within " + fmt::format("{:g}", seconds) + " seconds and was stopped";
  }
  return run;
}

BridgeRun runBridgeScript(const std::string& python, const std::string& script,
                          const std::vector<std::string>& args, int scriptTimeoutSeconds) {
  // Secrets are split off before the argument vector is built, so no password value ever reaches
  // argv.
  SecretArguments split = separateSecrets(args);
  std::vector<std::string> argv{python, script};
  argv.insert(argv.end(), split.arguments.begin(), split.arguments.end());
  // The limit in seconds converts to milliseconds without loss.
  return runWithTimeLimit(argv, bridgeTimeLimit(scriptTimeoutSeconds), std::move(split.standardInput));
}

SecretArguments separateSecrets(const std::vector<std::string>& args) {
  SecretArguments split;
  util::Json secrets = util::Json::object();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const bool secret = args[i] == "--password" || args[i] == "--enable-password";
    // A secret flag given as the last argument has no value to take, so it stays in the argument
    // list unchanged.
    if (secret && i + 1 < args.size()) {
      // A repeated flag overwrites the earlier value, so the last one wins.
      secrets[args[i] == "--password" ? "password" : "enable_password"] = args[i + 1];
      ++i;
    } else {
      split.arguments.push_back(args[i]);
    }
  }
  // Always a line, also without secrets: a script waiting for one never hangs on it.
  split.standardInput = secrets.dump(-1, ' ', true, util::Json::error_handler_t::replace) + "\n";
  return split;
}

std::string programBridgeScript(const std::string& name) {
  return (platform::programDir() / "python_bridge" / name).string();
}

std::string findBatchPython() {
  const fs::path program = platform::programDir();
  // Search order: each folder in turn, and within it python.exe, then bin/python3, then python3;
  // the first regular file found wins.
  const fs::path folders[] = {program / "python", program.parent_path() / "python"};
  for (const auto& folder : folders)
    for (const char* name : {"python.exe", "bin/python3", "python3"})
      if (util::isRegularFile(folder / name)) return (folder / name).string();
  if (util::isRegularFile("/usr/bin/python3")) return "/usr/bin/python3";
  // When nothing is found, this still returns a concrete path, so locateBridgeScript reports it as
  // not found and the caller's message names where it looked.
  return (folders[1] / "python.exe").string();
}

std::string findBatchScriptDir() {
  const fs::path program = platform::programDir();
  // Falls back to www/python_bridge without checking that it exists; locateBridgeScript's
  // scriptFound then reports a missing script.
  if (util::isDirectory(program / "python_bridge")) return (program / "python_bridge").string();
  return (program / "www" / "python_bridge").string();
}

BridgeScript locateBridgeScript(const std::string& name, BridgePlace place) {
  BridgeScript found;
  switch (place) {
    case BridgePlace::ProgramFolder:
      found.python = core::findEmbeddedPython();
      found.script = programBridgeScript(name);
      break;
    case BridgePlace::SearchedFolder:
      found.python = core::findEmbeddedPython();
      found.script = (fs::path(core::findPythonBridgeDir()) / name).string();
      break;
    case BridgePlace::BatchFolders:
      found.python = findBatchPython();
      found.script = (fs::path(findBatchScriptDir()) / name).string();
      break;
  }
  // Both checks are only recorded here; each caller decides what a missing file means.
  found.pythonFound = util::isRegularFile(found.python);
  found.scriptFound = util::isRegularFile(found.script);
  return found;
}

JobScriptRun runDeviceJobScript(const std::string& scriptName, const std::string& scriptLabel, const JobDevice& d,
                                const std::vector<std::string>& args, int timeoutSeconds,
                                const std::function<void(const std::string&)>& log) {
  JobScriptRun outcome;
  // Backup and restore jobs always use the program folder's interpreter and bridge folder.
  const BridgeScript bridge = locateBridgeScript(scriptName, BridgePlace::ProgramFolder);
  if (!bridge.pythonFound) {
    outcome.error = "Embedded Python not found at: " + bridge.python +
                    "\nPlease reinstall Velmora or run PREPARE_EMBEDDED_PYTHON.bat";
    log("[NETMIKO] ❌ Embedded Python not found: " + bridge.python);
    return outcome;
  }
  log("[NETMIKO] Using embedded Python: " + bridge.python);
  if (!bridge.scriptFound) {
    outcome.error = "Netmiko " + scriptLabel + " script not found at: " + bridge.script;
    log("[NETMIKO] ❌ " + outcome.error);
    return outcome;
  }
  // The logged command names only host, device type and protocol, so no credentials reach the log.
  log("[NETMIKO] Executing: python " + scriptName + " --host " + d.address + " --device-type " + d.netmikoType +
      " --protocol " + d.protocol);
  const auto run = runBridgeScript(bridge.python, bridge.script, args, timeoutSeconds);
  // Only a run that did not start or timed out counts as an error here. A non-zero exit code is
  // logged, and its output is still handed back for the caller to parse.
  if (!run.failure.empty()) {
    outcome.error = "Failed to execute Python script: " + run.failure;
    log("[NETMIKO] ❌ Exception: " + run.failure);
    return outcome;
  }
  log("[NETMIKO] Exit code: " + std::to_string(run.exitCode));
  log("[NETMIKO] Output length: " + std::to_string(run.output.size()) + " bytes");
  outcome.output = run.output;
  return outcome;
}

std::vector<std::string> deviceSessionArguments(const JobDevice& d, const std::vector<std::string>& modeArgs,
                                                int timeoutSeconds) {
  // The secret flags sit inside this list; runBridgeScript takes them out again before the process
  // starts.
  std::vector<std::string> args{"--host",     d.address,  "--port",     std::to_string(d.port),
                                "--username", d.username, "--password", d.password,
                                "--device-type", d.netmikoType};
  args.insert(args.end(), modeArgs.begin(), modeArgs.end());
  for (const std::string& value : {std::string("--timeout"), std::to_string(timeoutSeconds),
                                   std::string("--protocol"), d.protocol})
    args.push_back(value);
  // Without an enable password, the flag is left out entirely rather than sent empty.
  if (!d.enablePassword.empty()) {
    args.push_back("--enable-password");
    args.push_back(d.enablePassword);
  }
  return args;
}

std::string textFromFirstBrace(const std::string& output, std::size_t& index) {
  index = output.find('{');
  // Example: output "warn\n{...}" sets index to 5 and returns the text from the brace on.
  if (index == std::string::npos || index == 0) return output;
  return output.substr(index);
}

std::string describeArguments(const std::vector<std::string>& argv) {
  std::string line;
  bool maskNext = false;
  for (const auto& arg : argv) {
    if (!line.empty()) line += ' ';
    if (maskNext) {
      line += "\"********\"";
      maskNext = false;
      continue;
    }
    // rfind with position 0 is a prefix test. Options are written bare and every other value in
    // double quotes.
    const bool option = arg.rfind("--", 0) == 0;
    line += option ? arg : "\"" + arg + "\"";
    // A secret flag given as the last argument masks nothing.
    maskNext = arg == "--password" || arg == "--enable-password";
  }
  return line;
}

}  // namespace jobs
