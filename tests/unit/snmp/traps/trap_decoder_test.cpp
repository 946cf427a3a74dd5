// Decoding of trap datagrams as devices send them: fields, refusals and their log lines,
// and what the receiver trusts (community per sender, v3 digest and privacy).
#include <gtest/gtest.h>

#include "snmp/traps/trap_credentials.hpp"
#include "snmp/traps/trap_decoder.hpp"
#include "test_support.hpp"
#include "trap_builders.hpp"

using namespace snmp;
using namespace snmp::traps;
using namespace trap_test;

namespace {

// Community check used by every parse: only s3cret is accepted, whatever the sender address.
const CommunityCheck kAcceptSecret = [](const std::string&, std::string_view community) {
  return community == "s3cret";
};

// Clearing the v3 credential list before and after each test keeps users trusted in one test from
// decoding traps in another.
class TrapDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override { clearV3TrapCredentials(); }
  void TearDown() override { clearV3TrapCredentials(); }
  std::optional<TrapInfo> parse(const Bytes& data, const std::string& from = "10.0.0.1") {
    return parseTrap(data, from, kAcceptSecret);
  }
  test_support::ConsoleCapture console;
};

TEST_F(TrapDecoderTest, LinkDownFieldsAndVarbindsInOrder) {
  // The default v2cTrap sends wire version 1, which the log reports as version 1 and the parser
  // treats as v2c.
  const auto trap = parse(v2cTrap("s3cret", linkDownVarbinds()));
  ASSERT_TRUE(trap);
  EXPECT_EQ(trap->trapType, ttLinkDown);
  EXPECT_EQ(trap->trapOid, "1.3.6.1.6.3.1.1.5.3");
  EXPECT_EQ(trap->sysUptime, 12345);
  EXPECT_EQ(trap->ifIndex, 3);
  EXPECT_EQ(trap->ifDescr, "");
  EXPECT_EQ(trap->ifOperStatus, 2);
  ASSERT_EQ(trap->varbinds.size(), 5u);
  // Time ticks are rendered as text: 12345 hundredths make 123 seconds, shown as 0d 0h 2m 3s.
  // ifDescr stays empty because no description varbind is sent.
  EXPECT_EQ(trap->varbinds[0], (TrapVarbind{"1.3.6.1.2.1.1.3.0", "0d 0h 2m 3s"}));
  EXPECT_EQ(trap->varbinds[4].oid, "1.3.6.1.2.1.2.2.1.8.3");
  EXPECT_TRUE(console.has("Detected SNMP version: 1 from 10.0.0.1"));
  EXPECT_TRUE(console.has("Parsed v2c trap from 10.0.0.1: type=linkDown oid=1.3.6.1.6.3.1.1.5.3 varbinds=5"));
}

TEST_F(TrapDecoderTest, InterfaceColumnsAreMatchedOnWholeArcs) {
  // ifInOctets.3 (column 10) must not pass for ifIndex, nor ifSpeed (column 5 of 2.2.1.2x) for ifDescr.
  auto varbinds = linkDownVarbinds();
  // The inserted counter sits before the real ifIndex varbind. A character-prefix match on the
  // ifIndex column would take its 5000 instead of 3. Likewise, the column 22 text shares its
  // leading characters with the description column.
  varbinds.insert(varbinds.begin() + 3, counter("1.3.6.1.2.1.2.2.1.10.3", 5000));
  varbinds.push_back(text("1.3.6.1.2.1.2.2.1.22.3", "not a description"));
  varbinds.push_back(text("1.3.6.1.2.1.2.2.1.2.3", "GigabitEthernet0/3"));
  const auto trap = parse(v2cTrap("s3cret", varbinds));
  ASSERT_TRUE(trap);
  EXPECT_EQ(trap->ifIndex, 3);
  EXPECT_EQ(trap->ifDescr, "GigabitEthernet0/3");
}

