/*
 * Creates an HTTP client for the dashboard, taking its timeouts, keep-alive and redirect handling
 * from an options struct; sameTimeLimits fills all three timeouts with one value.
 */
#include "shared/dashboard_client.hpp"

#include <httplib.h>

#include <stdexcept>

namespace shared {
namespace {

void setLimit(httplib::Client& client, void (httplib::Client::*setter)(time_t, time_t),
              std::chrono::milliseconds limit) {
  // Splits milliseconds into seconds and microseconds, so 2500 ms becomes 2 s and 500000 µs.
  const auto ms = limit.count();
  (client.*setter)(static_cast<time_t>(ms / 1000), static_cast<time_t>((ms % 1000) * 1000));
}

}  // namespace

DashboardClientOptions sameTimeLimits(std::chrono::milliseconds limit) {
  DashboardClientOptions options;
  options.connectTimeout = options.readTimeout = options.writeTimeout = limit;
  return options;
}

std::unique_ptr<httplib::Client> makeDashboardClient(const std::string& baseUrl, const DashboardClientOptions& options) {
  auto client = std::make_unique<httplib::Client>(baseUrl);
  // With the check off, a client is returned even for an address that httplib cannot parse.
  if (options.requireValidAddress && !client->is_valid())
    throw std::runtime_error("invalid dashboard address: " + baseUrl);
  setLimit(*client, &httplib::Client::set_connection_timeout, options.connectTimeout);
  setLimit(*client, &httplib::Client::set_read_timeout, options.readTimeout);
  setLimit(*client, &httplib::Client::set_write_timeout, options.writeTimeout);
  client->set_tcp_nodelay(true);
  client->set_keep_alive(options.keepAlive);
  client->set_follow_location(options.followRedirects);
  return client;
}

}  // namespace shared
