// BER codec: the byte-exact vectors, the readers' failures and the refusals of what the
// codec cannot represent.
#include <gtest/gtest.h>

#include <limits>

#include "snmp/engine/ber.hpp"
#include "test_support.hpp"

namespace snmp {
namespace {

using testing::hexBytes;
using testing::hexOf;

// Lengths up to 127 use one byte; above that comes 0x80 plus the count of big-endian length bytes,
// so 128 is the first to need 81 80 and 256 the first to need two bytes.
TEST(BerEncode, Lengths) {
  const struct {
    std::int64_t n;
    const char* hex;
  } cases[] = {{0, "00"},       {127, "7F"},         {128, "81 80"},         {255, "81 FF"},
               {256, "82 01 00"}, {65535, "82 FF FF"}, {65536, "83 01 00 00"}, {16777216, "84 01 00 00 00"}};
  for (const auto& c : cases) EXPECT_EQ(hexOf(encodeLength(c.n)), c.hex) << c.n;
}

// Integers are minimal two's complement: 128 needs a leading 00 to keep the sign bit clear (02 02
// 00 80), while -128 fits in the single byte 80 and -129 needs FF 7F.
TEST(BerEncode, Integers) {
  const struct {
    std::int64_t v;
    const char* hex;
  } cases[] = {{0, "02 01 00"},
               {127, "02 01 7F"},
               {128, "02 02 00 80"},
               {256, "02 02 01 00"},
               {65535, "02 03 00 FF FF"},
               {-1, "02 01 FF"},
               {-128, "02 01 80"},
               {-129, "02 02 FF 7F"},
               {std::numeric_limits<std::int64_t>::max(), "02 08 7F FF FF FF FF FF FF FF"},
               {std::numeric_limits<std::int64_t>::min(), "02 08 80 00 00 00 00 00 00 00"}};
  for (const auto& c : cases) EXPECT_EQ(hexOf(encodeInteger(c.v)), c.hex) << c.v;
}

TEST(BerEncode, UnsignedOidIpAndStructures) {
  // Unsigned values gain a leading 00 whenever their top bit is set, which is why the 32-bit
  // maximum takes five content bytes and the 64-bit maximum nine.
  EXPECT_EQ(hexOf(encodeUnsigned32(kTagCounter32, 0)), "41 01 00");
  EXPECT_EQ(hexOf(encodeUnsigned32(kTagCounter32, 100)), "41 01 64");
  EXPECT_EQ(hexOf(encodeUnsigned32(kTagCounter32, 128)), "41 02 00 80");
  EXPECT_EQ(hexOf(encodeUnsigned32(kTagCounter32, 4294967295u)), "41 05 00 FF FF FF FF");
  EXPECT_EQ(hexOf(encodeCounter64(18446744073709551615u)), "46 09 00 FF FF FF FF FF FF FF FF");
  // The first two arcs fold into one byte, 40*1+3 = 0x2B; later arcs are base 128 with the high
  // bit marking continuation, so 200 becomes 81 48 (1*128+72).
  EXPECT_EQ(hexOf(encodeOid(parseOid("1.3.6.1.2.1.1.1.0"))), "06 08 2B 06 01 02 01 01 01 00");
  EXPECT_EQ(hexOf(encodeOid(parseOid("1.3.6.1.4.1.200.16384.4294967295"))),
            "06 0F 2B 06 01 04 01 81 48 81 80 00 8F FF FF FF 7F");
  // An OID of fewer than two arcs encodes with empty contents.
  EXPECT_EQ(hexOf(encodeOid({1})), "06 00");
  EXPECT_EQ(hexOf(encodeOid({})), "06 00");
  EXPECT_EQ(hexOf(encodeIpAddress({192, 168, 1, 10})), "40 04 C0 A8 01 0A");
  EXPECT_EQ(hexOf(encodeVarBindList({})), "30 00");
  EXPECT_EQ(hexOf(encodeValue(newExceptionValue(svkNoSuchInstance))), "81 00");
  EXPECT_EQ(hexOf(encodeValue(newOpaqueValue("\xAB"))), "44 01 AB");
  EXPECT_EQ(hexOf(encodeVarBind({{1, 3, 6}, newNullValue()})), "30 06 06 02 2B 06 05 00");
}

TEST(BerDecode, IntegersAndUnsigned) {
  // consumed counts the tag and length bytes as well, and empty contents read as 0.
  IntDecodeResult r = decodeInteger(hexBytes("02 00"), 0);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.value, 0);
  EXPECT_EQ(r.consumed, 2);
  EXPECT_EQ(decodeInteger(hexBytes("02 01 FF"), 0).value, -1);
  EXPECT_EQ(decodeInteger(hexBytes("02 02 00 FF"), 0).value, 255);
  // The expected value pins the reading of five content bytes whose top byte is 01 to the low 32
  // bits, 5.
  const ValueDecodeResult v = decodeValue(hexBytes("41 05 01 00 00 00 05"), 0);
  ASSERT_TRUE(v.ok);
  EXPECT_EQ(v.value.kind(), svkCounter32);
  EXPECT_EQ(v.value.uint32Val(), 5u);
  EXPECT_EQ(decodeValue(hexBytes("41 05 00 FF FF FF FF"), 0).value.uint32Val(), 4294967295u);
}

TEST(BerDecode, LengthHeader) {
  // A lone 0x80 is the indefinite form; 82 01 announces two length bytes but supplies one; offset
  // 1 in a one-byte buffer is past the end.
  EXPECT_EQ(decodeTlvHeader(hexBytes("80"), 0).error, "Indefinite length not supported");
  EXPECT_EQ(decodeTlvHeader(hexBytes("82 01"), 0).error, "Length field extends beyond data");
  EXPECT_EQ(decodeTlvHeader(hexBytes("05"), 1).error, "Unexpected end of data");
  // Four length bytes 00 00 01 00 give 256, and size counts the 84 byte plus the four (5).
  const LengthDecodeResult r = decodeTlvHeader(hexBytes("84 00 00 01 00"), 0);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.length, 256);
  EXPECT_EQ(r.size, 5);
  // Lengths the codec cannot represent are refused, not truncated to 64 bits.
  EXPECT_FALSE(decodeTlvHeader(hexBytes("89 00 00 00 00 00 00 00 00 01"), 0).ok);
  EXPECT_FALSE(decodeTlvHeader(hexBytes("88 80 00 00 00 00 00 00 00"), 0).ok);
  // The length fits, but the offset plus the length would overflow.
  EXPECT_FALSE(decodeTlvHeader(hexBytes("88 7F FF FF FF FF FF FF FF"), 0).ok);  // end not representable
  const ValueDecodeResult huge = decodeValue(hexBytes("05 88 7F FF FF FF FF FF FF 00"), 0);
  EXPECT_TRUE(huge.ok);  // NULL content is skipped unread
  EXPECT_GT(huge.consumed, 0);
}