TEST_F(TrapDecoderTest, TrapTypeFromTheTrapOid) {
  // Standard trap OIDs map to their types only as exact OIDs, so a suffix gives unknown. Anything
  // under the enterprises arc, even the bare arc itself, is enterprise.
  const std::pair<std::string, TrapType> cases[] = {
      {"1.3.6.1.6.3.1.1.5.1", ttColdStart},   {"1.3.6.1.6.3.1.1.5.2", ttWarmStart},
      {"1.3.6.1.6.3.1.1.5.4", ttLinkUp},      {"1.3.6.1.6.3.1.1.5.5", ttAuthFailure},
      {"1.3.6.1.6.3.1.1.5.6", ttUnknown},     {"1.3.6.1.6.3.1.1.5.1.0", ttUnknown},
      {"1.3.6.1.4.1.9.9.43.2.0.1", ttEnterprise}, {"1.3.6.1.4.1", ttEnterprise},
      {"1.3.6.1.4.10.2", ttUnknown},  // shares the characters, not the arcs
  };
  for (const auto& [oid, type] : cases) {
    const auto trap = parse(v2cTrap("s3cret", trapVarbinds(oid)));
    ASSERT_TRUE(trap) << oid;
    EXPECT_EQ(trap->trapType, type) << oid;
    EXPECT_EQ(trapTypeName(trap->trapType), trapTypeName(type));
  }
  // A value outside the enum has an empty name.
  EXPECT_EQ(trapTypeName(static_cast<TrapType>(7)), "");
  // The later snmpTrapOID.0 wins; none at all keeps unknown and an empty OID.
  auto two = trapVarbinds("1.3.6.1.6.3.1.1.5.1", {oidValue("1.3.6.1.6.3.1.1.4.1.0", "1.3.6.1.6.3.1.1.5.5")});
  EXPECT_EQ(parse(v2cTrap("s3cret", two))->trapType, ttAuthFailure);
  const auto none = parse(v2cTrap("s3cret", {integer("1.3.6.1.2.1.2.2.1.1.1", 1)}));
  EXPECT_EQ(none->trapType, ttUnknown);
  EXPECT_EQ(none->trapOid, "");
}

TEST_F(TrapDecoderTest, RefusedDatagramsAndTheirLines) {
  struct Case {
    Bytes data;
    std::string line;
  };
  // A v1 Trap PDU inside a version-0 message. It is refused by its version before the PDU is
  // looked at.
  const Bytes v1 = v2cTrap("s3cret", {}, 0xA4, 0);
  // Each case checks the refusal and its exact log line. The cases are a datagram whose version
  // reads as -1, an unsupported version, an inform whose tag is not the v2 trap tag, and a wrong
  // or empty community.
  const Case cases[] = {
      {"\x30\x03\x02\x01\x01", "Unknown SNMP version: -1"},
      {v1, "Unknown SNMP version: 0"},
      {v2cTrap("s3cret", linkDownVarbinds(), kPduInformRequest), "Not a trap PDU: tag=0xA6 (expected 0xA7)"},
      {v2cTrap("forged", linkDownVarbinds()), "Dropped v2c trap from 10.0.0.1: community not configured"},
      {v2cTrap("", linkDownVarbinds()), "Dropped v2c trap from 10.0.0.1: community not configured"},
  };
  for (const auto& c : cases) {
    console.lines.clear();
    EXPECT_FALSE(parse(c.data)) << c.line;
    EXPECT_TRUE(console.has(c.line)) << console.all();
    EXPECT_FALSE(console.all().find("forged") != std::string::npos) << "a community is never logged";
  }
  EXPECT_TRUE(parse(v1).has_value() == false);
}

TEST_F(TrapDecoderTest, CutDatagramKeepsTheVarbindsBeforeTheCutAndSkipsUndecodableValues) {
  // A varbind whose OID has an arc of 2^32 (refused by the reader) between good ones.
  std::string list;
  const auto good = linkDownVarbinds();
  for (std::size_t i = 0; i < good.size(); ++i) {
    if (i == 2) {
      Bytes bad;
      appendTlv(bad, kTagOid, std::string("\x2b\x90\x80\x80\x80\x00", 6));
      bad += encodeInteger(7);
      appendTlv(list, kTagSequence, bad);
    }
    list += encodeVarBind(good[i]);
  }
  // The PDU is request id 42 with zero error status and index, followed by the varbind list. The
  // outer message holds version 1 and the community.
  Bytes pdu = encodeInteger(42) + encodeInteger(0) + encodeInteger(0);
  appendTlv(pdu, kTagSequence, list);
  Bytes body = encodeInteger(1) + encodeOctetString("s3cret");
  appendTlv(body, kPduTrapV2, pdu);
  Bytes whole;
  appendTlv(whole, kTagSequence, body);
  const auto full = parse(whole);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->varbinds.size(), 5u) << "the undecodable varbind is left out, its neighbours stay";
  // Dropping the last four bytes cuts into the final varbind. That varbind is lost while the four
  // before it still decode, even though the outer lengths now overrun the data.
  const auto cut = parse(whole.substr(0, whole.size() - 4));
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->varbinds.size(), 4u);
  EXPECT_TRUE(console.has("varbinds=4"));
  // Every prefix of a trap decodes or is refused without reading past its end.
  for (std::size_t n = 0; n < whole.size(); ++n) (void)parse(whole.substr(0, n));
}

