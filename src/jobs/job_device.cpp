/*
 * Loads one device by id from the switches table into a JobDevice, cleaning its text cells,
 * deciphering both stored passwords and filling in a default port from the protocol.
 */
#include "jobs/job_device.hpp"

#include "core/secret_cipher.hpp"
#include "jobs/device_type_map.hpp"
#include "util/database.hpp"
#include "util/strings.hpp"

namespace jobs {

std::string cleanCell(std::string_view cell) { return util::replaceAll(util::trimBlank(cell), "\"", ""); }

std::string protocolLabel(const std::string& protocol) { return protocol == "telnet" ? "Telnet" : "SSH"; }

std::optional<JobDevice> readJobDevice(util::Database& db, std::int64_t deviceId) {
  auto row = db.queryOne(
      "SELECT name, ip, port, username, password, device_type, protocol, enable_password FROM switches WHERE id = ?",
      {deviceId});
  if (!row) return std::nullopt;
  JobDevice d;
  d.name = cleanCell((*row)[0]);
  d.address = cleanCell((*row)[1]);
  d.username = cleanCell((*row)[3]);
  d.password = core::decryptPassword(cleanCell((*row)[4]));
  // The device type is the only cell kept exactly as stored, without cleanCell, and that raw text
  // is what mapToNetmikoDeviceType receives.
  d.deviceType = (*row)[5];
  d.protocol = cleanCell((*row)[6]);
  if (d.protocol.empty()) d.protocol = "ssh";
  d.enablePassword = core::decryptPassword(cleanCell((*row)[7]));
  // The port is settled after the protocol default, so an empty protocol cell with an empty port
  // gives 22; the port cell itself is passed to requireInt64 without cleanCell.
  const std::string& port = (*row)[2];
  d.port = port.empty() || port == "0" ? (d.protocol == "telnet" ? 23 : 22) : util::requireInt64(port);
  d.netmikoType = mapToNetmikoDeviceType(d.deviceType);
  return d;
}

}  // namespace jobs
