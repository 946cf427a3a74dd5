/*
 * Rebuilds the map's LLDP links from stored neighbour reports. buildConnectionsFromLldp fills a
 * Build with the map devices, their addresses and the chassis map, and reads every device's
 * reports once. It then runs the passes in order: learnAddresses attaches unknown reported
 * addresses to devices matched by short host name, indexReports keys each report by reporter plus
 * remote address or name, and planLinks resolves each report to a target and takes interfaces from
 * that report or from the target's report about the source. swapLinks then replaces all 'lldp'
 * rows with the plan in one transaction, and a summary is printed.
 */
#include "netmap/lldp_links.hpp"

#include <algorithm>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "netmap/connections.hpp"
#include "netmap/device_ips.hpp"
#include "netmap/map_devices.hpp"
#include "netmap/neighbors.hpp"
#include "netmap/netmap_database.hpp"
#include "shared/data_folder.hpp"
#include "util/console.hpp"
#include "util/json.hpp"
#include "util/strings.hpp"

namespace netmap {
namespace {
using util::consoleLine;
using Id = std::int64_t;

bool usable(const std::string& ip) { return !ip.empty() && ip != "0.0.0.0"; }

struct Report {
  std::string localInterface, remoteIp, remotePortId, remoteSystemName, remoteDeviceId;
  // remote_system_name, else remote_device_id
  const std::string& name() const { return remoteSystemName.empty() ? remoteDeviceId : remoteSystemName; }
};

// The two interfaces of one report: the reporter's own port and the port the neighbour named.
struct Ports {
  std::string localInterface, remotePortId;
};

struct Device {
  Id id = 0;
  std::string ip, name;
  std::vector<Report> reports;
};

struct PlannedLink {
  Id source = 0, target = 0;
  std::string sourceInterface, targetInterface;
};

using LinkKey = std::tuple<Id, Id, std::string, std::string>;

std::string addressKey(Id device, const std::string& address) { return std::to_string(device) + "|" + address; }
std::string nameKey(Id device, const std::string& name) {
  return std::to_string(device) + "|name:" + util::toLower(name);
}
// pairKey(9, 4) and pairKey(4, 9) are both "4-9", so a pair is linked once, whichever end reports
// first.
std::string pairKey(Id a, Id b) { return std::to_string(std::min(a, b)) + "-" + std::to_string(std::max(a, b)); }

std::vector<Report> readReports(NetMapDatabase& store, Id deviceId) {
  std::vector<Report> reports;
  for (const auto& row : getDeviceNeighbors(store, deviceId)) {
    reports.push_back({row.value("local_interface", ""), row.value("remote_ip", ""), row.value("remote_port_id", ""),
                       row.value("remote_system_name", ""), row.value("remote_device_id", "")});
  }
  return reports;
}

// The links of other origins as they stand (an LLDP link is about to be replaced).
std::set<LinkKey> otherLinks(NetMapDatabase& store) {
  std::lock_guard hold(store.lock);
  std::set<LinkKey> links;
  // IS NOT also matches rows whose discovered_via is NULL, so those rows count as another origin.
  auto rows = store.db.prepare(
      "SELECT source_device_id, target_device_id, source_interface, target_interface FROM device_connections "
      "WHERE discovered_via IS NOT 'lldp'");
  while (rows.step()) {
    // A NULL interface never equals a name, so such a row matches no link.
    const auto si = rows.text(2), ti = rows.text(3);
    if (si && ti) links.emplace(rows.int64(0), rows.int64(1), *si, *ti);
  }
  return links;
}

// Shared state of one build: ipIndex maps addresses to device ids, nameIndex maps short host names
// to ids, deviceAddress and deviceName hold each device's primary address and name, addressLists
// holds every address known for a device, and byAddress and byName hold report interfaces keyed by
// reporter plus remote address or name.
struct Build {
  explicit Build(NetMapDatabase& s) : store(s) {}
  NetMapDatabase& store;
  std::vector<Device> devices;
  IpIndex ipIndex;
  std::unordered_map<std::string, Id> nameIndex;
  std::unordered_map<Id, std::string> deviceAddress, deviceName;
  std::unordered_map<Id, std::vector<std::string>> addressLists;
  ChassisMap chassis;
  std::unordered_map<std::string, Ports> byAddress, byName;

  std::string nameOf(Id id) const {
    const auto found = deviceName.find(id);
    return found != deviceName.end() ? found->second : std::to_string(id);
  }

