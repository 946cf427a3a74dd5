// The one way the local programs (the backup scheduler, the syslog receiver's notifier, the
// dashboard's own scheduler thread) set up an HTTP client for calls to the dashboard.
//
// Every client has TCP_NODELAY and the three time limits given; redirects are not followed
// unless asked for, because a request that carries the service token must never be sent on
// to another address. Callers own the client and use it from one thread at a time (the
// HTTP library's rule); creating clients is thread-safe.
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace httplib {
class Client;
}

namespace shared {

struct DashboardClientOptions {
  std::chrono::milliseconds connectTimeout{30000};
  std::chrono::milliseconds readTimeout{30000};
  std::chrono::milliseconds writeTimeout{30000};
  bool keepAlive = false;
  // Only for requests without the token (the scheduler's "is the dashboard up" check).
  bool followRedirects = false;
  // Throw std::runtime_error("invalid dashboard address: <url>") for an unusable address;
  // otherwise the client is returned and each request fails.
  bool requireValidAddress = true;
};

// Every limit the same, as most callers want.
DashboardClientOptions sameTimeLimits(std::chrono::milliseconds limit);

std::unique_ptr<httplib::Client> makeDashboardClient(const std::string& baseUrl, const DashboardClientOptions& options);

}  // namespace shared
