// Trap datagrams built with the engine's own encoders, as a device would send them.
#pragma once

#include <string>
#include <vector>

#include "snmp/engine/ber.hpp"
#include "snmp/engine/message.hpp"
#include "snmp/engine/usm_keys.hpp"

namespace trap_test {

using namespace snmp;

// Each helper pairs a dotted OID with one typed value, so the test lists read like the varbinds a
// device sends.
inline VarBind ticks(const std::string& oid, std::uint32_t t) { return {parseOid(oid), newTimeTicksValue(t)}; }
inline VarBind oidValue(const std::string& oid, const std::string& value) {
  return {parseOid(oid), newOidValue(parseOid(value))};
}
inline VarBind integer(const std::string& oid, std::int64_t v) { return {parseOid(oid), newIntegerValue(v)}; }
inline VarBind text(const std::string& oid, const std::string& v) { return {parseOid(oid), newStringValue(v)}; }
inline VarBind counter(const std::string& oid, std::uint32_t v) { return {parseOid(oid), newCounter32Value(v)}; }

// The list follows a linkDown notification: sysUpTime.0, then snmpTrapOID.0, then three ifTable
// columns for interface index 3.
inline std::vector<VarBind> linkDownVarbinds() {
  return {ticks("1.3.6.1.2.1.1.3.0", 12345), oidValue("1.3.6.1.6.3.1.1.4.1.0", "1.3.6.1.6.3.1.1.5.3"),
          integer("1.3.6.1.2.1.2.2.1.1.3", 3), integer("1.3.6.1.2.1.2.2.1.7.3", 1),
          integer("1.3.6.1.2.1.2.2.1.8.3", 2)};
}

// Builds the minimum a trap needs, uptime and snmpTrapOID.0. Extra varbinds go after them, so a
// later snmpTrapOID.0 among them can override the first.
inline std::vector<VarBind> trapVarbinds(const std::string& trapOid, std::vector<VarBind> more = {}) {
  std::vector<VarBind> v{ticks("1.3.6.1.2.1.1.3.0", 100), oidValue("1.3.6.1.6.3.1.1.4.1.0", trapOid)};
  v.insert(v.end(), more.begin(), more.end());
  return v;
}

// version is the wire value: the default 1 means v2c and 0 gives a v1 message. The request id is
// fixed at 42.
inline Bytes v2cTrap(const std::string& community, std::vector<VarBind> varbinds, std::uint8_t pduType = kPduTrapV2,
                     std::uint8_t version = 1) {
  CommunityMessage m;
  m.version = version;
  m.community = community;
  m.pdu.pduType = pduType;
  m.pdu.requestId = 42;
  m.pdu.varBinds = std::move(varbinds);
  return encodeCommunityMessage(m);
}

inline const Bytes kTrapEngineId = std::string("\x80\x00\x1f\x88\x04trapsender", 15);

// A v3 notification signed and encrypted as `sender` says; `flags` overrides msgFlags when
// not 0xFF (the digest is then computed with the keys the level gives).
inline Bytes v3Trap(const SnmpV3Credentials& sender, std::vector<VarBind> varbinds, std::uint8_t pduType = kPduTrapV2) {
  // The engine boots and time are fixed, so every built v3 trap carries the same engine identity.
  EngineInfo engine{kTrapEngineId, 3, 4567, std::nullopt};
  SnmpV3Message m = buildV3Request(sender, engine, {});
  m.scopedPdu.pdu.pduType = pduType;
  m.scopedPdu.pdu.varBinds = std::move(varbinds);
  m.msgFlags &= 0x03;  // notifications are not reportable
  // The user keys are derived for kTrapEngineId, the engine id the message carries. The receiver
  // can then derive matching keys from its stored pass phrases. An encode failure returns empty
  // bytes, which the decoder refuses.
  const UsmUserKeys keys = createUsmUserKeys(sender, kTrapEngineId);
  const V3EncodeResult r = encodeV3Message(m, keys, sender.authProtocol, sender.privProtocol);
  return r.ok ? r.message : Bytes();
}

}  // namespace trap_test
