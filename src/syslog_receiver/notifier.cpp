// One sender thread with a short queue replaces the original's overlapping asynchronous
// requests: the rate limit caps arrivals at ten a second, and the dashboard answers only
// after its mail exchange, so requests would otherwise pile up on one connection anyway.
#include "syslog_receiver/notifier.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "shared/dashboard_client.hpp"
#include "syslog_receiver/receiver_log.hpp"
#include "syslog_receiver/syslog_server.hpp"
#include "util/json.hpp"
#include "util/thread_annotations.hpp"

namespace syslog_receiver {
namespace {

// At most this many notifications wait for the sender; triggerNotification refuses a new one while
// 100 are queued.
constexpr std::size_t maxPending = 100;

// The process-wide notifier state. initNotifierModule sets baseUrl and clock before it starts the
// sender, the rate counters are atomics, and pending and stopping change only under queueLock.
struct NotifierState {
  std::string baseUrl;
  std::function<double()> clock;

  util::Mutex notificationClientLock;
  // Users keep their own reference.
  std::shared_ptr<httplib::Client> notificationClient GUARDED_BY(notificationClientLock);
  std::atomic<std::int64_t> notificationCount{0};
  std::atomic<double> notificationWindowStart{0.0};

  util::Mutex queueLock;
  std::condition_variable queueReady;  // waits with queueLock
  std::deque<SyslogNotification> pending GUARDED_BY(queueLock);
  bool stopping GUARDED_BY(queueLock) = false;
  std::thread sender;
};

// The function-local static is built on first use, and every function of this file shares that one
// instance.
NotifierState& state() {
  static NotifierState s;
  return s;
}

// Gives the text for the debug line of a non-200 answer; any code not listed gives an empty
// string.
const char* reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "";
  }
}

// Builds the client under the lock on first use, or after dropClient has cleared it. The caller
// gets its own shared_ptr, so a concurrent dropClient that resets the member does not destroy a
// client in the middle of its request.
std::shared_ptr<httplib::Client> getNotificationClient() {
  auto& s = state();
  util::LockGuard guard(s.notificationClientLock);
  if (!s.notificationClient) {
    shared::DashboardClientOptions options;
    options.connectTimeout = std::chrono::seconds(5);
    options.readTimeout = std::chrono::seconds(60);  // the dashboard answers after its mail exchange
    options.writeTimeout = std::chrono::seconds(10);
    options.keepAlive = true;
    options.requireValidAddress = false;
    std::shared_ptr<httplib::Client> client = shared::makeDashboardClient(s.baseUrl, options);
    client->set_default_headers({{"User-Agent", "Orv-httpclient/2.2.4"}});
    s.notificationClient = std::move(client);
  }
  return s.notificationClient;
}

// Stops and releases the client, so the next getNotificationClient connects afresh. An exception
// from stop() is swallowed so the reset still happens.
void dropClient() {
  auto& s = state();
  util::LockGuard guard(s.notificationClientLock);
  if (s.notificationClient) {
    try {
      s.notificationClient->stop();
    } catch (...) {
    }
    s.notificationClient.reset();
  }
}

// Makes one POST. A transport failure (empty result) or an exception drops the client. A non-200
// status is only logged, and the client is kept for the next call.
void send(const SyslogNotification& n) {
  try {
    auto client = getNotificationClient();
    auto result = client->Post("/api/syslog/notify", notificationBody(n), "application/json");
    if (!result) {
      SLOG_DEBUG("Notification API call failed: {}", httplib::to_string(result.error()));
      dropClient();
      return;
    }
    if (result->status == 200) {
      SLOG_DEBUG("Notification sent successfully for {} from {}", n.severityName, n.deviceIp);
    } else {
      SLOG_DEBUG("Notification API returned: {} {}", result->status, reasonPhrase(result->status));
    }
  } catch (const std::exception& e) {
    SLOG_DEBUG("Notification API call failed: {}", e.what());
    dropClient();
  }
}

