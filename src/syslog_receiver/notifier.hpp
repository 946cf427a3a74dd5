// Dashboard notifier: reports stored messages of severity 0 to 3 to the dashboard with a
// POST to /api/syslog/notify.
//
// triggerNotification never blocks the caller: it applies the rate limit (at most
// `notificationLimit` per fixed one-second window; a notification counts against its window
// from the moment it starts, whatever its outcome) and hands the notification to one
// sender thread, which posts it over one kept-alive HTTP client. A failed call drops the
// client so that the next notification connects afresh. Nothing is retried or queued for
// long: the store has already kept the message. All failures are debug lines.
//
// Module state is process-wide. initNotifierModule starts the sender; closeNotificationClient
// stops it and closes the client (shutdown). Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace syslog_receiver {

struct SyslogNotification {
  std::string deviceIp;
  std::string deviceName;
  std::int64_t severityLevel = 0;
  std::string severityName;
  std::string message;
  std::string subsystem;
  std::string timestamp;
  std::string rawMessage;
};

// The compact JSON body: the eight keys in their fixed order.
std::string notificationBody(const SyslogNotification& notification);

// `dashboardUrl` like "http://127.0.0.1:51455" (no trailing slash). `clock` gives epoch
// seconds for the rate window (tests pass their own).
void initNotifierModule(const std::string& dashboardUrl, std::function<double()> clock = {});
void triggerNotification(const SyslogNotification& notification);
bool isNotificationRateLimited();
void closeNotificationClient();

constexpr std::int64_t notificationLimit = 10;

}  // namespace syslog_receiver
