#include "util/memory_release.hpp"

#include <malloc.h>
#include <time.h>

#include <chrono>

#include "util/stop_wait.hpp"

namespace util {
namespace {

constexpr auto kTick = std::chrono::seconds(2);
// CPU time per tick above which the process counts as busy, and below which as quiet.
constexpr double kBusySeconds = 0.2;
constexpr double kQuietSeconds = 0.05;

double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

void releaseFreeMemory() { malloc_trim(0); }

void runMemoryReleaser(std::stop_token stop) {
  double last = processCpuSeconds();
  bool busySinceTrim = false;
  while (waitUnlessStopped(stop, kTick)) {
    const double now = processCpuSeconds();
    const double used = now - last;
    last = now;
    if (used > kBusySeconds) {
      busySinceTrim = true;
    } else if (busySinceTrim && used < kQuietSeconds) {
      releaseFreeMemory();
      busySinceTrim = false;
      last = processCpuSeconds();  // the trim's own time is not a burst
    }
  }
}

}  // namespace util
