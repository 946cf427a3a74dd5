/*
 * Checks how interface status numbers and traffic counters are read from SNMP values of each kind:
 * status words, numeric text, integers, gauges, exceptions and both counter widths.
 */
#include <gtest/gtest.h>

#include "snmp/monitoring/interface_poll.hpp"

namespace {

using namespace snmp;
using namespace snmp::monitoring;

SnmpValue text(const std::string& s) { return newStringValue(Bytes(s.begin(), s.end())); }

// Words match in any case but untrimmed, unknown words and exceptions give 0, and a Counter64
// above the signed 64-bit range throws std::out_of_range.
TEST(InterfaceValues, StatusNumbers) {
  EXPECT_EQ(interfaceStatusNumber(text("UP"), true), 1);
  EXPECT_EQ(interfaceStatusNumber(text("unknown"), true), 0);
  EXPECT_EQ(interfaceStatusNumber(text("4"), true), 4);
  EXPECT_EQ(interfaceStatusNumber(text("lowerLayerDown"), false), 7);
  EXPECT_EQ(interfaceStatusNumber(text("notPresent"), false), 6);
  EXPECT_EQ(interfaceStatusNumber(text(" up"), false), 0);
  EXPECT_EQ(interfaceStatusNumber(newIntegerValue(-1), false), -1);
  EXPECT_EQ(interfaceStatusNumber(newGauge32Value(2), false), 2);
  EXPECT_EQ(interfaceStatusNumber(newExceptionValue(svkNoSuchInstance), false), 0);
  EXPECT_THROW(interfaceStatusNumber(newCounter64Value(1ULL << 63), false), std::out_of_range);
}

// TimeTicks and exceptions give 0, numeric text is parsed, and ~0, which is 2^64 − 1, throws
// because it exceeds the signed 64-bit range.
TEST(InterfaceValues, Counters) {
  const auto counter = [](SnmpValue v) { return snmpValueToCounter(VarBind{parseOid("1.3.6.1.2.1.2.2.1.10.1"), v}); };
  EXPECT_EQ(counter(newCounter32Value(4294967295u)), 4294967295);
  EXPECT_EQ(counter(newCounter64Value(1ULL << 40)), 1LL << 40);
  EXPECT_EQ(counter(newIntegerValue(-3)), -3);
  EXPECT_EQ(counter(newTimeTicksValue(360000)), 0);
  EXPECT_EQ(counter(text("1234")), 1234);
  EXPECT_EQ(counter(newExceptionValue(svkNoSuchInstance)), 0);
  EXPECT_THROW(counter(newCounter64Value(~0ULL)), std::out_of_range);
}

}  // namespace
