// One design for both lists: a condition (text and bound values) used by the count and the
// page, the clamps, then the entries. The patterns are fixed statement text; only the
// window start, severity and device are bound.
#include "syslog_analytics/security_events.hpp"

#include <stdexcept>

#include "core/databases.hpp"
#include "syslog_analytics/cells.hpp"
#include "syslog_analytics/windows.hpp"
#include "util/json.hpp"
#include "util/replies.hpp"

namespace syslog_analytics {
namespace {

// Thirteen fixed patterns. failedLoginClause joins them, and both the list and its device list use
// that clause, so they always match the same messages.
constexpr const char* kFailedLoginPatterns[] = {
    "%authentication%Failed%", "%Authentication%failed%", "%SSH%Failed%",   "%SSH%authentication%fail%",
    "%Invalid%password%",      "%Invalid%username%",      "%login%fail%",   "%Login%invalid%",
    "%Access%denied%",         "%Bad%password%",          "%TELNET%fail%",  "%Console%fail%",
    "%AAA%Authentication%fail%"};

constexpr std::int64_t kDefaultPageSize = 50;
constexpr std::int64_t kMaxPageSize = 200;

// A WHERE text and its values in placeholder order. The count and the page use the same one, so
// total and pages agree.
struct Condition {
  std::string sql;
  util::SqlParams params;
};

// Two patterns a and b would give " AND (parsed_message LIKE 'a' OR parsed_message LIKE 'b')". The
// leading AND relies on the WHERE from windowCondition.
std::string failedLoginClause() {
  std::string sql = " AND (";
  bool first = true;
  for (const char* pattern : kFailedLoginPatterns) {
    if (!first) sql += " OR ";
    sql += std::string("parsed_message LIKE '") + pattern + "'";
    first = false;
  }
  return sql + ")";
}

Condition windowCondition(util::TimePoint now, double days) {
  // Always opens with WHERE and the window placeholder, so every later filter appends with AND and
  // binds after it.
  return {"WHERE timestamp >= ?", {windowParam(dayWindow(now, days))}};
}

Condition securityCondition(const SecurityListQuery& q, util::TimePoint now) {
  Condition c = windowCondition(now, q.days);
  c.sql += " AND severity_level <= 3";
  if (!q.severity.empty()) {
    c.sql += " AND severity_name = ?";
    c.params.emplace_back(q.severity);
  }
  if (!q.device.empty()) {
    c.sql += " AND device_name = ?";
    c.params.emplace_back(q.device);
  }
  return c;
}

Condition failedLoginCondition(const SecurityListQuery& q, util::TimePoint now) {
  Condition c = windowCondition(now, q.days);
  c.sql += failedLoginClause();
  if (!q.device.empty()) {
    c.sql += " AND device_name = ?";
    c.params.emplace_back(q.device);
  }
  return c;
}

// Counts first, clamps the paging, then reads one page. withCode says whether the columns hold
// message_code before the message text.
util::Json listDocument(util::Database& db, const Condition& c, const std::string& columns, const char* arrayKey,
                        const SecurityListQuery& q, bool withCode) {
  std::int64_t total = 0;
  try {
    util::Statement st = db.prepare("SELECT COUNT(*) FROM syslog_messages " + c.sql);
    st.bindAll(c.params);
    // No row leaves total at 0. A failed count also gives 0, and the page is still read.
    if (st.step()) total = strictInt(st, 0);
  } catch (const std::exception&) {
    total = 0;
  }
  // For example, 0 or -5 reads 50, 120 reads 120 and 500 reads 200.
  const std::int64_t pageSize = q.pageSize <= 0 ? kDefaultPageSize : std::min(q.pageSize, kMaxPageSize);
  const std::int64_t page = q.page > 0 ? q.page : 1;
  std::int64_t offset = 0;
  // Page 3 of size 50 gives offset 100. Overflow throws, and guarded turns it into a failure
  // reply.
  if (__builtin_mul_overflow(page - 1, pageSize, &offset)) throw std::overflow_error("over- or underflow");
  // Ceiling division: a total of 101 with size 50 gives 3 pages. A total of 0 still reports 1
  // page.
  const std::int64_t totalPages = total == 0 ? 1 : total / pageSize + (total % pageSize != 0 ? 1 : 0);

  util::Json entries = util::Json::array();
  bool pageRead = false;
  util::Statement st;
  try {
    // LIMIT and OFFSET are computed integers written into the text. The request's values reach the
    // statement only through bindAll.
    st = db.prepare("SELECT " + columns + " FROM syslog_messages " + c.sql + " ORDER BY timestamp DESC LIMIT " +
                    std::to_string(pageSize) + " OFFSET " + std::to_string(offset));
    st.bindAll(c.params);
    pageRead = true;
  } catch (const std::exception&) {
  }
  while (pageRead) {
    try {
      // A step that fails part-way drops the rows already read, so the reply is an empty page with
      // success true.
      if (!st.step()) break;
    } catch (const std::exception&) {
      entries = util::Json::array();  // a page that fails part-way is an empty page
      break;
    }
    util::Json e = util::Json::object();
    // strictInt is outside the try, so a non-integer id or level escapes to guarded and fails the
    // whole reply.
    e["id"] = strictInt(st, 0);
    e["timestamp"] = cellText(st, 1);
    e["deviceIp"] = cellText(st, 2);
    e["deviceName"] = cellText(st, 3);
    e["severityLevel"] = strictInt(st, 4);
    e["severityName"] = cellText(st, 5);
    e["subsystem"] = cellText(st, 6);
    // With the code column the message is column 8, without it column 7.
    int next = 7;
    if (withCode) e["messageCode"] = cellText(st, next++);
    e["message"] = cellText(st, next);
    entries.push_back(std::move(e));
  }

  util::Json doc = util::Json::object();
  doc["success"] = true;
  doc[arrayKey] = std::move(entries);
  doc["total"] = total;
  doc["page"] = page;
  doc["pageSize"] = pageSize;
  doc["totalPages"] = totalPages;
  return doc;
}

// Unlike the lists, a prepare or step error propagates, failing the whole reply. Names that read
// as empty are dropped.
util::Json deviceDocument(util::Database& db, const std::string& sql, const util::SqlParams& params) {
  util::Json devices = util::Json::array();
  util::Statement st = db.prepare(sql);
  st.bindAll(params);
  while (st.step()) {
    std::string name = cellText(st, 0);
    if (!name.empty()) devices.push_back(std::move(name));
  }
  util::Json doc = util::Json::object();
  doc["success"] = true;
  doc["devices"] = std::move(devices);
  return doc;
}

template <typename Fn>
util::Json guarded(Fn fn) {
  try {
    return fn();
  } catch (const std::exception& e) {
    return util::failureReply(e.what());
  }
}

}  // namespace

util::Json getSecurityEvents(util::Database& db, const SecurityListQuery& query, util::TimePoint now) {
  return guarded([&] {
    return listDocument(db, securityCondition(query, now),
                        "id, timestamp, device_ip, device_name, severity_level, severity_name, subsystem, "
                        "message_code, parsed_message",
                        "events", query, true);
  });
}

util::Json getFailedLogins(util::Database& db, const SecurityListQuery& query, util::TimePoint now) {
  return guarded([&] {
    return listDocument(db, failedLoginCondition(query, now),
                        "id, timestamp, device_ip, device_name, severity_level, severity_name, subsystem, parsed_message",
                        "logins", query, false);
  });
}

util::Json getSecurityEventDevices(util::Database& db, double days, util::TimePoint now) {
  return guarded([&] {
    // Uses only the window and levels 0 to 3. The request's severity and device filters do not
    // narrow this list.
    const Condition c = windowCondition(now, days);
    return deviceDocument(db,
                          "SELECT DISTINCT device_name FROM syslog_messages " + c.sql +
                              " AND severity_level <= 3 AND device_name IS NOT NULL AND device_name != '' "
                              "ORDER BY device_name COLLATE NOCASE",
                          c.params);
  });
}

util::Json getFailedLoginDevices(util::Database& db, double days, util::TimePoint now) {
  return guarded([&] {
    const Condition c = windowCondition(now, days);
    return deviceDocument(db,
                          "SELECT DISTINCT device_name FROM syslog_messages " + c.sql + failedLoginClause() +
                              " AND device_name IS NOT NULL AND device_name != '' ORDER BY device_name COLLATE NOCASE",
                          c.params);
  });
}

util::Json getSecurityEvents(const SecurityListQuery& query) {
  // The wrapper also catches a failure to get this thread's connection.
  return guarded([&] { return getSecurityEvents(core::mainDb(), query, util::SystemClock::now()); });
}
util::Json getFailedLogins(const SecurityListQuery& query) {
  return guarded([&] { return getFailedLogins(core::mainDb(), query, util::SystemClock::now()); });
}
util::Json getSecurityEventDevices(double days) {
  return guarded([&] { return getSecurityEventDevices(core::mainDb(), days, util::SystemClock::now()); });
}
util::Json getFailedLoginDevices(double days) {
  return guarded([&] { return getFailedLoginDevices(core::mainDb(), days, util::SystemClock::now()); });
}

}  // namespace syslog_analytics
