// Messages: the wire format of requests, version 3 security applied on encoding, and the
// decoders with their nested failure texts.
#include <gtest/gtest.h>

#include "snmp/engine/message.hpp"
#include "snmp/engine/usm_crypto.hpp"
#include "snmp/engine/usm_keys.hpp"
#include "test_support.hpp"

namespace snmp {
namespace {

using testing::ConsoleCapture;
using testing::hexBytes;
using testing::hexOf;

const Bytes kEngineId = hexBytes("80 00 1F 88 80 9F 5F 52 74 74 B7 1F 6B 00 00 00 00");

EngineInfo testEngine() {
  EngineInfo e;
  e.engineId = kEngineId;
  e.engineBoots = 7;
  e.engineTime = 12345;
  return e;
}

bool containsBytes(const Bytes& haystack, const Bytes& needle) { return haystack.find(needle) != Bytes::npos; }

// Encodes the discovery message with no keys and both protocols set to none, after fixing msgId
// and requestId so the output can be compared byte for byte with the sixty-byte example.
TEST(Message, DiscoveryMessageIsTheSixtyByteExample) {
  SnmpV3Message m = buildDiscoveryMessage();
  m.msgId = 1000;
  m.scopedPdu.pdu.requestId = 1001;
  const V3EncodeResult r = encodeV3Message(m, UsmUserKeys{}, apNone, ppNone);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(hexOf(r.message),
            "30 3A 02 01 03 30 0F 02 02 03 E8 02 03 00 FF FF 04 01 04 02 01 03 04 10 30 0E 04 00 02 01 00 02 01 00 "
            "04 00 04 00 04 00 30 12 04 00 04 00 A0 0C 02 02 03 E9 02 01 00 02 01 00 30 00");
}

// The request ids are fixed so each community request can be compared with exact bytes. The
// GetBulk case also checks the encoding of its two numeric arguments, and GetNext is only checked
// for its PDU type.
TEST(Message, CommunityRequestsOnTheWire) {
  CommunityMessage get = buildGetRequest("public", {parseOid("1.3.6.1.2.1.1.1.0")});
  get.pdu.requestId = 0x1234;
  EXPECT_EQ(hexOf(encodeCommunityMessage(get)),
            "30 27 02 01 01 04 06 70 75 62 6C 69 63 A0 1A 02 02 12 34 02 01 00 02 01 00 30 0E 30 0C 06 08 2B 06 01 "
            "02 01 01 01 00 05 00");
  CommunityMessage bulk = buildGetBulkRequest("c", {}, 0, 25);
  bulk.pdu.requestId = 1;
  EXPECT_EQ(hexOf(encodeCommunityMessage(bulk)), "30 13 02 01 01 04 01 63 A5 0B 02 01 01 02 01 00 02 01 19 30 00");
  EXPECT_EQ(buildGetNextRequest("c", {}).pdu.pduType, kPduGetNextRequest);
}

// Two consecutive calls to nextRequestId must differ and be at least 1. The same holds for two
// requests built in a row, since each build takes its own id.
TEST(Message, RequestIdsAreFreshPositiveNumbers) {
  const std::int32_t a = nextRequestId();
  const std::int32_t b = nextRequestId();
  EXPECT_GE(a, 1);
  EXPECT_GE(b, 1);
  EXPECT_NE(a, b);
  EXPECT_NE(buildGetRequest("c", {}).pdu.requestId, buildGetRequest("c", {}).pdu.requestId);
  EXPECT_GE(nextMsgId(), 1);
}

// One row of the parameterised suite: an authentication protocol and n, the digest length in bytes
// that the decoder must report for it.
struct AuthCase {
  SnmpAuthProtocol protocol;
  std::size_t n;
};

class V3Authentication : public ::testing::TestWithParam<AuthCase> {};

// The test authenticates a request and checks the digest in three ways: at the offset the decoder
// reports, against a fresh HMAC over the zeroed message, and after one byte has been tampered
// with.
TEST_P(V3Authentication, DigestWrittenAtTheReportedPlaceAndVerifiable) {
  const AuthCase c = GetParam();
  SnmpV3Credentials cred{"bob", c.protocol, "auth-secret", ppNone, "", slAuthNoPriv};
  const UsmUserKeys keys = createUsmUserKeys(cred, kEngineId);
  const SnmpV3Message m = buildV3Request(cred, testEngine(), {parseOid("1.3.6.1.2.1.1.5.0")});
  ConsoleCapture console;
  const V3EncodeResult r = encodeV3Message(m, keys, c.protocol, ppNone);
  ASSERT_TRUE(r.ok) << r.error;
  // These fixed header fragments only have to appear somewhere in the encoded message. Their
  // positions are not checked here.
  for (const char* part : {"02 01 03", "02 03 00 FF FF", "04 01 05"}) EXPECT_TRUE(containsBytes(r.message, hexBytes(part))) << part;
  // The encoder fills authParams in its own output only. The message passed in still has an empty
  // authParams afterwards.
  EXPECT_TRUE(m.usm.authParams.empty()) << "the caller's record must stay unchanged";

  const V3MessageDecodeResult d = decodeV3Message(r.message);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.value.usm.authParams.size(), c.n);
  // The offset that the encoder logs has to equal the offset the decoder finds, so both sides
  // agree on where the digest lies.
  EXPECT_TRUE(console.contains("[SNMP] Auth digest inserted at position " + std::to_string(d.authParamsOffset)));
  EXPECT_TRUE(checkAuthDigest(r.message, d.authParamsOffset, d.value.usm.authParams, keys.authKey, c.protocol));

