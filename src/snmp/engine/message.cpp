// Message builders, encoders and decoders.
//
// The version 3 encoder knows where the authentication parameters land while it assembles
// the message, so the digest is written at that exact offset (never found by scanning for a
// run of zero bytes, which an engine id or user name could imitate). Decoders follow one
// pattern: check the tag, read the length, read the contained elements one after another
// by their `consumed`; every read is bounded by the input.
#include "snmp/engine/message.hpp"

#include <fmt/format.h>
#include <openssl/crypto.h>

#include <limits>

#include "snmp/engine/debug.hpp"
#include "snmp/engine/random_pool.hpp"
#include "snmp/engine/usm_crypto.hpp"
#include "util/console.hpp"

namespace snmp {
namespace {

constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// Decoded INTEGERs arrive as int64. Each one bound for an int32 field is checked with this first,
// so a value out of range is refused and never truncated by the cast.
bool fitsInt32(std::int64_t v) { return v >= kInt32Min && v <= kInt32Max; }

// Masks to 31 bits so the id is never negative, and draws again on 0. Every result therefore lies
// in 1..2147483647.
std::int32_t randomId() {
  for (;;) {
    const std::uint32_t v = detail::pooledRandomUint32() & 0x7FFFFFFFu;
    if (v) return static_cast<std::int32_t>(v);
  }
}

// A failure with the given text, a default value, ok false and consumed 0, as the reader contract
// in ber.hpp requires.
template <typename T>
DecodeResult<T> failed(std::string error) {
  DecodeResult<T> r;
  r.error = std::move(error);
  return r;
}

// Tests bounds before the byte, so callers can probe a tag at any position, including a negative
// one or one past the end, without a check of their own.
bool tagAt(std::string_view data, std::int64_t pos, std::uint8_t tag) {
  return pos >= 0 && pos < static_cast<std::int64_t>(data.size()) && static_cast<std::uint8_t>(data[static_cast<std::size_t>(pos)]) == tag;
}

std::vector<VarBind> nullVarBinds(const std::vector<Oid>& oids) {
  std::vector<VarBind> list;
  list.reserve(oids.size());
  // Each requested OID is paired with a Null value, the placeholder a request carries in place of
  // data.
  for (const Oid& oid : oids) list.push_back(VarBind{oid, newNullValue()});
  return list;
}

CommunityMessage buildCommunityRequest(std::uint8_t pduType, const std::string& community, const std::vector<Oid>& oids) {
  CommunityMessage m;
  // Wire version 1 is SNMPv2c (0 would be v1). Every build draws a fresh random requestId.
  m.version = 1;
  m.community = community;
  m.pdu.pduType = pduType;
  m.pdu.requestId = nextRequestId();
  m.pdu.varBinds = nullVarBinds(oids);
  return m;
}

// Closes the content written to `out` from `start` on into a TLV of `tag`: its tag and length
// go in front of it. Returns how many bytes went in front (whatever lay after `start` moved
// by that much). Lengths as appendTlv writes them.
std::size_t closeTlv(Bytes& out, std::size_t start, std::uint8_t tag) {
  // Length counts everything from `start` to the end of `out`. Up to 127 takes the short form;
  // above that, 0x80 plus the octet count, then 1 to 4 big-endian octets. For example, 300 bytes
  // of content give 30 82 01 2C, a header of 4 bytes. header[6] holds the tag, the count octet and
  // at most 4 length octets.
  const std::size_t length = out.size() - start;
  char header[6];
  std::size_t n = 0;
  header[n++] = static_cast<char>(tag);
  if (length <= 127) {
    header[n++] = static_cast<char>(length);
  } else {
    const int octets = length <= 0xFF ? 1 : length <= 0xFFFF ? 2 : length <= 0xFFFFFF ? 3 : 4;
    header[n++] = static_cast<char>(0x80 + octets);
    for (int i = octets - 1; i >= 0; --i) header[n++] = static_cast<char>((length >> (8 * i)) & 0xFF);
  }
  // Inserting moves all content after `start` along by `n`, which is why callers add the returned
  // size to any offset they keep inside that content.
  out.insert(start, header, n);
  return n;
}

// The encoders below write into one buffer, where composing them from returned strings
// allocated and copied every element at every level of a message.
void appendPdu(Bytes& out, const Pdu& pdu) {
  // The two INTEGERs after the request id hold nonRepeaters and maxRepetitions for GetBulk, and
  // errorStatus and errorIndex for every other PDU type.
  const std::size_t start = out.size();
  out += encodeInteger(pdu.requestId);
  if (pdu.pduType == kPduGetBulkRequest) {
    out += encodeInteger(pdu.nonRepeaters);
    out += encodeInteger(pdu.maxRepetitions);
  } else {
    out += encodeInteger(pdu.errorStatus);
    out += encodeInteger(pdu.errorIndex);
  }
  const std::size_t list = out.size();
  for (const VarBind& vb : pdu.varBinds) {
    const std::size_t one = out.size();
    out += encodeOid(vb.oid);
    out += encodeValue(vb.value);
    // Elements are closed innermost first. Each insert happens at `one`, after `list` and `start`,
    // so those earlier recorded positions stay valid for the closes that follow.
    closeTlv(out, one, kTagSequence);
  }
  closeTlv(out, list, kTagSequence);
  // The PDU type itself is the outer tag, so one call both wraps the content and names the PDU.
  closeTlv(out, start, pdu.pduType);
}

void appendScopedPdu(Bytes& out, const ScopedPdu& scopedPdu) {
  // The scoped PDU's SEQUENCE holds the context engine id, then the context name, then the PDU,
  // and is closed only after all three are written.
  const std::size_t start = out.size();
  appendTlv(out, kTagOctetString, scopedPdu.contextEngineId);
  appendTlv(out, kTagOctetString, scopedPdu.contextName);
  appendPdu(out, scopedPdu.pdu);
  closeTlv(out, start, kTagSequence);
}

// The USM SEQUENCE's content, and where the auth parameters' content starts within it.
Bytes usmContent(const UsmSecurityParameters& usm, std::size_t* authContentOffset) {
  Bytes content;
  content += encodeOctetString(usm.authoritativeEngineId);
  content += encodeInteger(usm.engineBoots);
  content += encodeInteger(usm.engineTime);
  content += encodeOctetString(usm.userName);
  const Bytes auth = encodeOctetString(usm.authParams);
  if (authContentOffset) *authContentOffset = content.size() + (auth.size() - usm.authParams.size());
  content += auth;
  content += encodeOctetString(usm.privParams);
  return content;
}

V3EncodeResult refuse(std::string error) {
  V3EncodeResult r;
  r.error = std::move(error);
  return r;
}

}  // namespace

// ---- ids and builders -------------------------------------------------------------------

std::int32_t nextMsgId() { return randomId(); }
// Message ids and request ids are drawn alike, each on its own draw, so the two ids of one message
// differ independently.
std::int32_t nextRequestId() { return randomId(); }

CommunityMessage buildGetRequest(const std::string& community, const std::vector<Oid>& oids) {
  return buildCommunityRequest(kPduGetRequest, community, oids);
}

CommunityMessage buildGetNextRequest(const std::string& community, const std::vector<Oid>& oids) {
  return buildCommunityRequest(kPduGetNextRequest, community, oids);
}

CommunityMessage buildGetBulkRequest(const std::string& community, const std::vector<Oid>& oids,
                                     std::int32_t nonRepeaters, std::int32_t maxRepetitions) {
  // The common builder sets the type, the id and the Null varbinds; only the two GetBulk counts
  // are added here.
  CommunityMessage m = buildCommunityRequest(kPduGetBulkRequest, community, oids);
  m.pdu.nonRepeaters = nonRepeaters;
  m.pdu.maxRepetitions = maxRepetitions;
  return m;
}

// msgFlags follow the credentials' security level. contextEngineId is the agent's engine id, while
// contextName keeps its default. Engine boots and time come from the given EngineInfo as they are.
SnmpV3Message buildV3Request(const SnmpV3Credentials& credentials, const EngineInfo& engine, const std::vector<Oid>& oids) {
  SnmpV3Message m;
  m.version = 3;
  m.msgId = nextMsgId();
  m.msgMaxSize = 65535;
  m.msgFlags = msgFlagsForLevel(credentials.securityLevel);
  m.msgSecurityModel = 3;
  m.usm.authoritativeEngineId = engine.engineId;
  m.usm.engineBoots = engine.engineBoots;
  m.usm.engineTime = engine.engineTime;
  m.usm.userName = credentials.userName;
  m.scopedPdu.contextEngineId = engine.engineId;
  m.scopedPdu.pdu.pduType = kPduGetRequest;
  m.scopedPdu.pdu.requestId = nextRequestId();
  m.scopedPdu.pdu.varBinds = nullVarBinds(oids);
  return m;
}

SnmpV3Message buildDiscoveryMessage() {
  SnmpV3Message m;
  m.version = 3;
  m.msgId = nextMsgId();
  m.msgMaxSize = 65535;
  // Flags 4 set only the reportable bit, so the agent can answer with a Report. The USM parameters
  // and the varbind list stay empty.
  m.msgFlags = 4;
  m.msgSecurityModel = 3;
  m.scopedPdu.pdu.pduType = kPduGetRequest;
  m.scopedPdu.pdu.requestId = nextRequestId();
  return m;
}

// ---- encoders ---------------------------------------------------------------------------

Bytes encodePdu(const Pdu& pdu) {
  Bytes out;
  // The reserve is an estimate that saves regrowth for typical sizes; an under-estimate only costs
  // reallocation.
  out.reserve(64 + 32 * pdu.varBinds.size());
  appendPdu(out, pdu);
  return out;
}

Bytes encodeScopedPdu(const ScopedPdu& scopedPdu) {
  Bytes out;
  out.reserve(96 + scopedPdu.contextEngineId.size() + 32 * scopedPdu.pdu.varBinds.size());
  appendScopedPdu(out, scopedPdu);
  return out;
}

Bytes encodeUsmParams(const UsmSecurityParameters& usm) { return encodeSequence(usmContent(usm, nullptr)); }

Bytes encodeCommunityMessage(const CommunityMessage& message) {
  // A community message is a SEQUENCE of the version, the community and the PDU, built from
  // returned strings rather than one buffer.
  return encodeSequence(encodeInteger(message.version) + encodeOctetString(message.community) + encodePdu(message.pdu));
}

V3EncodeResult encodeV3Message(const SnmpV3Message& message, const UsmUserKeys& keys, SnmpAuthProtocol authProtocol,
                               SnmpPrivProtocol privProtocol) {
  // msgFlags bit 0x01 asks for authentication and bit 0x02 for privacy. Privacy alone is refused,
  // and authentication needs a non-empty key and a protocol in apMd5..apSha512.
  const bool wantAuth = message.msgFlags & 0x01;
  const bool wantPriv = message.msgFlags & 0x02;
  const std::size_t n = authParamLength(authProtocol);
  if (wantPriv && !wantAuth) return refuse("Privacy without authentication is not a valid security level");
  if (wantAuth && (keys.authKey.empty() || authProtocol < apMd5 || authProtocol > apSha512))
    return refuse("No usable authentication key (protocol " + authProtocolName(authProtocol) + ")");

  // The scoped PDU is encoded once. It is either sent as it is or encrypted, by the same check
  // that wantPriv makes.
  const Bytes plain = encodeScopedPdu(message.scopedPdu);
  const UsmSecurityParameters& usm = message.usm;
  static constexpr char kZeros[64] = {};  // room for the longest auth parameters (48)
  // With authentication, n zero bytes stand in the auth field while the message is built. The
  // digest is then taken over the whole message and written over exactly those bytes.
  const std::string_view authParams = wantAuth ? std::string_view(kZeros, n) : std::string_view(usm.authParams);

  Bytes salt;
  Bytes cipher;
  if (wantPriv) {
    const std::size_t keyLength = privKeyMaterialLength(privProtocol);
    // The privacy key must hold at least the protocol's key material, and a length of 0 marks an
    // unusable protocol. DES is refused up front when it is unavailable.
    if (keyLength == 0 || keys.privKey.size() < keyLength)
      return refuse("No usable privacy key (protocol " + privProtocolName(privProtocol) + ")");
    if (privProtocol == ppDes && !isDesAvailable()) return refuse("DES privacy is not available in this OpenSSL");
    // A fresh salt is drawn for each message; if it cannot be drawn, the encode is refused, not
    // thrown.
    try {
      salt = generatePrivacySalt();
    } catch (const std::exception& e) {
      return refuse(std::string("No privacy salt: ") + e.what());
    }
    cipher = encryptScopedPdu(plain, keys.privKey, privProtocol, usm.engineBoots, usm.engineTime, salt);
    if (cipher.empty()) return refuse("Encryption of the scoped PDU failed");
    if (snmpDebugEnabled.load(std::memory_order_relaxed))
      util::consolef("[SNMP] Privacy applied, encrypted len={}", cipher.size());
  }
  // The salt that encrypted the PDU is sent as the privacy parameters.
  const std::string_view privParams = wantPriv ? std::string_view(salt) : std::string_view(usm.privParams);

  V3EncodeResult r;
  Bytes& out = r.message;
  out.reserve(64 + usm.authoritativeEngineId.size() + usm.userName.size() + authParams.size() + privParams.size() +
              (wantPriv ? cipher.size() : plain.size()));
  // The version goes straight into `out`; the outer SEQUENCE header is put in front of everything
  // at the very end.
  out += encodeInteger(3);
  const std::size_t header = out.size();
  out += encodeInteger(message.msgId);
  out += encodeInteger(message.msgMaxSize);
  const char flags = static_cast<char>(message.msgFlags);
  appendTlv(out, kTagOctetString, std::string_view(&flags, 1));
  out += encodeInteger(message.msgSecurityModel);
  // The header SEQUENCE holds msgID, msgMaxSize, the single flags octet and the security model.
  closeTlv(out, header, kTagSequence);
  const std::size_t securityParameters = out.size();
  appendTlv(out, kTagOctetString, usm.authoritativeEngineId);
  out += encodeInteger(usm.engineBoots);
  out += encodeInteger(usm.engineTime);
  appendTlv(out, kTagOctetString, usm.userName);
  appendTlv(out, kTagOctetString, authParams);
  // Where the auth parameters' content lies, moved on by every header later put in front of it.
  std::size_t authOffset = out.size() - authParams.size();
  appendTlv(out, kTagOctetString, privParams);
  // The USM content is closed as a SEQUENCE and then wrapped in an OCTET STRING, both by inserting
  // at securityParameters, which lies before authOffset. Each header size returned is added to it.
  // For example, at 40 with headers of 2 and 2, it moves to 44.
  authOffset += closeTlv(out, securityParameters, kTagSequence);
  authOffset += closeTlv(out, securityParameters, kTagOctetString);
  if (wantPriv) {
    appendTlv(out, kTagOctetString, cipher);
  } else {
    out += plain;
  }
  // The outer SEQUENCE header goes in front of the whole message, so it moves authOffset too; if
  // it is 3 bytes, 44 becomes 47.
  authOffset += closeTlv(out, 0, kTagSequence);

  if (wantAuth) {
    // The digest covers the finished message with zeros in the auth field. A digest whose length
    // is not n is refused rather than written over neighbouring bytes.
    const Bytes digest = computeAuthDigest(keys.authKey, out, authProtocol);
    if (digest.size() != n) return refuse("Authentication digest could not be computed");
    out.replace(authOffset, n, digest);
    if (snmpDebugEnabled.load(std::memory_order_relaxed))
      util::consolef("[SNMP] Auth digest inserted at position {}", authOffset);
  }
  r.ok = true;
  return r;
}

// ---- decoders ---------------------------------------------------------------------------

VarBindDecodeResult decodeVarBind(std::string_view data, std::int64_t pos) {
  // Reads the OID and the value in turn, but `consumed` comes from the SEQUENCE's declared length.
  // Any bytes after the value inside that SEQUENCE are therefore skipped.
  if (!tagAt(data, pos, kTagSequence)) return failed<VarBind>("VarBind is not a sequence");
  const LengthDecodeResult len = decodeTlvHeader(data, pos + 1);
  if (!len.ok) return failed<VarBind>(len.error);
  const std::int64_t start = pos + 1 + len.size;
  OidDecodeResult oid = decodeOid(data, start);
  if (!oid.ok) return failed<VarBind>("Failed to decode OID: " + oid.error);
  ValueDecodeResult value = decodeValue(data, start + oid.consumed);
  if (!value.ok) return failed<VarBind>("Failed to decode value: " + value.error);
  VarBindDecodeResult r;
  r.value.oid = std::move(oid.value);
  r.value.value = std::move(value.value);
  r.consumed = 1 + len.size + len.length;
  r.ok = true;
  return r;
}

VarBindListDecodeResult decodeVarBindList(std::string_view data, std::int64_t pos) {
  if (!tagAt(data, pos, kTagSequence)) return failed<std::vector<VarBind>>("VarBindList is not a sequence");
  const LengthDecodeResult len = decodeTlvHeader(data, pos + 1);
  if (!len.ok) return failed<std::vector<VarBind>>(len.error);
  const std::int64_t start = pos + 1 + len.size;
  const std::int64_t end = start + len.length;
  VarBindListDecodeResult r;
  // Each successful VarBind consumes at least 2 bytes, so the loop always advances. It stops once
  // p reaches or passes the declared end, and fails at the first VarBind that cannot be decoded.
  for (std::int64_t p = start; p < end;) {
    VarBindDecodeResult vb = decodeVarBind(data, p);
    if (!vb.ok) return failed<std::vector<VarBind>>("Failed to decode VarBind: " + vb.error);
    r.value.push_back(std::move(vb.value));
    p += vb.consumed;
  }
  r.consumed = 1 + len.size + len.length;
  r.ok = true;
  return r;
}

// Reads all three INTEGERs and the varbind list before checking any range. The two middle INTEGERs
// mean nonRepeaters and maxRepetitions for GetBulk, and errorStatus and errorIndex for the rest.
PduDecodeResult decodePdu(std::string_view data, std::int64_t pos) {
  if (pos < 0 || pos >= static_cast<std::int64_t>(data.size())) return failed<Pdu>("Unexpected end of data");
  const auto tag = static_cast<std::uint8_t>(data[static_cast<std::size_t>(pos)]);
  // Only the eight listed PDU tags are accepted; any other tag fails before its length is read.
  switch (tag) {
    case kPduGetRequest: case kPduGetNextRequest: case kPduResponse: case kPduSetRequest:
    case kPduGetBulkRequest: case kPduInformRequest: case kPduTrapV2: case kPduReport: break;
    default: return failed<Pdu>(fmt::format("Unknown PDU type: 0x{:02X}", tag));
  }
  const LengthDecodeResult len = decodeTlvHeader(data, pos + 1);
  if (!len.ok) return failed<Pdu>(len.error);
  std::int64_t p = pos + 1 + len.size;
  const IntDecodeResult requestId = decodeInteger(data, p);
  if (!requestId.ok) return failed<Pdu>("Failed to decode request ID: " + requestId.error);
  p += requestId.consumed;
  const IntDecodeResult second = decodeInteger(data, p);
  if (!second.ok) return failed<Pdu>("Failed to decode error status: " + second.error);
  p += second.consumed;
  const IntDecodeResult third = decodeInteger(data, p);
  if (!third.ok) return failed<Pdu>("Failed to decode error index: " + third.error);
  p += third.consumed;
  VarBindListDecodeResult list = decodeVarBindList(data, p);
  if (!list.ok) return failed<Pdu>("Failed to decode VarBindList: " + list.error);

  if (!fitsInt32(requestId.value)) return failed<Pdu>(fmt::format("Request ID out of range: {}", requestId.value));
  PduDecodeResult r;
  r.value.pduType = tag;
  r.value.requestId = static_cast<std::int32_t>(requestId.value);
  if (tag == kPduGetBulkRequest) {
    if (!fitsInt32(second.value)) return failed<Pdu>(fmt::format("Non-repeaters out of range: {}", second.value));
    if (!fitsInt32(third.value)) return failed<Pdu>(fmt::format("Max-repetitions out of range: {}", third.value));
    r.value.nonRepeaters = static_cast<std::int32_t>(second.value);
    r.value.maxRepetitions = static_cast<std::int32_t>(third.value);
  } else {
    // errorStatus must lie in 0..18, which also makes the narrowing to uint8 exact.
    if (second.value < 0 || second.value > 18) return failed<Pdu>(fmt::format("Error status out of range: {}", second.value));
    if (!fitsInt32(third.value)) return failed<Pdu>(fmt::format("Error index out of range: {}", third.value));
    r.value.errorStatus = static_cast<std::uint8_t>(second.value);
    r.value.errorIndex = static_cast<std::int32_t>(third.value);
  }
  r.value.varBinds = std::move(list.value);
  r.consumed = 1 + len.size + len.length;
  r.ok = true;
  return r;
}

ScopedPduDecodeResult decodeScopedPdu(std::string_view data, std::int64_t pos) {
  // Reads contextEngineId, contextName and the PDU one after another, each starting where the
  // previous one's `consumed` ends.
  if (!tagAt(data, pos, kTagSequence)) return failed<ScopedPdu>("ScopedPDU not a sequence");
  const LengthDecodeResult len = decodeTlvHeader(data, pos + 1);
  if (!len.ok) return failed<ScopedPdu>(len.error);
  std::int64_t p = pos + 1 + len.size;
  StringDecodeResult engineId = decodeOctetString(data, p);
  if (!engineId.ok) return failed<ScopedPdu>("Failed to decode contextEngineId: " + engineId.error);
  p += engineId.consumed;
  StringDecodeResult name = decodeOctetString(data, p);
  if (!name.ok) return failed<ScopedPdu>("Failed to decode contextName: " + name.error);
  p += name.consumed;
  PduDecodeResult pdu = decodePdu(data, p);
  if (!pdu.ok) return failed<ScopedPdu>("Failed to decode PDU: " + pdu.error);
  ScopedPduDecodeResult r;
  r.value.contextEngineId = std::move(engineId.value);
  r.value.contextName = std::move(name.value);
  r.value.pdu = std::move(pdu.value);
  r.consumed = 1 + len.size + len.length;
  r.ok = true;
  return r;
}

UsmParamsDecodeResult decodeUsmParams(std::string_view data, std::int64_t pos) {
  UsmParamsDecodeResult r;
  // The lambda resets r, so a failure never carries fields filled in before it.
  const auto fail = [&r](std::string error) {
    r = UsmParamsDecodeResult();
    r.error = std::move(error);
    return r;
  };
  if (!tagAt(data, pos, kTagSequence)) return fail("USM params not a sequence");
  const LengthDecodeResult len = decodeTlvHeader(data, pos + 1);
  if (!len.ok) return fail(len.error);
  std::int64_t p = pos + 1 + len.size;
  StringDecodeResult engineId = decodeOctetString(data, p);
  if (!engineId.ok) return fail("Failed to decode engineId: " + engineId.error);
  p += engineId.consumed;
  const IntDecodeResult boots = decodeInteger(data, p);
  if (!boots.ok) return fail("Failed to decode engineBoots: " + boots.error);
  // engineBoots and engineTime must each fit int32, since the cast at the end would otherwise
  // truncate them.
  if (!fitsInt32(boots.value)) return fail(fmt::format("Failed to decode engineBoots: out of range: {}", boots.value));
  p += boots.consumed;
  const IntDecodeResult time = decodeInteger(data, p);
  if (!time.ok) return fail("Failed to decode engineTime: " + time.error);
  if (!fitsInt32(time.value)) return fail(fmt::format("Failed to decode engineTime: out of range: {}", time.value));
  p += time.consumed;
  StringDecodeResult user = decodeOctetString(data, p);
  if (!user.ok) return fail("Failed to decode userName: " + user.error);
  p += user.consumed;
  StringDecodeResult auth = decodeOctetString(data, p);
  if (!auth.ok) return fail("Failed to decode authParams: " + auth.error);
  // This is the start of the auth content: the element's end minus its content length. For
  // example, the TLV 04 0C plus 12 bytes at p=30 gives 30+14-12 = 32, relative to the `data` this
  // call was given.
  const std::int64_t authOffset = p + auth.consumed - static_cast<std::int64_t>(auth.value.size());
  p += auth.consumed;
  StringDecodeResult priv = decodeOctetString(data, p);
  if (!priv.ok) return fail("Failed to decode privParams: " + priv.error);
  r.value.authoritativeEngineId = std::move(engineId.value);
  r.value.engineBoots = static_cast<std::int32_t>(boots.value);
  r.value.engineTime = static_cast<std::int32_t>(time.value);
  r.value.userName = std::move(user.value);
  r.value.authParams = std::move(auth.value);
  r.value.privParams = std::move(priv.value);
  r.authParamsOffset = authOffset;
  r.consumed = 1 + len.size + len.length;
  r.ok = true;
  return r;
}

// The version range 0..3 is checked only after the PDU has decoded. consumed is the whole input,
// whatever length the outer SEQUENCE declares.
CommunityMessageDecodeResult decodeCommunityMessage(std::string_view data) {
  if (data.size() < 2 || static_cast<std::uint8_t>(data[0]) != kTagSequence)
    return failed<CommunityMessage>("Not a valid SNMP message");
  const LengthDecodeResult len = decodeTlvHeader(data, 1);
  if (!len.ok) return failed<CommunityMessage>(len.error);
  std::int64_t p = 1 + len.size;
  const IntDecodeResult version = decodeInteger(data, p);
  if (!version.ok) return failed<CommunityMessage>("Failed to decode version: " + version.error);
  p += version.consumed;
  StringDecodeResult community = decodeOctetString(data, p);
  if (!community.ok) return failed<CommunityMessage>("Failed to decode community: " + community.error);
  p += community.consumed;
  PduDecodeResult pdu = decodePdu(data, p);
  if (!pdu.ok) return failed<CommunityMessage>("Failed to decode PDU: " + pdu.error);
  if (version.value < 0 || version.value > 3)
    return failed<CommunityMessage>(fmt::format("Unsupported SNMP version: {}", version.value));
  CommunityMessageDecodeResult r;
  r.value.version = static_cast<std::uint8_t>(version.value);
  r.value.community = std::move(community.value);
  r.value.pdu = std::move(pdu.value);
  r.consumed = static_cast<std::int64_t>(data.size());
  r.ok = true;
  return r;
}

V3MessageDecodeResult decodeV3Message(std::string_view data) {
  V3MessageDecodeResult r;
  const auto fail = [&r](std::string error) {
    r = V3MessageDecodeResult();
    r.error = std::move(error);
    return r;
  };
  if (data.size() < 2 || static_cast<std::uint8_t>(data[0]) != kTagSequence) return fail("Not a valid SNMP message");
  const LengthDecodeResult len = decodeTlvHeader(data, 1);
  if (!len.ok) return fail(len.error);
  std::int64_t p = 1 + len.size;
  const IntDecodeResult version = decodeInteger(data, p);
  if (!version.ok) return fail("Failed to decode version: " + version.error);
  // Any version other than 3 is refused before the header is read.
  if (version.value != 3) return fail("Not SNMPv3 message");
  p += version.consumed;

  if (!tagAt(data, p, kTagSequence)) return fail("Header not a sequence");
  const LengthDecodeResult headerLen = decodeTlvHeader(data, p + 1);
  if (!headerLen.ok) return fail(headerLen.error);
  const std::int64_t headerStart = p + 1 + headerLen.size;
  // headerEnd comes from the header's declared length, not from where msgSecurityModel was read,
  // and the security parameters are looked for there.
  const std::int64_t headerEnd = headerStart + headerLen.length;
  std::int64_t h = headerStart;
  const IntDecodeResult msgId = decodeInteger(data, h);
  if (!msgId.ok || !fitsInt32(msgId.value)) return fail("Failed to decode msgId");
  h += msgId.consumed;
  const IntDecodeResult maxSize = decodeInteger(data, h);
  if (!maxSize.ok || !fitsInt32(maxSize.value)) return fail("Failed to decode msgMaxSize");
  h += maxSize.consumed;
  const StringDecodeResult flags = decodeOctetString(data, h);
  if (!flags.ok) return fail("Failed to decode msgFlags");
  h += flags.consumed;
  const IntDecodeResult model = decodeInteger(data, h);
  if (!model.ok || !fitsInt32(model.value)) return fail("Failed to decode msgSecurityModel");

  // The security parameters start where the header's declared length ends.
  // Read where they lie (an OCTET STRING holding the USM SEQUENCE), not copied out first.
  const bool spTagged = tagAt(data, headerEnd, kTagOctetString);
  const LengthDecodeResult spLength = spTagged ? decodeTlvHeader(data, headerEnd + 1) : LengthDecodeResult();
  const std::int64_t spContent = headerEnd + 1 + spLength.size;
  // Checks that the declared length fits the remaining data, so the substr below never runs past
  // the input.
  if (!spTagged || !spLength.ok || spLength.length > static_cast<std::int64_t>(data.size()) - spContent)
    return fail("Failed to decode securityParams string");
  UsmParamsDecodeResult usm =
      decodeUsmParams(data.substr(static_cast<std::size_t>(spContent), static_cast<std::size_t>(spLength.length)), 0);
  if (!usm.ok) return fail("Failed to decode USM params: " + usm.error);

  SnmpV3Message& m = r.value;
  m.version = 3;
  m.msgId = static_cast<std::int32_t>(msgId.value);
  m.msgMaxSize = static_cast<std::int32_t>(maxSize.value);
  // An empty flags string reads as 0, which means no auth, no priv and not reportable.
  m.msgFlags = flags.value.empty() ? 0 : static_cast<std::uint8_t>(flags.value[0]);
  m.msgSecurityModel = static_cast<std::int32_t>(model.value);
  m.usm = std::move(usm.value);

  const std::int64_t dataPos = spContent + spLength.length;
  // With the priv bit set, the ciphertext is kept as it is in encryptedPdu, and scopedPdu keeps
  // its default value.
  if (m.msgFlags & 0x02) {
    StringDecodeResult encrypted = decodeOctetString(data, dataPos);
    if (!encrypted.ok) return fail("Failed to decode encrypted data");
    m.encryptedPdu = std::move(encrypted.value);
    if (snmpDebugEnabled.load(std::memory_order_relaxed))
      util::consolef("[SNMPv3] Encrypted PDU stored, len={}", m.encryptedPdu.size());
  } else {
    ScopedPduDecodeResult scoped = decodeScopedPdu(data, dataPos);
    if (!scoped.ok) return fail("Failed to decode ScopedPDU: " + scoped.error);
    m.scopedPdu = std::move(scoped.value);
  }
  r.authParamsOffset = spContent + usm.authParamsOffset;
  r.consumed = static_cast<std::int64_t>(data.size());
  r.ok = true;
  return r;
}

bool checkAuthDigest(std::string_view message, std::int64_t authParamsOffset, std::string_view authParams,
                     std::string_view authKey, SnmpAuthProtocol protocol) {
  // Returns false for a protocol outside apMd5..apSha512, an empty key, auth parameters not
  // exactly n bytes long, or a field that would not fit inside the message. The size test runs
  // before the subtraction so it cannot wrap.
  if (protocol < apMd5 || protocol > apSha512 || authKey.empty()) return false;
  const std::size_t n = authParamLength(protocol);
  if (authParams.size() != n || authParamsOffset < 0 ||
      static_cast<std::size_t>(authParamsOffset) > message.size() ||
      n > message.size() - static_cast<std::size_t>(authParamsOffset))
    return false;
  // The digest is computed from the message and the field's offset, and compared with
  // CRYPTO_memcmp, which takes the same time wherever the bytes first differ.
  const Bytes digest = computeAuthDigestZeroed(authKey, message, static_cast<std::size_t>(authParamsOffset), protocol);
  return digest.size() == n && CRYPTO_memcmp(digest.data(), authParams.data(), n) == 0;
}

CheckResult checkResponse(const CommunityMessage& request, const CommunityMessage& response) {
  CheckResult r;
  // The checks run in order: request id, then PDU type, then error status. The first failure sets
  // the text, and ok stays false.
  if (response.pdu.requestId != request.pdu.requestId) r.error = "Request ID mismatch";
  else if (response.pdu.pduType != kPduResponse) r.error = "Response is not a GET-RESPONSE PDU";
  else if (response.pdu.errorStatus != 0) r.error = "SNMP error: " + errorStatusName(response.pdu.errorStatus);
  else r.ok = true;
  return r;
}

bool isExceptionValue(const VarBind& varBind) {
  // The three SNMPv2 exception kinds, noSuchObject, noSuchInstance and endOfMibView, mark a
  // varbind that carries no real value.
  const SnmpValueKind k = varBind.value.kind();
  return k == svkNoSuchObject || k == svkNoSuchInstance || k == svkEndOfMibView;
}

}  // namespace snmp
