// Readings of discovered OIDs, the HOST-RESOURCES processor average and the UCD-SNMP-MIB
// readers. The vendor parsers live in readings_cpu_table.cpp and readings_memory_table.cpp,
// the storage table in host_resources_memory.cpp.
//
// OID tests are made on whole arcs (oidTextMatches): the knowledge tables are written as
// dotted fragments, and a fragment must never match inside a longer arc.
#include "snmp/queries/readings.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "snmp/queries/readings_support.hpp"

namespace snmp::queries {

using detail::checkedAdd;
using detail::checkedMul;
using detail::checkedSub;
using detail::inPercentRange;
using detail::isNoSuch;

bool oidTextMatches(std::string_view oidText, std::string_view pattern) {
  const bool lead = !pattern.empty() && pattern.front() == '.';
  // The size test makes a lone "." count only as a leading dot. Its core is then empty and it
  // matches nothing.
  const bool trail = pattern.size() > 1 && pattern.back() == '.';
  std::string_view core = pattern;
  if (lead) core.remove_prefix(1);
  if (trail) core.remove_suffix(1);
  // The patterns "", "." and ".." never match anything.
  if (core.empty()) return false;
  std::string hay;
  hay.reserve(oidText.size() + 2);
  if (!lead) hay += '.';
  hay += oidText;
  if (!trail) hay += '.';
  std::string needle;
  needle.reserve(core.size() + 2);
  needle += '.';
  needle += core;
  needle += '.';
  return hay.find(needle) != std::string::npos;
}

// An equal-length text must match exactly. A longer text must carry a '.' just before the suffix.
// So 1.2.14.4.0 ends with "4.0" but not with "4.4.0", although the characters match.
bool oidTextEndsWith(std::string_view oidText, std::string_view pattern) {
  if (!pattern.empty() && pattern.front() == '.') pattern.remove_prefix(1);
  if (pattern.empty()) return false;
  if (oidText.size() == pattern.size()) return oidText == pattern;
  return oidText.size() > pattern.size() && oidText.ends_with(pattern) &&
         oidText[oidText.size() - pattern.size() - 1] == '.';
}

namespace detail {
// The text is copied so that strtod sees a terminator. The end pointer must reach the end of the
// copy, so trailing junk rejects the whole text. Infinite and NaN results are rejected too.
bool readRoundedDecimal(std::string_view text, std::int64_t& rounded) {
  if (text.empty()) return false;
  const std::string s(text);
  char* end = nullptr;
  const double x = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size() || !std::isfinite(x)) return false;
  // Adds a half, then truncates: "8.31" gives 8 and "7.5" gives 8.
  const double r = std::trunc(x + 0.5);
  // Beyond the signed range no figure can be formed; the text is no number for us.
  if (r >= 9.2e18 || r <= -9.2e18) return false;
  rounded = static_cast<std::int64_t>(r);
  return true;
}
}  // namespace detail

// A negative result is ambiguous: it may be a real negative INTEGER or a value that is not
// numeric. Callers treat every negative as "nothing read". Counter32 and Gauge32 always fit in the
// signed range.
std::int64_t snmpValueToInt(const VarBind& varBind) {
  const SnmpValue& v = varBind.value;
  switch (v.kind()) {
    case svkInteger: return v.intVal();
    case svkCounter32:
    case svkGauge32: return v.uint32Val();
    case svkCounter64:
      if (v.uint64Val() > static_cast<std::uint64_t>(INT64_MAX)) throw std::out_of_range("value out of range");
      return static_cast<std::int64_t>(v.uint64Val());
    default: return -1;
  }
}

