// The browser builds one list of conditions and uses it twice, for the page and for the
// count, so the two always agree. The database filters, sorts and cuts the page; only the
// rows of one page are read. Errors end in the failure document with their own text.
#include "syslog_analytics/message_browser.hpp"

#include <fmt/format.h>

#include <ctime>
#include <stdexcept>

#include "core/databases.hpp"
#include "syslog_analytics/cells.hpp"
#include "util/console.hpp"
#include "util/json.hpp"
#include "util/replies.hpp"
#include "util/strings.hpp"

namespace syslog_analytics {
namespace {

// An SQL fragment made of " AND ..." terms, together with their values in placeholder order.
struct Conditions {
  std::string sql;
  util::SqlParams params;
};

// Drops one enclosing pair of single quotes; a lone quote has no pair to drop.
std::string unquoted(const std::string& text) {
  if (text.size() >= 1 && text.front() == '\'' && text.back() == '\'') {
    if (text.size() == 1) throw std::out_of_range("value out of range: -1 not in 0 .. 1");
    return text.substr(1, text.size() - 2);
  }
  return text;
}

// The search text as a LIKE pattern with "\" as the escape character: "%" and "_" are
// literal, while a backslash typed by the user still makes the next character literal.
std::string searchPattern(const std::string& search) {
  // Backslashes are not doubled, so a user's backslash still escapes the next character. "50%"
  // becomes the pattern %50\%%. Lowering the pattern here and the columns in SQL makes the match
  // ignore ASCII case.
  std::string s = util::replaceAll(search, "%", "\\%");
  s = util::replaceAll(s, "_", "\\_");
  return "%" + util::toLower(s) + "%";
}

Conditions conditions(const MessageQuery& q, util::TimePoint now) {
  Conditions c;
  // An empty severity or "all" means no severity filter; both sides are lowered so the match
  // ignores case.
  if (!q.severity.empty() && q.severity != "all") {
    c.sql += " AND LOWER(severity_name) = ?";
    c.params.emplace_back(util::toLower(q.severity));
  }
  if (!q.device_ip.empty()) {
    c.sql += " AND device_ip = ?";
    c.params.emplace_back(unquoted(q.device_ip));
  }
  if (!q.subsystem.empty()) {
    c.sql += " AND subsystem = ?";
    c.params.emplace_back(unquoted(q.subsystem));
  }
  // Zero or negative hours means no time limit.
  if (q.hours > 0) {
    c.sql += " AND timestamp >= ?";
    c.params.emplace_back(ageCutoff(now, q.hours));
  }
  if (!q.search.empty()) {
    c.sql += " AND (LOWER(parsed_message) LIKE ? ESCAPE '\\' OR LOWER(raw_message) LIKE ? ESCAPE '\\')";
    const std::string pattern = searchPattern(q.search);
    c.params.emplace_back(pattern);
    c.params.emplace_back(pattern);
  }
  return c;
}

// The returned value is ignored by the callers; the call only turns the builtin's overflow flag
// into an exception.
std::int64_t checked(bool overflowed, std::int64_t value) {
  if (overflowed) throw std::overflow_error("over- or underflow");
  return value;
}

util::Json messageObject(const util::Statement& st) {
  util::Json m = util::Json::object();
  const std::string timestamp = cellText(st, 1);
  const std::string parsed = cellText(st, 11);
  // The id keeps its SQL spelling: an integer id gives its digits as a string, while a text id
  // keeps its quotes.
  m["id"] = sqlLiteral(st, 0);
  m["timestamp"] = timestamp;
  // received_at repeats the timestamp, and "message" below repeats parsed_message.
  m["received_at"] = timestamp;
  m["severity_name"] = cellText(st, 2);
  m["severity_level"] = cellText(st, 3);
  m["facility"] = cellText(st, 4);
  m["subsystem"] = cellText(st, 5);
  m["message_code"] = cellText(st, 6);
  m["category"] = cellText(st, 7);
  m["device_ip"] = cellText(st, 8);
  m["device_name"] = cellText(st, 9);
  m["hostname"] = cellText(st, 10);
  m["parsed_message"] = parsed;
  m["message"] = parsed;
  m["raw_message"] = cellText(st, 12);
  return m;
}

// The page size actually read: a negative size (no limit in SQL) or one above the bound
// reads the bound; 0 stays 0 and fails in the page count.
std::int64_t boundedPageSize(std::int64_t pageSize) {
  // -1 gives kMaxPageSize, and 0 stays 0.
  return pageSize < 0 || pageSize > kMaxPageSize ? kMaxPageSize : pageSize;
}

}  // namespace

util::Json getSyslogMessages(util::Database& db, const MessageQuery& query, util::TimePoint now) {
  try {
    const std::int64_t pageSize = boundedPageSize(query.pageSize);
    std::int64_t offset = 0;
    std::int64_t pageIndex = 0;
    checked(__builtin_sub_overflow(query.page, 1, &pageIndex), 0);
    // The offset is pageSize × (page − 1): page 1 gives 0, and page 3 with 50 per page gives 100.
    checked(__builtin_mul_overflow(pageSize, pageIndex, &offset), 0);

    const Conditions c = conditions(query, now);
    const std::string pageSql =
        "SELECT id, timestamp, severity_name, severity_level, facility, subsystem, message_code, category, "
        "device_ip, device_name, hostname, parsed_message, raw_message FROM syslog_messages WHERE 1=1" +
        c.sql + " ORDER BY timestamp DESC LIMIT ? OFFSET ?";
    util::consoleLine("Executing query: " + pageSql);
    util::Json messages = util::Json::array();
    {
      util::Statement st = db.prepare(pageSql);
      st.bindAll(c.params);
      // LIMIT and OFFSET are numbered after the condition values; with two values they take
      // placeholders 3 and 4.
      st.bind(static_cast<int>(c.params.size()) + 1, pageSize);
      st.bind(static_cast<int>(c.params.size()) + 2, offset);
      while (st.step()) messages.push_back(messageObject(st));
    }
    util::consoleLine("Added " + std::to_string(messages.size()) + " messages to JSON array");

    // Built again with the same `now`, so the count uses the same cutoff and values as the page.
    const Conditions counted = conditions(query, now);
    std::int64_t total = 0;
    {
      util::Statement st = db.prepare("SELECT COUNT(*) FROM syslog_messages WHERE 1=1" + counted.sql);
      st.bindAll(counted.params);
      if (st.step()) total = strictInt(st, 0);
    }
    // A zero page size is caught only here, after both queries have run; the throw becomes a
    // failure document reading "division by zero".
    if (pageSize == 0) throw std::domain_error("division by zero");
    std::int64_t sum = 0;
    // Adding pageSize − 1 makes the division round up: 101 messages at 50 per page gives (101 +
    // 49) / 50 = 3 pages, and 0 messages gives 0 pages.
    checked(__builtin_add_overflow(total, pageSize - 1, &sum), 0);
    util::Json doc = util::Json::object();
    doc["success"] = true;
    doc["messages"] = std::move(messages);
    doc["page"] = query.page;
    doc["pageSize"] = pageSize;
    doc["total"] = total;
    doc["totalPages"] = sum / pageSize;
    return doc;
  } catch (const std::exception& e) {
    return util::failureReply(e.what());
  }
}

util::Json getSyslogMessages(const MessageQuery& query) {
  try {
    // Exceptions from obtaining the main connection also end as a failure document.
    return getSyslogMessages(core::mainDb(), query, util::SystemClock::now());
  } catch (const std::exception& e) {
    return util::failureReply(e.what());
  }
}

util::Json getSyslogStatistics(util::Database& db) {
  try {
    std::int64_t total = 0, last24h = 0, devices = 0;
    // Each part has its own try, so a missing table or a bad value leaves that part at its default
    // (0, an empty object or an empty array) while the rest still fills. Only this part logs its
    // error.
    try {
      util::Statement st = db.prepare("SELECT stat_key, stat_value FROM syslog_statistics");
      while (st.step()) {
        // The value is read before the key, so a non-integer value ends the loop and keeps only
        // the keys read before it.
        const std::int64_t value = strictInt(st, 1);
        const std::string key = cellText(st, 0);
        if (key == "total_messages") total = value;
        else if (key == "last_24h_count") last24h = value;
        else if (key == "total_devices") devices = value;
      }
    } catch (const std::exception& e) {
      util::consoleLine(std::string("Error reading statistics: ") + e.what());
    }

    util::Json bySeverity = util::Json::object();
    try {
      util::Statement st = db.prepare(
          "SELECT severity_name, message_count FROM syslog_severity_summary ORDER BY severity_level");
      while (st.step()) {
        const std::string name = cellText(st, 0);
        // If a severity name repeats, the later row's count replaces the earlier one.
        bySeverity[name] = strictInt(st, 1);
      }
    } catch (const std::exception&) {
    }

    util::Json byDevice = util::Json::array();
    try {
      util::Statement st = db.prepare(
          "SELECT device_ip, device_name, message_count FROM syslog_device_summary ORDER BY message_count DESC "
          "LIMIT 10");
      while (st.step()) {
        util::Json d = util::Json::object();
        d["ip"] = cellText(st, 0);
        d["name"] = cellText(st, 1);
        d["count"] = strictInt(st, 2);
        byDevice.push_back(std::move(d));
      }
    } catch (const std::exception&) {
    }

    util::Json doc = util::Json::object();
    doc["success"] = true;
    doc["total_messages"] = total;
    doc["last_24h"] = last24h;
    doc["total_devices"] = devices;
    doc["by_severity"] = std::move(bySeverity);
    doc["by_device"] = std::move(byDevice);
    doc["materialized"] = true;
    doc["cached"] = true;
    return doc;
  } catch (const std::exception& e) {
    return util::failureReply(e.what());
  }
}

util::Json getSyslogStatistics() {
  try {
    return getSyslogStatistics(core::mainDb());
  } catch (const std::exception& e) {
    return util::failureReply(e.what());
  }
}

util::Json syslogDevicesReply(util::Database& db) {
  try {
    util::Json devices = util::Json::array();
    util::Statement count = db.prepare("SELECT COUNT(*) FROM syslog_messages WHERE device_ip = ?");
    // The count statement is prepared once and reused for every switch row.
    for (const auto& row : db.query("SELECT ip, name FROM switches ORDER BY name, ip")) {
      // The reset is needed before rebinding; without it, stepping would continue the finished run
      // instead of counting for the new address.
      count.reset();
      count.bind(1, row[0]);
      const std::int64_t n = count.step() ? count.int64(0) : 0;
      util::Json d = util::Json::object();
      d["ip"] = row[0];
      d["name"] = row[1];
      d["count"] = n;
      devices.push_back(std::move(d));
    }
    util::Json doc = util::Json::object();
    doc["success"] = true;
    doc["devices"] = std::move(devices);
    return doc;
  } catch (const std::exception& e) {
    // The caller receives only a fixed message; the details go to the console.
    util::consoleLine(std::string("Error in /api/devices: ") + e.what());
    return util::failureReply("Failed to load devices");
  }
}

util::Json syslogDevicesReply() {
  try {
    return syslogDevicesReply(core::mainDb());
  } catch (const std::exception&) {
    // Any failure to reach the main connection reads "Database not connected".
    return util::failureReply("Database not connected");
  }
}

util::Json syslogSubsystemsReply(util::Database& db) {
  try {
    util::Json subsystems = util::Json::array();
    // NULL and empty subsystems are left out; the rest come in name order with their message
    // counts.
    util::Statement st = db.prepare(
        "SELECT subsystem, COUNT(*) as count FROM syslog_messages WHERE subsystem IS NOT NULL AND subsystem != '' "
        "GROUP BY subsystem ORDER BY subsystem");
    while (st.step()) {
      util::Json s = util::Json::object();
      s["name"] = st.text(0).value_or("");
      s["count"] = st.int64(1);
      subsystems.push_back(std::move(s));
    }
    util::Json doc = util::Json::object();
    doc["success"] = true;
    doc["subsystems"] = std::move(subsystems);
    return doc;
  } catch (const std::exception& e) {
    util::consoleLine(std::string("Error in /api/subsystems: ") + e.what());
    return util::failureReply("Failed to load subsystems");
  }
}

util::Json syslogSubsystemsReply() {
  try {
    return syslogSubsystemsReply(core::mainDb());
  } catch (const std::exception&) {
    return util::failureReply("Database not connected");
  }
}

}  // namespace syslog_analytics
