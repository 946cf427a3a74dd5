// Answers for the scripted agent: version 2c responses, a small MIB served in OID order,
// and a version 3 agent with one USM user (discovery, authentication, privacy).
#pragma once

#include <optional>
#include <vector>

#include "scripted_agent.hpp"
#include "snmp/engine/message.hpp"

namespace snmp::testing {

// A version 2c answer to `request` carrying `varBinds`.
Bytes v2cAnswer(const Bytes& request, std::vector<VarBind> varBinds, int errorStatus = 0, int requestIdDelta = 0,
                std::uint8_t pduType = kPduResponse);

// The varbinds a MIB of sorted varbinds gives for a request PDU (GET, GETNEXT, GETBULK).
std::vector<VarBind> mibAnswer(const std::vector<VarBind>& mib, const Pdu& request);
// A version 2c agent serving `mib`.
ScriptedAgent::Script v2cMib(std::vector<VarBind> mib);

struct V3Agent {
  Bytes engineId;
  std::int32_t boots = 3;
  std::int32_t time = 1000;
  SnmpV3Credentials user;

  bool isDiscovery(const Bytes& request) const;
  Bytes discoveryReport(const Bytes& request) const;
  // The request decoded and, when encrypted, decrypted; nullopt when it is not ours.
  std::optional<SnmpV3Message> read(const Bytes& request) const;
  // An answer to `request` with `pdu` (its request-id is taken from the request unless
  // the pdu sets one), secured by `flags` (0x01 auth, 0x02 priv).
  Bytes answer(const SnmpV3Message& request, Pdu pdu, std::uint8_t flags) const;
  Bytes answerAtUserLevel(const SnmpV3Message& request, Pdu pdu) const;
  UsmUserKeys keys() const;
};

Pdu responsePdu(std::vector<VarBind> varBinds, int errorStatus = 0);
Pdu reportPdu(const char* counterOid);

}  // namespace snmp::testing