namespace {

// An empty pattern takes every varbind. The average is truncated by integer division, so rows 10
// and 15 give 12. The result is -1 when no row passes the range test.
std::int64_t inRangeAverage(const std::vector<VarBind>& varBinds, std::string_view pattern) {
  std::int64_t sum = 0, count = 0;
  for (const VarBind& vb : varBinds) {
    if (!pattern.empty() && !oidTextMatches(oidToString(vb.oid), pattern)) continue;
    const std::int64_t v = snmpValueToInt(vb);
    if (!inPercentRange(v)) continue;
    sum = checkedAdd(sum, v);
    ++count;
  }
  return count > 0 ? sum / count : -1;
}

// "1 Min (" followed by digits and points: the number, rounded; swallowed when it is no number.
std::int64_t oneMinuteFigure(const std::vector<VarBind>& varBinds) {
  // The number stops at the first character that is neither a digit nor a point. "1 Min (8.31%)"
  // gives 8. Text like "1.2.3" fails to parse, and the search moves on to the next varbind. No
  // range test is applied to the figure.
  static constexpr std::string_view kMark = "1 Min (";
  for (const VarBind& vb : varBinds) {
    if (isNoSuch(vb)) continue;
    const std::string text = valueToString(vb.value);
    const auto p = text.find(kMark);
    if (p == std::string::npos) continue;
    std::size_t e = p + kMark.size();
    while (e < text.size() && ((text[e] >= '0' && text[e] <= '9') || text[e] == '.')) ++e;
    const std::string_view number = std::string_view(text).substr(p + kMark.size(), e - p - kMark.size());
    std::int64_t figure = 0;
    if (!number.empty() && detail::readRoundedDecimal(number, figure)) return figure;
  }
  return -1;
}

}  // namespace

// The method names are compared exactly. An unknown name falls to the default reading at the end.
std::int64_t parseCpuByMethod(const std::vector<VarBind>& varBinds, std::string_view method) {
  if (varBinds.empty()) return -1;
  if (method == "table_avg") return inRangeAverage(varBinds, "");
  if (method == "idle_to_usage") {
    for (const VarBind& vb : varBinds) {
      if (isNoSuch(vb)) continue;
      const std::int64_t v = snmpValueToInt(vb);
      // The first in-range value is read as idle: idle 93 gives a usage of 7.
      if (inPercentRange(v)) return 100 - v;
    }
    return -1;
  }
  if (method == "string_parse_1min") return oneMinuteFigure(varBinds);
  // "direct", "table_first" and any other word: the first figure in range, else the last read.
  std::int64_t result = -1;
  for (const VarBind& vb : varBinds) {
    if (isNoSuch(vb)) continue;
    result = snmpValueToInt(vb);
    if (inPercentRange(result)) return result;
  }
  // Nothing was in range, so this can be an out-of-range value such as 250, or -1.
  return result;
}