// The error texts are checked word for word, since callers show them. The cases run as the array
// is built. In the last one, 90 80 80 80 80 00 is 16 shifted left by five 7-bit groups, 2^39,
// which no 32-bit arc can hold.
TEST(BerDecode, ReaderFailuresCarryTheirTexts) {
  const struct {
    const char* name;
    std::string error;
    const char* expected;
  } cases[] = {
      {"string past end", decodeOctetString(hexBytes("04 05 41 42"), 0).error, "String data extends beyond buffer"},
      {"ip length", decodeIpAddress(hexBytes("40 03 01 02 03"), 0).error, "Invalid IP address length"},
      {"ip past end", decodeIpAddress(hexBytes("40 04 01 02"), 0).error, "IP address data extends beyond buffer"},
      {"int wrong tag", decodeInteger(hexBytes("04 00"), 0).error, "Not an integer"},
      {"int at end", decodeInteger(hexBytes("02 00"), 2).error, "Not an integer"},
      {"int past end", decodeInteger(hexBytes("02 02 01"), 0).error, "Integer data extends beyond buffer"},
      {"unsigned at end", decodeUnsigned(hexBytes(""), 0).error, "Unexpected end of data"},
      {"unsigned wrong tag", decodeUnsigned(hexBytes("02 01 00"), 0).error, "Not an unsigned type"},
      {"oid short", decodeOid(hexBytes("06 03 2B 06"), 0).error, "OID data extends beyond buffer"},
      {"oid wrong tag", decodeOid(hexBytes("04 00"), 0).error, "Not an OID"},
      {"unknown tag no length", decodeValue(hexBytes("45"), 0).error, "Unknown tag: 0x45"},
      {"null without length", decodeValue(hexBytes("05"), 0).error, "Unexpected end of data"},
      {"arc over 32 bits", decodeOid(hexBytes("06 07 2B 90 80 80 80 80 00"), 0).error, "OID arc out of range"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error, c.expected) << c.name;
  // A failed read reports consumed 0 and an empty value, not whatever it parsed before failing.
  const OidDecodeResult failed = decodeOid(hexBytes("06 03 2B 06"), 0);
  EXPECT_EQ(failed.consumed, 0);
  EXPECT_TRUE(failed.value.empty());
}

TEST(BerDecode, SpecialValues) {
  const ValueDecodeResult opaque = decodeValue(hexBytes("44 02 AB CD"), 0);
  ASSERT_TRUE(opaque.ok);
  EXPECT_EQ(opaque.value.kind(), svkOpaque);
  EXPECT_EQ(opaque.value.strVal(), hexBytes("AB CD"));
  EXPECT_EQ(opaque.consumed, 4);
  // An unknown tag that has a length decodes into a placeholder string and is skipped whole,
  // unlike the bare 45 above, which fails for lack of a length.
  const ValueDecodeResult unknown = decodeValue(hexBytes("45 01 00"), 0);
  ASSERT_TRUE(unknown.ok);
  EXPECT_EQ(unknown.value.strVal(), "(unknown type: 0x45)");
  EXPECT_EQ(unknown.consumed, 3);
  const ValueDecodeResult null = decodeValue(hexBytes("05 00"), 0);
  EXPECT_EQ(null.value.kind(), svkNull);
  EXPECT_EQ(null.consumed, 2);
  // 80 with empty contents is the context tag for noSuchObject.
  EXPECT_EQ(decodeValue(hexBytes("80 00"), 0).value.kind(), svkNoSuchObject);
  const OidDecodeResult empty = decodeOid(hexBytes("06 00"), 0);
  EXPECT_TRUE(empty.ok);
  EXPECT_TRUE(empty.value.empty());
  EXPECT_EQ(empty.consumed, 2);
  // X.690 first subidentifier: 2.100 is 81 34.
  EXPECT_EQ(decodeOid(hexBytes("06 03 81 34 05"), 0).value, (Oid{2, 100, 5}));
  // Encoding folds 2*40+100 = 180 into one subidentifier (81 34), and decoding splits it back as
  // 2.100 because it is at least 80.
  EXPECT_EQ(decodeOid(encodeOid({2, 100, 5}), 0).value, (Oid{2, 100, 5}));
}

// Each kind must decode to an equal value and consume the whole encoding, so no byte is left
// unread. The 300-byte string needs a two-byte long-form length.
TEST(BerRoundTrip, EveryKindReadsBackEqual) {
  const SnmpValue values[] = {newIntegerValue(-129),
                              newIntegerValue(std::numeric_limits<std::int64_t>::min()),
                              newStringValue(std::string(300, '\xFF')),
                              newOidValue(parseOid("1.3.6.1.4.1.200.16384.4294967295")),
                              newIpAddressValue({10, 0, 0, 5}),
                              newCounter32Value(4294967295u),
                              newGauge32Value(0),
                              newTimeTicksValue(123456789),
                              newCounter64Value(18446744073709551615u),
                              newOpaqueValue(std::string("\x00\x01", 2)),
                              newNullValue(),
                              newExceptionValue(svkNoSuchObject),
                              newExceptionValue(svkNoSuchInstance),
                              newExceptionValue(svkEndOfMibView)};
  for (const SnmpValue& v : values) {
    const Bytes bytes = encodeValue(v);
    const ValueDecodeResult r = decodeValue(bytes, 0);
    ASSERT_TRUE(r.ok) << valueKindName(v.kind()) << ": " << r.error;
    EXPECT_EQ(r.value, v) << valueKindName(v.kind());
    EXPECT_EQ(r.consumed, static_cast<std::int64_t>(bytes.size()));
  }
  // A one-arc OID is kept out of the loop because it comes back empty, as in the encoding test
  // above.
  EXPECT_TRUE(decodeValue(encodeValue(newOidValue({1})), 0).value.oidVal().empty());
}

}  // namespace
}  // namespace snmp
