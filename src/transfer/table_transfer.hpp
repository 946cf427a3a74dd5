// Table export and import: the device inventory, device groups and backup profiles with
// their memberships, the user accounts and the mail settings file, as JSON documents that
// the browser keeps as files and sends back to the matching import.
//
// Contract:
//   - Secrets travel as they are stored: device passwords, enable passwords and the SMTP
//     password in the "ENC:" form (a plain one is enciphered on the way out and on the way
//     in), user passwords as their PBKDF2 hash and salt. An enciphered value reads back only
//     on an installation that holds the same secret.key.
//   - Each import runs in one transaction on its database. The device import with
//     "wipe_first" checks every device before anything is deleted, and a failure after the
//     wipe rolls everything back; without it, a device that fails is skipped and the others
//     stand. The settings import stops at its first failure and keeps nothing.
//   - Every *Reply catches its own errors and returns the JSON answer.
// Thread-safe: each call uses this thread's connections (core/databases.hpp).
#pragma once

#include <functional>
#include <string>

#include "util/json_fwd.hpp"

namespace transfer {

util::Json exportDevicesReply();
// `syncAllDevicesToSnmp` copies the inventory to the SNMP store; it throws when it cannot.
util::Json importDevicesReply(const std::string& body, const std::function<void()>& syncAllDevicesToSnmp);

util::Json exportSystemSettingsReply();
util::Json importSystemSettingsReply(const std::string& body);

util::Json exportUsersReply();
util::Json importUsersReply(const std::string& body);

util::Json exportEmailConfigReply();
util::Json importEmailConfigReply(const std::string& body);

}  // namespace transfer
