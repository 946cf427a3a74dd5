/*
 * Reads one device's hardware inventory over SNMP and writes it to the store's inventory row, with
 * wrappers that fetch a JunOS or ScreenOS chassis serial number on its own. pollInventory starts
 * from the entity table and the base MAC, then fills still-empty fields from fallbacks in a fixed
 * order: the stored vendor's JunOS/ScreenOS rules, the Meraki rules keyed on sysDescr, then a
 * vendor guessed from the model. Because every fallback writes only an empty field, earlier
 * sources win.
 */
#include "snmp/monitoring/inventory_poll.hpp"

#include <nlohmann/json.hpp>

#include "snmp/monitoring/device_settings.hpp"
#include "snmp/monitoring/inventory_parse.hpp"
#include "snmp/monitoring/system_poll.hpp"
#include "snmp/queries/interfaces.hpp"
#include "snmp/queries/target.hpp"
#include "snmp/queries/vendor_detection.hpp"
#include "snmp/store/inventory.hpp"
#include "snmp/store/poll_results.hpp"
#include "util/strings.hpp"

namespace snmp::monitoring {

namespace {

constexpr std::string_view kJunosSerialOid = "1.3.6.1.4.1.2636.3.1.3.0";
constexpr std::string_view kScreenosSerialOid = "1.3.6.1.4.1.3224.1.1.3.0";

// One GET of a single scalar. A failed request, an empty answer or a non-text value gives "", and
// a text answer comes back with surrounding blanks trimmed, so callers can treat "" as no serial.
std::string serialOf(const queries::SnmpTarget& target, std::string_view oid) {
  const SnmpResult r = queries::targetGet(target, {queries::oidOf(oid)});
  if (!r.success || r.varBinds.empty() || r.varBinds.front().value.kind() != svkString) return "";
  return util::trimBlank(r.varBinds.front().value.strVal());
}

// isMerakiDevice gets sysDescr as the device sent it, while the two substring tests use the
// lower-cased copy, so both "Cloud Managed AP" and "MERAKI" match.
bool looksMeraki(const std::string& sysDescr) {
  const std::string lowered = util::toLower(sysDescr);
  return queries::isMerakiDevice(sysDescr) || util::contains(lowered, "meraki") ||
         util::contains(lowered, "cloud managed");
}

}  // namespace

std::string getJunosSerial(const std::string& host, const std::string& community, const SnmpOptions& options) {
  return serialOf(queries::v2cTarget(host, community, options), kJunosSerialOid);
}
std::string getJunosSerialV3(const std::string& host, const SnmpV3Credentials& credentials,
                             const SnmpOptions& options) {
  return serialOf(queries::v3Target(host, credentials, options), kJunosSerialOid);
}
std::string getScreenosSerial(const std::string& host, const std::string& community, const SnmpOptions& options) {
  return serialOf(queries::v2cTarget(host, community, options), kScreenosSerialOid);
}
std::string getScreenosSerialV3(const std::string& host, const SnmpV3Credentials& credentials,
                                const SnmpOptions& options) {
  return serialOf(queries::v3Target(host, credentials, options), kScreenosSerialOid);
}

bool pollInventory(SnmpPoller& poller, const util::Json& device) {
  return pollInventory(*poller.db, poller.settings(), device);
}

bool pollInventory(store::SnmpDatabase& db, const PollSettings& settings, const util::Json& device,
                   std::int64_t timeoutMs) {
  const std::int64_t id = rowInt(device, "id", 0);
  rowText(device, "ip");
  rowInt(device, "snmp_port", 161);
  const std::string sysDescr = rowText(device, "sys_descr");
  const std::string vendorText = rowText(device, "vendor", "unknown");
  // This is the stored vendor. The JunOS/ScreenOS branch and the base MAC query key on it, not on
  // a vendor detected below.
  const SnmpVendor rowVendor = parseVendorName(vendorText);

  // Every request of the poll, the vendor helpers' included, goes to this one target.
  const queries::SnmpTarget target = pollTarget(device, settings, timeoutMs);
  const SnmpResult entity = queries::queryEntityInventory(target);
  const std::string baseMac = queries::queryDeviceMac(target, rowVendor);
  EntityInventory inv = parseEntityInventory(entity);

  SnmpVendor vendor = rowVendor;
  // Only a row stored as unknown gets a sysDescr-based guess. A hit is saved to the device row and
  // also picks the parsing rule for the OS version.
  if (vendor == vndUnknown) {
    vendor = queries::detectVendor("", sysDescr);
    if (vendor != vndUnknown) store::updateDeviceVendor(db, id, vendorName(vendor));
  }
  const std::string osVersion = parseOsVersion(sysDescr, vendor);
  if (inv.manufacturer.empty() && vendorText != "unknown") inv.manufacturer = capitalised(vendorText);

  // The test uses rowVendor, so a device whose vendor was only just detected from sysDescr gets
  // these rules on a later poll, not on this one.
  if (rowVendor == vndJuniper || rowVendor == vndScreenos) {
    const bool junos = rowVendor == vndJuniper;
    if (inv.model.empty()) inv.model = junos ? parseJunosModel(sysDescr) : parseScreenosModel(sysDescr);
    if (inv.serialNumber.empty()) {
      const std::string serial = serialOf(target, junos ? kJunosSerialOid : kScreenosSerialOid);
      if (!serial.empty()) inv.serialNumber = serial;
    }
  }

  // Meraki handling keys on sysDescr alone, so it also runs for a row stored under another vendor.
  // "cisco" is written only when neither the row nor sysDescr detection named a vendor.
  if (looksMeraki(sysDescr)) {
    if (inv.model.empty()) inv.model = parseMerakiModel(sysDescr);
    if (inv.manufacturer.empty()) inv.manufacturer = "Cisco Meraki";
    if (inv.serialNumber.empty()) {
      const std::string serial = queries::queryMerakiSerial(target);
      if (!serial.empty()) inv.serialNumber = serial;
    }
    if (vendor == vndUnknown) store::updateDeviceVendor(db, id, "cisco");
  }

  // This is the last resort for rows stored as unknown: a model from any source above may name the
  // vendor, which is then written to the device row and may fill the manufacturer.
  if (rowVendor == vndUnknown && !inv.model.empty()) {
    const SnmpVendor fromModel = inferVendorFromModel(inv.model);
    if (fromModel != vndUnknown) {
      store::updateDeviceVendor(db, id, vendorName(fromModel));
      if (inv.manufacturer.empty()) inv.manufacturer = capitalised(vendorName(fromModel));
    }
  }

  // The row is written on every poll that reaches here, empty fields included. The description
  // falls back to sysDescr when the entity table gave none.
  store::upsertInventory(db, id,
                         store::InventoryRecord{.manufacturer = inv.manufacturer,
                                                .model = inv.model,
                                                .serialNumber = inv.serialNumber,
                                                .hardwareRevision = inv.hardwareRevision,
                                                .firmwareVersion = inv.firmwareVersion,
                                                .softwareVersion = inv.softwareVersion,
                                                .osVersion = osVersion,
                                                .chassisId = baseMac,
                                                .description = inv.description.empty() ? sysDescr : inv.description});
  return !inv.model.empty() || !inv.serialNumber.empty() || !baseMac.empty();
}

}  // namespace snmp::monitoring
