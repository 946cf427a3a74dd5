// The engine's debug switch and its two console helpers.
//
// Contract: `snmpDebugEnabled` is on at start; the SNMP debug route of the HTTP API turns it
// on and off and reads it, nothing else writes it. While it is on, `snmpDebug` writes
// "[SNMP DEBUG] " + text and `hexDump` writes "[SNMP HEX] " + label + ": " + up to maxBytes
// byte pairs; while it is off both do nothing. Community strings never reach these lines:
// hexDump masks the community of a version 1/2c message as "**" pairs, and callers pass
// texts with the community already masked. Thread-safe; each line is written whole.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace snmp {

extern std::atomic<bool> snmpDebugEnabled;

void snmpDebug(std::string_view text);
void hexDump(std::string_view label, std::string_view data, std::int64_t maxBytes);
// The text a debug line shows in place of a community.
inline constexpr std::string_view kMaskedSecret = "********";

}  // namespace snmp
