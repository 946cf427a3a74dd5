// The system-group poll. The answer time is measured on the steady clock (a wall-clock step
// during a poll must not turn into a huge or negative response time) and cut, not rounded,
// to whole milliseconds.
#include "snmp/monitoring/system_poll.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>

#include "snmp/monitoring/device_settings.hpp"
#include "snmp/queries/system_info.hpp"
#include "snmp/queries/vendor_detection.hpp"
#include "snmp/store/poll_results.hpp"
#include "util/strings.hpp"

namespace snmp::monitoring {

namespace {

// The lookup is by whole word: after trimming and lower-casing, the text must equal an entry
// exactly. Several spellings share one vendor: "nortel" gives vndAvaya, while "dell inc" matches
// nothing and gives vndUnknown.
constexpr std::array<std::pair<std::string_view, SnmpVendor>, 25> kVendorWords{{
    {"cisco", vndCisco},         {"juniper", vndJuniper},     {"screenos", vndScreenos},
    {"netscreen", vndScreenos},  {"hp", vndHp},               {"hpe", vndHp},
    {"aruba", vndAruba},         {"dell", vndDell},           {"arista", vndArista},
    {"mellanox", vndMellanox},   {"nvidia", vndMellanox},     {"extreme", vndExtreme},
    {"ubiquiti", vndUbiquiti},   {"unifi", vndUbiquiti},      {"brocade", vndBrocade},
    {"avaya", vndAvaya},         {"nortel", vndAvaya},        {"paloalto", vndPaloalto},
    {"palo alto", vndPaloalto},  {"fortinet", vndFortinet},   {"fortigate", vndFortinet},
    {"checkpoint", vndCheckpoint}, {"check point", vndCheckpoint}, {"sonicwall", vndSonicwall},
    {"sonic wall", vndSonicwall},
}};

}  // namespace

SnmpVendor parseVendorName(const std::string& text) {
  const std::string t = util::toLower(util::trimBlank(text));
  if (t.empty()) return vndUnknown;
  // "meraki" anywhere in the text wins before the table is searched: "Cisco Meraki" gives
  // vndCisco.
  if (t.find("meraki") != std::string::npos) return vndCisco;
  for (const auto& [word, vendor] : kVendorWords)
    if (t == word) return vendor;
  return vndUnknown;
}

bool pollSystemInfo(SnmpPoller& poller, const util::Json& row) {
  return pollSystemInfo(*poller.db, poller.settings(), row);
}

bool pollSystemInfo(store::SnmpDatabase& db, const PollSettings& settings, const util::Json& row) {
  // These reads throw on a missing key before anything is stored; their values are not needed
  // here.
  rowText(row, "ip");
  rowInt(row, "snmp_port", 161);
  const std::int64_t id = rowInt(row, "id", 0);
  const queries::SnmpTarget target = pollTarget(row, settings, kSystemInfoTimeoutMs);

  // The timer also covers the version 3 check, so a device without a user name still gets a
  // response time stored, close to zero.
  const auto start = std::chrono::steady_clock::now();
  SnmpResult result;
  // No request is sent; the result stays unsuccessful and carries this error, so the device is
  // marked offline with it.
  if (target.v3 && target.credentials.userName.empty()) {
    result.error = "SNMPv3 username not configured";
  } else {
    result = queries::querySystemInfo(target);
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // duration_cast cuts toward zero, so 1.9 ms is stored as 1, and the time is stored whether or
  // not an answer came.
  store::storeResponseTime(db, id, std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());

  if (!result.success) {
    store::updateDeviceStatus(db, id, "offline", result.error);
    return false;
  }
  static constexpr std::array<std::string_view, 6> kOids{"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.2.0",
                                                         "1.3.6.1.2.1.1.3.0", "1.3.6.1.2.1.1.4.0",
                                                         "1.3.6.1.2.1.1.5.0", "1.3.6.1.2.1.1.6.0"};
  std::array<std::string, 6> text;  // descr, objectID, uptime, contact, name, location
  // Varbinds are matched by their dotted text; any extra varbind is ignored, and an object that is
  // missing leaves its slot empty.
  for (const VarBind& vb : result.varBinds) {
    const std::string oid = oidToString(vb.oid);
    for (std::size_t i = 0; i < kOids.size(); ++i)
      if (oid == kOids[i]) text[i] = valueToString(vb.value);
  }
  // The vendor is read from the objectID first and the description second.
  const SnmpVendor vendor = queries::detectVendor(text[1], text[0]);
  store::updateSystemInfo(db, id, text[0], text[4], text[5], text[3], text[2]);
  const std::string vendorText = vendorName(vendor);
  // A vendor with no name is stored as "unknown".
  store::updateDeviceVendor(db, id, vendorText.empty() ? "unknown" : vendorText);
  store::updateDeviceStatus(db, id, "online", "");
  // Uptime is stored as a string sample only when the agent returned it.
  if (!text[2].empty()) store::storePollData(db, id, store::kUptimeOid, "string", 0, text[2], 0.0);
  return true;
}

}  // namespace snmp::monitoring
