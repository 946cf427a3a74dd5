// The device search keeps its connection to one call, as the receiver and the statistics
// threads write the same file; every value is bound.
#include "syslog_analytics/device_search.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "core/paths.hpp"
#include "syslog_analytics/cells.hpp"
#include "util/console.hpp"
#include "util/database.hpp"
#include "util/json.hpp"

namespace syslog_analytics {
namespace {

// Request texts quoted on the console are cut short: a request must not fill the log.
std::string quoted(const std::string& text) {
  constexpr std::size_t kMax = 200;
  // The cut counts bytes: a 300-byte request shows its first 200 bytes followed by "...".
  return text.size() <= kMax ? text : text.substr(0, kMax) + "...";
}

}  // namespace

std::string getSyslogDbPath() { return core::getDbPath(); }

// For example "10.0.0" becomes "%10.0.0%". The lone "%" for the empty text matches any non-NULL
// value.
std::string likePattern(const std::string& text) { return text.empty() ? "%" : "%" + text + "%"; }

util::Json searchDeviceSyslog(const std::string& deviceIp, const std::string& deviceName, std::int64_t limit) {
  // Without criteria, an empty path is passed so that getSyslogDbPath, which prints, is not
  // called; the inner overload reports the missing criteria before it looks at the path.
  if (deviceIp.empty() && deviceName.empty())
    return searchDeviceSyslog(deviceIp, deviceName, limit, std::string());
  return searchDeviceSyslog(deviceIp, deviceName, limit, getSyslogDbPath());
}

util::Json searchDeviceSyslog(const std::string& deviceIp, const std::string& deviceName, std::int64_t limit,
                              const std::string& dbPath) {
  util::Json reply = util::Json::object();
  reply["success"] = false;
  reply["logs"] = util::Json::array();
  reply["query"] = util::Json::object();
  // Clamped before it is echoed, so "query" shows the limit actually used: 0 or a negative value
  // becomes 1, and 9999 becomes 500.
  limit = std::clamp<std::int64_t>(limit, 1, kMaxDeviceSearchLimit);
  reply["query"]["deviceIp"] = deviceIp;
  reply["query"]["deviceName"] = deviceName;
  reply["query"]["limit"] = limit;

  if (deviceIp.empty() && deviceName.empty()) {
    reply["error"] = "No search criteria provided (deviceIp or deviceName required)";
    util::consoleLine("[SYSLOG-DEVICE] Error: No search criteria provided");
    return reply;
  }
  util::consoleLine("[SYSLOG-DEVICE] Query: deviceIp='" + quoted(deviceIp) + "' deviceName='" + quoted(deviceName) +
                    "' limit=" + std::to_string(limit));
  util::consoleLine("[SYSLOG-DEVICE] Database: " + dbPath);
  std::error_code ec;
  // The error_code form does not throw; a missing file, a directory or an empty path all end here.
  if (!std::filesystem::is_regular_file(dbPath, ec)) {
    reply["error"] = "Syslog database not found";
    util::consoleLine("[SYSLOG-DEVICE] Error: Database file not found at " + dbPath);
    return reply;
  }

  try {
    util::Database db = util::Database::open(dbPath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    const std::string ipPattern = likePattern(deviceIp);
    const std::string namePattern = likePattern(deviceName);
    util::consoleLine("[SYSLOG-DEVICE] Search patterns: IP='" + quoted(ipPattern) + "' Name='" + quoted(namePattern) +
                      "'");

    std::string where;
    util::SqlParams params;
    // Only the criteria given enter the WHERE clause, joined by OR, so with both given a match on
    // the address or on either name is enough. Parameters are appended in the order of their
    // placeholders.
    if (!deviceIp.empty()) {
      where = "device_ip LIKE ?";
      params.emplace_back(ipPattern);
    }
    if (!deviceName.empty()) {
      where += std::string(where.empty() ? "" : " OR ") + "device_name LIKE ? OR hostname LIKE ?";
      params.emplace_back(namePattern);
      params.emplace_back(namePattern);
    }
    // The limit fills the final LIMIT placeholder, so it must be added after all the patterns.
    params.emplace_back(limit);
    util::Statement st = db.prepare(
        "SELECT id, timestamp, device_ip, severity_name, subsystem, parsed_message, "
        "COALESCE(device_name, '') as device_name, COALESCE(hostname, '') as hostname FROM syslog_messages WHERE " +
        where + " ORDER BY timestamp DESC LIMIT ?");
    st.bindAll(params);
    util::Json logs = util::Json::array();
    while (st.step()) {
      util::Json entry = util::Json::object();
      entry["id"] = cellInt(st, 0);
      entry["timestamp"] = cellText(st, 1);
      entry["device_ip"] = cellText(st, 2);
      entry["severity"] = cellText(st, 3);
      entry["subsystem"] = cellText(st, 4);
      entry["message"] = cellText(st, 5);
      entry["device_name"] = cellText(st, 6);
      entry["hostname"] = cellText(st, 7);
      logs.push_back(std::move(entry));
    }
    // The count is taken before the array is moved into the reply.
    const std::size_t count = logs.size();
    reply["success"] = true;
    reply["logs"] = std::move(logs);
    reply["count"] = count;
    util::consoleLine("[SYSLOG-DEVICE] Found " + std::to_string(count) + " logs");
    return reply;
  } catch (const std::exception& e) {
    // Failures from opening, preparing or stepping all end here with their own message.
    reply["error"] = e.what();
    util::consoleLine(std::string("[SYSLOG-DEVICE] Exception: ") + e.what());
    return reply;
  }
}

}  // namespace syslog_analytics
