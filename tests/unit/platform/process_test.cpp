#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>

#include "platform/process.hpp"

using namespace platform;
using namespace std::chrono_literals;

TEST(Process, CapturesOutputAndExitCode) {
  auto r = runProcess({"sh", "-c", "echo out; echo err >&2; exit 3"});
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_NE(r.output.find("out"), std::string::npos);
  EXPECT_NE(r.output.find("err"), std::string::npos);  // merged by default

  ProcessOptions apart;
  apart.mergeStderr = false;
  r = runProcess({"sh", "-c", "echo out; echo err >&2"}, apart);
  EXPECT_EQ(r.output, "out\n");
  EXPECT_EQ(r.errorOutput, "err\n");
}

TEST(Process, ArgumentsAreNeverInterpretedByAShell) {
  auto r = runProcess({"printf", "%s", "a; echo injected $(id)"});
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.output, "a; echo injected $(id)");
}

TEST(Process, TimeLimitKillsTheWholeGroup) {
  ProcessOptions options;
  options.timeout = 300ms;
  const auto start = std::chrono::steady_clock::now();
  // The grandchild keeps the pipe open; only a group kill ends it.
  auto r = runProcess({"sh", "-c", "sleep 30 & sleep 30"}, options);
  EXPECT_TRUE(r.timedOut);
  EXPECT_FALSE(r.ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(Process, MissingProgramIsReportedNotThrown) {
  auto r = runProcess({"/nonexistent/program"});
  EXPECT_FALSE(r.started);
  EXPECT_FALSE(r.error.empty());
  ProcessOptions elsewhere;
  elsewhere.workingDirectory = "/nonexistent-dir";
  r = runProcess({"sh", "-c", "cat"}, elsewhere);
  EXPECT_FALSE(r.started);
}

TEST(Process, StandardInputIsEmpty) {
  auto r = runProcess({"cat"});
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.output, "");
}

TEST(Process, StandardInputCarriesTheGivenTextThenEnds) {
  ProcessOptions options;
  options.standardInput = std::string("{\"password\": \"p\"}\nsecond line\n");
  auto r = runProcess({"cat"}, options);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.output, "{\"password\": \"p\"}\nsecond line\n");
  // A program that ends without reading it: the write fails quietly (no SIGPIPE ends this
  // process), also when the text is more than the pipe holds.
  for (const std::size_t size : {std::size_t{1000}, std::size_t{1} << 20}) {
    options.standardInput = std::string(size, 'x');
    EXPECT_TRUE(runProcess({"true"}, options).ok()) << size;
  }
}

// Beyond its standard streams the program gets only what this process itself hands down.
TEST(Process, NoExtraDescriptorReachesTheProgram) {
  auto r = runProcess({"sh", "-c", "for f in /proc/$$/fd/*; do echo \"${f##*/} $(readlink \"$f\")\"; done"});
  ASSERT_TRUE(r.ok()) << r.output;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    const auto blank = line.find(' ');
    const std::string fd = line.substr(0, blank);
    if (blank == std::string::npos || line.substr(blank + 1) != "/dev/null" || fd == "0") continue;
    std::error_code ec;
    EXPECT_EQ(std::filesystem::read_symlink("/proc/self/fd/" + fd, ec).string(), "/dev/null")
        << "descriptor " << fd << " was opened for the program";
  }
}
