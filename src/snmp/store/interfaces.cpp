// Interface upsert, traffic samples and the interface listing with rates.
//
// The listing reads each interface's two newest samples through idx_snmp_traffic_device_if_ts
// (a few index steps per interface, however long the history), rather than numbering every
// sample of the device with a window function. An interface whose newest second holds
// several samples appears once per sample, as a join on the newest timestamp gives it.
#include "snmp/store/interfaces.hpp"

#include <ctime>
#include <optional>

#include "snmp/store/store_guard.hpp"
#include "util/json.hpp"
#include "util/strings.hpp"

namespace snmp::store {
namespace {
using detail::guardedVoid;

// Accepts only the exact "YYYY-MM-DD HH:MM:SS" form that SQLite's CURRENT_TIMESTAMP writes;
// trailing text such as fractional seconds makes it fail. timegm reads the fields as UTC, so the
// local time zone never shifts the result.
std::optional<std::int64_t> parseUtcSeconds(const std::string& text) {
  std::tm tm{};
  const char* end = strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &tm);
  if (!end || *end != '\0') return std::nullopt;
  return static_cast<std::int64_t>(timegm(&tm));
}

// Converts an octet difference to bits per second. A subtraction that would overflow int64 gives
// 0, and a negative difference gets 2^32 added once. For example, previous 4294967000 and newest
// 200 give 496 octets, about 66.1 bps over 60 seconds. Results above 1e11 become 0.
double rateOf(std::int64_t newest, std::int64_t previous, double seconds) {
  std::int64_t diff = 0;
  if (__builtin_sub_overflow(newest, previous, &diff)) return 0.0;
  if (diff < 0) diff += 4294967296LL;
  const double rate = static_cast<double>(diff) * 8.0 / seconds;
  return rate > 1e11 ? 0.0 : rate;
}

// A plain substring test on the already lower-cased name that returns at the first word found.
bool containsAny(const std::string& name, std::initializer_list<const char*> words) {
  for (const char* w : words)
    if (name.find(w) != std::string::npos) return true;
  return false;
}
}  // namespace

Rates computeRates(const TrafficSample& newest, const TrafficSample& previous) {
  const auto t1 = parseUtcSeconds(newest.timestamp);
  const auto t0 = parseUtcSeconds(previous.timestamp);
  // Either timestamp failing to parse gives zero rates.
  if (!t1 || !t0) return {};
  const double seconds = static_cast<double>(*t1 - *t0);
  // A gap of zero, negative or 7200-plus seconds gives zero rates, so two samples from the same
  // second never divide by zero.
  if (!(seconds > 0.0 && seconds < 7200.0)) return {};
  return {rateOf(newest.inOctets, previous.inOctets, seconds), rateOf(newest.outOctets, previous.outOctets, seconds)};
}

bool isUplinkInterface(const std::string& rawName, std::int64_t speed, std::int64_t ifType) {
  // Only ASCII letters are lower-cased, which is why every pattern below is written in lower case.
  std::string name = rawName;
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // Exclusions run first and override every later rule: a name containing one of these words, or
  // one of the listed ifType values, is never an uplink, whatever its speed.
  if (containsAny(name, {"vlan", "loopback", "null", "tunnel", "mgmt", "management", "cpu", "internal", "stack"}))
    return false;
  for (std::int64_t virtualType : {1, 24, 53, 131, 135, 136})
    if (ifType == virtualType) return false;
  // Any speed of at least 1,000,000,000 counts as an uplink without looking at the name.
  if (speed > 999999999) return true;
  if (containsAny(name, {"gigabitethernet", "gigabit", "twopointfivegig", "fivegig", "multigigabit", "tengigabit",
                         "tengige", "twentyfivegig", "twofivegig", "fortygigabit", "fortygige", "fiftygig",
                         "hundredgigabit", "hundredgige", "appgigabit"}))
    return true;
  // Short names are matched by their first two letters and the third character. "gi1/0/1" and
  // "te1/1" match on a digit or a slash, "po1" matches only on a digit, and "eth0" or "et1/1" also
  // match on an 'h'.
  if (name.size() > 2) {
    const std::string head = name.substr(0, 2);
    const char third = name[2];
    const bool digit = third >= '0' && third <= '9';
    if ((head == "gi" || head == "te" || head == "fo" || head == "hu") && (third == '/' || digit)) return true;
    if (head == "po" && digit) return true;
    if (head == "et" && (third == 'h' || third == '/' || digit)) return true;
  }
  // As a last resort, optics, aggregation and role words anywhere in the name mark an uplink.
  return containsAny(name, {"sfp", "fiber", "xfp", "qsfp", "sfp+", "sfp28", "optical", "cwdm", "dwdm", "port-channel",
                            "etherchannel", "bond", "lacp", "lag", "uplink", "trunk", "core"});
}

