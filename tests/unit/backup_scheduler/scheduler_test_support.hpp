// Fixtures for the backup scheduler's tests: a fixed local time zone, clock values given as
// local texts, a switches.db with the profile tables, and a stand-in dashboard that records
// what the scheduler sends and answers as each test asks.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "test_support.hpp"
#include "util/database.hpp"
#include "util/time_format.hpp"

namespace scheduler_test {

// Central European time with its daylight-saving rule, given as a POSIX rule so that no
// zone files are needed. A zone other than UTC catches local/UTC mix-ups. Every test of
// this executable runs in it.
inline void useTestZone() {
  ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  ::tzset();
}

// "2025-01-15 10:00:30" (+ milliseconds) in local time.
inline util::TimePoint at(const std::string& localText, int millis = 0) {
  auto t = util::parseLocal(localText);
  if (!t) throw std::invalid_argument("bad test time " + localText);
  return *t + std::chrono::milliseconds(millis);
}

// A switches.db with the tables the scheduler reads, as the dashboard creates them.
struct ProfileDb {
  explicit ProfileDb(const std::filesystem::path& file) : path(file) {
    db = util::Database::openShared(file.string());
    db.exec(R"SQL(
      CREATE TABLE switches (id INTEGER PRIMARY KEY, name TEXT NOT NULL, ip TEXT NOT NULL,
        backup_options TEXT DEFAULT '{"running":true,"vlans":true}');
      CREATE TABLE backup_profiles (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE,
        description TEXT, schedule_type TEXT NOT NULL, schedule_time TEXT NOT NULL, schedule_day TEXT,
        last_run TEXT, next_run TEXT, enabled INTEGER DEFAULT 1, created_at DATETIME DEFAULT CURRENT_TIMESTAMP);
      CREATE TABLE switch_profile_map (id INTEGER PRIMARY KEY AUTOINCREMENT, profile_id INTEGER NOT NULL,
        switch_id INTEGER NOT NULL, UNIQUE(profile_id, switch_id));
    )SQL");
  }
  std::int64_t addProfile(const std::string& name, const std::string& type, const std::string& time,
                          const util::SqlValue& day, const util::SqlValue& lastRun, const util::SqlValue& nextRun,
                          const std::vector<std::int64_t>& devices = {}, int enabled = 1) {
    db.execute(
        "INSERT INTO backup_profiles (name, schedule_type, schedule_time, schedule_day, last_run, next_run, enabled) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        {name, type, time, day, lastRun, nextRun, std::int64_t{enabled}});
    const std::int64_t id = db.lastInsertRowid();
    for (auto device : devices)
      db.execute("INSERT INTO switch_profile_map (profile_id, switch_id) VALUES (?, ?)", {id, device});
    return id;
  }
  // {last_run, next_run} with NULL as "NULL".
  std::pair<std::string, std::string> runTimes(std::int64_t id) {
    auto row = db.queryOne("SELECT last_run, next_run FROM backup_profiles WHERE id = ?", {id});
    if (!row) throw std::runtime_error("no profile " + std::to_string(id));
    return {(*row)[0], (*row)[1]};
  }
  std::filesystem::path path;
  util::Database db;
};

// A stand-in for the dashboard's backup route on a free loopback port.
struct FakeDashboard {
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  FakeDashboard() {
    reply = [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"success":true,"backup_id":"b1","message":"Backup started"})", "application/json");
    };
    auto record = [this](const httplib::Request& req, httplib::Response& res) {
      Handler handler;
      {
        std::lock_guard lock(mutex);
        requests.push_back(req);
        handler = reply;
      }
      handler(req, res);
    };
    server.Post(".*", record);
    server.Get(".*", record);
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~FakeDashboard() {
    server.stop();
    thread.join();
  }
  void answer(Handler handler) {
    std::lock_guard lock(mutex);
    reply = std::move(handler);
  }
  void answerJson(const std::string& body, int status = 200) {
    answer([body, status](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, "application/json");
    });
  }
  std::vector<httplib::Request> received() {
    std::lock_guard lock(mutex);
    return requests;
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }

  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::mutex mutex;
  std::vector<httplib::Request> requests;
  Handler reply;
};

// A loopback port with nothing listening on it (bound once to pick it, then closed).
inline int closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace scheduler_test