  void indexDevices() {
    for (auto& d : devices) {
      if (usable(d.ip)) {
        deviceAddress[d.id] = d.ip;
        ipIndex.emplace(d.ip, d.id);
      }
      if (!d.name.empty()) {
        // When two devices share a short host name, the later one stays in the index.
        nameIndex[shortHostname(d.name)] = d.id;
        deviceName[d.id] = d.name;
      }
      auto list = getDeviceIps(store, d.id);
      // The primary address is added to the stored list when missing, so reverseEntry also tries
      // it.
      if (usable(d.ip) && std::find(list.begin(), list.end(), d.ip) == list.end()) list.push_back(d.ip);
      addressLists[d.id] = std::move(list);
    }
    consoleLine("[LLDP] Loaded " + std::to_string(ipIndex.size()) + " IP addresses across all devices");
  }

  void learnAddresses() {
    consoleLine("[LLDP] PASS 2: Discovering additional IPs from CDP/LLDP reports...");
    int learned = 0;
    for (const auto& d : devices) {
      for (const auto& r : d.reports) {
        // Only addresses that no device holds yet are considered; writing the learned address into
        // ipIndex below also keeps a second report of the same address from being learned again.
        if (!usable(r.remoteIp) || ipIndex.contains(r.remoteIp)) continue;
        if (r.name().empty()) continue;
        const auto owner = nameIndex.find(shortHostname(r.name()));
        if (owner == nameIndex.end()) continue;
        const Id id = owner->second;
        ipIndex[r.remoteIp] = id;
        if (auto list = addressLists.find(id); list != addressLists.end()) {
          if (std::find(list->second.begin(), list->second.end(), r.remoteIp) == list->second.end()) {
            list->second.push_back(r.remoteIp);
          }
        }
        // The address is stored with source "cdp_lldp" as well as added to this build's indexes.
        storeDeviceIp(store, id, r.remoteIp, "cdp_lldp");
        ++learned;
        consoleLine("[LLDP] Discovered additional IP for '" + nameOf(id) + "': " + r.remoteIp);
      }
    }
    if (learned > 0) consoleLine("[LLDP] Discovered " + std::to_string(learned) + " additional IPs from CDP/LLDP");
  }

  void indexReports() {
    for (const auto& d : devices) {
      for (const auto& r : d.reports) {
        // A report with both an address and a name is indexed under both keys; a later report with
        // the same key overwrites an earlier one.
        if (usable(r.remoteIp)) byAddress[addressKey(d.id, r.remoteIp)] = {r.localInterface, r.remotePortId};
        if (!r.name().empty()) byName[nameKey(d.id, r.name())] = {r.localInterface, r.remotePortId};
      }
    }
  }

  // Looks the text up in the chassis map upper-cased as given, then with ':', '-' and ' ' removed.
  // For example, "00:1a:2b:3c:4d:5e" tries "00:1A:2B:3C:4D:5E" and then "001A2B3C4D5E"; the two
  // line prefixes say which form matched.
  std::optional<Id> byChassis(const std::string& text, const char* exactLine, const char* normalLine) const {
    const std::string upper = util::toUpper(text);
    if (const auto found = chassis.find(upper); found != chassis.end()) {
      consoleLine(exactLine + upper + " -> device " + std::to_string(found->second));
      return found->second;
    }
    std::string normal;
    for (char ch : upper) {
      if (ch != ':' && ch != '-' && ch != ' ') normal += ch;
    }
    if (const auto found = chassis.find(normal); found != chassis.end()) {
      consoleLine(normalLine + normal + " -> device " + std::to_string(found->second));
      return found->second;
    }
    return std::nullopt;
  }

  // Resolution order: the address in ipIndex, then the address in the store, then the remote
  // device id in the chassis map, then the remote system name in the chassis map.
  std::optional<Id> resolve(const Report& r) {
    if (usable(r.remoteIp)) {
      if (const auto found = ipIndex.find(r.remoteIp); found != ipIndex.end()) return found->second;
      const Id id = findDeviceIdByIp(store, r.remoteIp);
      if (id > 0) {
        // A store hit is cached, so later reports of the same address skip the query.
        ipIndex[r.remoteIp] = id;
        consoleLine("[LLDP] Found device by IP lookup: " + r.remoteIp + " -> device ID " + std::to_string(id));
        return id;
      }
    }
    if (!r.remoteDeviceId.empty()) {
      if (auto id = byChassis(r.remoteDeviceId, "[LLDP] Matched by chassis_id: ",
                              "[LLDP] Matched by normalized chassis_id: ")) {
        return id;
      }
    }
    if (!r.remoteSystemName.empty()) {
      if (auto id = byChassis(r.remoteSystemName, "[LLDP] Matched by remote_system_name as chassis_id: ",
                              "[LLDP] Matched by normalized remote_system_name: ")) {
        return id;
      }
    }
    if (usable(r.remoteIp)) {
      consoleLine("[LLDP] WARNING: No device found for IP " + r.remoteIp + " (reported as '" + r.name() + "')");
    } else if (!r.name().empty()) {
      consoleLine("[LLDP] WARNING: No device found for chassis/name '" + r.name() + "' (no IP reported)");
    }
    return std::nullopt;
  }

