// Load benchmark of the syslog receiver, in one run:
//   (a) SQLite's insert ceiling for syslog_messages with the full schema the two programs
//       give it (the receiver's 13 indexes, the dashboard's 15 and its statistics
//       triggers), at batch_size rows per transaction, one row per transaction, and for the
//       bare table;
//   (b) our receiver fed N messages at a set rate over loopback: stored rate, loss, CPU;
//   (c) rsyslog (imudp to omfile) fed the same stream.
// It prints (b)/(a) and (b)/(c).
//
// Usage: bench_syslog_load [--bin DIR] [--count N] [--rate R ...] [--batch B] [--ceiling-only]
// Defaults: the build's bin folder, 30000 messages, batch 100, and the rates 2000 and 0.8,
// 0.9, 1.0, 1.1 and 1.25 times the measured ceiling (a). Each run starts a fresh receiver
// on a fresh database with the full schema. Run it on a quiet machine: other load on the
// cores moves every figure.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/schema.hpp"
#include "syslog_receiver/receiver_log.hpp"
#include "syslog_receiver/syslog_database.hpp"
#include "syslog_receiver/syslog_parser.hpp"
#include "util/database.hpp"

// The parent's environment, copied into every child in spawn.
extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace syslog_receiver;

namespace {

// Reads a whole file into a string. The result is empty when the file cannot be opened, for
// example a log the child has not created yet.
std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The tag and process id name the folder, and a leftover folder of the same name is removed first,
// so each run starts empty.
fs::path makeTempDir(const std::string& tag) {
  fs::path dir = fs::temp_directory_path() / ("velmora-syslog-bench-" + tag + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Binding to port 0 lets the kernel pick an unused port. The number is read back, the socket is
// closed, and the port is handed to the child.
int freeUdpPort() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// The full schema: the receiver's own set-up, then the dashboard's layout on top.
void createFullSchema(const std::string& path) {
  {
    // The receiver's own set-up runs first, and its connection is closed before the plain
    // connection below opens the file.
    auto db = newSyslogDatabase(path);
    initializeSyslogDatabase(*db);
    closeSyslogDatabase(*db);
  }
  auto c = util::Database::open(path);
  // The drop has to come before the dashboard script, because that script creates its own
  // syslog_statistics.
  c.exec("DROP TABLE syslog_statistics");  // the dashboard replaces the receiver's layout
  c.exec(core::schema::dashboardSyslogScript());
  c.exec("UPDATE system_settings SET setting_value = 'false' WHERE setting_key = 'syslog_protection_enabled'");
}

// Cycles through four forms by i % 4, with device number i % 50 and i as the running number. For
// example, i = 53 gives form 1 with sw3 and Gi1/0/53. The %% yields a literal percent sign.
std::string messageText(long i) {
  static const char* forms[] = {
      "<190>Jan 15 10:30:00 sw%ld: %%SYS-5-CONFIG_I: Configured from console by admin on vty0 seq %ld",
      "<189>Jan 15 10:30:00 sw%ld: %%LINK-3-UPDOWN: Interface Gi1/0/%ld, changed state to up",
      "<190>Jan 15 10:30:00 10.0.0.9 TRAPMGR[%ld]: Unit 1 temperature normal %ld",
      "<14>Jan 15 10:30:00 pa%ld 1,2024/01/15 10:30:00,0123,TRAFFIC,end,%ld",
  };
  // snprintf cuts any longer text at 255 characters.
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, forms[i % 4], i % 50, i);
  return buffer;
}

// CPU seconds (user and system) of the calling thread.
double threadCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Ceiling {
  double rowsPerSecond = 0;
  // A value of 5e-5 here means 50 us of CPU per row, which at 2,000 rows/s is 10 % of a core.
  double cpuPerRow = 0;  // seconds of CPU SQLite spent per stored row
};

// (a): rows per second for `rows` inserts, `batch` rows per transaction, and the CPU each
// row cost (one thread does all the work, so its CPU time is SQLite's).
Ceiling insertCeiling(const std::string& path, long rows, long batch, bool bare) {
  // The bare case uses WAL and synchronous NORMAL on the table alone, with no indexes or triggers,
  // giving the cost of the rows themselves.
  if (bare) {
    auto c = util::Database::open(path);
    c.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL");
    c.exec("CREATE TABLE syslog_messages (id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp DATETIME NOT NULL, "
           "device_ip TEXT NOT NULL, device_name TEXT, hostname TEXT, severity_level INTEGER NOT NULL, "
           "severity_name TEXT NOT NULL, facility INTEGER, subsystem TEXT, subsystem_normalized TEXT, message_code TEXT, "
           "category TEXT, raw_message TEXT NOT NULL, parsed_message TEXT NOT NULL, interface_info TEXT, "
           "acknowledged BOOLEAN DEFAULT 0, created_at DATETIME DEFAULT CURRENT_TIMESTAMP)");
  } else {
    createFullSchema(path);
  }
  auto c = util::Database::open(path);
  // The receiver's connection settings.
  c.exec("PRAGMA synchronous=NORMAL; PRAGMA cache_size=10000; PRAGMA mmap_size=268435456; PRAGMA temp_store=MEMORY");
  auto insert = c.prepare(
      "INSERT INTO syslog_messages (timestamp, device_ip, device_name, hostname, severity_level, severity_name, "
      "facility, subsystem, subsystem_normalized, message_code, category, raw_message, parsed_message, interface_info) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  // The very rows the receiver stores for the stream of (b), parsed before the clock starts.
  auto parser = newSyslogParser();
  std::vector<SyslogMessage> messages;
  messages.reserve(static_cast<std::size_t>(rows));
  // Parsing happens before the clock starts, so the timings cover binds, inserts and commits only.
  for (long i = 0; i < rows; ++i) messages.push_back(parseSyslogMessage(*parser, messageText(i), "127.0.0.1"));
  const double cpuStart = threadCpuSeconds();
  const auto start = Clock::now();
  // Only the inner loop advances i, and a short final batch is allowed. 30,050 rows at batch 100
  // make 301 transactions, the last holding 50 rows.
  for (long i = 0; i < rows;) {
    c.exec("BEGIN IMMEDIATE");
    for (long j = 0; j < batch && i < rows; ++j, ++i) {
      const SyslogMessage& m = messages[static_cast<std::size_t>(i)];
      // The statement is reset before it is bound, so it can be reused after the previous run.
      insert.reset();
      insert.bind(1, util::formatLocal(m.timestamp));
      insert.bind(2, m.sourceIp);
      insert.bind(3, "");
      insert.bind(4, m.hostname);
      // Severity and facility are bound as decimal text. Device name is always empty and
      // interface_info is always "{}".
      insert.bind(5, std::to_string(m.severityLevel));
      insert.bind(6, m.severityName);
      insert.bind(7, std::to_string(m.facility));
      insert.bind(8, m.subsystem);
      insert.bind(9, m.subsystemNormalized);
      insert.bind(10, m.messageCode);
      insert.bind(11, m.category);
      insert.bind(12, m.rawMessage);
      insert.bind(13, m.message);
      insert.bind(14, "{}");
      insert.run();
    }
    c.exec("COMMIT");
  }
  Ceiling result;
  // The rate is wall time over all transactions. The CPU per row is this thread's own CPU over the
  // same span.
  result.rowsPerSecond = rows / std::chrono::duration<double>(Clock::now() - start).count();
  result.cpuPerRow = (threadCpuSeconds() - cpuStart) / static_cast<double>(rows);
  return result;
}

struct Child {
  // A pid of -1 means the child was never started, and stopChild then does nothing.
  pid_t pid = -1;
};

// Starts argv[0] by its path, with no PATH search. The child gets the parent environment with
// extraEnv appended, stdout and stderr both in logFile (truncated), and stdin from /dev/null.
Child spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv, const fs::path& logFile) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (const auto& e : extraEnv) env.push_back(e);
  std::vector<char*> cargv, cenv;
  // The char pointers point into argv and env, which outlive the posix_spawn call that reads them.
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  for (const auto& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
  cenv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  Child child;
  if (posix_spawn(&child.pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data()) != 0) child.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

// Sends sig, then polls every 100 ms for up to 300 tries (30 s) before SIGKILL and a blocking
// wait. Returns the exit code, or -1 when the child was killed by a signal or never started.
int stopChild(Child& child, int sig = SIGINT) {
  if (child.pid <= 0) return -1;
  ::kill(child.pid, sig);
  int status = 0;
  for (int i = 0; i < 300; ++i) {
    if (::waitpid(child.pid, &status, WNOHANG) == child.pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ::kill(child.pid, SIGKILL);
  ::waitpid(child.pid, &status, 0);
  return -1;
}

double cpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // The command name in /proc/PID/stat may itself hold spaces or parentheses, so fields are split
  // only after the last ')'.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long utime = 0, stime = 0;
  // The first field after ") " is field 3, so fields 14 and 15 are utime and stime in clock ticks.
  // For example, 250 + 50 ticks at 100 ticks/s is 3.0 s. The function returns 0 when the file
  // cannot be read.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoul(field);
    if (i == 15) stime = std::stoul(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Rereads the whole file every 50 ms until the text appears or the time runs out.
bool waitForText(const fs::path& file, const std::string& text, double seconds) {
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < until) {
    if (readFile(file).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Sends `count` datagrams at `rate` per second; returns when the last is sent.
void sendStream(int port, long count, double rate) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  const auto start = Clock::now();
  for (long i = 0; i < count; ++i) {
    // Each send time is fixed from the start, so a late send does not push the rest back. At rate
    // 2000, message 1000 is due at 0.5 s, and a message already overdue goes out at once.
    const auto due = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(i / rate));
    if (due > Clock::now()) std::this_thread::sleep_until(due);
    const std::string text = messageText(i);
    ::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  ::close(fd);
}

struct RunResult {
  long sent = 0;
  long stored = 0;
  // The span ends at the last growth of the count, not at the end of the quiet wait.
  double seconds = 0;  // first send to last stored
  double cpu = 0;      // CPU seconds of the server process
  // For example, 30,000 rows stored over 15 s gives 2,000 rows/s.
  double rate() const { return stored / seconds; }
  double cpuPercent() const { return 100.0 * cpu / seconds; }
};

// Waits until `count()` stops growing for `quiet` seconds or reaches `target`.
template <typename CountFn>
std::pair<long, Clock::time_point> waitStored(CountFn count, long target, double quiet) {
  // Returns the count and the time it last changed. It returns once the target is reached, or when
  // the count has not moved for quiet seconds, so that trailing quiet time is not counted in the
  // rate.
  long last = -1;
  auto lastChange = Clock::now();
  auto lastGrowth = Clock::now();
  while (true) {
    const long now = count();
    if (now != last) {
      last = now;
      lastChange = Clock::now();
      lastGrowth = lastChange;
    }
    // The target check comes first, so a run that stores everything returns without waiting out
    // the quiet period.
    if (now >= target) return {now, lastGrowth};
    if (std::chrono::duration<double>(Clock::now() - lastChange).count() > quiet) return {now, lastGrowth};
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::optional<RunResult> runReceiver(const fs::path& bin, long count, double rate, long batch) {
  const fs::path root = makeTempDir("receiver");
  const fs::path folder = root / "Velmora";
  fs::create_directories(folder);
  // PROGRAMDATA points the receiver at root, so it opens this switches.db under the Velmora
  // folder.
  const std::string db = (folder / "switches.db").string();
  createFullSchema(db);
  // The batch size goes into syslog_config before the receiver starts, so the receiver starts with
  // this run's batch.
  util::Database::open(db).execute("UPDATE syslog_config SET value = ? WHERE key = 'batch_size'", {std::to_string(batch)});
  const int port = freeUdpPort();
  const fs::path log = root / "receiver.log";
  Child child = spawn({(bin / "syslog-receiver").string()},
                      {"PROGRAMDATA=" + root.string(), "VELMORA_SYSLOG_PORT=" + std::to_string(port),
                       "SYSLOG_LOG_LEVEL=WARN", "VELMORA_DASHBOARD_URL=http://127.0.0.1:9"},
                      log);
  // The receiver counts as up once this line appears in its log, within 30 s. Otherwise its log is
  // printed and the run is dropped.
  if (child.pid <= 0 || !waitForText(log, "Stability features enabled:", 30)) {
    std::cerr << "receiver did not start; log:\n" << readFile(log) << "\n";
    stopChild(child);
    return std::nullopt;
  }
  auto reader = util::Database::open(db);
  // The 5 s busy timeout makes COUNT wait on the receiver's write lock instead of failing mid-run.
  reader.setBusyTimeout(5000);
  // A missing value counts as 0 rows.
  auto countRows = [&] { return std::stol(reader.queryValue("SELECT COUNT(*) FROM syslog_messages").value_or("0")); };
  // The receiver's CPU is sampled just before the first send, so its start-up is excluded.
  const double cpuBefore = cpuSeconds(child.pid);
  const auto start = Clock::now();
  sendStream(port, count, rate);
  auto [stored, last] = waitStored(countRows, count, 3.0);
  RunResult r;
  r.sent = count;
  r.stored = stored;
  r.seconds = std::chrono::duration<double>(last - start).count();
  r.cpu = cpuSeconds(child.pid) - cpuBefore;
  stopChild(child);
  fs::remove_all(root);
  return r;
}

// Writes a config with the work folder, imudp on the chosen port and every message to one file.
// The flags are -n for foreground, -f for the config file and -i for a pid file in the temp
// folder.
std::optional<RunResult> runRsyslog(long count, double rate) {
  const fs::path root = makeTempDir("rsyslog");
  const int port = freeUdpPort();
  const fs::path out = root / "messages.log";
  std::ofstream(root / "rsyslog.conf") << "global(workDirectory=\"" << root.string() << "\")\n"
                                       << "module(load=\"imudp\")\n"
                                       << "input(type=\"imudp\" address=\"127.0.0.1\" port=\"" << port << "\")\n"
                                       << "*.* action(type=\"omfile\" file=\"" << out.string() << "\")\n";
  const fs::path log = root / "rsyslog.out";
  Child child = spawn({"/usr/sbin/rsyslogd", "-n", "-f", (root / "rsyslog.conf").string(), "-i",
                       (root / "rsyslog.pid").string()},
                      {}, log);
  // rsyslogd gives no readiness line to wait for, so the code waits 1.5 s and checks that it has
  // not exited. While the child runs, waitpid with WNOHANG returns 0.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  if (child.pid <= 0 || ::waitpid(child.pid, nullptr, WNOHANG) != 0) {
    std::cerr << "rsyslogd did not start: " << readFile(log) << "\n";
    return std::nullopt;
  }
  // omfile writes one line per message, so the newline count is the stored count.
  auto countLines = [&] {
    std::ifstream in(out);
    return static_cast<long>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
  };
  const double cpuBefore = cpuSeconds(child.pid);
  const auto start = Clock::now();
  sendStream(port, count, rate);
  auto [stored, last] = waitStored(countLines, count, 3.0);
  RunResult r;
  r.sent = count;
  r.stored = stored;
  r.seconds = std::chrono::duration<double>(last - start).count();
  r.cpu = cpuSeconds(child.pid) - cpuBefore;
  stopChild(child, SIGTERM);
  fs::remove_all(root);
  return r;
}

// Loss is sent minus stored.
void printRun(const char* who, double offered, const RunResult& r) {
  std::printf("  %-9s offered %7.0f/s  sent %6ld  stored %6ld  loss %5ld  stored rate %8.0f/s  CPU %5.1f%%\n", who,
              offered, r.sent, r.stored, r.sent - r.stored, r.rate(), r.cpuPercent());
}

}  // namespace

int main(int argc, char** argv) {
  setLogThreshold(LogLevel::error);
  // The default bin folder comes from the build as VELMORA_BIN_DIR.
  fs::path bin = fs::path(VELMORA_BIN_DIR);
  long count = 30000;
  long batch = 100;
  std::vector<double> rates;
  bool ceilingOnly = false;
  // Unknown arguments are ignored, and so is an option given no value. --rate may be repeated.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--bin" && i + 1 < argc) bin = argv[++i];
    else if (arg == "--count" && i + 1 < argc) count = std::stol(argv[++i]);
    else if (arg == "--batch" && i + 1 < argc) batch = std::stol(argv[++i]);
    else if (arg == "--rate" && i + 1 < argc) rates.push_back(std::stod(argv[++i]));
    else if (arg == "--ceiling-only") ceilingOnly = true;
  }

  std::printf("(a) SQLite insert ceiling for syslog_messages, %ld rows\n", count);
  const fs::path dir = makeTempDir("sqlite");
  const Ceiling fullCeiling = insertCeiling((dir / "full.db").string(), count, batch, false);
  const double full = fullCeiling.rowsPerSecond;
  // The single-row case is capped at 5,000 rows.
  const double single = insertCeiling((dir / "single.db").string(), std::min(count, 5000L), 1, false).rowsPerSecond;
  const double bare = insertCeiling((dir / "bare.db").string(), count, batch, true).rowsPerSecond;
  fs::remove_all(dir);
  // The CPU SQLite alone needs to store the 2,000 msg/s stream at batch rows per
  // transaction: a floor under the receiver's CPU at that rate.
  const double floorPercent = 100.0 * fullCeiling.cpuPerRow * 2000.0;
  // These lines print what was measured above.
  std::printf("  full schema, %ld rows per transaction: %8.0f rows/s  (CPU %.1f us/row)\n", batch, full,
              fullCeiling.cpuPerRow * 1e6);
  std::printf("  full schema, 1 row per transaction:    %8.0f rows/s\n", single);
  std::printf("  bare table, %ld rows per transaction:  %8.0f rows/s\n", batch, bare);
  std::printf("  SQLite floor CPU at 2,000 rows/s: %.1f%%\n", floorPercent);

  if (ceilingOnly) return 0;
  if (rates.empty()) {
    // The target stream first, then offered rates around the ceiling: the best rate stored
    // with zero loss is the receiver's sustained rate.
    rates = {2000};
    // Each rate is rounded to a multiple of 50. With a ceiling of 12,345 rows/s, 0.8 times is
    // 9,876, which becomes 9,900.
    for (double factor : {0.8, 0.9, 1.0, 1.1, 1.25}) rates.push_back(std::round(full * factor / 50) * 50);
  }
  std::printf("(b) receiver and (c) rsyslog, %ld messages per run over loopback\n", count);
  double bestReceiver = 0, rsyslogAtBest = 0, rsyslogCpuAt2000 = 0;
  // At each rate the receiver runs first and rsyslog after it, never both at once, so they do not
  // compete for cores.
  for (double rate : rates) {
    auto ours = runReceiver(bin, count, rate, batch);
    auto theirs = runRsyslog(count, rate);
    if (ours) printRun("receiver", rate, *ours);
    if (theirs) printRun("rsyslog", rate, *theirs);
    // Only an offered rate of exactly 2000, the default first rate or one given by --rate, sets
    // the rsyslog CPU figure.
    if (theirs && rate == 2000) rsyslogCpuAt2000 = theirs->cpuPercent();
    // Only runs with zero loss count toward the best rate. rsyslog's rate at that same offered
    // rate is kept with it, or 0 when rsyslog did not start.
    if (ours && ours->stored == ours->sent && ours->rate() > bestReceiver) {
      bestReceiver = ours->rate();
      rsyslogAtBest = theirs ? theirs->rate() : 0;
    }
  }
  std::printf("(b) best stored rate with zero loss: %.0f msg/s\n", bestReceiver);
  // A ceiling of 0 prints 0 instead of dividing by it.
  std::printf("(b)/(a) = %.2f   (target >= 0.95)\n", full > 0 ? bestReceiver / full : 0.0);
  if (rsyslogAtBest > 0) std::printf("(b)/(c) = %.2f   (rsyslog fed the same stream)\n", bestReceiver / rsyslogAtBest);
  if (rsyslogCpuAt2000 > 0) {
    std::printf("SQLite floor CPU at 2,000 rows/s / rsyslog = %.2f   (%.1f%% / %.1f%%)\n", floorPercent / rsyslogCpuAt2000,
                floorPercent, rsyslogCpuAt2000);
  }
  return 0;
}
