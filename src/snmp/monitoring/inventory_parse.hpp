// Inventory facts read out of what a device answered: the chassis row of the entity table,
// the operating-system version cut out of sysDescr by a vendor rule, the vendor guessed from
// a model name, and the model names of three families whose entity table is often empty
// (JunOS, ScreenOS, Meraki and Catalyst Wi-Fi).
//
// Contract: pure functions; nothing fails, and "nothing found" is the empty text, an empty
// record or vndUnknown. Letters are compared ASCII lower-cased while the results keep the
// device's own letter case (the model names are upper-cased). Entity columns are matched
// on whole OID arcs, so a neighbouring column or an index that merely contains the digits
// never fills a field. Thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "snmp/engine/records.hpp"

namespace snmp::monitoring {

struct EntityInventory {
  std::string manufacturer{};
  std::string model{};
  std::string serialNumber{};
  std::string hardwareRevision{};
  std::string firmwareVersion{};
  std::string softwareVersion{};
  std::string description{};

  bool operator==(const EntityInventory&) const = default;
};

EntityInventory parseEntityInventory(const SnmpResult& response);
std::string parseOsVersion(std::string_view sysDescr, SnmpVendor vendor);
SnmpVendor inferVendorFromModel(std::string_view model);

std::string parseJunosModel(std::string_view sysDescr);
std::string parseScreenosModel(std::string_view sysDescr);
std::string parseMerakiModel(std::string_view sysDescr);

// The first character upper-cased, the rest unchanged ("juniper" -> "Juniper").
std::string capitalised(std::string_view text);

}  // namespace snmp::monitoring
