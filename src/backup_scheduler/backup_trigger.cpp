// A fresh client per request, as the scheduler has always done: no connection to the
// dashboard stays open between passes. Redirects are not followed because the request
// carries the service token; a redirect answer has no JSON body and is logged as an answer
// that cannot be parsed.
#include "backup_scheduler/backup_trigger.hpp"

#include <fmt/format.h>
#include <httplib.h>

#include <chrono>
#include <stdexcept>

#include "backup_scheduler/scheduler_log.hpp"
#include "shared/data_folder.hpp"
#include "shared/dashboard_client.hpp"
#include "shared/service_token.hpp"
#include "util/json.hpp"

namespace backup_scheduler {
namespace {

// Maps the common HTTP status codes to their standard reason phrases. Any other code gives the
// empty text, which statusLine then drops, so only the number remains.
const char* reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

// The error kinds that decide which lines describe a failed request.
struct HttpStatusError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// These are failures at the connection level. triggerProfileBackup logs them as a single
// "Network/OS error" line, while an HttpStatusError also gets hints about the dashboard's port. A
// plain std::runtime_error, such as a timeout, falls through to the outer handler's "Failed to
// trigger backup" line.
struct NetworkError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Turns a request that got no answer into the error that names why.
[[noreturn]] void throwRequestError(httplib::Error error, std::chrono::steady_clock::duration waited, int timeoutMs,
                                    const std::string& baseUrl) {
  // A read failure counts as a timeout once at least nine tenths of the limit has passed. With
  // timeoutMs 30000 the threshold is 30000*9/10 = 27000 ms, so a read error after 27 s reads
  // "Timed out after 30000 ms" and an earlier one reads "Connection closed while reading the
  // answer".
  const bool waitedOut = waited >= std::chrono::milliseconds(timeoutMs * 9 / 10);
  // The exception type chosen here decides which catch block in triggerProfileBackup writes the
  // log lines. The timeouts and any unlisted error kind are plain runtime_errors.
  switch (error) {
    case httplib::Error::Connection:
      throw NetworkError("Could not establish connection to " + baseUrl);
    case httplib::Error::BindIPAddress:
      throw NetworkError("Could not bind the local address");
    case httplib::Error::SSLConnection:
      throw NetworkError("TLS connection to " + baseUrl + " failed");
    case httplib::Error::Write:
      throw NetworkError("Connection closed while sending the request");
    case httplib::Error::Read:
      if (waitedOut) throw std::runtime_error(fmt::format("Timed out after {} ms waiting for the answer", timeoutMs));
      throw NetworkError("Connection closed while reading the answer");
    case httplib::Error::ConnectionTimeout:
      throw std::runtime_error(fmt::format("Timed out after {} ms connecting to {}", timeoutMs, baseUrl));
    default:
      throw std::runtime_error("HTTP request failed: " + httplib::to_string(error));
  }
}

}  // namespace

// A non-empty reason sent by the server wins over the table. For example, (500, "") gives "500
// Internal Server Error" and (418, "") gives just "418".
std::string statusLine(int status, std::string_view reason) {
  const std::string text = reason.empty() ? reasonPhrase(status) : std::string(reason);
  return text.empty() ? std::to_string(status) : std::to_string(status) + " " + text;
}

int portOfUrl(std::string_view url) {
  const bool https = url.substr(0, 8) == "https://";
  std::size_t start = url.find("://");
  // Without "://" the whole text is read as host and port.
  start = start == std::string_view::npos ? 0 : start + 3;
  std::string_view rest = url.substr(start);
  // Drops the path, so a colon inside the path is never taken for a port.
  rest = rest.substr(0, rest.find('/'));
  const auto colon = rest.rfind(':');
  // The ']' test keeps an IPv6 literal from reading its last group as a port. In "[::1]" the last
  // colon is followed by "1]", so the default port is used, while "[::1]:8443" gives 8443.
  if (colon != std::string_view::npos && rest.find(']', colon) == std::string_view::npos) {
    int port = 0;
    // A non-digit, or a value past 65535, returns the scheme default. "host:" and "host:0" leave
    // port at 0 and also get the default.
    for (char c : rest.substr(colon + 1)) {
      if (c < '0' || c > '9') return https ? 443 : 80;
      port = port * 10 + (c - '0');
      if (port > 65535) return https ? 443 : 80;
    }
    if (port > 0) return port;
  }
  return https ? 443 : 80;
}

TriggerSettings defaultTriggerSettings() {
  TriggerSettings settings;
  settings.baseUrl = shared::dashboardUrl();
  // A lambda, so loadOrCreateServiceToken runs for each request rather than once when the settings
  // are built.
  settings.token = [] { return shared::loadOrCreateServiceToken(shared::dataFolder()); };
  return settings;
}

std::string buildBackupRequestBody(std::string_view profileName, const std::vector<std::int64_t>& devices) {
  util::Json body = util::Json::object();
  body["device_ids"] = devices;
  body["config_type"] = "running";
  // The profile name goes in unchanged; the device ids keep their order and any duplicates.
  body["triggered_by"] = "scheduler:profile:" + std::string(profileName);
  return util::dumpJson(body);
}

bool triggerProfileBackup(std::string_view profileName, const std::vector<std::int64_t>& devices,
                          const TriggerSettings& settings) {
  const std::string name(profileName);
  try {
    // An empty device list returns false without any request reaching the dashboard.
    if (devices.empty()) {
      schedulerLog("WARN", "Profile '" + name + "' has no devices - skipping");
      return false;
    }
    const std::string body = buildBackupRequestBody(profileName, devices);
    schedulerLog("INFO", fmt::format("Triggering backup for profile '{}' with {} devices", name, devices.size()));
    schedulerLog("DEBUG", "Payload: " + body);
    schedulerLog("DEBUG", "Target URL: " + settings.baseUrl + "/api/backup/start-orv");
    schedulerLog("DEBUG", "Creating fresh HTTP client...");
    std::string responseBody;
    try {
      const auto client =
          shared::makeDashboardClient(settings.baseUrl, shared::sameTimeLimits(std::chrono::milliseconds(settings.timeoutMs)));
      // With no token function set, the header is still sent, with an empty value.
      const httplib::Headers headers = {{shared::kServiceTokenHeader, settings.token ? settings.token() : std::string()}};
      schedulerLog("DEBUG", "Sending HTTP POST request...");
      // Measured just before Post, so the wait includes connecting, sending and reading.
      const auto started = std::chrono::steady_clock::now();
      auto result = client->Post("/api/backup/start-orv", headers, body, "application/json");
      // throwRequestError always throws, so past this point result holds an answer.
      if (!result)
        throwRequestError(result.error(), std::chrono::steady_clock::now() - started, settings.timeoutMs,
                          settings.baseUrl);
      // Only 4xx and 5xx count as HTTP errors. A 3xx answer passes on with its body, which is then
      // tried as JSON.
      if (result->status >= 400 && result->status <= 599)
        throw HttpStatusError(statusLine(result->status, result->reason));
      // The body is copied out because the client is local to this block and goes out of scope
      // before parsing.
      responseBody = result->body;
    } catch (const HttpStatusError& e) {
      schedulerLog("ERROR", std::string("✗ HTTP request failed: ") + e.what());
      schedulerLog("ERROR", "   This usually means the Web Dashboard is not responding");
      schedulerLog("ERROR", fmt::format("   Check if OrvWebDashboard service is running on port {}",
                                        portOfUrl(settings.baseUrl)));
      return false;
    } catch (const NetworkError& e) {
      schedulerLog("ERROR", std::string("✗ Network/OS error: ") + e.what());
      return false;
    }
    schedulerLog("DEBUG", fmt::format("Response received: {} bytes", responseBody.size()));
    schedulerLog("DEBUG", "Response body: " + responseBody);

    util::Json reply;
    try {
      reply = util::Json::parse(responseBody);
    } catch (const util::Json::parse_error& e) {
      schedulerLog("ERROR", std::string("✗ Failed to parse API response: ") + e.what());
      return false;
    }
    // An answer that parses but is not an object, such as an array or a number, reaches the outer
    // handler.
    if (!reply.is_object()) throw std::runtime_error("the dashboard's answer is not a JSON object");
    const auto success = reply.find("success");
    // Only the JSON boolean true counts; the string "true" or the number 1 gives the error branch.
    if (success != reply.end() && success->is_boolean() && success->get<bool>()) {
      schedulerLog("INFO", "✓ Backup queued successfully for profile '" + name + "'");
      return true;
    }
    std::string message = "Unknown error";
    // A missing "error" keeps "Unknown error"; a non-string "error" leaves the message empty.
    if (const auto error = reply.find("error"); error != reply.end())
      message = error->is_string() ? error->get<std::string>() : std::string();
    schedulerLog("ERROR", "✗ Backup API returned error: " + message);
    return false;
  } catch (const std::exception& e) {
    schedulerLog("ERROR", std::string("✗ Failed to trigger backup: ") + e.what());
    schedulerLog("ERROR", "   Exception type: ref Exception");
    return false;
  } catch (...) {
    schedulerLog("ERROR", "✗ Failed to trigger backup: unknown error");
    schedulerLog("ERROR", "   Exception type: ref Exception");
    return false;
  }
}

}  // namespace backup_scheduler