  // The digest is the front of the HMAC over the message with zeros in its place.
  Bytes zeroed = r.message;
  // Overwrites the n digest bytes with zeros in place, which rebuilds the exact input the HMAC was
  // computed over.
  zeroed.replace(static_cast<std::size_t>(d.authParamsOffset), c.n, c.n, '\0');
  EXPECT_EQ(computeAuthDigest(keys.authKey, zeroed, c.protocol), d.value.usm.authParams);

  Bytes tampered = r.message;
  // Flipping the lowest bit of the last byte changes the message after it was signed, so the same
  // digest must no longer verify.
  tampered.back() ^= 0x01;
  EXPECT_FALSE(checkAuthDigest(tampered, d.authParamsOffset, d.value.usm.authParams, keys.authKey, c.protocol));
}

// The expected lengths are 12 for MD5 and SHA, then 16, 24, 32 and 48 for SHA-224 up to SHA-512.
INSTANTIATE_TEST_SUITE_P(AllProtocols, V3Authentication,
                         ::testing::Values(AuthCase{apMd5, 12}, AuthCase{apSha, 12}, AuthCase{apSha224, 16},
                                           AuthCase{apSha256, 24}, AuthCase{apSha384, 32}, AuthCase{apSha512, 48}));

TEST(Message, DigestPlaceIsExactEvenWhenTheEngineIdLooksLikeAPlaceholder) {
  // An engine id holding "04 0C" and twelve zeros must not receive the digest.
  SnmpV3Credentials cred{"u", apSha, "auth-secret", ppNone, "", slAuthNoPriv};
  EngineInfo engine = testEngine();
  // The decoded engine id must equal the one that was sent, which proves the digest did not land
  // in it. The check that follows proves the digest sits at the reported offset.
  engine.engineId = hexBytes("04 0C 00 00 00 00 00 00 00 00 00 00 00 00");
  const UsmUserKeys keys = createUsmUserKeys(cred, engine.engineId);
  const V3EncodeResult r = encodeV3Message(buildV3Request(cred, engine, {}), keys, apSha, ppNone);
  ASSERT_TRUE(r.ok);
  const V3MessageDecodeResult d = decodeV3Message(r.message);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.value.usm.authoritativeEngineId, engine.engineId);
  EXPECT_TRUE(checkAuthDigest(r.message, d.authParamsOffset, d.value.usm.authParams, keys.authKey, apSha));
}

