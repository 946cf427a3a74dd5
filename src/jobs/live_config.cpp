/*
 * Fetches a device's current configuration by running netmiko_backup.py through the bridge runner
 * and turning its JSON reply into a NetmikoResult. getDeviceConfig reads the device row on a
 * short-lived connection, checks that the interpreter and the script exist, runs the script and
 * hands its output to parseLiveConfigReply. Each failure along the way ends as an error text in
 * the result.
 */
#include "jobs/live_config.hpp"

#include <filesystem>

#include "core/paths.hpp"
#include "jobs/bridge_runner.hpp"
#include "jobs/job_device.hpp"
#include "jobs/job_log.hpp"
#include "util/database.hpp"
#include "util/json.hpp"

namespace fs = std::filesystem;

namespace jobs {
namespace {
// Every line of a live fetch goes to orv_restore_ssh_debug.log.
const auto& log = restoreSshDebugLog;
}

NetmikoResult parseLiveConfigReply(const std::string& output) {
  NetmikoResult result;
  try {
    const util::Json reply = util::Json::parse(output);
    // A missing key makes at() throw, and a value of the wrong type makes get() throw. Both end in
    // the catch below, so a failure reply without an "error" text is treated as unparseable.
    result.success = reply.at("success").get<bool>();
    if (result.success) {
      result.config = reply.at("config").get<std::string>();
      log("[GET_CONFIG] ✅ Retrieved " + std::to_string(result.config.size()) + " bytes");
    } else {
      result.error = reply.at("error").get<std::string>();
      log("[GET_CONFIG] ❌ Netmiko error: " + result.error);
    }
  } catch (const std::exception& e) {
    // Without a configuration there is nothing to compare: never a success.
    result.success = false;
    // success may already be true here, when "success" was true but "config" was missing or not a
    // string.
    result.config.clear();
    result.error = std::string("Failed to parse response: ") + e.what();
    log(std::string("[GET_CONFIG] ❌ JSON parse error: ") + e.what());
    log("[GET_CONFIG] Raw output: " + output);
  }
  return result;
}

NetmikoResult getDeviceConfig(std::int64_t deviceId, const std::string& configType) {
  NetmikoResult result;
  try {
    std::optional<JobDevice> found;
    {
      // The block closes this connection before the script runs, so no connection is held for the
      // whole fetch.
      util::Database db = util::Database::openShared(core::getDbPath(), 5000);
      found = readJobDevice(db, deviceId);
    }
    if (!found) {
      result.error = "Device not found";
      return result;
    }
    const JobDevice& d = *found;
    log("[GET_CONFIG] Retrieving " + configType + " config from " + d.name + " (" + d.address + ") via " + d.protocol);
    const BridgeScript bridge = locateBridgeScript("netmiko_backup.py", BridgePlace::SearchedFolder);
    const std::string& python = bridge.python;
    const std::string& script = bridge.script;
    if (!bridge.pythonFound) {
      result.error = "Embedded Python not found at: " + python;
      log("[GET_CONFIG] ❌ " + result.error);
      return result;
    }
    if (!bridge.scriptFound) {
      result.error = "Netmiko backup script not found at: " + script;
      log("[GET_CONFIG] ❌ " + result.error);
      return result;
    }
    // The same backup time limit goes into the script's arguments and to the runner below.
    const auto args = deviceSessionArguments(d, {"--backup-type", configType}, kBackupScriptTimeoutSeconds);
    log("[GET_CONFIG] Executing: python netmiko_backup.py --host " + d.address + " --backup-type " + configType +
        " --protocol " + d.protocol);
    log("[GET_CONFIG] Python path: " + python);
    log("[GET_CONFIG] Script path: " + script);
    // argv is built only for the full-command log line; the script is launched from python, script
    // and args below.
    std::vector<std::string> argv{python, script};
    argv.insert(argv.end(), args.begin(), args.end());
    log("[GET_CONFIG] Full command: " + describeArguments(argv));
    const auto run = runBridgeScript(python, script, args, kBackupScriptTimeoutSeconds);
    // A launch failure is thrown here and becomes an "Exception: ..." error in the catch.
    if (!run.failure.empty()) throw std::runtime_error(run.failure);
    log("[GET_CONFIG] Exit code: " + std::to_string(run.exitCode));
    log("[GET_CONFIG] Output length: " + std::to_string(run.output.size()) + " bytes");
    // Output shorter than 500 bytes is logged whole, longer output only its first 500 bytes, and
    // empty output not at all.
    if (!run.output.empty() && run.output.size() < 500) log("[GET_CONFIG] Output: " + run.output);
    else if (run.output.size() >= 500) log("[GET_CONFIG] Output (first 500 chars): " + run.output.substr(0, 500));
    if (run.exitCode != 0) {
      result.error = "Failed to execute Netmiko script (exit code: " + std::to_string(run.exitCode) + ")";
      log("[GET_CONFIG] ❌ Exit code: " + std::to_string(run.exitCode));
      log("[GET_CONFIG] Error output: " + run.output);
      return result;
    }
    return parseLiveConfigReply(run.output);
  } catch (const std::exception& e) {
    // Starting again from an empty result keeps no half-filled field from the earlier steps.
    result = NetmikoResult{};
    result.error = std::string("Exception: ") + e.what();
    log(std::string("[GET_CONFIG] ❌ Exception: ") + e.what());
    return result;
  }
}

}  // namespace jobs
