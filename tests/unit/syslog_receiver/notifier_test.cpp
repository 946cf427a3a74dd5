/*
 * Runs the notifier against a local HTTP server that records each POST to the notify route. The
 * tests check which messages are sent, the exact JSON body and headers, the per-window rate limit,
 * and recovery after the dashboard was unreachable. Each test calls initNotifierModule with the
 * server URL, optionally with a fake clock, then triggers notifications and waits for the server
 * to see them. closeNotificationClient is called before the server and the clock go out of scope.
 * Of the levels tried, 4 is never posted, while 3 and below are.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include <thread>

#include "syslog_receiver/notifier.hpp"
#include "syslog_receiver/receiver_log.hpp"
#include "syslog_receiver/syslog_message.hpp"
#include "test_support.hpp"

using namespace syslog_receiver;
using namespace std::chrono_literals;

namespace {

// A recording stand-in for the dashboard's notify route.
struct RecordingDashboard {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::mutex mutex;
  std::vector<httplib::Request> requests;
  int status = 200;

  // With fixedPort 0 the OS picks a free port, which bind_to_any_port returns; a nonzero port lets
  // a test reopen an address it used earlier.
  explicit RecordingDashboard(int fixedPort = 0) {
    server.Post("/api/syslog/notify", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard guard(mutex);
      // The request is recorded before the status is applied, so rejected calls such as a 404
      // still count.
      requests.push_back(req);
      res.status = status;
      res.set_content(R"({"success": true, "message": "Notification sent"})", "application/json");
    });
    if (fixedPort) {
      server.bind_to_port("127.0.0.1", fixedPort);
      port = fixedPort;
    } else {
      port = server.bind_to_any_port("127.0.0.1");
    }
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~RecordingDashboard() {
    // stop makes listen_after_bind return, which the join needs in order to finish.
    server.stop();
    thread.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }
  std::size_t count() {
    std::lock_guard guard(mutex);
    return requests.size();
  }
};

// Polls every 5 ms until the deadline, then checks once more, so a condition that turned true
// during the last sleep still passes.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return condition();
}

SyslogNotification severe(std::int64_t level, std::string message = "Interface down") {
  return SyslogNotification{"10.0.0.1", "core-sw", level, syslogSeverityName(level), std::move(message),
                            "LINK", "2024-05-01 14:03:07", "<187>raw"};
}

// The returned function reads now on each call, so assigning now moves the notifier's clock. The
// lambda holds this, so the FakeClock must outlive closeNotificationClient.
struct FakeClock {
  std::atomic<double> now{1000.0};
  std::function<double()> fn() { return [this] { return now.load(); }; }
};

}  // namespace

TEST(Notifier, PostsTheBodyAndHeadersOnlyForSevereMessages) {
  RecordingDashboard dashboard;
  initNotifierModule(dashboard.url());
  triggerNotification(severe(4));
  triggerNotification(severe(3, "quote \" backslash \\ line\nbreak"));
  // Only the level-3 call is posted. The sleep leaves time for a wrongly sent second request to
  // arrive before the count is checked.
  ASSERT_TRUE(waitFor([&] { return dashboard.count() == 1; }));
  std::this_thread::sleep_for(100ms);
  closeNotificationClient();
  ASSERT_EQ(dashboard.count(), 1u);
  const auto& req = dashboard.requests[0];
  EXPECT_EQ(req.get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(req.get_header_value("User-Agent"), "Orv-httpclient/2.2.4");
  EXPECT_EQ(req.body,
            R"({"device_ip":"10.0.0.1","device_name":"core-sw","severity_level":3,"severity_name":"ERROR",)"
            R"("message":"quote \" backslash \\ line\nbreak","subsystem":"LINK","timestamp":"2024-05-01 14:03:07",)"
            R"("raw_message":"<187>raw"})");
  EXPECT_EQ(nlohmann::json::parse(req.body)["message"], "quote \" backslash \\ line\nbreak");
}

TEST(Notifier, AtMostTenPerWindow) {
  RecordingDashboard dashboard;
  FakeClock clock;
  initNotifierModule(dashboard.url(), clock.fn());
  test_support::CapturedLog log;
  setLogThreshold(LogLevel::debug);
  // Twelve calls at t=1000.0 and one at 1000.5 share a window, so ten are posted and three are
  // rate limited. At 1001.0 a new window lets the level-1 call through, making 11. Only the ten
  // level-2 posts log CRITICAL.
  for (int i = 0; i < 12; ++i) triggerNotification(severe(2));
  clock.now = 1000.5;
  triggerNotification(severe(2));  // same window
  clock.now = 1001.0;
  triggerNotification(severe(1));  // a new window opens
  ASSERT_TRUE(waitFor([&] { return dashboard.count() == 11; }));
  std::this_thread::sleep_for(100ms);
  closeNotificationClient();
  setLogThreshold(LogLevel::info);
  EXPECT_EQ(dashboard.count(), 11u);
  EXPECT_EQ(log.count("DEBUG: Notification rate limited, skipping"), 3);
  EXPECT_EQ(log.count("DEBUG: Notification sent successfully for CRITICAL from 10.0.0.1"), 10);
}

TEST(Notifier, DashboardDownThenUp) {
  int port;
  {
    // Binding and then closing leaves a port with nothing listening, so the first post fails at
    // connect.
    RecordingDashboard probe;  // a port that is free once this closes
    port = probe.port;
  }
  FakeClock clock;
  initNotifierModule("http://127.0.0.1:" + std::to_string(port), clock.fn());
  test_support::CapturedLog log;
  setLogThreshold(LogLevel::debug);
  triggerNotification(severe(0));
  ASSERT_TRUE(waitFor([&] { return log.contains("DEBUG: Notification API call failed: "); }));

  // The same address comes up: the next notification connects afresh.
  RecordingDashboard dashboard(port);
  dashboard.status = 404;
  triggerNotification(severe(0));
  ASSERT_TRUE(waitFor([&] { return log.contains("DEBUG: Notification API returned: 404 Not Found"); }));
  dashboard.status = 200;
  triggerNotification(severe(0));
  // Two requests, because the server recorded the call it answered with 404.
  ASSERT_TRUE(waitFor([&] { return dashboard.count() == 2; }));
  closeNotificationClient();
  setLogThreshold(LogLevel::info);
}
