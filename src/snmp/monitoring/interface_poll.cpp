// Interface polling. Counter OIDs are told apart by their whole column arcs, not by text
// fragments: ifHCOutOctets (...31.1.1.1.10.N) contains ".10." and would pass for ifInOctets.
#include "snmp/monitoring/interface_poll.hpp"

#include <nlohmann/json.hpp>

#include <limits>
#include <map>
#include <optional>
#include <stdexcept>

#include "snmp/monitoring/device_settings.hpp"
#include "snmp/queries/interfaces.hpp"
#include "snmp/queries/readings.hpp"
#include "snmp/store/interfaces.hpp"
#include "util/strings.hpp"

namespace snmp::monitoring {

namespace {

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

// Per-interface state gathered from the walk; alias stays unset unless the ifAlias GET answers,
// which lets the stored alias be kept.
struct Entry {
  store::InterfaceRecord record;
  std::optional<std::string> alias;
};

std::optional<std::int64_t> decimal(const std::string& text) { return util::parseInt64(text); }

// A Counter64 above the signed 64-bit maximum throws std::out_of_range instead of turning
// negative; the walk loop rethrows it, so it ends the poll.
std::int64_t counter64(const SnmpValue& v) {
  if (v.uint64Val() > std::uint64_t(kInt64Max)) throw std::out_of_range("value out of range");
  return static_cast<std::int64_t>(v.uint64Val());
}

// Leaves the field unchanged when the value is neither a numeric type nor decimal text, so an
// unreadable column keeps the record's earlier value.
void readNumber(const SnmpValue& v, std::int64_t& field) {
  switch (v.kind()) {
    case svkInteger: field = v.intVal(); return;
    case svkCounter32:
    case svkGauge32: field = v.uint32Val(); return;
    default:
      if (const auto n = decimal(valueToString(v))) field = *n;
  }
}

// Appends the interface index as the last arc, cast to 32 bits.
Oid columnOid(std::initializer_list<std::uint32_t> prefix, std::int64_t index) {
  Oid oid = toOid(prefix);
  oid.push_back(static_cast<std::uint32_t>(index));
  return oid;
}

}  // namespace

// Text statuses are matched by name in any case. For an admin status only up, down and testing (1
// to 3) are accepted, so an admin value "dormant" falls through to the decimal parse and gives 0.
// Numeric kinds are returned as numbers.
std::int64_t interfaceStatusNumber(const SnmpValue& value, bool admin) {
  switch (value.kind()) {
    case svkInteger: return value.intVal();
    case svkString: {
      const auto& bytes = value.strVal();
      const std::string text = util::toLower(std::string(bytes.begin(), bytes.end()));
      static const std::pair<const char*, std::int64_t> kNames[] = {
          {"up", 1}, {"down", 2}, {"testing", 3}, {"unknown", 4}, {"dormant", 5}, {"notpresent", 6}, {"lowerlayerdown", 7}};
      for (const auto& [name, number] : kNames)
        if (text == name && (!admin || number <= 3)) return number;
      // Decimal text such as "2" gives 2; any other text gives 0, which the caller treats as no
      // status.
      return decimal(text).value_or(0);
    }
    case svkCounter32:
    case svkGauge32: return value.uint32Val();
    case svkTimeTicks: return value.uint32Val();
    case svkCounter64: return counter64(value);
    default: return decimal(valueToString(value)).value_or(0);
  }
}

std::int64_t snmpValueToCounter(const VarBind& varBind) {
  const SnmpValue& v = varBind.value;
  switch (v.kind()) {
    case svkInteger: return v.intVal();
    case svkCounter32:
    case svkGauge32: return v.uint32Val();
    case svkCounter64: return counter64(v);
    default: return decimal(valueToString(v)).value_or(0);
  }
}

bool pollInterfaces(SnmpPoller& poller, const util::Json& row) {
  return pollInterfaces(*poller.db, poller.settings(), row);
}

bool pollInterfaces(store::SnmpDatabase& db, const PollSettings& settings, const util::Json& row) {
  // These reads only check that ip and snmp_port exist, so a row without them throws RowKeyError
  // before any request is sent.
  rowText(row, "ip");
  rowInt(row, "snmp_port", 161);
  const std::int64_t id = rowInt(row, "id", 0);
  const queries::SnmpTarget table = pollTarget(row, settings, kInterfaceTableTimeoutMs);
  // The traffic target differs from the table target only in its shorter wait.
  queries::SnmpTarget traffic = table;
  traffic.options.timeoutMs = kTrafficTimeoutMs;

  const SnmpResult count = queries::queryInterfaceCount(table);
  if (!count.success) return false;
  // A device that reports zero interfaces, or gives no varbind, ends successfully without the
  // walk.
  if ((count.varBinds.empty() ? 0 : queries::snmpValueToInt(count.varBinds.front())) == 0) return true;

  const SnmpResult walk = queries::queryInterfaceTable(table);
  if (!walk.success) return false;

  std::map<std::int64_t, Entry> entries;
  for (const VarBind& vb : walk.varBinds) {
    // ifEntry OIDs are 1.3.6.1.2.1.2.2.1.<column>.<index>, eleven arcs, so arc 9 is the column and
    // the last arc is the index; shorter OIDs are skipped.
    if (vb.oid.size() < 11) continue;
    const std::uint32_t column = vb.oid[9];
    const std::int64_t index = vb.oid.back();
    // try_emplace creates the entry on the first column seen for an index and returns the same
    // entry for every later column.
    Entry& e = entries.try_emplace(index, Entry{store::InterfaceRecord{.ifIndex = index}, std::nullopt}).first->second;
    try {
      switch (column) {
        case 2: e.record.descr = valueToString(vb.value); break;
        case 3: readNumber(vb.value, e.record.type); break;
        case 5: readNumber(vb.value, e.record.speed); break;
        case 6: e.record.physAddress = valueToString(vb.value); break;
        case 7:
        case 8: {
          const std::int64_t status = interfaceStatusNumber(vb.value, column == 7);
          // A status of 0 (unreadable) leaves the earlier status in place; column 7 is the admin
          // status and column 8 the oper status.
          if (status >= 1) (column == 7 ? e.record.adminStatus : e.record.operStatus) = status;
          break;
        }
        default: break;
      }
    } catch (const std::out_of_range&) {
      throw;
    } catch (const std::exception&) {
    }
  }

  for (auto& [index, e] : entries) {
    const SnmpResult hs = queries::targetGet(table, {columnOid({1, 3, 6, 1, 2, 1, 31, 1, 1, 1, 15}, index)});
    // ifHighSpeed is in megabits per second, so 1000 becomes 1000000000 and replaces ifSpeed. Only
    // a nonzero Gauge32 answer counts, so devices without it keep the 32-bit ifSpeed.
    if (hs.success && !hs.varBinds.empty() && hs.varBinds.front().value.kind() == svkGauge32 &&
        hs.varBinds.front().value.uint32Val() != 0)
      e.record.speed = std::int64_t(hs.varBinds.front().value.uint32Val()) * 1000000;
  }

  // Aliases stored by earlier polls are used for interfaces whose ifAlias GET fails.
  const std::map<std::int64_t, std::string> storedAliases = store::getInterfaceAliases(db, id);

  for (auto& [index, e] : entries) {
    const SnmpResult al = queries::targetGet(table, {columnOid({1, 3, 6, 1, 2, 1, 31, 1, 1, 1, 18}, index)});
    // Any successful answer, even one that is empty after trimming, overrides the stored alias.
    if (al.success && !al.varBinds.empty()) e.alias = util::trimBlank(valueToString(al.varBinds.front().value));
  }

  for (auto& [index, e] : entries) {
    if (e.alias) {
      e.record.alias = *e.alias;
    } else if (const auto it = storedAliases.find(index); it != storedAliases.end()) {
      e.record.alias = it->second;
    } else {
      // With neither a live nor a stored alias the field is cleared.
      e.record.alias.clear();
    }
    store::upsertInterface(db, id, e.record);
  }

  for (auto& [index, e] : entries) {
    const Oid hcIn = columnOid({1, 3, 6, 1, 2, 1, 31, 1, 1, 1, 6}, index);
    const Oid hcOut = columnOid({1, 3, 6, 1, 2, 1, 31, 1, 1, 1, 10}, index);
    // ifInOctets, ifOutOctets, ifInErrors, ifOutErrors, ifInDiscards and ifOutDiscards, in the
    // order TrafficCounters is built from; the two high-capacity OIDs follow as entries 6 and 7.
    static constexpr std::uint32_t kColumns[] = {10, 16, 14, 20, 13, 19};
    std::vector<Oid> oids;
    for (std::uint32_t c : kColumns) oids.push_back(columnOid({1, 3, 6, 1, 2, 1, 2, 2, 1, c}, index));
    oids.push_back(hcIn);
    oids.push_back(hcOut);
    const SnmpResult got = queries::targetGet(traffic, oids);
    // A failed GET, or fewer than two varbinds, gives no sample for this interface, and the loop
    // moves on to the next.
    if (!got.success || got.varBinds.size() < 2) continue;
    std::int64_t values[6] = {0, 0, 0, 0, 0, 0};
    std::optional<std::int64_t> hcValues[2];
    for (const VarBind& vb : got.varBinds) {
      // Varbinds are matched by OID rather than position, so a reply in another order or with gaps
      // still fills the right slot; a high-capacity column answered with any type other than
      // Counter64 is ignored.
      if (vb.oid == hcIn || vb.oid == hcOut) {
        if (vb.value.kind() == svkCounter64) hcValues[vb.oid == hcIn ? 0 : 1] = counter64(vb.value);
        continue;
      }
      for (std::size_t i = 0; i < 6; ++i)
        if (vb.oid == oids[i]) values[i] = snmpValueToCounter(vb);
    }
    if (hcValues[0]) values[0] = *hcValues[0];
    if (hcValues[1]) values[1] = *hcValues[1];
    // A sample is stored when the interface is operationally up or any counter is positive, so a
    // down interface with all-zero counters adds no row.
    bool any = e.record.operStatus == 1;
    for (std::int64_t v : values) any = any || v > 0;
    if (!any) continue;
    store::storeInterfaceTraffic(db, id, index,
                                 store::TrafficCounters{values[0], values[1], values[2], values[3], values[4], values[5]});
  }
  return true;
}

}  // namespace snmp::monitoring