namespace {
// A stored OID text as arcs; an unreadable text never matches.
std::optional<Oid> storedOid(std::string_view text) {
  // Only std::invalid_argument from parseOid is caught. Any other exception propagates.
  if (text.empty()) return std::nullopt;
  try {
    Oid oid = parseOid(text);
    if (oid.empty()) return std::nullopt;
    return oid;
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
}
// Compares arcs from the back. A tail longer than the whole never matches.
bool arcSuffix(const Oid& whole, const Oid& tail) {
  return tail.size() <= whole.size() && std::equal(tail.rbegin(), tail.rend(), whole.rbegin());
}
}  // namespace

MemoryReading parseDiscoveredMemory(const std::vector<VarBind>& varBinds, std::string_view method,
                                    std::string_view totalOid, std::string_view freeOid, std::string_view usedOid) {
  if (varBinds.empty()) return {};
  // The slots are ordered total, free, used, matching the figures array below.
  const std::optional<Oid> stored[3] = {storedOid(totalOid), storedOid(freeOid), storedOid(usedOid)};
  std::int64_t figures[3] = {-1, -1, -1};  // total, free, used
  for (const VarBind& vb : varBinds) {
    if (isNoSuch(vb)) continue;
    const std::int64_t value = snmpValueToInt(vb);
    for (int role = 0; role < 3; ++role) {
      if (!stored[role]) continue;
      // Stored texts may carry a leading dot or name the instance differently deep.
      if (arcSuffix(vb.oid, *stored[role]) || arcSuffix(*stored[role], vb.oid)) {
        figures[role] = value;
        break;
      }
    }
  }
  const auto [total, free, used] = figures;
  if (method == "bytes" || method == "bytes_table") {
    // With total 8000 and free 3000 this gives {5000, 3000}. A total of 0 is treated as missing.
    if (free >= 0 && total > 0) return {checkedSub(total, free), free};
    if (free >= 0 && used >= 0) return {used, free};
    return {};
  }
  if (method == "kilobytes" || method == "kilobytes_table") {
    // With total 2048 and free 512 this gives {1572864, 524288}.
    if (total > 0 && free >= 0) return {checkedMul(checkedSub(total, free), 1024), checkedMul(free, 1024)};
    if (free >= 0 && used >= 0) return {checkedMul(used, 1024), checkedMul(free, 1024)};
    return {};
  }
  if (method == "percentage") {
    // No range test is applied: a used of 40 gives {40, 60}.
    if (used >= 0) return {used, 100 - used};
    return {};
  }
  // Any other method name reads like the first rule of "bytes", without the used fallback.
  if (free >= 0 && total > 0) return {checkedSub(total, free), free};
  return {};
}

std::int64_t parseHostResourcesCpu(const std::vector<VarBind>& varBinds) {
  return inRangeAverage(varBinds, "25.3.3.1.2");
}

std::int64_t parseUcdCpu(const std::vector<VarBind>& varBinds) {
  std::int64_t idle = -1, user = -1, system = -1;
  for (const VarBind& vb : varBinds) {
    const std::int64_t v = snmpValueToInt(vb);
    // Skipping negatives keeps a value that is not numeric from overwriting a figure already read.
    if (v < 0) continue;
    const std::string text = oidToString(vb.oid);
    if (oidTextMatches(text, "2021.11.11.0")) idle = v;
    else if (oidTextMatches(text, "2021.11.9.0")) user = v;
    else if (oidTextMatches(text, "2021.11.10.0")) system = v;
  }
  // This path applies only when idle is missing or out of range. With idle absent, user 30 and
  // system 10 give 40*100/40 = 100.
  if (inPercentRange(idle)) return 100 - idle;
  if (user >= 0 && system >= 0) {
    const std::int64_t busy = checkedAdd(user, system);
    const std::int64_t total = checkedAdd(busy, idle < 0 ? 0 : idle);
    return total > 0 ? checkedMul(busy, 100) / total : -1;
  }
  return -1;
}

// Every figure goes through kilobytes(). Buffer and cached count as 0 when they are absent.
MemoryReading parseUcdMemory(const std::vector<VarBind>& varBinds) {
  std::int64_t total = 0, avail = 0, totalFree = 0, buffer = 0, cached = 0;
  bool totalSeen = false, availSeen = false, totalFreeSeen = false;
  for (const VarBind& vb : varBinds) {
    const std::int64_t v = snmpValueToInt(vb);
    if (v < 0) continue;
    const std::string text = oidToString(vb.oid);
    if (oidTextMatches(text, "2021.4.5.0")) total = detail::kilobytes(v), totalSeen = true;
    else if (oidTextMatches(text, "2021.4.6.0")) avail = detail::kilobytes(v), availSeen = true;
    else if (oidTextMatches(text, "2021.4.11.0")) totalFree = detail::kilobytes(v), totalFreeSeen = true;
    else if (oidTextMatches(text, "2021.4.14.0")) buffer = detail::kilobytes(v);
    else if (oidTextMatches(text, "2021.4.15.0")) cached = detail::kilobytes(v);
  }
  // Without a total no reading is formed. Without either available or total-free, none is formed
  // either.
  if (!totalSeen) return {};
  if (availSeen) return {checkedSub(total, avail), avail};
  if (totalFreeSeen) {
    // Free is total-free plus buffer plus cached. The sum is taken before subtracting from the
    // total.
    const std::int64_t free = checkedAdd(checkedAdd(totalFree, buffer), cached);
    return {checkedSub(total, free), free};
  }
  return {};
}

}  // namespace snmp::queries