// Takes one notification at a time under queueLock and sends it outside the lock, so
// triggerNotification never waits during a request that may take up to the 60 s read timeout. Once
// stopping is set, the loop returns even with items still pending.
void senderLoop() {
  auto& s = state();
  while (true) {
    SyslogNotification next;
    {
      util::UniqueLock guard(s.queueLock);
      while (!s.stopping && s.pending.empty()) s.queueReady.wait(guard.native());
      if (s.stopping) return;
      next = std::move(s.pending.front());
      s.pending.pop_front();
    }
    send(next);
  }
}

}  // namespace

// Fills the object key by key from the eight fields and serialises it with util::dumpJson.
std::string notificationBody(const SyslogNotification& n) {
  util::Json body = util::Json::object();
  body["device_ip"] = n.deviceIp;
  body["device_name"] = n.deviceName;
  body["severity_level"] = n.severityLevel;
  body["severity_name"] = n.severityName;
  body["message"] = n.message;
  body["subsystem"] = n.subsystem;
  body["timestamp"] = n.timestamp;
  body["raw_message"] = n.rawMessage;
  return util::dumpJson(body);
}

// Closes any earlier sender first: assigning a new thread to a std::thread that is still joinable
// would terminate the process. It then resets the rate window and the queue before the sender
// starts, and uses epochSeconds when no clock is given.
void initNotifierModule(const std::string& dashboardUrl, std::function<double()> clock) {
  closeNotificationClient();
  auto& s = state();
  s.baseUrl = dashboardUrl;
  s.clock = clock ? std::move(clock) : std::function<double()>(epochSeconds);
  s.notificationCount.exchange(0);
  s.notificationWindowStart = 0.0;
  {
    util::LockGuard guard(s.queueLock);
    s.stopping = false;
    s.pending.clear();
  }
  s.sender = std::thread(senderLoop);
}

// Uses a fixed window. Once a full second has passed since the window start, the count resets and
// the window starts at now. Example: with the window at 100.0 and ten notifications counted, a
// call at 100.95 is limited and a call at 101.0 is not. The check itself counts nothing.
bool isNotificationRateLimited() {
  auto& s = state();
  const double now = s.clock ? s.clock() : epochSeconds();
  if (now - s.notificationWindowStart >= 1.0) {
    s.notificationCount.exchange(0);
    s.notificationWindowStart = now;
  }
  return s.notificationCount.load() >= notificationLimit;
}

void triggerNotification(const SyslogNotification& notification) {
  // Levels above 3 return before the rate count, so they use up no slot.
  if (notification.severityLevel > 3) return;
  try {
    if (isNotificationRateLimited()) {
      SLOG_DEBUG("Notification rate limited, skipping");
      return;
    }
    auto& s = state();
    // The count is raised before the queue check, so a notification refused just below still uses
    // its slot in the window.
    s.notificationCount.fetch_add(1);
    {
      util::LockGuard guard(s.queueLock);
      // A notification is refused when the sender has never started, is stopping, or already has
      // maxPending queued.
      if (!s.sender.joinable() || s.stopping || s.pending.size() >= maxPending) {
        SLOG_DEBUG("Notification API call failed: notifier not accepting notifications");
        return;
      }
      s.pending.push_back(notification);
    }
    // The sender is woken after the lock is released, so it does not wake only to block on
    // queueLock.
    s.queueReady.notify_one();
  } catch (...) {
    // Fire and forget.
  }
}

// Clears the queue and sets stopping, so the sender ends after its current send. The second
// dropClient clears a client the sender may have built after the first drop and before its loop
// saw stopping.
void closeNotificationClient() {
  auto& s = state();
  {
    util::LockGuard guard(s.queueLock);
    s.stopping = true;
    s.pending.clear();
  }
  s.queueReady.notify_all();
  dropClient();  // aborts a request in flight
  if (s.sender.joinable()) s.sender.join();
  dropClient();
}

}  // namespace syslog_receiver
