// Poll-result writes and the three reads of the alert check.
#include "snmp/store/poll_results.hpp"

#include <limits>

#include "snmp/store/store_guard.hpp"

namespace snmp::store {
namespace {
using detail::guarded;
using detail::guardedVoid;

// Runs the one statement under the store's lock through guardedVoid, so a failure prints
// errorPrefix with the error's message and is swallowed. Each write below goes through here,
// including the snmp_data inserts.
void updateDevice(SnmpDatabase& store, std::string_view errorPrefix, const std::string& sql, util::SqlParams params) {
  guardedVoid(store, errorPrefix, [&] { store.db.execute(sql, params); });
}

// Only overflow past the top is caught, so b must not be negative; the callers pass a digit or a
// non-negative product. For example, max - 5 plus 9 gives max instead of wrapping.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  if (b > 0 && a > std::numeric_limits<std::int64_t>::max() - b) return std::numeric_limits<std::int64_t>::max();
  return a + b;
}
// The check divides by a, so it holds only for non-negative a and b, which is all the callers
// pass. For example, max / 10 is 922337203685477580, so 922337203685477581 times 10 saturates to
// max.
std::int64_t saturatingMul(std::int64_t a, std::int64_t b) {
  if (a != 0 && b > std::numeric_limits<std::int64_t>::max() / a) return std::numeric_limits<std::int64_t>::max();
  return a * b;
}

// A whole decimal integer with an optional sign; underscores after a digit are ignored.
std::optional<std::int64_t> plainInteger(const std::string& text) {
  // For example, "+1_000" gives 1000, while "_1", "1__a" and "1a" give nullopt.
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // A lone sign, "+" or "-", has no digits after it and is rejected here.
  if (i >= text.size()) return std::nullopt;
  std::int64_t value = 0;
  bool sawDigit = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      value = saturatingAdd(saturatingMul(value, 10), c - '0');
      sawDigit = true;
    } else if (c == '_' && sawDigit) {
      continue;
    } else {
      return std::nullopt;
    }
  }
  if (!sawDigit) return std::nullopt;
  // A saturated value negates to -max, which fits, so "-" followed by a huge number gives
  // -9223372036854775807.
  return negative ? -value : value;
}
}  // namespace

// Entries come in if_index order. The empty prefix makes a failure silent, and list keeps the rows
// pushed before the failure.
std::vector<InterfaceStatus> getInterfaceStatusList(SnmpDatabase& store, std::int64_t deviceId) {
  std::vector<InterfaceStatus> list;
  guardedVoid(store, "", [&] {
    auto s = store.db.prepare(
        "SELECT if_index, if_descr, if_oper_status FROM snmp_interfaces WHERE device_id = ? ORDER BY if_index");
    s.bind(1, deviceId);
    const NamedCells c(s);
    while (s.step())
      list.push_back({c.integer("if_index", 0), c.text("if_descr"), c.integer("if_oper_status", 0)});
  });
  return list;
}

// The same milliseconds go in twice: as value_int, which getLastResponseTime reads back, and as
// text. For example, 12 is stored as 12 and "12ms".
void storeResponseTime(SnmpDatabase& store, std::int64_t deviceId, std::int64_t milliseconds) {
  updateDevice(store, "[SNMP DB] Error storing response time: ",
               "INSERT INTO snmp_data (device_id, oid, value_type, value_int, value_str) "
               "VALUES (?, 'response_time', 'integer', ?, ?)",
               {deviceId, milliseconds, std::to_string(milliseconds) + "ms"});
}

// All five sys columns are overwritten together, so an empty argument blanks its column rather
// than keeping the old value.
void updateSystemInfo(SnmpDatabase& store, std::int64_t deviceId, const std::string& sysDescr,
                      const std::string& sysName, const std::string& sysLocation, const std::string& sysContact,
                      const std::string& sysUpTime) {
  updateDevice(store, "[SNMP DB] Error updating system info: ",
               "UPDATE snmp_devices SET sys_descr = ?, sys_name = ?, sys_location = ?, sys_contact = ?, "
               "sys_uptime = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?",
               {sysDescr, sysName, sysLocation, sysContact, sysUpTime, deviceId});
}

void updateDeviceVendor(SnmpDatabase& store, std::int64_t deviceId, const std::string& vendor) {
  updateDevice(store, "[SNMP DB] Error updating vendor: ",
               "UPDATE snmp_devices SET vendor = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?", {vendor, deviceId});
}