TEST(Message, LongFormLengthsAreTheElementEncodersAndMoveTheDigestPlace) {
  // A user name past 127 bytes gives the USM SEQUENCE and the OCTET STRING around it long-form
  // lengths, both in front of the digest; forty varbinds take the scoped PDU past 255 bytes.
  const std::string user(130, 'u');
  // SHA-512 gives a 48-byte digest. Together with the 130-byte user name and forty OIDs, this
  // builds a message large enough to need long-form lengths.
  SnmpV3Credentials cred{user, apSha512, "auth-secret", ppNone, "", slAuthNoPriv};
  const UsmUserKeys keys = createUsmUserKeys(cred, kEngineId);
  std::vector<Oid> oids;
  for (std::uint32_t i = 1; i <= 40; ++i) oids.push_back({1, 3, 6, 1, 2, 1, 2, 2, 1, 10, i});
  const SnmpV3Message m = buildV3Request(cred, testEngine(), oids);
  const V3EncodeResult r = encodeV3Message(m, keys, apSha512, ppNone);
  ASSERT_TRUE(r.ok) << r.error;
  const V3MessageDecodeResult d = decodeV3Message(r.message);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.value.scopedPdu.pdu.varBinds.size(), 40u);
  EXPECT_TRUE(checkAuthDigest(r.message, d.authParamsOffset, d.value.usm.authParams, keys.authKey, apSha512));

  // Rebuilds the expected message from the separate element encoders. The varbinds are OIDs paired
  // with NULL, and the PDU carries the request id followed by two zero integers.
  Bytes varBinds;
  for (const Oid& oid : oids) varBinds += encodeSequence(encodeOid(oid) + encodeNull());
  Bytes pdu;
  appendTlv(pdu, kPduGetRequest,
            encodeInteger(m.scopedPdu.pdu.requestId) + encodeInteger(0) + encodeInteger(0) + encodeSequence(varBinds));
  const Bytes scoped = encodeSequence(encodeOctetString(kEngineId) + encodeOctetString("") + pdu);
  EXPECT_EQ(hexOf(encodeScopedPdu(m.scopedPdu)), hexOf(scoped));
  // Engine boots 7 and time 12345 come from testEngine. The 48 zero bytes stand in the digest
  // slot, and privacy parameters are left empty.
  const Bytes usm = encodeSequence(encodeOctetString(kEngineId) + encodeInteger(7) + encodeInteger(12345) +
                                   encodeOctetString(user) + encodeOctetString(Bytes(48, '\0')) + encodeOctetString(""));
  const Bytes header =
      encodeSequence(encodeInteger(m.msgId) + encodeInteger(65535) + encodeOctetString("\x05") + encodeInteger(3));
  const Bytes expected = encodeSequence(encodeInteger(3) + header + encodeOctetString(usm) + scoped);
  // Zeroing the 48 digest bytes in the real output makes it directly comparable with the expected
  // encoding, which was built with zeros in that slot.
  Bytes zeroed = r.message;
  zeroed.replace(static_cast<std::size_t>(d.authParamsOffset), 48, 48, '\0');
  EXPECT_EQ(hexOf(zeroed), hexOf(expected));
}

TEST(Message, PrivacyEncryptsTheScopedPdu) {
  // Each privacy protocol in turn is run over the same SHA-256 user and request.
  for (SnmpPrivProtocol priv : {ppDes, ppAes, ppAes192, ppAes256}) {
    SnmpV3Credentials cred{"carol", apSha256, "auth-secret", priv, "priv-secret", slAuthPriv};
    const UsmUserKeys keys = createUsmUserKeys(cred, kEngineId);
    const SnmpV3Message m = buildV3Request(cred, testEngine(), {parseOid("1.3.6.1.2.1.1.5.0")});
    ConsoleCapture console;
    const V3EncodeResult r = encodeV3Message(m, keys, apSha256, priv);
    ASSERT_TRUE(r.ok) << privProtocolName(priv) << ": " << r.error;
    EXPECT_TRUE(containsBytes(r.message, hexBytes("04 01 07")));
    const V3MessageDecodeResult d = decodeV3Message(r.message);
    ASSERT_TRUE(d.ok) << d.error;
    // Eight bytes of privacy parameters are required for DES and for each AES size.
    ASSERT_EQ(d.value.usm.privParams.size(), 8u);
    EXPECT_TRUE(console.contains("[SNMP] Privacy applied, encrypted len=" + std::to_string(d.value.encryptedPdu.size())));
    // Decrypts using the engine's boots and time from testEngine together with the received
    // privacy parameters. The plaintext may be longer than the scoped PDU, so only its leading
    // bytes are compared.
    const Bytes plain = decryptScopedPdu(d.value.encryptedPdu, keys.privKey, priv, 7, 12345, d.value.usm.privParams);
    const Bytes expected = encodeScopedPdu(m.scopedPdu);
    ASSERT_GE(plain.size(), expected.size());
    EXPECT_EQ(plain.substr(0, expected.size()), expected) << privProtocolName(priv);
    // As with authParams, the privacy parameters are filled in the output only and never written
    // back into the caller's message.
    EXPECT_TRUE(m.usm.privParams.empty());
  }
}

