// The SNMP store's history and interface queries against the sqlite3 CLI, on one snmp.db.
//
// Builds (once per row count) an snmp.db whose snmp_interface_traffic holds N rows: 10
// devices x 24 interfaces, one sample a minute ending now, so a 24-hour window holds 1,440
// samples per interface whatever N is and the older rows only make the tables larger. Then
// it times, for device 1:
//   history-all     getTrafficHistory(all interfaces, 24 h)    34,560 rows
//   history-one     getTrafficHistory(ifIndex 5, 24 h)          1,440 rows
//   history-uplinks getTrafficHistory(uplinks only, 24 h)       8,640 rows (6 uplinks)
//   interfaces      getDeviceInterfaces (two newest samples per interface, rates)
// through the store (statement, rows and JSON objects) and as the same SQL, values written
// in, run by `sqlite3` with its output sent to /dev/null, 20 times in one process; the CLI
// figure has its process start (an empty run) taken off and is divided by 20. Medians of R
// runs; ratio = store / CLI.
//
// Usage: bench_snmp_store [rows=1000000] [runs=5] [folder=/tmp/velmora_store_bench]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "snmp/store/history.hpp"
#include "snmp/store/interfaces.hpp"
#include "snmp/store/snmp_database.hpp"
#include "util/database.hpp"
#include "util/json.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace snmp::store;

