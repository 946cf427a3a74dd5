// Values, OIDs, display texts and enumeration names.
#include <gtest/gtest.h>

#include <limits>

#include "snmp/engine/records.hpp"
#include "snmp/engine/value.hpp"

namespace snmp {
namespace {

TEST(ParseOid, AcceptsDottedTextAndSkipsEmptyParts) {
  // Empty parts from leading, doubled or trailing dots are skipped; a leading plus is accepted and
  // an underscore between digits is dropped, so "1_0" reads as 10.
  EXPECT_EQ(parseOid("1.3.6.1.2.1.1.1.0"), (Oid{1, 3, 6, 1, 2, 1, 1, 1, 0}));
  for (const char* text : {".1.3.6", "1..3.6", "1.3.6."}) EXPECT_EQ(parseOid(text), (Oid{1, 3, 6})) << text;
  EXPECT_TRUE(parseOid("").empty());
  EXPECT_TRUE(parseOid("...").empty());
  EXPECT_EQ(parseOid("1.+3"), (Oid{1, 3}));
  // 4294967295, the largest 32-bit arc, is accepted.
  EXPECT_EQ(parseOid("1_0.4294967295"), (Oid{10, 4294967295u}));
  EXPECT_EQ(oidToString(parseOid(".1..3.")), "1.3");
}

TEST(ParseOid, RefusesBadParts) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"1.x.3", "invalid unsigned integer: x"},
      {"1. 3", "invalid unsigned integer:  3"},
      {"1.-3", "Parsed integer outside of valid range"},
      {"1.3_", "invalid unsigned integer: 3_"},
      {"1.+", "invalid unsigned integer: +"},
      {"1.99999999999999999999999", "Parsed integer outside of valid range"},
      // An arc past 32 bits is refused rather than cut to its low bits.
      {"1.4294967296", "Parsed integer outside of valid range"},
  };
  // Each bad text must throw std::invalid_argument, with a message that names the bad part or
  // reports the range error.
  for (const auto& c : cases) {
    try {
      parseOid(c.text);
      ADD_FAILURE() << c.text << " was accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.text;
    }
  }
}

TEST(OidText, DottedFormAndPrefixTestOnWholeArcs) {
  // An empty OID prints as an empty string.
  EXPECT_EQ(oidToString({}), "");
  EXPECT_EQ(oidToString(toOid({1, 3, 6, 1, 4, 1, 4294967295u})), "1.3.6.1.4.1.4294967295");
  const Oid column = parseOid("1.3.6.1.2.1.2.2.1.2");
  const Oid cell = parseOid("1.3.6.1.2.1.2.2.1.2.5");
  EXPECT_TRUE(oidHasPrefix(column, cell));
  EXPECT_FALSE(oidHasPrefix(cell, column));
  // An empty prefix matches every OID and an OID is its own prefix; arcs are compared whole, so
  // ...2 is no prefix of ...20.
  EXPECT_TRUE(oidHasPrefix({}, cell));
  EXPECT_TRUE(oidHasPrefix(cell, cell));
  EXPECT_FALSE(oidHasPrefix(parseOid("1.3.6.1.2.1.2.2.1.2"), parseOid("1.3.6.1.2.1.2.2.1.20")));
}

TEST(ValueToString, TimeTicksAsDaysHoursMinutesSeconds) {
  const struct {
    std::uint32_t ticks;
    const char* text;
  } cases[] = {{0, "0d 0h 0m 0s"},           {99, "0d 0h 0m 0s"},         {100, "0d 0h 0m 1s"},
               {6000, "0d 0h 1m 0s"},        {8640000, "1d 0h 0m 0s"},    {123456789, "14d 6h 56m 7s"},
               {4294967295u, "497d 2h 27m 52s"}};
  // Ticks are hundredths of a second cut to whole seconds: 123456789 ticks are 1234567 s, which is
  // 14 days, 6 hours, 56 minutes and 7 seconds.
  for (const auto& c : cases) EXPECT_EQ(valueToString(newTimeTicksValue(c.ticks)), c.text) << c.ticks;
}