// Three requests that must be refused: one whose auth key was cleared, one whose priv key was cut
// to 8 bytes for AES, and one whose flags ask for privacy without authentication.
TEST(Message, RefusesASecurityLevelItCannotHonour) {
  SnmpV3Credentials cred{"dave", apSha, "auth-secret", ppAes, "priv-secret", slAuthPriv};
  const UsmUserKeys keys = createUsmUserKeys(cred, kEngineId);
  const SnmpV3Message m = buildV3Request(cred, testEngine(), {});

  UsmUserKeys noAuthKey = keys;
  noAuthKey.authKey.clear();
  EXPECT_FALSE(encodeV3Message(m, noAuthKey, apSha, ppAes).ok);

  UsmUserKeys shortPriv = keys;
  shortPriv.privKey.resize(8);
  const V3EncodeResult r = encodeV3Message(m, shortPriv, apSha, ppAes);
  EXPECT_FALSE(r.ok);
  // A refused encode must also leave the message bytes empty.
  EXPECT_TRUE(r.message.empty());

  SnmpV3Message privOnly = m;
  privOnly.msgFlags = 0x06;
  EXPECT_FALSE(encodeV3Message(privOnly, keys, apSha, ppAes).ok);
}

// Each decoder adds its own "Failed to decode …:" prefix to the error it gets from the level
// below. The cases cover a type 0xA4 PDU inside a V3 message, a version-2c message, a lone
// SEQUENCE tag, missing header and community fields, an octet string where an OID should be, and
// an unknown value tag.
TEST(MessageDecode, NestedFailureTexts) {
  ScopedPdu scoped;
  scoped.pdu.pduType = 0xA4;
  SnmpV3Message m = buildDiscoveryMessage();
  m.scopedPdu = scoped;
  const Bytes withTrapV1 = encodeV3Message(m, {}, apNone, ppNone).message;
  EXPECT_EQ(decodeV3Message(withTrapV1).error, "Failed to decode ScopedPDU: Failed to decode PDU: Unknown PDU type: 0xA4");
  EXPECT_EQ(decodePdu(hexBytes("A4 00"), 0).error, "Unknown PDU type: 0xA4");

  const Bytes v2c = encodeCommunityMessage(buildGetRequest("public", {}));
  EXPECT_EQ(decodeV3Message(v2c).error, "Not SNMPv3 message");
  EXPECT_EQ(decodeV3Message(hexBytes("30")).error, "Not a valid SNMP message");
  EXPECT_EQ(decodeV3Message(hexBytes("30 03 02 01 03")).error, "Header not a sequence");
  EXPECT_EQ(decodeCommunityMessage(hexBytes("30 03 02 01 01")).error, "Failed to decode community: Not an octet string");
  EXPECT_EQ(decodeVarBindList(hexBytes("30 04 30 02 04 00"), 0).error,
            "Failed to decode VarBind: Failed to decode OID: Not an OID");
  EXPECT_EQ(decodeVarBind(hexBytes("30 04 06 00 45"), 0).error, "Failed to decode value: Unknown tag: 0x45");
}

// Builds a PDU with the given request id, error status and type, a zero error index and an empty
// varbind list, then decodes it. The value is returned without checking ok.
Pdu responsePdu(std::int64_t requestId, std::int64_t errorStatus, std::uint8_t type = kPduResponse) {
  Bytes content = encodeInteger(requestId) + encodeInteger(errorStatus) + encodeInteger(0) + encodeVarBindList({});
  Bytes pdu;
  appendTlv(pdu, type, content);
  return decodePdu(pdu, 0).value;
}

// The error status is accepted up to 18, and 19 or -1 are refused. A request id of 2^31 does not
// fit the 32-bit field and is refused.
TEST(MessageDecode, PduValuesMustFitTheirFields) {
  const auto pduBytes = [](std::int64_t requestId, std::int64_t errorStatus, std::uint8_t type = kPduResponse) {
    Bytes pdu;
    appendTlv(pdu, type, encodeInteger(requestId) + encodeInteger(errorStatus) + encodeInteger(0) + encodeVarBindList({}));
    return pdu;
  };
  EXPECT_TRUE(decodePdu(pduBytes(5, 18), 0).ok);
  EXPECT_FALSE(decodePdu(pduBytes(5, 19), 0).ok);
  EXPECT_FALSE(decodePdu(pduBytes(5, -1), 0).ok);
  EXPECT_FALSE(decodePdu(pduBytes(2147483648LL, 0), 0).ok);
  const PduDecodeResult report = decodePdu(pduBytes(5, 0, kPduReport), 0);
  EXPECT_TRUE(report.ok);
  EXPECT_EQ(report.value.pduType, kPduReport);
  // For GetBulk the second integer is read as nonRepeaters, so 25 is accepted there and
  // errorStatus stays 0.
  const PduDecodeResult bulk = decodePdu(pduBytes(5, 25, kPduGetBulkRequest), 0);
  EXPECT_EQ(bulk.value.nonRepeaters, 25);
  EXPECT_EQ(bulk.value.errorStatus, 0);
}