// Builds credentials in the field order SnmpV3Credentials takes. Shared default pass phrases let
// each case change only the part it tests.
SnmpV3Credentials user(const std::string& name, SnmpAuthProtocol auth, SnmpPrivProtocol priv, SnmpSecurityLevel level,
                       const std::string& authPass = "authpass123", const std::string& privPass = "privpass123") {
  return {name, auth, authPass, priv, privPass, level};
}

// Registers credentials as trusted on the receiving side, as the config and device loaders would.
void trust(const SnmpV3Credentials& c) {
  addV3TrapCredential(c.userName, c.authPassword, c.privPassword, c.authProtocol, c.privProtocol, c.securityLevel);
}

// Each auth and privacy pairing is trusted and then sent once. The parse must verify the digest
// and, where privacy is set, decrypt to the same five varbinds.
TEST_F(TrapDecoderTest, V3TrapsAreAcceptedOnlyWithAVerifiedDigest) {
  const auto cases = {user("sha", apSha, ppNone, slAuthNoPriv), user("md5aes", apMd5, ppAes, slAuthPriv),
                      user("s256aes256", apSha256, ppAes256, slAuthPriv), user("s224aes192", apSha224, ppAes192, slAuthPriv),
                      user("shades", apSha, ppDes, slAuthPriv)};
  for (const auto& c : cases) {
    trust(c);
    const auto trap = parse(v3Trap(c, linkDownVarbinds()));
    ASSERT_TRUE(trap) << c.userName << "\n" << console.all();
    EXPECT_EQ(trap->trapType, ttLinkDown);
    EXPECT_EQ(trap->ifIndex, 3);
  }
  EXPECT_TRUE(console.has("Decrypted scoped PDU, 5 varbinds"));
  EXPECT_TRUE(console.has("Parsed v3 trap: type=linkDown oid=1.3.6.1.6.3.1.1.5.3 varbinds=5"));
}

TEST_F(TrapDecoderTest, V3TrapsThatCannotBeTrustedAreDropped) {
  const auto known = user("ops", apSha256, ppAes, slAuthPriv);
  trust(known);
  struct Case {
    Bytes data;
    std::string line;
  };
  // Each trap differs from the trusted ops user in one respect. The cases are an unknown user, no
  // authentication, and a wrong auth pass phrase that fails the digest. The last two are a wrong
  // privacy pass phrase, whose decrypted bytes do not decode, and a GetRequest PDU.
  const Case cases[] = {
      {v3Trap(user("nobody", apSha, ppAes, slAuthPriv), linkDownVarbinds()), "No credentials found for user: nobody"},
      {v3Trap(user("ops", apNone, ppNone, slNoAuthNoPriv), linkDownVarbinds()), "not authenticated (user ops)"},
      {v3Trap(user("ops", apSha256, ppAes, slAuthPriv, "wrongpass1"), linkDownVarbinds()), "authentication failed for user ops"},
      {v3Trap(user("ops", apSha256, ppAes, slAuthPriv, "authpass123", "wrongpriv1"), linkDownVarbinds()),
       "Failed to decode decrypted scoped PDU: "},
      {v3Trap(known, linkDownVarbinds(), kPduGetRequest), "Not a trap PDU type: 160"},
  };
  for (const auto& c : cases) {
    console.lines.clear();
    EXPECT_FALSE(parse(c.data)) << c.line;
    EXPECT_TRUE(console.has(c.line)) << console.all();
    EXPECT_FALSE(console.has("authpass123") || console.has("privpass123")) << "pass phrases are never logged";
  }
  // An inform is decoded like a trap (and not answered).
  console.lines.clear();
  // The type message is printed for the inform as well, but unlike the GetRequest case a result is
  // returned.
  EXPECT_TRUE(parse(v3Trap(known, linkDownVarbinds(), kPduInformRequest)));
  EXPECT_TRUE(console.has("Not a trap PDU type: 166"));
}

TEST_F(TrapDecoderTest, PrivacyNeedsAPrivacyKey) {
  const auto sender = user("half", apSha, ppAes, slAuthPriv);
  // The stored user lacks the privacy level, so no privacy key is available. Decrypting the AES
  // payload yields nothing, and the trap is refused.
  addV3TrapCredential("half", "authpass123", "privpass123", apSha, ppAes, slAuthNoPriv);
  EXPECT_FALSE(parse(v3Trap(sender, linkDownVarbinds())));
  EXPECT_TRUE(console.has("Decryption produced empty result"));
}

}  // namespace