  // Finds the target's own report about the source, first by any address of the source and then by
  // the source's full name lower-cased, as byName is keyed; nullptr when the target reported
  // neither.
  const Ports* reverseEntry(Id source, Id target) const {
    for (const auto& address : addressLists.at(source)) {
      if (!usable(address)) continue;
      if (const auto found = byAddress.find(addressKey(target, address)); found != byAddress.end()) {
        return &found->second;
      }
    }
    const auto name = deviceName.find(source);
    if (name == deviceName.end()) return nullptr;
    const auto found = byName.find(nameKey(target, name->second));
    return found != byName.end() ? &found->second : nullptr;
  }

  // Looks up the report's own indexed entry: by its address when it has one (the name is then not
  // tried), else by its name. Because indexReports lets later reports overwrite earlier ones, the
  // entry may come from another report with the same key.
  const Ports* forwardEntry(Id source, const Report& r) const {
    if (usable(r.remoteIp)) {
      const auto found = byAddress.find(addressKey(source, r.remoteIp));
      return found != byAddress.end() ? &found->second : nullptr;
    }
    if (r.name().empty()) return nullptr;
    const auto found = byName.find(nameKey(source, r.name()));
    return found != byName.end() ? &found->second : nullptr;
  }

  // Pass 4 against the links of other origins: which links to add, each with whether the
  // other end reported it too.
  std::vector<std::pair<PlannedLink, bool>> planLinks() {
    const auto others = otherLinks(store);
    std::unordered_set<std::string> linkedPairs;
    std::vector<std::pair<PlannedLink, bool>> plan;
    for (const auto& s : devices) {
      for (const auto& r : s.reports) {
        const auto target = resolve(r);
        // Unresolved reports, and reports that resolve to their own reporter, are skipped.
        if (!target || *target == s.id) continue;
        const Id t = *target;
        // Only the first report that gets a pair through is kept, in the order of the devices
        // list.
        if (linkedPairs.contains(pairKey(s.id, t))) continue;
        const Ports* forward = forwardEntry(s.id, r);
        const Ports* reverse = reverseEntry(s.id, t);
        if (forward == nullptr && reverse == nullptr) continue;
        PlannedLink link{s.id, t, "", ""};
        // The source's own report is preferred; otherwise the target's report fields are swapped
        // so the source interface stays on the source's side.
        if (forward != nullptr) {
          link.sourceInterface = abbreviateInterface(forward->localInterface);
          link.targetInterface = abbreviateInterface(forward->remotePortId);
        } else {
          link.sourceInterface = abbreviateInterface(reverse->remotePortId);
          link.targetInterface = abbreviateInterface(reverse->localInterface);
        }
        // The same link standing the other way round keeps the pair open.
        if (others.contains({t, s.id, link.targetInterface, link.sourceInterface}) &&
            !others.contains({s.id, t, link.sourceInterface, link.targetInterface})) {
          // Example: another origin holds (9, 4, "Gi1/0/2", "Gi0/1"). Device 4's report of that
          // link is dropped without claiming the pair, and device 9's report, which matches that
          // row's direction, is then planned.
          continue;
        }
        linkedPairs.insert(pairKey(s.id, t));
        // The flag records whether the target also reported the source; it drives the
        // bidirectional count in the summary.
        plan.emplace_back(std::move(link), reverse != nullptr);
      }
    }
    return plan;
  }
};

// Replaces every LLDP link with the planned ones in one transaction; the results of
// addConnection, in plan order. Throws (rolled back) when a link cannot be stored or the
// swap cannot be committed.
std::vector<Id> swapLinks(NetMapDatabase& store, const std::vector<std::pair<PlannedLink, bool>>& plan) {
  // The lock is held from the delete to the commit, so operations taking the same lock wait for
  // the whole swap.
  std::lock_guard hold(store.lock);
  util::Transaction transaction(store.db);
  // Removes every LLDP row, including links that no report supports any more; rows of other
  // origins are left alone.
  store.db.execute("DELETE FROM device_connections WHERE discovered_via = 'lldp'");
  std::vector<Id> results;
  results.reserve(plan.size());
  for (const auto& [link, bidirectional] : plan) {
    const Id id =
        addConnection(store, link.source, link.target, link.sourceInterface, link.targetInterface, "ethernet", "lldp");
    // A link that cannot be stored ends the swap: the old links stay rather than a partial set.
    if (id < 0) {
      throw std::runtime_error("could not store the link " + std::to_string(link.source) + " -> " +
                               std::to_string(link.target));
    }
    results.push_back(id);
  }
  transaction.commit();
  return results;
}
}  // namespace

std::string shortHostname(std::string_view name) {
  const std::string text = util::trimBlank(util::toLower(name));
  const auto dot = text.find('.');
  if (dot == std::string::npos || dot == 0) return text;
  const bool numeric = std::all_of(text.begin() + static_cast<std::ptrdiff_t>(dot) + 1, text.end(),
                                   [](char ch) { return (ch >= '0' && ch <= '9') || ch == '.'; });
  return numeric ? text : text.substr(0, dot);
}

std::string abbreviateInterface(std::string_view name) {
  // Longer names come first. If GigabitEthernet were replaced before TenGigabitEthernet,
  // "TenGigabitEthernet1/1" would become "TenGi1/1"; replacing Ethernet last keeps
  // "GigabitEthernet" from becoming "GigabitEth".
  static constexpr std::pair<std::string_view, std::string_view> kShort[] = {{"TenGigabitEthernet", "Te"},
                                                                            {"GigabitEthernet", "Gi"},
                                                                            {"FastEthernet", "Fa"},
                                                                            {"FiftyGigE", "Fi"},
                                                                            {"Ethernet", "Eth"}};
  std::string text(name);
  for (const auto& [longName, shortName] : kShort) text = util::replaceAll(text, longName, shortName);
  return text;
}

void buildConnectionsFromLldp() {
  const auto store = globalNetMapDb();
  if (!store) return;
  // Runs before any report is read, so the purged neighbours play no part in this build.
  purgeReservedVlanNeighbors(*store);

  Build build(*store);
  for (const auto& row : getAllMapDevices(*store)) {
    // Devices with switch_id -1 are left out of the list, so their reports are never read and they
    // are never a link's source.
    if (row.value("switch_id", Id{0}) == -1) continue;
    build.devices.push_back({row.value("id", Id{0}), row.value("ip", ""), row.value("name", ""), {}});
  }
  consoleLine("[LLDP] Loading device IP addresses from database...");
  // The stored address index is loaded first; indexDevices then adds the primary addresses.
  build.ipIndex = getDeviceIpIndex(*store);
  build.indexDevices();
  consoleLine("[LLDP] Loading chassis_id mappings from SNMP inventory...");
  build.chassis = loadChassisIdMap(*store, shared::switchesDbPath().string());
  consoleLine("[LLDP] Loaded " + std::to_string(build.chassis.size()) + " chassis_id mappings");
  // One read of each device's reports serves all passes, so they agree with each other.
  for (auto& d : build.devices) d.reports = readReports(*store, d.id);
  // Learning runs before planning, so learned addresses help resolve reports and extend
  // addressLists for reverseEntry.
  build.learnAddresses();
  build.indexReports();

  const auto plan = build.planLinks();
  const auto results = swapLinks(*store, plan);
  int links = 0, unidirectional = 0;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    // swapLinks throws on a negative id, so only a result of 0 is left out of the count here.
    if (results[i] <= 0) continue;
    const auto& [link, bidirectional] = plan[i];
    ++links;
    if (!bidirectional) ++unidirectional;
    const auto address = build.deviceAddress.find(link.target);
    consoleLine("[LLDP] Connected: " + build.nameOf(link.source) + " (" + link.sourceInterface + ") <-> " +
                build.nameOf(link.target) + " [" +
                (address != build.deviceAddress.end() ? address->second : std::string("?")) + "] (" +
                link.targetInterface + ")");
  }
  consoleLine("[LLDP] Build complete: " + std::to_string(links) + " total connections (" +
              std::to_string(links - unidirectional) + " bidirectional, " + std::to_string(unidirectional) +
              " unidirectional)");
}

}  // namespace netmap
