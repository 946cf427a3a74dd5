// The session check alone under concurrency: THREADS threads each run getRequestSession for
// a users.db session, then spin WORK_US microseconds (the rest of a request), for SECONDS.
// Prints checks/s, process CPU per check and context switches per check.
//
// IDLE more threads make one check each and then wait, as the server's idle pool threads do.
//
// Usage: bench_session_check [THREADS=16] [WORK_US=40] [SECONDS=3] [IDLE=48]
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/auth.hpp"
#include "core/databases.hpp"
#include "core/schema.hpp"
#include "util/database.hpp"

namespace {
// Adds the user and system times of one getrusage snapshot into seconds, summing the microsecond
// fields before scaling; 0.4 s plus 0.7 s of microseconds gives 1.1 s.
double cpuSeconds(const rusage& u) {
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
}  // namespace

// The arguments are positional, so setting WORK_US means giving THREADS too; any argument left out
// keeps its default.
int main(int argc, char** argv) {
  const int threads = argc > 1 ? std::atoi(argv[1]) : 16;
  const int workUs = argc > 2 ? std::atoi(argv[2]) : 40;
  const int seconds = argc > 3 ? std::atoi(argv[3]) : 3;
  const int idle = argc > 4 ? std::atoi(argv[4]) : 48;
  // The process id in the folder name keeps runs that happen at the same time apart.
  const auto dir = std::filesystem::temp_directory_path() / ("session-check-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "users.db").string();
  {
    // The setup connection lives only in this block, so it is closed before any session check
    // opens the file.
    auto db = util::Database::openShared(path);
    db.exec(core::schema::kUsers);
    db.exec(core::schema::kSessions);
    db.execute("INSERT INTO users (username, email, password_hash, salt, role, is_active) "
               "VALUES ('bench', '', 'x', 'y', 'viewer', 1)");
    // The session points at user_id 1, the user inserted just above in the fresh table, and
    // expires an hour from now, so it stays valid through any run shorter than that.
    db.execute("INSERT INTO sessions (user_id, session_token, expires_at) VALUES (1, 'bench-token', datetime('now', "
               "'+1 hour'))");
  }
  // The session lookup is pointed at this database here, so this must come before the first
  // getRequestSession call.
  core::setUsersDbPath(path);
  std::atomic<bool> stop{false};
  std::atomic<long> checks{0}, failed{0};
  std::vector<std::jthread> idlers;
  std::atomic<int> ready{0};
  // Each idle thread makes its one check before it increments ready, and the wait below holds the
  // main thread until all of them have. That keeps these first checks out of the timed interval
  // and the CPU figures.
  for (int t = 0; t < idle; ++t) {
    idlers.emplace_back([&] {
      core::getRequestSession("bench-token");
      ++ready;
      while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
  }
  while (ready.load() < idle) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  const auto start = std::chrono::steady_clock::now();
  {
    // The workers' jthreads join when this block closes, after stop is set, so every worker has
    // added its count before checks is read.
    std::vector<std::jthread> pool;
    for (int t = 0; t < threads; ++t) {
      pool.emplace_back([&] {
        long mine = 0;
        while (!stop.load(std::memory_order_relaxed)) {
          if (!core::getRequestSession("bench-token").success) ++failed;
          ++mine;
          // A busy spin, not a sleep, stands in for the rest of a request: it costs CPU and keeps
          // the thread on its core.
          const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(workUs);
          while (std::chrono::steady_clock::now() < until) {
          }
        }
        // Each worker adds its private tally once at the end, so the shared counter is untouched
        // inside the loop.
        checks += mine;
      });
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop = true;
  }
  // Clearing the vector joins the idle threads. stop is already true, so each one leaves after at
  // most one more 20 ms sleep.
  idlers.clear();
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  getrusage(RUSAGE_SELF, &after);
  const double n = static_cast<double>(checks.load());
  // The CPU covers every thread in the process. For example, 48 CPU seconds over 1,000,000 checks
  // is 48 us per check, and with WORK_US 40 that leaves 8 us.
  const double cpuPerCheck = (cpuSeconds(after) - cpuSeconds(before)) / n * 1e6 - workUs;
  // Voluntary and involuntary switches are counted together.
  const double switches =
      static_cast<double>((after.ru_nvcsw + after.ru_nivcsw) - (before.ru_nvcsw + before.ru_nivcsw)) / n;
  std::printf("threads %d work %d us: %.0f checks/s, CPU per check beyond the work %.2f us, context switches per check "
              "%.3f, failed %ld\n",
              threads, workUs, n / elapsed, cpuPerCheck, switches, failed.load());
  // The database path is cleared before the folder is removed.
  core::setUsersDbPath("");
  std::filesystem::remove_all(dir);
  // The exit status is 1 as soon as any single check failed, whatever the throughput.
  return failed.load() == 0 ? 0 : 1;
}
