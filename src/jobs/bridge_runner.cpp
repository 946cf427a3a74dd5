#include "jobs/bridge_runner.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "platform/program_dir.hpp"

namespace fs = std::filesystem;

namespace jobs {

std::chrono::seconds bridgeTimeLimit(int scriptTimeoutSeconds) {
  return std::chrono::seconds(std::max(scriptTimeoutSeconds, 0) + kBridgeTimeMarginSeconds);
}

BridgeRun runWithTimeLimit(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  platform::ProcessOptions options;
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
  if (!run.output.empty() && run.output.back() != '\n') run.output += '\n';
  if (!result.started) {
    run.failure = result.error.empty() ? "the script could not be started" : result.error;
  } else if (result.timedOut) {
    const auto seconds = std::chrono::duration<double>(limit).count();
    run.failure = "the script did not finish within " + fmt::format("{:g}", seconds) + " seconds and was stopped";
  }
  return run;
}

BridgeRun runBridgeScript(const std::string& python, const std::string& script,
                          const std::vector<std::string>& args, int scriptTimeoutSeconds) {
  std::vector<std::string> argv{python, script};
  argv.insert(argv.end(), args.begin(), args.end());
  return runWithTimeLimit(argv, bridgeTimeLimit(scriptTimeoutSeconds));
}

std::string programBridgeScript(const std::string& name) {
  return (platform::programDir() / "python_bridge" / name).string();
}

bool isExistingFile(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

std::string textFromFirstBrace(const std::string& output, std::size_t& index) {
  index = output.find('{');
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
    const bool option = arg.rfind("--", 0) == 0;
    line += option ? arg : "\"" + arg + "\"";
    maskNext = arg == "--password" || arg == "--enable-password";
  }
  return line;
}

}  // namespace jobs