TEST(MessageDecode, CommunityVersionsZeroToThree) {
  // Versions 0 to 3 round-trip unchanged. The loop runs to 4 so that the first rejected value is
  // covered as well.
  for (int version = 0; version <= 4; ++version) {
    CommunityMessage m = buildGetRequest("public", {});
    m.version = static_cast<std::uint8_t>(version);
    const CommunityMessageDecodeResult d = decodeCommunityMessage(encodeCommunityMessage(m));
    EXPECT_EQ(d.ok, version <= 3) << version;
    if (d.ok) {
      EXPECT_EQ(d.value.version, version);
    }
  }
}

TEST(MessageDecode, FlagsAndHeaderLayout) {
  // Empty msgFlags: a plain scoped PDU with flags 0.
  const Bytes header = encodeSequence(encodeInteger(9) + encodeInteger(65535) + encodeOctetString("") + encodeInteger(3));
  // Empty USM parameters, wrapped in the OCTET STRING that the message layout requires.
  const Bytes usm = encodeOctetString(encodeUsmParams({}));
  ScopedPdu scoped;
  scoped.pdu = responsePdu(1, 0);
  const Bytes plain = encodeSequence(encodeInteger(3) + header + usm + encodeScopedPdu(scoped));
  const V3MessageDecodeResult d = decodeV3Message(plain);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.value.msgFlags, 0);
  EXPECT_EQ(d.value.scopedPdu.pdu.pduType, kPduResponse);

  // A header whose declared length is longer than its four fields: the security
  // parameters are read where the declared length ends.
  const Bytes longHeader =
      encodeSequence(encodeInteger(9) + encodeInteger(65535) + encodeOctetString("\x04") + encodeInteger(3) + encodeNull());
  UsmSecurityParameters p;
  p.userName = "eve";
  const V3MessageDecodeResult d2 =
      decodeV3Message(encodeSequence(encodeInteger(3) + longHeader + encodeOctetString(encodeUsmParams(p)) + encodeScopedPdu(scoped)));
  ASSERT_TRUE(d2.ok) << d2.error;
  EXPECT_EQ(d2.value.usm.userName, "eve");

  // The privacy bit: msgData is an OCTET STRING kept for the caller to decrypt.
  const Bytes privHeader = encodeSequence(encodeInteger(9) + encodeInteger(65535) + encodeOctetString("\x03") + encodeInteger(3));
  ConsoleCapture console;
  const V3MessageDecodeResult d3 =
      decodeV3Message(encodeSequence(encodeInteger(3) + privHeader + usm + encodeOctetString("\x01\x02\x03")));
  ASSERT_TRUE(d3.ok) << d3.error;
  EXPECT_EQ(d3.value.encryptedPdu, "\x01\x02\x03");
  EXPECT_EQ(d3.value.scopedPdu.pdu.pduType, 0);
  EXPECT_TRUE(console.contains("[SNMPv3] Encrypted PDU stored, len=3"));
}

// The request id is checked first, even when the type and error status would also fail. The PDU
// type comes next and the error status last, with status 2 reported by its name. A good response
// gives ok with an empty error text.
TEST(CheckResponse, OrderOfChecks) {
  CommunityMessage request = buildGetRequest("public", {});
  CommunityMessage response;
  response.pdu = responsePdu(request.pdu.requestId + 1, 5, kPduReport);
  EXPECT_EQ(checkResponse(request, response).error, "Request ID mismatch");
  response.pdu = responsePdu(request.pdu.requestId, 0, kPduReport);
  EXPECT_EQ(checkResponse(request, response).error, "Response is not a GET-RESPONSE PDU");
  response.pdu = responsePdu(request.pdu.requestId, 2);
  EXPECT_EQ(checkResponse(request, response).error, "SNMP error: noSuchName");
  response.pdu = responsePdu(request.pdu.requestId, 0);
  const CheckResult ok = checkResponse(request, response);
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.error, "");
}

TEST(IsExceptionValue, OnlyTheThreeExceptionKinds) {
  // A NULL value is not an exception. Only noSuchObject, noSuchInstance and endOfMibView count as
  // exceptions.
  EXPECT_FALSE(isExceptionValue({{1}, newNullValue()}));
  for (SnmpValueKind k : {svkNoSuchObject, svkNoSuchInstance, svkEndOfMibView})
    EXPECT_TRUE(isExceptionValue({{1}, newExceptionValue(k)}));
}

}  // namespace
}  // namespace snmp
