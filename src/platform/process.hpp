// Child processes started from an argument vector, never through a shell.
//
// runProcess starts argv[0] (looked up on PATH when it has no slash) with standard input
// from /dev/null (or a pipe carrying `standardInput`), captures standard output (and standard error, merged or apart), and
// waits. The child leads its own process group; when the time limit passes, the whole
// group is killed (SIGKILL) and the result says so. Thread-safe: any thread may run
// children at once.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct ProcessOptions {
  bool mergeStderr = true;                       // standard error joins standard output
  std::chrono::milliseconds timeout{std::chrono::minutes(5)};
  std::string workingDirectory;                  // empty: the caller's
  std::map<std::string, std::string> extraEnv;   // added to (or replacing in) the environment
  std::size_t maxOutputBytes = 64 * 1024 * 1024; // output beyond this is discarded
  // Written to the child's standard input, which then ends; a pipe only the two processes
  // hold, so secrets handed over here never show on the command line. Written at once
  // without waiting, before the output is read: what the pipe's buffer (64 KiB) does not
  // take is cut off.
  std::optional<std::string> standardInput;
};

struct ProcessResult {
  bool started = false;    // false: the program could not be started (see error)
  bool timedOut = false;   // the time limit passed and the group was killed
  int exitCode = -1;       // exit status, or 128 + signal when killed by a signal
  std::string output;      // standard output (with standard error when merged)
  std::string errorOutput; // standard error when not merged
  std::string error;       // why it did not start or did not finish
  bool ok() const { return started && !timedOut && exitCode == 0; }
};

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// The first executable named `program` on PATH, or nullopt.
std::optional<std::string> findOnPath(const std::string& program);

}  // namespace platform
