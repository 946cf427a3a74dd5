// The syslog dashboard document, step by step in key order. Lists read their counts
// strictly (a count that is not an integer fails the document); single statistics read
// leniently (0). The window start is one bound parameter shared by every windowed statement.
#include "syslog_analytics/syslog_dashboard.hpp"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "core/databases.hpp"
#include "syslog_analytics/cells.hpp"
#include "syslog_analytics/windows.hpp"
#include "util/json.hpp"
#include "util/replies.hpp"
#include "util/strings.hpp"

namespace syslog_analytics {
namespace {

// From this many window hours the total stays the all-time counter. For example, 7 days give 168
// hours and use the counter, while 6.9 days give 165.6, truncated to 165, and are summed from
// hourly buckets.
constexpr std::int64_t kAllTimeHours = 168;
// Up to 72 hours the series are hourly; 3 days give 72 and stay hourly, while 3.5 days give 84 and
// switch to daily buckets.
constexpr std::int64_t kHourlySeriesHours = 72;

// Builds {nameKey: text of column 0, "count": column 1}. strictInt throws on a count that is not
// an integer, which fails the whole document.
util::Json named(const char* nameKey, const util::Statement& st) {
  util::Json o = util::Json::object();
  o[nameKey] = cellText(st, 0);
  o["count"] = strictInt(st, 1);
  return o;
}

}  // namespace

// For example, a 30-byte label becomes a prefix of at most 22 bytes plus "...". A label of exactly
// 25 bytes is returned unchanged.
std::string dashboardDeviceLabel(const std::string& label) {
  if (label.size() <= 25) return label;
  return util::utf8Prefix(label, 22) + "...";
}

std::string getLocalIpAddress() {
  // Passing one byte less than the buffer size keeps the last byte zero, so the name stays
  // terminated even when truncated.
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) return "127.0.0.1";
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return "127.0.0.1";
  std::string address = "127.0.0.1";
  for (addrinfo* a = found; a; a = a->ai_next) {
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
    if (!inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) continue;
    if (std::string_view(text) != "127.0.0.1" && std::string_view(text).substr(0, 4) != "127.") {
      address = text;
      break;
    }
  }
  freeaddrinfo(found);
  return address;
}

