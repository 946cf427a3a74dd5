// What the command-line test drivers (the programs under src/*/tools) share: console lines on
// standard error, so standard output stays the driver's own answer; a usage error that names
// the driver and exits 2; whole-number arguments.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "util/console.hpp"
#include "util/strings.hpp"

namespace util::driver {

inline std::string& driverName() {
  static std::string name = "driver";
  return name;
}

// Names the driver in usage errors and sends console lines to standard error.
inline void start(const char* name) {
  driverName() = name;
  setConsoleToStandardError(true);
}

[[noreturn]] inline void usage(const std::string& problem) {
  std::fprintf(stderr, "%s: %s\n", driverName().c_str(), problem.c_str());
  std::exit(2);
}

inline std::int64_t number(const std::string& text, const char* what) {
  const auto n = parseInt64(text);
  if (!n) usage(std::string(what) + " needs a number");
  return *n;
}

}  // namespace util::driver
