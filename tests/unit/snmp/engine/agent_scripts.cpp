/*
 * Builds the replies a scripted test agent sends. v2cAnswer decodes a community request and copies
 * its version, community and request-id into a new message. mibAnswer resolves GET, GETNEXT and
 * GETBULK varbinds against a MIB sorted by OID, and v2cMib sorts once and wraps both into a
 * script. V3Agent holds one engine's id, boots and time and one USM user. It spots and answers the
 * unauthenticated discovery probe, decodes requests (decrypting them when the privacy flag is
 * set), and encodes replies secured with keys derived from the user and the engine id.
 */
#include "agent_scripts.hpp"

#include <algorithm>

#include "snmp/engine/usm_crypto.hpp"

namespace snmp::testing {

Bytes v2cAnswer(const Bytes& request, std::vector<VarBind> varBinds, int errorStatus, int requestIdDelta,
                std::uint8_t pduType) {
  // The caller must pass a request that decodes; v2cMib checks ok before it gets here.
  const CommunityMessage req = decodeCommunityMessage(request).value;
  CommunityMessage answer;
  answer.version = req.version;
  answer.community = req.community;
  answer.pdu.pduType = pduType;
  // A nonzero delta makes the answer belong to another request, e.g. delta 1 answers id 42 with
  // 43.
  answer.pdu.requestId = req.pdu.requestId + requestIdDelta;
  answer.pdu.errorStatus = static_cast<std::uint8_t>(errorStatus);
  answer.pdu.varBinds = std::move(varBinds);
  return encodeCommunityMessage(answer);
}

std::vector<VarBind> mibAnswer(const std::vector<VarBind>& mib, const Pdu& request) {
  std::vector<VarBind> out;
  for (const VarBind& asked : request.varBinds) {
    if (request.pduType == kPduGetRequest) {
      // GET needs an exact match; a missing OID becomes a noSuchObject varbind in its place, so
      // there is one output entry per asked OID.
      auto it = std::find_if(mib.begin(), mib.end(), [&](const VarBind& v) { return v.oid == asked.oid; });
      out.push_back(it != mib.end() ? *it : VarBind{asked.oid, newExceptionValue(svkNoSuchObject)});
      continue;
    }
    // GETNEXT walks one step and GETBULK walks maxRepetitions steps, starting from each asked OID.
    const int count = request.pduType == kPduGetBulkRequest ? request.maxRepetitions : 1;
    // upper_bound on the sorted MIB gives the first entry strictly after the asked OID, so an
    // exact match is stepped over: with MIB {a.1, a.2}, asking a.1 starts at a.2.
    auto it = std::upper_bound(mib.begin(), mib.end(), asked.oid, [](const Oid& o, const VarBind& v) { return o < v.oid; });
    Oid last = asked.oid;
    for (int i = 0; i < count; ++i) {
      if (it == mib.end()) {
        // Running off the end reports endOfMibView at the last OID returned (or the asked one) and
        // ends this varbind's walk, so a bulk walk may return fewer than count entries.
        out.push_back({last, newExceptionValue(svkEndOfMibView)});
        break;
      }
      out.push_back(*it);
      last = it->oid;
      ++it;
    }
  }
  return out;
}

ScriptedAgent::Script v2cMib(std::vector<VarBind> mib) {
  // mibAnswer's upper_bound relies on this order; the lambda captures the sorted copy.
  std::sort(mib.begin(), mib.end(), [](const VarBind& a, const VarBind& b) { return a.oid < b.oid; });
  return [mib](const Bytes& request, int) -> std::vector<Reply> {
    const CommunityMessageDecodeResult d = decodeCommunityMessage(request);
    // An undecodable request gets no reply, which the client sees as silence.
    if (!d.ok) return {};
    return {{v2cAnswer(request, mibAnswer(mib, d.value.pdu))}};
  };
}

UsmUserKeys V3Agent::keys() const { return usmUserKeysFor(user, engineId); }

bool V3Agent::isDiscovery(const Bytes& request) const {
  const V3MessageDecodeResult d = decodeV3Message(request);
  // A discovery probe carries neither a user name nor an authoritative engine id.
  return d.ok && d.value.usm.userName.empty() && d.value.usm.authoritativeEngineId.empty();
}

Bytes V3Agent::discoveryReport(const Bytes& request) const {
  const SnmpV3Message req = decodeV3Message(request).value;
  SnmpV3Message m;
  m.version = 3;
  m.msgId = req.msgId;
  m.msgMaxSize = 65535;
  // The report goes out with flags 0 and no keys, since the client has no engine id to derive keys
  // from yet.
  m.msgFlags = 0;
  m.msgSecurityModel = 3;
  m.usm.authoritativeEngineId = engineId;
  m.usm.engineBoots = boots;
  m.usm.engineTime = time;
  m.scopedPdu.contextEngineId = engineId;
  m.scopedPdu.pdu = reportPdu("1.3.6.1.6.3.15.1.1.4.0");
  // The request-id is echoed so the client can pair the report with its probe.
  m.scopedPdu.pdu.requestId = req.scopedPdu.pdu.requestId;
  return encodeV3Message(m, {}, apNone, ppNone).message;
}

std::optional<SnmpV3Message> V3Agent::read(const Bytes& request) const {
  V3MessageDecodeResult d = decodeV3Message(request);
  if (!d.ok) return std::nullopt;
  // 0x02 is the privacy bit; decryption uses the privacy key and the boots, time and privacy
  // parameters the request itself carried.
  if (d.value.msgFlags & 0x02) {
    const UsmUserKeys k = keys();
    const Bytes plain = decryptScopedPdu(d.value.encryptedPdu, k.privKey, user.privProtocol, d.value.usm.engineBoots,
                                         d.value.usm.engineTime, d.value.usm.privParams);
    ScopedPduDecodeResult s = decodeScopedPdu(plain, 0);
    if (!s.ok) return std::nullopt;
    d.value.scopedPdu = std::move(s.value);
  }
  return d.value;
}

Bytes V3Agent::answer(const SnmpV3Message& request, Pdu pdu, std::uint8_t flags) const {
  SnmpV3Message m;
  m.version = 3;
  m.msgId = request.msgId;
  m.msgMaxSize = 65535;
  m.msgFlags = flags;
  m.msgSecurityModel = 3;
  m.usm.authoritativeEngineId = engineId;
  m.usm.engineBoots = boots;
  m.usm.engineTime = time;
  m.usm.userName = user.userName;
  m.scopedPdu.contextEngineId = engineId;
  if (pdu.requestId == 0) pdu.requestId = request.scopedPdu.pdu.requestId;
  m.scopedPdu.pdu = std::move(pdu);
  return encodeV3Message(m, keys(), user.authProtocol, user.privProtocol).message;
}

Bytes V3Agent::answerAtUserLevel(const SnmpV3Message& request, Pdu pdu) const {
  // slAuthPriv sets both the auth and priv bits (3), slAuthNoPriv only auth (1), any other level
  // neither.
  const std::uint8_t flags = user.securityLevel == slAuthPriv ? 3 : user.securityLevel == slAuthNoPriv ? 1 : 0;
  return answer(request, std::move(pdu), flags);
}

Pdu responsePdu(std::vector<VarBind> varBinds, int errorStatus) {
  Pdu p;
  p.pduType = kPduResponse;
  p.errorStatus = static_cast<std::uint8_t>(errorStatus);
  p.varBinds = std::move(varBinds);
  return p;
}

Pdu reportPdu(const char* counterOid) {
  Pdu p;
  p.pduType = kPduReport;
  p.varBinds.push_back({parseOid(counterOid), newCounter32Value(1)});
  return p;
}

}  // namespace snmp::testing