std::vector<util::Json> getDeviceInterfaces(SnmpDatabase& store, std::int64_t deviceId) {
  // Holds the lock for the whole listing with no guard, so any database error reaches the caller.
  std::lock_guard hold(store.lock);
  auto interfaces = store.db.prepare(
      "SELECT if_index, if_descr, if_type, if_speed, if_phys_address, if_admin_status, if_oper_status, if_alias, "
      "last_updated, COALESCE(is_uplink, 0) AS is_uplink FROM snmp_interfaces WHERE device_id = ? ORDER BY if_index");
  interfaces.bind(1, deviceId);
  // The two newest samples of one interface, and every sample of its newest second.
  auto newest = store.db.prepare(
      "SELECT timestamp, in_octets, out_octets, in_errors, out_errors, in_discards, out_discards "
      "FROM snmp_interface_traffic WHERE device_id = ? AND if_index = ? ORDER BY timestamp DESC LIMIT 2");
  auto sameSecond = store.db.prepare(
      "SELECT timestamp, in_octets, out_octets, in_errors, out_errors, in_discards, out_discards "
      "FROM snmp_interface_traffic WHERE device_id = ? AND if_index = ? AND timestamp = ?");
  // Holds the timestamp and octets that computeRates needs, next to all six counters in kCounters
  // order.
  struct Sample {
    TrafficSample rateView;
    std::int64_t counters[6] = {0, 0, 0, 0, 0, 0};
  };
  static constexpr const char* kCounters[] = {"in_octets",  "out_octets",  "in_errors",
                                              "out_errors", "in_discards", "out_discards"};
  const NamedCells newestCells(newest), sameSecondCells(sameSecond), c(interfaces);
  const auto readSample = [](const NamedCells& cells) {
    Sample sample;
    sample.rateView = {cells.text("timestamp"), cells.integer("in_octets", 0), cells.integer("out_octets", 0)};
    for (int k = 0; k < 6; ++k) sample.counters[k] = cells.integer(kCounters[k], 0);
    return sample;
  };

  std::vector<util::Json> list;
  while (interfaces.step()) {
    const std::int64_t ifIndex = c.integer("if_index", 0);
    std::vector<Sample> two;
    newest.bind(1, deviceId).bind(2, ifIndex);
    while (newest.step()) two.push_back(readSample(newestCells));
    // Both per-interface statements are prepared once and rebound for each interface; this reset
    // lets the next interface step them again from the start.
    newest.reset();
    // two[0] is the newest sample because of the DESC ordering; with fewer than two samples the
    // rates stay zero.
    const Rates rates = two.size() >= 2 ? computeRates(two[0].rateView, two[1].rateView) : Rates{};
    // Samples that share the newest second each give the interface one object, as a join on
    // the newest timestamp does.
    std::vector<Sample> current;
    // A tie between the two newest samples means computeRates has already returned zeros for a
    // zero-second gap. The interface may hold more than two rows at that second, so all of them
    // are fetched; three samples in one second give three objects with zero rates.
    if (two.size() >= 2 && two[0].rateView.timestamp == two[1].rateView.timestamp) {
      sameSecond.bind(1, deviceId).bind(2, ifIndex).bind(3, two[0].rateView.timestamp);
      while (sameSecond.step()) current.push_back(readSample(sameSecondCells));
      sameSecond.reset();
    } else {
      // An interface with no samples still appears once, with zero counters from the default
      // Sample.
      current.push_back(two.empty() ? Sample{} : two[0]);
    }
    for (const auto& sample : current) {
      util::Json row = util::Json::object();
      row["if_index"] = ifIndex;
      row["if_descr"] = c.text("if_descr");
      row["if_type"] = c.integer("if_type", 0);
      row["if_speed"] = c.integer("if_speed", 0);
      row["if_phys_address"] = c.text("if_phys_address");
      row["if_admin_status"] = c.integer("if_admin_status", 0);
      row["if_oper_status"] = c.integer("if_oper_status", 0);
      row["if_alias"] = c.text("if_alias");
      row["last_updated"] = c.text("last_updated");
      for (int k = 0; k < 6; ++k) row[kCounters[k]] = sample.counters[k];
      // The query COALESCEs is_uplink to 0, so NULL reads as false.
      row["is_uplink"] = c.integer("is_uplink", 0) == 1;
      row["in_rate_bps"] = rates.inBps;
      row["out_rate_bps"] = rates.outBps;
      list.push_back(std::move(row));
    }
  }
  return list;
}

