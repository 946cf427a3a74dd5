// A device as the job engines use it: its row of `switches`, cleaned, with the stored
// passwords deciphered and the device type mapped for the bridge scripts.
//
// Cleaning: name, address, user name, protocol and both passwords have blanks trimmed
// and every double quote removed; an empty protocol is "ssh"; an empty or "0" port is 23
// for protocol "telnet" (exactly) and 22 otherwise. Passwords are deciphered (a value that
// cannot be deciphered is ""); a NULL enable password is the text "NULL". The record holds
// plain passwords: it lives only in the job's memory and is never logged or written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace util {
class Database;
}

namespace jobs {

struct JobDevice {
  std::string name = "Unknown Device";
  std::string address;
  std::int64_t port = 22;
  std::string username;
  std::string password;  // plain
  std::string deviceType;  // as stored
  std::string protocol;
  std::string enablePassword;  // plain
  std::string netmikoType;
};

// nullopt when the device has no row. Throws on a database error and when a port cell
// other than "" or "0" is not an integer ("invalid integer: ...").
std::optional<JobDevice> readJobDevice(util::Database& db, std::int64_t deviceId);

// Blanks trimmed, then every double quote removed.
std::string cleanCell(std::string_view cell);

// "Telnet" for protocol "telnet", else "SSH".
std::string protocolLabel(const std::string& protocol);

}  // namespace jobs
