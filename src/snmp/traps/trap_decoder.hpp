// From one datagram of the trap port to a TrapInfo, or to nothing when the datagram is not a
// trap this system accepts; and the two look-ups around decoding (v3 user, sending device).
//
// Contract: accepted are SNMPv2c messages with an SNMPv2-Trap PDU whose community the
// caller's check accepts for the sender, and SNMPv3 messages (SNMPv2-Trap or InformRequest)
// whose user has a credential in the trap credential list and whose authentication digest
// verifies under that credential's key localised to the message's engine id; an encrypted
// scoped PDU is decrypted with the credential's privacy protocol (AES or DES). Everything
// else, SNMPv1 included, is refused with one log line through trapLog (never a community or
// a pass phrase). Informs get no answer. The decoders never throw and never read outside
// the datagram; they keep no state between datagrams.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "snmp/engine/records.hpp"
#include "snmp/store/snmp_database.hpp"
#include "snmp/traps/trap_info.hpp"
#include "util/json_fwd.hpp"

namespace snmp::traps {

// Whether a v2c community is configured for this sender. Called on the receiving thread.
using CommunityCheck = std::function<bool(const std::string& sourceIp, std::string_view community)>;

// The message's version INTEGER, or -1 for anything that is not a BER SNMP message of at
// least 10 bytes.
std::int64_t detectSnmpVersion(std::string_view data);
std::optional<TrapInfo> parseTrap(std::string_view data, const std::string& sourceIp,
                                  const CommunityCheck& communityAccepted);
std::optional<TrapInfo> parseV2cTrap(std::string_view data, const std::string& sourceIp,
                                     const CommunityCheck& communityAccepted);
std::optional<TrapInfo> parseV3Trap(std::string_view data, const std::string& sourceIp);
// Appends the PDU's varbinds to the record and applies the field rules to each.
void scanTrapVarbinds(const Pdu& pdu, TrapInfo& trap);

// The first device (in the store's name order) whose `ip` text equals `ip` exactly. A
// database error reaches the caller.
std::optional<util::Json> findSnmpDeviceByIp(store::SnmpDatabase& db, const std::string& ip);
// The device's own community or the configured poller-wide one (trap_credentials.hpp).
bool communityConfiguredFor(const std::optional<util::Json>& device, std::string_view community);

}  // namespace snmp::traps