// Besides status and last_error, this stamps last_poll, which the other updates leave alone.
void updateDeviceStatus(SnmpDatabase& store, std::int64_t deviceId, const std::string& status,
                        const std::string& lastError) {
  updateDevice(store, "[SNMP DB] Error updating device status: ",
               "UPDATE snmp_devices SET status = ?, last_error = ?, last_poll = CURRENT_TIMESTAMP, "
               "updated_at = CURRENT_TIMESTAMP WHERE id = ?",
               {status, lastError, deviceId});
}

// All three value columns are bound whatever valueType says, so the caller supplies filler for the
// unused ones.
void storePollData(SnmpDatabase& store, std::int64_t deviceId, const std::string& oid, const std::string& valueType,
                   std::int64_t valueInt, const std::string& valueStr, double valueFloat) {
  updateDevice(store, "[SNMP DB] Error storing poll data: ",
               "INSERT INTO snmp_data (device_id, oid, timestamp, value_type, value_int, value_str, value_float) "
               "VALUES (?, ?, CURRENT_TIMESTAMP, ?, ?, ?, ?)",
               {deviceId, oid, valueType, valueInt, valueStr, valueFloat});
}

void updateCpuMemory(SnmpDatabase& store, std::int64_t deviceId, std::int64_t cpu, std::int64_t memUsed,
                     std::int64_t memFree) {
  updateDevice(store, "[SNMP DB] Error updating CPU/memory: ",
               "UPDATE snmp_devices SET cpu_usage = ?, mem_used = ?, mem_free = ?, updated_at = CURRENT_TIMESTAMP "
               "WHERE id = ?",
               {cpu, memUsed, memFree, deviceId});
}

// OFFSET 1 skips the newest uptime sample. When the current poll's sample is already stored, this
// gives the one before it. With fewer than two samples no row comes back and the result is "".
std::string getPreviousUptime(SnmpDatabase& store, std::int64_t deviceId) {
  return guarded(store, "[SNMP DB] Error getting previous uptime: ", std::string(), [&] {
    auto s = store.db.prepare(
        "SELECT value_str FROM snmp_data WHERE device_id = ? AND oid = '1.3.6.1.2.1.1.3.0' "
        "ORDER BY timestamp DESC LIMIT 1 OFFSET 1");
    s.bind(1, deviceId);
    return s.step() ? NamedCells(s).text("value_str") : std::string();
  });
}

// The result is -1 both when no response_time row exists and when the read fails.
std::int64_t getLastResponseTime(SnmpDatabase& store, std::int64_t deviceId) {
  return guarded(store, "[SNMP DB] Error getting response time: ", std::int64_t{-1}, [&] {
    auto s = store.db.prepare(
        "SELECT value_int FROM snmp_data WHERE device_id = ? AND oid = 'response_time' "
        "ORDER BY timestamp DESC LIMIT 1");
    s.bind(1, deviceId);
    return s.step() ? NamedCells(s).integer("value_int", 0) : std::int64_t{-1};
  });
}

std::int64_t parseUptimeTicks(const std::string& text) {
  if (text.empty()) return -1;
  // A plain integer returns as parsed, so "0" gives 0 and "-5" gives -5; the -1 rule at the end
  // applies only to the unit path.
  if (auto whole = plainInteger(text)) return *whole;
  std::int64_t total = 0;
  std::int64_t buffer = 0;
  bool haveDigits = false;
  // Trace "14d 6h 56m 7s": 14*8640000 + 6*360000 + 56*6000 + 7*100 = 123456700 ticks.
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      buffer = saturatingAdd(saturatingMul(buffer, 10), c - '0');
      haveDigits = true;
      continue;
    }
    std::int64_t unit = 0;
    switch (c) {
      case 'd': case 'D': unit = 8640000; break;
      case 'h': case 'H': unit = 360000; break;
      case 'm': case 'M': unit = 6000; break;
      case 's': case 'S': unit = 100; break;
      // For example, "1 2s" reads as 12 seconds, which is 1200.
      default: continue;  // skipped: digits on both sides join into one number
    }
    // A unit letter with no digits pending adds nothing. So "5ms" counts the 'm' as 30000 and
    // ignores the 's'.
    if (!haveDigits) continue;
    total = saturatingAdd(total, saturatingMul(buffer, unit));
    buffer = 0;
    haveDigits = false;
  }
  // Trailing digits with no unit count as ticks, so "1d 5" gives 8640005.
  if (haveDigits) total = saturatingAdd(total, buffer);
  // A text with no digits, such as "abc", or a zero total, such as "0d", gives -1.
  return total > 0 ? total : -1;
}

}  // namespace snmp::store