TEST(ValueToString, EveryKind) {
  EXPECT_EQ(valueToString(newIntegerValue(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
  EXPECT_EQ(valueToString(newCounter64Value(18446744073709551615u)), "18446744073709551615");
  EXPECT_EQ(valueToString(newCounter32Value(4294967295u)), "4294967295");
  EXPECT_EQ(valueToString(newGauge32Value(7)), "7");
  // Opaque values show only their byte count.
  EXPECT_EQ(valueToString(newOpaqueValue("")), "(opaque: 0 bytes)");
  // String values come back byte for byte, including NUL and 0xFF.
  EXPECT_EQ(valueToString(newStringValue(std::string("\x00\xFF", 2))), std::string("\x00\xFF", 2));
  EXPECT_EQ(valueToString(newIpAddressValue({192, 168, 1, 10})), "192.168.1.10");
  EXPECT_EQ(valueToString(newOidValue({1, 3, 6})), "1.3.6");
  EXPECT_EQ(valueToString(newNullValue()), "NULL");
  EXPECT_EQ(valueToString(newExceptionValue(svkNoSuchObject)), "noSuchObject");
  EXPECT_EQ(valueToString(newExceptionValue(svkNoSuchInstance)), "noSuchInstance");
  EXPECT_EQ(valueToString(newExceptionValue(svkEndOfMibView)), "endOfMibView");
}

TEST(SnmpValue, ZeroStateAndFieldAccessOfAnotherKindThrows) {
  const SnmpValue zero;
  // A default-built value is the integer 0.
  EXPECT_EQ(zero.kind(), svkInteger);
  EXPECT_EQ(zero.intVal(), 0);
  const SnmpValue counter = newCounter32Value(5);
  // Reading a field of another kind throws FieldAccessError naming the accessor, the type and the
  // kind.
  try {
    (void)counter.intVal();
    FAIL() << "intVal of a Counter32 was readable";
  } catch (const FieldAccessError& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("intVal"), std::string::npos);
    EXPECT_NE(what.find("SnmpValue"), std::string::npos);
    EXPECT_NE(what.find("svkCounter32"), std::string::npos);
  }
  EXPECT_THROW((void)newNullValue().strVal(), FieldAccessError);
  EXPECT_THROW((void)newStringValue("x").uint64Val(), FieldAccessError);
  // Opaque values are read through strVal like strings.
  EXPECT_EQ(newOpaqueValue("ab").strVal(), "ab");
}

TEST(Records, CopiesAreDeep) {
  VarBind copy;
  {
    auto source = std::make_unique<VarBind>(VarBind{{1, 3, 6}, newOidValue({1, 3, 6, 1, 4, 1, 9})});
    // The source is destroyed before the copy is read, so the copy's OID value must not depend on
    // it.
    copy = *source;
  }
  EXPECT_EQ(valueToString(copy.value), "1.3.6.1.4.1.9");
  SnmpV3Credentials c{"user", apSha256, "authpass", ppAes, "privpass", slAuthPriv};
  SnmpV3Credentials d = copySnmpV3Credentials(c);
  // Changing the original after copySnmpV3Credentials leaves the copy's password as it was.
  c.authPassword.assign("changed");
  EXPECT_EQ(d.authPassword, "authpass");
  EXPECT_EQ(d.securityLevel, slAuthPriv);
}

TEST(EnumerationTexts, NamesAndOutOfRangeValues) {
  // Out-of-range enumeration values give an empty name; named error statuses end at 18.
  EXPECT_EQ(securityLevelName(static_cast<SnmpSecurityLevel>(2)), "");
  EXPECT_EQ(securityLevelName(slAuthPriv), "slAuthPriv");
  EXPECT_EQ(authProtocolName(apSha384), "SHA-384");
  EXPECT_EQ(authProtocolName(static_cast<SnmpAuthProtocol>(7)), "");
  EXPECT_EQ(privProtocolName(ppAes192), "AES-192");
  EXPECT_EQ(errorStatusName(2), "noSuchName");
  EXPECT_EQ(errorStatusName(18), "inconsistentName");
  EXPECT_EQ(errorStatusName(19), "");
  EXPECT_EQ(vendorName(vndSonicwall), "sonicwall");
  EXPECT_EQ(neighborProtocolName(npCdp), "CDP");
  EXPECT_EQ(valueKindName(svkEndOfMibView), "svkEndOfMibView");
  // privKeyLength is the cipher key alone, 8 for DES, while extendPrivKey keeps 16 for DES key
  // plus pre-IV.
  EXPECT_EQ(privKeyLength(ppNone), 0);
  EXPECT_EQ(privKeyLength(ppDes), 8);
  EXPECT_EQ(privKeyLength(ppAes256), 32);
}

}  // namespace
}  // namespace snmp