std::map<std::int64_t, std::string> getInterfaceAliases(SnmpDatabase& store, std::int64_t deviceId) {
  std::map<std::int64_t, std::string> aliases;
  guardedVoid(store, "[SNMP DB] Error reading interface aliases: ", [&] {
    auto s = store.db.prepare("SELECT if_index, if_alias FROM snmp_interfaces WHERE device_id = ?");
    s.bind(1, deviceId);
    const NamedCells c(s);
    while (s.step()) {
      const std::int64_t ifIndex = c.integer("if_index", 0);
      // Rows with an ifIndex of 0 or below are left out of the map.
      if (ifIndex > 0) aliases[ifIndex] = c.text("if_alias");
    }
  });
  return aliases;
}

void upsertInterface(SnmpDatabase& store, std::int64_t deviceId, const InterfaceRecord& r) {
  // The uplink flag is derived from the record on every upsert, before the guard, and replaces any
  // stored flag on conflict.
  const std::int64_t uplink = isUplinkInterface(r.descr, r.speed, r.type) ? 1 : 0;
  guardedVoid(store, "[SNMP DB] Error upserting interface: ", [&] {
    // ON CONFLICT relies on a unique constraint on (device_id, if_index); the existing row is
    // updated in place, and only the listed columns change.
    store.db.execute(
        "INSERT INTO snmp_interfaces (device_id, if_index, if_descr, if_type, if_speed, if_phys_address, "
        "if_admin_status, if_oper_status, if_alias, is_uplink, last_updated) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP) "
        "ON CONFLICT(device_id, if_index) DO UPDATE SET if_descr = excluded.if_descr, if_type = excluded.if_type, "
        "if_speed = excluded.if_speed, if_phys_address = excluded.if_phys_address, "
        "if_admin_status = excluded.if_admin_status, if_oper_status = excluded.if_oper_status, "
        "if_alias = excluded.if_alias, is_uplink = excluded.is_uplink, last_updated = CURRENT_TIMESTAMP",
        {deviceId, r.ifIndex, r.descr, r.type, r.speed, r.physAddress, r.adminStatus, r.operStatus, r.alias, uplink});
  });
}

void storeInterfaceTraffic(SnmpDatabase& store, std::int64_t deviceId, std::int64_t ifIndex,
                           const TrafficCounters& c) {
  guardedVoid(store, "[SNMP DB] Error storing traffic data: ", [&] {
    // CURRENT_TIMESTAMP has one-second resolution, so samples stored in the same second share a
    // timestamp, which is the tie case getDeviceInterfaces handles.
    store.db.execute(
        "INSERT INTO snmp_interface_traffic (device_id, if_index, timestamp, in_octets, out_octets, in_errors, "
        "out_errors, in_discards, out_discards) VALUES (?, ?, CURRENT_TIMESTAMP, ?, ?, ?, ?, ?, ?)",
        {deviceId, ifIndex, c.inOctets, c.outOctets, c.inErrors, c.outErrors, c.inDiscards, c.outDiscards});
  });
}

}  // namespace snmp::store
