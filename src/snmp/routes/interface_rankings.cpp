// Rankings of the interfaces overview.
#include "snmp/routes/interface_rankings.hpp"

#include <algorithm>
#include <cmath>

#include "util/json.hpp"

namespace snmp::routes {
namespace {
using util::Json;

// The larger of the two rates; when outRate is not greater (equal, or either is NaN) it is inRate,
// so in 10 with out 40 gives 40.
double peak(const InterfaceRateEntry& e) { return e.outRate > e.inRate ? e.outRate : e.inRate; }

template <typename T, typename Compare>
void sortStably(std::vector<T>& entries, Compare compare) {
  // Turns a three-way compare, where negative means a goes first, into the less-than that
  // stable_sort needs; entries that compare 0 keep the order they were pushed in.
  std::stable_sort(entries.begin(), entries.end(), [&](const T& a, const T& b) { return compare(a, b) < 0; });
}
}  // namespace

// Largest bandwidth first: a at 5e6 and b at 3e6 gives -1, so a ranks above b.
int compareByBandwidthDesc(const DeviceBandwidthEntry& a, const DeviceBandwidthEntry& b) {
  if (a.bandwidth < b.bandwidth) return 1;
  if (a.bandwidth > b.bandwidth) return -1;
  return 0;
}

// Ranks by each entry's busier direction: in 10 / out 40 (peak 40) goes before in 30 / out 20
// (peak 30).
int compareByPeakRateDesc(const InterfaceRateEntry& a, const InterfaceRateEntry& b) {
  const double pa = peak(a), pb = peak(b);
  if (pa < pb) return 1;
  if (pa > pb) return -1;
  return 0;
}

Json allInterfacesDocument(const std::vector<Json>& devices, const InterfaceReader& interfacesOf) {
  Json data = Json::object();
  std::vector<DeviceBandwidthEntry> deviceEntries;
  struct Named {
    std::int64_t id;
    std::string name;
  };
  std::vector<Named> order;
  for (const auto& device : devices) {
    // A device with no name falls back to its ip text, or to "Unknown" when ip is missing; the ip
    // field itself stays empty then.
    const std::int64_t id = util::optInt(device, "id", 0);
    const std::string ipText = util::optString(device, "ip", "Unknown");
    const std::string name = util::optString(device, "name", ipText);
    const std::string ip = util::optString(device, "ip", "");
    Json list = Json::array();
    DeviceBandwidthEntry entry{id, name, ip, 0.0, 0.0};
    for (auto& iface : interfacesOf(id)) {
      const double in = util::optDouble(iface, "in_rate_bps", 0.0);
      const double out = util::optDouble(iface, "out_rate_bps", 0.0);
      const double speed = util::optDouble(iface, "if_speed", 0.0);
      // Bandwidth sums in plus out over every interface. Utilisation counts only interfaces with a
      // known speed, keeps the highest and is not capped, so 150 bps on a 100 bps link gives 150.
      entry.bandwidth += in + out;
      if (speed > 0) entry.maxUtilization = std::max(entry.maxUtilization, (in + out) / speed * 100.0);
      list.push_back(std::move(iface));
    }
    // Keyed by the id's decimal text. If two devices share an id, the later list replaces the
    // earlier one, and the second pass reads that one list for both.
    data[std::to_string(id)] = std::move(list);
    deviceEntries.push_back(std::move(entry));
    order.push_back({id, name});
  }

  sortStably(deviceEntries, compareByBandwidthDesc);
  Json topBandwidth = Json::array();
  for (std::size_t i = 0; i < deviceEntries.size() && i < kTopEntries; ++i) {
    const auto& e = deviceEntries[i];
    Json j = Json::object();
    j["deviceId"] = e.deviceId;
    j["name"] = e.name;
    j["ip"] = e.ip;
    j["bandwidth"] = util::jsonFloat(e.bandwidth);
    j["maxUtilization"] = util::jsonFloat(e.maxUtilization);
    topBandwidth.push_back(std::move(j));
  }

  std::vector<InterfaceRateEntry> interfaceEntries;
  // Devices in input order and interfaces in list order, so the stable sort breaks peak-rate ties
  // by that order.
  for (const auto& [id, name] : order) {
    for (const auto& iface : data[std::to_string(id)]) {
      const std::string alias = util::optString(iface, "if_alias", "");
      const std::string interfaceName = alias.empty() ? util::optString(iface, "if_descr", "Unknown") : alias;
      const double in = util::optDouble(iface, "in_rate_bps", 0.0);
      const double out = util::optDouble(iface, "out_rate_bps", 0.0);
      const double speed = util::optDouble(iface, "if_speed", 0.0);
      // Drops idle interfaces; the negation also drops a NaN or negative sum.
      if (!(in + out > 0)) continue;
      double utilization = speed > 0 ? (in + out) / speed * 100.0 : 0.0;
      // Capped: 80 + 40 bps on a 100 bps link gives 120, stored as 100; a NaN ratio also becomes
      // 100, while zero speed gives 0.
      if (std::isnan(utilization) || utilization >= 100.0) utilization = 100.0;
      interfaceEntries.push_back({id, name, interfaceName, in, out, utilization, speed});
    }
  }
  sortStably(interfaceEntries, compareByPeakRateDesc);
  Json topUplinks = Json::array();
  for (std::size_t i = 0; i < interfaceEntries.size() && i < kTopEntries; ++i) {
    const auto& e = interfaceEntries[i];
    Json j = Json::object();
    j["deviceId"] = e.deviceId;
    j["deviceName"] = e.deviceName;
    j["interfaceName"] = e.interfaceName;
    j["inRate"] = util::jsonFloat(e.inRate);
    j["outRate"] = util::jsonFloat(e.outRate);
    j["utilization"] = util::jsonFloat(e.utilization);
    j["speed"] = util::jsonFloat(e.speed);
    topUplinks.push_back(std::move(j));
  }

  Json out = Json::object();
  out["success"] = true;
  out["data"] = std::move(data);
  out["topBandwidth"] = std::move(topBandwidth);
  out["topUplinks"] = std::move(topUplinks);
  return out;
}

}  // namespace snmp::routes