util::Json computeSyslogDashboard(util::Database& db, double days, util::TimePoint now) {
  try {
    // A negative or unrepresentable day count gives negative hours, so hourWindow returns nullopt
    // and the window is bound as NULL. Every windowed query then matches no row, and the hourly
    // total sums to 0.
    const std::int64_t hours = hoursOfDays(days);
    const util::SqlParams window{windowParam(hourWindow(now, hours))};
    util::Json doc = util::Json::object();
    doc["success"] = true;

    // Read first, so it is both the all-time value and the fallback for the hourly sum.
    const std::int64_t total = firstCellInt(db, "SELECT stat_value FROM syslog_statistics WHERE stat_key = 'total_messages'");
    doc["totalMessages"] = total;
    if (hours < kAllTimeHours) {
      util::Statement st =
          db.prepare("SELECT COALESCE(SUM(message_count), 0) FROM syslog_stats_hourly WHERE hour_bucket >= ?");
      st.bindAll(window);
      // A sum whose text is not an integer falls back to the all-time total.
      doc["totalMessages"] = st.step() ? tryReadInteger(cellText(st, 0)).value_or(total) : total;
    }

    const std::int64_t lastMinute =
        firstStrictInt(db, "SELECT COUNT(*) FROM syslog_messages WHERE timestamp >= ?", {localTextBefore(now, 60)});
    doc["messagesPerSec"] = static_cast<double>(lastMinute) / 60.0;
    // The device summary's row count, independent of the window.
    doc["activeDevices"] = firstCellInt(db, "SELECT COUNT(*) FROM syslog_device_summary");

    util::Json server = util::Json::object();
    server["status"] = "Running";
    // Status and port are fixed values and are not checked against the receiver.
    server["port"] = 514;
    server["bindAddress"] = getLocalIpAddress();
    doc["serverStatus"] = std::move(server);

    auto severity = [](const util::Statement& st) { return named("severity", st); };
    util::Json severities = jsonRows(db,
        "SELECT severity_name, SUM(message_count) as count FROM syslog_stats_hourly WHERE hour_bucket >= ? "
        "AND severity_name IS NOT NULL GROUP BY severity_name ORDER BY count DESC",
        window, severity);
    // An empty window still shows how the stored messages spread over the severities.
    if (severities.empty())
      severities = jsonRows(db, "SELECT severity_name, message_count FROM syslog_severity_summary ORDER BY message_count DESC",
                          {}, severity);
    doc["severityCounts"] = std::move(severities);

    doc["topFacilities"] = jsonRows(db,
        "SELECT subsystem, SUM(message_count) as count FROM syslog_stats_hourly WHERE hour_bucket >= ? "
        "AND subsystem IS NOT NULL AND subsystem != '' AND subsystem != 'unknown' GROUP BY subsystem "
        "ORDER BY count DESC LIMIT 10",
        window, [](const util::Statement& st) { return named("facility", st); });

    // Prepared once and reused for every device row: reset, rebind, step.
    util::Statement nameOf = db.prepare("SELECT device_name FROM syslog_device_summary WHERE device_ip = ?");
    doc["topDevices"] = jsonRows(db,
        "SELECT device_ip, SUM(message_count) as count FROM syslog_stats_hourly WHERE hour_bucket >= ? "
        "AND device_ip IS NOT NULL AND device_ip != '' AND device_ip != 'unknown' GROUP BY device_ip "
        "ORDER BY count DESC LIMIT 10",
        window, [&nameOf](const util::Statement& st) {
          std::string label = cellText(st, 0);
          nameOf.reset();
          // Binds the raw address, or "" when the column is NULL, while the label keeps cellText's
          // value.
          nameOf.bind(1, st.text(0).value_or(""));
          if (nameOf.step()) {
            const std::string name = cellText(nameOf, 0);
            // An empty name or the literal text "NULL" keeps the address as the label.
            if (!name.empty() && name != "NULL") label = name;
          }
          util::Json o = util::Json::object();
          o["device"] = dashboardDeviceLabel(label);
          o["count"] = strictInt(st, 1);
          return o;
        });

    const bool hourly = hours <= kHourlySeriesHours;
    // Daily buckets take the date part of hour_bucket and group by its alias.
    const std::string bucket = hourly ? "hour_bucket" : "strftime('%Y-%m-%d', hour_bucket) as day_bucket";
    const std::string group = hourly ? "hour_bucket" : "day_bucket";
    doc["timeseries"] = jsonRows(db,
        "SELECT " + bucket + ", SUM(message_count) as count FROM syslog_stats_hourly WHERE hour_bucket >= ? GROUP BY " +
            group + " ORDER BY " + group,
        window, [](const util::Statement& st) { return named("time", st); });
    // Uses the same bucket choice as timeseries, so the trend times line up with the series
    // points.
    doc["severityTrends"] = jsonRows(db,
        "SELECT " + bucket + ", severity_name, SUM(message_count) as count FROM syslog_stats_hourly "
        "WHERE hour_bucket >= ? AND severity_name IS NOT NULL GROUP BY " + group + ", severity_name ORDER BY " + group,
        window, [](const util::Statement& st) {
          util::Json o = util::Json::object();
          o["time"] = cellText(st, 0);
          o["severity"] = cellText(st, 1);
          o["count"] = strictInt(st, 2);
          return o;
        });

    // Critical and warning are the aggregator's 24-hour counters, not the requested window,
    // whereas securityCount counts raw messages over the window.
    doc["criticalCount"] = firstCellInt(db, "SELECT stat_value FROM syslog_statistics WHERE stat_key = 'critical_count'");
    doc["warningCount"] = firstCellInt(db, "SELECT stat_value FROM syslog_statistics WHERE stat_key = 'warning_count'");
    doc["securityCount"] = firstCellInt(db,
        "SELECT COUNT(*) FROM syslog_messages WHERE timestamp >= ? AND (UPPER(subsystem) LIKE '%SEC%' OR "
        "UPPER(subsystem) LIKE '%AUTH%' OR UPPER(subsystem) LIKE '%LOGIN%' OR UPPER(subsystem) LIKE '%ACCESS%' OR "
        "UPPER(category) = 'SECURITY')",
        window);
    return doc;
  } catch (const std::exception& e) {
    // Any exception, including a strict count, becomes the failure reply instead of a thrown
    // error.
    return util::failureReply(e.what());
  }
}

util::Json computeSyslogDashboard(double days) {
  try {
    // This outer try also catches errors from core::mainDb() and the clock, which the inner
    // overload never sees.
    return computeSyslogDashboard(core::mainDb(), days, util::SystemClock::now());
  } catch (const std::exception& e) {
    return util::failureReply(e.what());
  }
}

ResultCache& syslogDashboardCache() {
  // A function-local static, built once on the first call; C++ makes that initialisation
  // thread-safe.
  static ResultCache cache({"[SYSLOG DASHBOARD CACHE]", " days", "🔄 Running uncached query (2-5 seconds)..."});
  return cache;
}

SharedDocument getSyslogDashboardCached(double days) {
  // The cache key is realText(days), and a miss computes the document through the overload that
  // uses core::mainDb().
  return syslogDashboardCache().get(realText(days), [days] { return computeSyslogDashboard(days); });
}

}  // namespace syslog_analytics