namespace {
constexpr int kDevices = 10;
constexpr int kInterfaces = 24;
constexpr int kRepeat = 20;

std::string utcText(std::time_t t) {
  char text[32];
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

void build(const std::string& path, long rows) {
  auto store = newSnmpDatabase(path);
  auto& db = store->db;
  const long perInterface = rows / (kDevices * kInterfaces);
  const std::time_t now = std::time(nullptr);
  util::Transaction tx(db);
  for (int d = 1; d <= kDevices; ++d) {
    db.execute("INSERT INTO snmp_devices (id, switch_id, ip, name) VALUES (?, ?, ?, ?)",
               {std::int64_t{d}, std::int64_t{d}, "10.0.0." + std::to_string(d), "sw" + std::to_string(d)});
    for (int i = 1; i <= kInterfaces; ++i)
      db.execute("INSERT INTO snmp_interfaces (device_id, if_index, if_descr, if_speed, is_uplink) "
                 "VALUES (?, ?, ?, 1000000000, ?)",
                 {std::int64_t{d}, std::int64_t{i}, "Gi1/0/" + std::to_string(i), std::int64_t{i % 4 == 0 ? 1 : 0}});
  }
  auto insert = db.prepare(
      "INSERT INTO snmp_interface_traffic (device_id, if_index, timestamp, in_octets, out_octets, in_errors, "
      "out_errors, in_discards, out_discards) VALUES (?, ?, ?, ?, ?, 0, 0, 0, 0)");
  // Time-major, as the poller writes: every interface of every device, minute by minute.
  for (long k = 0; k < perInterface; ++k) {
    const std::string ts = utcText(now - (perInterface - 1 - k) * 60);
    for (int d = 1; d <= kDevices; ++d)
      for (int i = 1; i <= kInterfaces; ++i) {
        insert.bind(1, std::int64_t{d}).bind(2, std::int64_t{i}).bind(3, ts);
        insert.bind(4, std::int64_t{k * 7500}).bind(5, std::int64_t{k * 3000});
        insert.run();
        insert.reset();
      }
  }
  tx.commit();
  db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double timeIt(int runs, const std::function<void()>& fn) {
  std::vector<double> ms;
  for (int r = 0; r < runs; ++r) {
    const auto t0 = Clock::now();
    fn();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  return median(ms);
}

double cliRun(const std::string& db, const std::string& sqlFile) {
  const std::string command = "sqlite3 '" + db + "' < '" + sqlFile + "' > /dev/null";
  const auto t0 = Clock::now();
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "sqlite3 failed: %s\n", command.c_str());
    std::exit(1);
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

std::string writeSql(const fs::path& folder, const std::string& name, const std::string& sql) {
  const auto path = (folder / (name + ".sql")).string();
  std::ofstream(path) << sql;
  return path;
}
// The statements getDeviceInterfaces runs for device 1: the interface list, then the two
// newest samples of each interface.
std::string interfacesSql() {
  std::string sql =
      "SELECT if_index, if_descr, if_type, if_speed, if_phys_address, if_admin_status, if_oper_status, if_alias, "
      "last_updated, COALESCE(is_uplink, 0) FROM snmp_interfaces WHERE device_id = 1 ORDER BY if_index;\n";
  for (int i = 1; i <= kInterfaces; ++i)
    sql += "SELECT timestamp, in_octets, out_octets, in_errors, out_errors, in_discards, out_discards FROM "
           "snmp_interface_traffic WHERE device_id = 1 AND if_index = " + std::to_string(i) +
           " ORDER BY timestamp DESC LIMIT 2;\n";
  return sql;
}

// The single-statement form of the interface listing (window function over every sample of
// the device, on the original index), timed in the CLI for reference only.
const char* kWindowFormSql =
    "SELECT if_index, timestamp, in_octets, out_octets FROM (SELECT if_index, timestamp, in_octets, out_octets, "
    "ROW_NUMBER() OVER (PARTITION BY if_index ORDER BY timestamp DESC) AS rn FROM snmp_interface_traffic "
    "INDEXED BY idx_snmp_traffic_device_ts WHERE device_id = 1) WHERE rn <= 2 ORDER BY if_index, timestamp DESC;\n"
    "SELECT i.if_index, t.in_octets FROM snmp_interfaces i LEFT JOIN snmp_interface_traffic t INDEXED BY idx_snmp_traffic_device_ts "
    "ON t.device_id = i.device_id AND t.if_index = i.if_index AND t.timestamp = (SELECT MAX(timestamp) FROM "
    "snmp_interface_traffic INDEXED BY idx_snmp_traffic_device_ts WHERE device_id = 1 AND if_index = i.if_index) "
    "WHERE i.device_id = 1 ORDER BY i.if_index;";
}  // namespace

int main(int argc, char** argv) {
  const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  const fs::path folder = argc > 3 ? argv[3] : "/tmp/velmora_store_bench";
  fs::create_directories(folder);
  const std::string path = (folder / ("snmp_" + std::to_string(rows) + ".db")).string();
  if (!fs::exists(path)) {
    std::printf("building %s with %ld traffic rows...\n", path.c_str(), rows);
    const auto t0 = Clock::now();
    build(path, rows);
    std::printf("  built in %.1f s\n", std::chrono::duration<double>(Clock::now() - t0).count());
  }
  auto store = newSnmpDatabase(path);
  const std::string counted = store->db.queryValue("SELECT COUNT(*) FROM snmp_interface_traffic").value_or("?");

  const std::string cols = "if_index, timestamp, in_octets, out_octets, in_errors, out_errors, in_discards, out_discards";
  const std::string window = "datetime('now', '-24 hours')";
  struct Case {
    const char* name;
    std::function<std::size_t()> store;
    std::string sql;
  };
  const std::vector<Case> cases = {
      {"history-all", [&] { return getTrafficHistory(*store, 1, 0, 24, false).size(); },
       "SELECT " + cols + " FROM snmp_interface_traffic WHERE device_id = 1 AND timestamp >= " + window +
           " ORDER BY if_index, timestamp ASC;"},
      {"history-one", [&] { return getTrafficHistory(*store, 1, 5, 24, false).size(); },
       "SELECT " + cols + " FROM snmp_interface_traffic WHERE device_id = 1 AND if_index = 5 AND timestamp >= " +
           window + " ORDER BY timestamp ASC;"},
      {"history-uplinks", [&] { return getTrafficHistory(*store, 1, 0, 24, true).size(); },
       "SELECT t.if_index, t.timestamp, t.in_octets, t.out_octets, t.in_errors, t.out_errors, t.in_discards, "
       "t.out_discards FROM snmp_interface_traffic t INNER JOIN snmp_interfaces i ON t.device_id = i.device_id AND "
       "t.if_index = i.if_index WHERE t.device_id = 1 AND t.timestamp >= " + window +
           " AND COALESCE(i.is_uplink, 0) = 1 ORDER BY t.if_index, t.timestamp ASC;"},
      {"interfaces", [&] { return getDeviceInterfaces(*store, 1).size(); }, interfacesSql()},
  };

  const std::string empty = writeSql(folder, "empty", "SELECT 1;");
  std::vector<double> startups;
  for (int r = 0; r < runs; ++r) startups.push_back(cliRun(path, empty));
  const double startup = median(startups);

  std::printf("snmp_interface_traffic rows: %s, runs: %d (medians), sqlite3 CLI start: %.1f ms\n", counted.c_str(),
              runs, startup);
  std::printf("%-16s %8s %12s %12s %7s\n", "query", "rows", "store ms", "sqlite3 ms", "ratio");
  for (const auto& c : cases) {
    std::size_t got = 0;
    const double ours = timeIt(runs, [&] { got = c.store(); });
    // The CLI runs the statements kRepeat times in one process, so that its start-up noise
    // is spread over many runs of the query.
    std::string repeated;
    for (int k = 0; k < kRepeat; ++k) repeated += c.sql + "\n";
    const std::string file = writeSql(folder, c.name, repeated);
    std::vector<double> cli;
    for (int r = 0; r < runs; ++r) cli.push_back((cliRun(path, file) - startup) / kRepeat);
    const double theirs = std::max(median(cli), 0.001);
    std::printf("%-16s %8zu %12.3f %12.3f %7.2f\n", c.name, got, ours, theirs, ours / theirs);
  }
  const std::string windowFile = writeSql(folder, "interfaces-window", kWindowFormSql);
  std::vector<double> windowForm;
  for (int r = 0; r < runs; ++r) windowForm.push_back(cliRun(path, windowFile) - startup);
  std::printf("reference: interface listing as one window-function statement, sqlite3: %.2f ms\n",
              median(windowForm));
  return 0;
}
