// What an accepted trap does: one trap history row, then the sender's status change, an
// alert unless the same alert was raised for the sender within the cooldown, and a mail when
// SNMP mail notices are on for the alert's severity.
//
// Contract: runs on the receiving thread, one trap at a time. Store errors are handled by
// the store; an error raised elsewhere in recordTrap and in processTrap before the mail
// reaches the caller; the mail step catches its own. Senders that are not monitored devices
// get no alert row, but their mails obey the same cooldown, kept here in memory per sender
// address and alert title. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "snmp/store/snmp_database.hpp"
#include "snmp/traps/trap_info.hpp"
#include "util/json_fwd.hpp"

namespace snmp::traps {

enum TrapSeverity : std::uint8_t { tsCritical = 0, tsWarning = 1, tsInfo = 2 };
TrapSeverity trapTypeSeverity(TrapType type);
std::string trapSeverity(TrapSeverity severity);

// The sender as the pipeline sees it: the store's id (-1 when no device has the address,
// 0 when the row's id is not an integer) and the name (the address when there is none).
struct TrapSender {
  std::int64_t deviceId = -1;
  std::string deviceName;
};
TrapSender trapSenderOf(const std::optional<util::Json>& device, const std::string& sourceIp);

// [{"oid":...,"value":...},...] written compactly.
std::string trapVarbindsJson(const TrapInfo& trap);
// The mail's "trap details": one "label: value" line per readable varbind.
std::string trapDetailText(const TrapInfo& trap);

void recordTrap(store::SnmpDatabase& db, const TrapInfo& trap);
void processTrap(store::SnmpDatabase& db, const TrapInfo& trap);
// The same with the sender's row already looked up (the receiver looks it up once).
void recordTrap(store::SnmpDatabase& db, const TrapInfo& trap, const std::optional<util::Json>& device);
void processTrap(store::SnmpDatabase& db, const TrapInfo& trap, const std::optional<util::Json>& device);
void applyTrapStatusChange(store::SnmpDatabase& db, std::int64_t deviceId, TrapType type,
                           const std::string& deviceName);

// Forgets the cooldown of senders that are not monitored devices (tests).
void clearUnknownSenderCooldowns();

}  // namespace snmp::traps
