// The readings of CPU and memory answers: discovered OIDs by parse method, the per-vendor
// CPU and memory parsers, the UCD readers and the storage table, as tables of cases
// (vendor x varbind list -> figure).
#include <gtest/gtest.h>

#include <limits>

#include "snmp/queries/readings.hpp"

namespace snmp::queries {
namespace {

VarBind vb(const std::string& oid, SnmpValue v) { return VarBind{parseOid(oid), std::move(v)}; }
SnmpValue I(std::int64_t n) { return newIntegerValue(n); }
SnmpValue G(std::uint32_t n) { return newGauge32Value(n); }
SnmpValue S(std::string s) { return newStringValue(std::move(s)); }
SnmpValue NSO() { return newExceptionValue(svkNoSuchObject); }
SnmpValue NSI() { return newExceptionValue(svkNoSuchInstance); }
using List = std::vector<VarBind>;

// Dell CPU text with three averages; the 1-minute figure of 8.31 reads as 8.
const std::string kDellText = "5 Sec (7.69%),    1 Min (8.31%),   5 Min (8.13%)";
const std::string X = "1.3.6.1.4.1.99.1.0";  // an OID no parser knows

// ---- snmpValueToInt and the discovered-OID readers -----------------------------------------

TEST(Readings, ValueToInt) {
  // Integer, Gauge32 and Counter32 values read as their number, the largest Gauge32 included.
  EXPECT_EQ(snmpValueToInt(vb(X, I(-5))), -5);
  EXPECT_EQ(snmpValueToInt(vb(X, G(4294967295u))), 4294967295);
  EXPECT_EQ(snmpValueToInt(vb(X, newCounter32Value(7))), 7);
  // TimeTicks, strings, exceptions and Null all read as -1, the mark for no figure.
  EXPECT_EQ(snmpValueToInt(vb(X, newTimeTicksValue(12345))), -1);
  EXPECT_EQ(snmpValueToInt(vb(X, S("42"))), -1);
  EXPECT_EQ(snmpValueToInt(vb(X, NSO())), -1);
  EXPECT_EQ(snmpValueToInt(vb(X, newNullValue())), -1);
  // Counter64 reads up to the int64 maximum; one above it throws out_of_range instead of wrapping
  // negative.
  EXPECT_EQ(snmpValueToInt(vb(X, newCounter64Value(9223372036854775807ull))), 9223372036854775807);
  EXPECT_THROW(snmpValueToInt(vb(X, newCounter64Value(9223372036854775808ull))), std::out_of_range);
}

// A parseCpuByMethod case holds the method text, the rows and the figure expected.
struct CpuMethodCase {
  const char* name;
  std::string method;
  List varBinds;
  std::int64_t expected;
};

// direct returns the first value within 0 to 100. When none is in range it returns the last number
// read, so 150 alone and -5 come back unchanged, and a trailing exception does not erase 150.
// table_first and unknown method texts, "Direct" with a capital among them, act like direct.
TEST(Readings, CpuByMethod) {
  const std::string o = "1.3.6.1.4.1.9.2.1.57.0";
  // table_avg averages the in-range values with integer division: (10+20)/2 = 15 and (33+34)/2 =
  // 33. idle_to_usage returns 100 minus the first value up to 100, so 97 gives 3.
  // string_parse_1min needs digits right after "1 Min (", rounds half up (8.5 to 9), skips a row
  // whose number will not parse, and applies no range test.
  const std::vector<CpuMethodCase> cases = {
      {"direct 37", "direct", {vb(o, G(37))}, 37},
      {"direct 150 alone comes back", "direct", {vb(o, G(150))}, 150},
      {"direct first in range", "direct", {vb(o, G(150)), vb(o, G(40))}, 40},
      {"direct stops at first in range", "direct", {vb(o, G(40)), vb(o, G(150))}, 40},
      {"direct last read after exception", "direct", {vb(o, G(150)), vb(o, NSI())}, 150},
      {"direct negative integer", "direct", {vb(o, I(-5))}, -5},
      {"direct exception only", "direct", {vb(o, NSO())}, -1},
      {"direct string", "direct", {vb(o, S("12"))}, -1},
      {"direct empty", "direct", {}, -1},
      {"table_first like direct", "table_first", {vb(o, G(150)), vb(o, G(40))}, 40},
      {"unknown method like direct", "Direct", {vb(o, G(150)), vb(o, G(40))}, 40},
      {"endOfMibView reads -1", "direct", {vb(o, newExceptionValue(svkEndOfMibView))}, -1},
      {"avg skips out of range", "table_avg", {vb(o, G(10)), vb(o, G(20)), vb(o, G(101)), vb(o, NSI())}, 15},
      {"avg drops remainder", "table_avg", {vb(o, G(33)), vb(o, G(34))}, 33},
      {"avg nothing in range", "table_avg", {vb(o, G(101)), vb(o, G(200))}, -1},
      {"idle 97", "idle_to_usage", {vb(o, G(97))}, 3},
      {"idle passes 120", "idle_to_usage", {vb(o, G(120)), vb(o, G(97))}, 3},
      {"idle 120 alone", "idle_to_usage", {vb(o, G(120))}, -1},
      {"idle 0", "idle_to_usage", {vb(o, G(0))}, 100},
      {"1min Dell text", "string_parse_1min", {vb(o, S(kDellText))}, 8},
      {"1min rounds half up", "string_parse_1min", {vb(o, S("1 Min (8.5%)"))}, 9},
      {"1min blank before digits", "string_parse_1min", {vb(o, S("1 Min ( 8%)"))}, -1},
      {"1min other words", "string_parse_1min", {vb(o, S("one minute: 6%"))}, -1},
      {"1min bad number then good", "string_parse_1min", {vb(o, S("1 Min (1.2.3%)")), vb(o, S("1 Min (4%)"))}, 4},
      {"1min integer", "string_parse_1min", {vb(o, I(42))}, -1},
      {"1min no range test", "string_parse_1min", {vb(o, S("1 Min (150%)"))}, 150},
      {"1min lone point", "string_parse_1min", {vb(o, S("1 Min (.%)"))}, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(parseCpuByMethod(c.varBinds, c.method), c.expected) << c.name;
}

// total, free and used are the stored OID texts that pick out each role in the answer; cases leave
// a role's text empty when it has no OID.
struct MemoryMethodCase {
  const char* name;
  std::string method;
  List varBinds;
  std::string total, free, used;
  MemoryReading expected;
};

// A reading is {used, free}. bytes gives used = total - free (1000 - 400 = 600) or takes used
// directly, and needs free; free above total makes used negative. bytes_table keeps the last row
// of a role, and kilobytes multiplies by 1024 (600 x 1024 = 614400). percentage gives {v, 100 - v}
// with no range test, and unknown methods act like bytes.
TEST(Readings, DiscoveredMemory) {
  const std::string t = "1.3.6.1.4.1.2021.4.5.0", f = "1.3.6.1.4.1.2021.4.6.0", u = "1.3.6.1.4.1.9.9.48.1.1.1.5";
  const std::vector<MemoryMethodCase> cases = {
      {"bytes total and free", "bytes", {vb(t, I(1000)), vb(f, I(400))}, t, f, "", {600, 400}},
      {"bytes used and free", "bytes", {vb(u, I(600)), vb(f, I(400))}, "", f, u, {600, 400}},
      {"bytes total only", "bytes", {vb(t, I(1000))}, t, "", "", {-1, -1}},
      {"bytes free above total", "bytes", {vb(t, I(1000)), vb(f, I(1200))}, t, f, "", {-200, 1200}},
      {"bytes_table last row counts", "bytes_table", {vb(t, I(1000)), vb(f, I(100)), vb(f, I(400))}, t, f, "", {600, 400}},
      {"kilobytes", "kilobytes", {vb(t, I(1000)), vb(f, I(400))}, t, f, "", {614400, 409600}},
      {"kilobytes used and free", "kilobytes_table", {vb(u, I(2)), vb(f, I(1))}, "", f, u, {2048, 1024}},
      {"percentage 35", "percentage", {vb(u, I(35))}, "", "", u, {35, 65}},
      {"percentage 130", "percentage", {vb(u, I(130))}, "", "", u, {130, -30}},
      {"percentage missing", "percentage", {vb(u, NSO())}, "", "", u, {-1, -1}},
      {"unknown method total and free", "hr_storage_table", {vb(t, I(1000)), vb(f, I(250))}, t, f, "", {750, 250}},
      {"unknown method used only", "whatever", {vb(u, I(60))}, "", "", u, {-1, -1}},
      {"leading dot in stored text", "bytes", {vb(t, I(1000)), vb(f, I(400))}, "." + t, "." + f, "", {600, 400}},
      {"same text for two roles fills total", "bytes", {vb(t, I(1000))}, t, t, "", {-1, -1}},
      {"string figure is no figure", "bytes", {vb(t, I(1000)), vb(f, S("400"))}, t, f, "", {-1, -1}},
      {"empty list", "bytes", {}, t, f, "", {-1, -1}},
      // Whole arcs: a stored 2021.4.5.0 is not the answer's 2021.4.15.0.
      {"no match inside an arc", "bytes", {vb("1.3.6.1.4.1.2021.4.15.0", I(1000)), vb(f, I(400))}, t, f, "", {-1, -1}},
  };
  // A stored text may carry a leading dot. When total and free share one text the row fills total
  // only, and no reading follows; a string figure counts as none.
  for (const auto& c : cases)
    EXPECT_EQ(parseDiscoveredMemory(c.varBinds, c.method, c.total, c.free, c.used), c.expected) << c.name;
  // Used is 2^53 kilobytes, and 2^53 x 1024 = 2^63 is past the int64 maximum, so overflow_error is
  // thrown rather than the value wrapping.
  EXPECT_THROW(parseDiscoveredMemory({vb(t, I(1LL << 53)), vb(f, I(0))}, "kilobytes", t, f, ""), std::overflow_error);
}

TEST(Readings, WholeArcMatching) {
  // oidTextMatches finds the pattern only at arc boundaries. A full prefix must end where an arc
  // ends (57 matches, 570 does not), and a pattern without a leading dot may not start inside an
  // arc (2636 inside 12636). A trailing dot demands another arc after the pattern, and a leading
  // dot demands one before it.
  EXPECT_TRUE(oidTextMatches("1.3.6.1.4.1.9.2.1.57.0", "1.3.6.1.4.1.9.2.1.57"));
  EXPECT_FALSE(oidTextMatches("1.3.6.1.4.1.9.2.1.570", "1.3.6.1.4.1.9.2.1.57"));
  EXPECT_FALSE(oidTextMatches("1.3.6.1.4.1.12636.3.1.13.1.8.9.1.0.0", "2636.3.1.13.1.8."));
  EXPECT_TRUE(oidTextMatches("1.3.6.1.4.1.2636.3.1.13.1.8.9.1.0.0", "2636.3.1.13.1.8."));
  EXPECT_FALSE(oidTextMatches("1.3.6.1.4.1.2636.3.1.13.1.8", "2636.3.1.13.1.8."));  // needs an arc after
  EXPECT_TRUE(oidTextMatches("1.3.6.1.4.1.2636.3.1.13.1.8.9.1.0.0", ".8.9."));
  EXPECT_FALSE(oidTextMatches("8.9.1", ".8.9."));  // needs an arc before
  // oidTextEndsWith also needs an arc boundary before the suffix, so 14.4.0 does not match .4.4.0;
  // a whole text equal to the suffix without its dot does match.
  EXPECT_TRUE(oidTextEndsWith("1.3.6.1.4.1.674.10895.1.4.4.0", ".4.4.0"));
  EXPECT_FALSE(oidTextEndsWith("1.3.6.1.4.1.674.10895.1.14.4.0", ".4.4.0"));
  EXPECT_TRUE(oidTextEndsWith("4.4.0", ".4.4.0"));
}

// ---- vendor CPU parsers ----------------------------------------------------------------------

struct VendorCpuCase {
  const char* name;
  SnmpVendor vendor;
  List varBinds;
  std::int64_t expected;
};

// hrProcessorLoad rows for the fallback cases; two rows average with integer division, so (30 +
// 51) / 2 = 40.
const std::string kHr = "1.3.6.1.2.1.25.3.3.1.2.";
// The Juniper CPU column; the case names call index .9 the routing engine and .7 an FPC.
const std::string kJnx = "1.3.6.1.4.1.2636.3.1.13.1.8";
// Dell PowerConnect base; in these cases .4.4.0 holds the CPU text and .4.9.0 the integer figure.
const std::string kDell = "1.3.6.1.4.1.674.10895.5000.2.6132.1.1.1.1";

// Cisco avgBusy1 is taken as read, even 130, but only on whole arcs; failing that the
// HOST-RESOURCES average is used. For Fortinet the first known object decides, so a leading
// exception gives -1 even with a figure after it. Arista turns idle into usage (97 gives 3), and
// an idle above 100 gives -1.
TEST(Readings, VendorCpu) {
  // Juniper prefers a nonzero routing-engine figure to FPC or other rows and moves past a routing
  // engine reading 0, returning 0 only when nothing else is there. A virtual-chassis or SPU figure
  // beats them, and values above 100 are ignored. With none at all it averages HOST-RESOURCES, (8
  // + 11) / 2 = 9.
  const std::vector<VendorCpuCase> cases = {
      {"cisco avgBusy1", vndCisco, {vb("1.3.6.1.4.1.9.2.1.57.0", I(12))}, 12},
      {"cisco falls back to hr average", vndCisco,
       {vb("1.3.6.1.4.1.9.2.1.57.0", NSO()), vb(kHr + "1", I(30)), vb(kHr + "2", I(51))}, 40},
      {"cisco no range test", vndCisco, {vb("1.3.6.1.4.1.9.2.1.57.0", I(130))}, 130},
      {"cisco longer arc is not avgBusy1", vndCisco, {vb("1.3.6.1.4.1.9.2.1.570", I(12))}, -1},
      {"fortinet first match decides", vndFortinet,
       {vb("1.3.6.1.4.1.12356.101.4.1.3.0", NSI()), vb("1.3.6.1.4.1.12356.106.4.1.2.0", I(20))}, -1},
      {"fortinet second object", vndFortinet, {vb("1.3.6.1.4.1.12356.106.4.1.2.0", I(20))}, 20},
      {"arista idle 97", vndArista, {vb("1.3.6.1.4.1.30065.3.15.1.1.1", I(97))}, 3},
      {"arista idle 0", vndArista, {vb("1.3.6.1.4.1.30065.3.15.1.1.1", I(0))}, 100},
      {"arista idle exception", vndArista, {vb("1.3.6.1.4.1.30065.3.15.1.1.1", NSO())}, -1},
      {"arista idle 120", vndArista, {vb("1.3.6.1.4.1.30065.3.15.1.1.1", I(120))}, -1},
      {"extreme falls back", vndExtreme, {vb(kHr + "1", I(10)), vb(kHr + "2", I(20))}, 15},
      {"extreme 1min object", vndExtreme, {vb("1.3.6.1.4.1.1916.1.32.1.4.1.9.1", I(22))}, 22},
      {"extreme legacy", vndExtreme, {vb("1.3.6.1.4.1.1916.1.1.1.31.0", I(9))}, 9},
      {"hp generic", vndHp,
       {vb(X, newTimeTicksValue(5)), vb("1.3.6.1.4.1.11.2.14.11.5.1.9.6.1.0", G(140)), vb(X, G(35))}, 35},
      {"unknown generic", vndUnknown, {vb(X, newTimeTicksValue(5)), vb(X, G(140)), vb(X, G(35))}, 35},
      {"unknown nothing in range", vndUnknown, {vb(X, G(140))}, -1},
      {"juniper RE zero then RE 15", vndJuniper, {vb(kJnx + ".9.1.0.0", I(0)), vb(kJnx + ".9.2.0.0", I(15))}, 15},
      {"juniper FPC then RE", vndJuniper, {vb(kJnx + ".7.1.1.0", I(20)), vb(kJnx + ".9.1.0.0", I(5))}, 5},
      {"juniper other row then RE zero", vndJuniper, {vb(kJnx + ".1.1.0.0", I(3)), vb(kJnx + ".9.1.0.0", I(0))}, 3},
      {"juniper RE zero alone", vndJuniper, {vb(kJnx + ".9.1.0.0", I(0))}, 0},
      {"juniper virtual chassis", vndJuniper,
       {vb(kJnx + ".9.1.0.0", I(10)), vb("1.3.6.1.4.1.2636.3.40.1.4.1.1.1.7.0", I(44))}, 44},
      {"juniper SPU", vndJuniper, {vb("1.3.6.1.4.1.2636.3.39.1.12.1.1.1.4.0", I(61))}, 61},
      {"juniper 101 ignored", vndJuniper, {vb(kJnx + ".9.1.0.0", I(101))}, -1},
      {"juniper falls back", vndJuniper, {vb(kHr + "1", I(8)), vb(kHr + "2", I(11))}, 9},
      {"dell text", vndDell, {vb(kDell + ".4.4.0", S(kDellText))}, 8},
      {"dell 5 sec", vndDell, {vb(kDell + ".4.4.0", S("5 Sec (12.5%)"))}, 13},
      {"dell bracket", vndDell, {vb(kDell + ".4.4.0", S("CPU busy (45.5%)"))}, 46},
      {"dell bad 1min then 5 sec", vndDell, {vb(kDell + ".4.4.0", S("1 Min (abc%) 5 Sec (7%)"))}, 7},
      {"dell 150 bracket then integer", vndDell, {vb(kDell + ".4.4.0", S("(150%)")), vb(kDell + ".4.9.0", I(33))}, 33},
      {"dell 1min has no range test", vndDell, {vb(kDell + ".4.4.0", S("1 Min (150%)"))}, 150},
      {"dell integer", vndDell, {vb(kDell + ".4.9.0", I(33))}, 33},
      {"dell integer 250 passes on", vndDell, {vb(kDell + ".4.9.0", I(250)), vb(kHr + "1", I(6))}, 6},
      {"dell legacy", vndDell, {vb("1.3.6.1.4.1.674.10895.3000.1.2.100.1.0", I(17))}, 17},
      {"dell text elsewhere is no text", vndDell, {vb("1.3.6.1.4.1.674.99.4.4.0", S(kDellText))}, -1},
      {"dell exception skipped", vndDell, {vb(kDell + ".4.9.0", NSO()), vb(kDell + ".4.4.0", S("1 Min (3%)"))}, 3},
      {"mellanox exception passed over", vndMellanox,
       {vb("1.3.6.1.4.1.33049.2.3.1.1.0", NSO()), vb(kHr + "1", I(8))}, 8},
      {"mellanox string", vndMellanox, {vb("1.3.6.1.4.1.33049.2.3.1.1.0", S("x"))}, -1},
      {"mellanox no range test", vndMellanox, {vb("1.3.6.1.4.1.33049.1.1.1.1.0", I(300))}, 300},
      {"screenos", vndScreenos, {vb("1.3.6.1.4.1.3224.16.1.2.0", I(4))}, 4},
      {"screenos no fallback", vndScreenos, {vb(kHr + "1", I(8))}, -1},
      {"aruba", vndAruba, {vb("1.3.6.1.4.1.14823.2.2.1.1.1.9.0", G(14))}, 14},
      {"paloalto data plane", vndPaloalto, {vb("1.3.6.1.4.1.25461.2.1.2.3.2.0", I(71))}, 71},
      {"ubiquiti", vndUbiquiti, {vb("1.3.6.1.4.1.41112.1.4.1.1.1", I(3))}, 3},
      {"brocade", vndBrocade, {vb("1.3.6.1.4.1.1991.1.1.2.11.1.1.4.1.1.60", G(5))}, 5},
      {"brocade fabric os", vndBrocade, {vb("1.3.6.1.4.1.1588.2.1.1.1.26.1.0", I(2))}, 2},
      {"checkpoint", vndCheckpoint, {vb("1.3.6.1.4.1.2620.1.6.7.2.7.0", G(23))}, 23},
      {"sonicwall", vndSonicwall, {vb("1.3.6.1.4.1.8741.1.3.1.3.0", G(11))}, 11},
      {"avaya", vndAvaya, {vb("1.3.6.1.4.1.2272.1.1.20.0", I(19))}, 19},
      {"avaya second object", vndAvaya, {vb("1.3.6.1.4.1.6889.2.1.11.1.1.1.3.0", I(21))}, 21},
      {"empty list", vndCisco, {}, -1},
  };
  // Dell reads text only at .4.4.0: the 1-minute figure first, then the 5-second one (12.5 gives
  // 13), then a bracketed one (45.5 gives 46). A bracket or integer above 100 passes on to the
  // next object, while the 1-minute figure has no range test. Mellanox passes exceptions over to
  // HOST-RESOURCES, and ScreenOS has no fallback. HP and unknown vendors take the first number
  // within 0 to 100, skipping TimeTicks and 140.
  for (const auto& c : cases) EXPECT_EQ(parseCpuForVendor(c.vendor, c.varBinds), c.expected) << c.name;
  // A Counter64 of 2^63 is past the int64 maximum; the conversion throws out_of_range, and the
  // vendor parser does not catch it.
  EXPECT_THROW(parseCpuForVendor(vndCisco, {vb("1.3.6.1.4.1.9.2.1.57.0", newCounter64Value(1ull << 63))}),
               std::out_of_range);
}

TEST(Readings, Ucd) {
  const std::string u = "1.3.6.1.4.1.2021.";
  // Usage is 100 minus idle, so 85 gives 15.
  EXPECT_EQ(parseUcdCpu({vb(u + "11.11.0", I(85))}), 15);
  EXPECT_EQ(parseUcdCpu({vb(u + "11.9.0", I(10)), vb(u + "11.10.0", I(5))}), 100);
  EXPECT_EQ(parseUcdCpu({vb(u + "11.11.0", I(250)), vb(u + "11.9.0", I(50)), vb(u + "11.10.0", I(50))}), 28);
  // User time alone, or user and system both at 0, gives no figure.
  EXPECT_EQ(parseUcdCpu({vb(u + "11.9.0", I(10))}), -1);
  EXPECT_EQ(parseUcdCpu({vb(u + "11.9.0", I(0)), vb(u + "11.10.0", I(0))}), -1);
  // UCD memory is in kilobytes: total 1000 and available 250 give used 750 x 1024 = 768000 and
  // free 250 x 1024 = 256000.
  EXPECT_EQ(parseUcdMemory({vb(u + "4.5.0", I(1000)), vb(u + "4.6.0", I(250))}), (MemoryReading{768000, 256000}));
  // With no available figure, free is the sum of columns 11, 14 and 15, 300 + 100 + 200 = 600, and
  // used is 1000 - 600 = 400; both are multiplied by 1024.
  EXPECT_EQ(parseUcdMemory({vb(u + "4.5.0", I(1000)), vb(u + "4.11.0", I(300)), vb(u + "4.14.0", I(100)),
                            vb(u + "4.15.0", I(200))}),
            (MemoryReading{409600, 614400}));
  // A total or an available figure on its own gives no reading.
  EXPECT_EQ(parseUcdMemory({vb(u + "4.6.0", I(250))}), (MemoryReading{-1, -1}));
  EXPECT_EQ(parseUcdMemory({vb(u + "4.5.0", I(1000))}), (MemoryReading{-1, -1}));
}

// ---- storage table -------------------------------------------------------------------------

List storageRow(int index, SnmpValue descr, std::int64_t units, std::int64_t size, std::int64_t used) {
  // Builds the six hrStorageEntry columns of one index. The type column holds the same OID in
  // every row, so cases differ only in description, units, size and used.
  const std::string e = "1.3.6.1.2.1.25.2.3.1.";
  const std::string i = "." + std::to_string(index);
  return {vb(e + "1" + i, I(index)), vb(e + "2" + i, newOidValue(parseOid("1.3.6.1.2.1.25.2.1.2"))),
          vb(e + "3" + i, std::move(descr)), vb(e + "4" + i, I(units)), vb(e + "5" + i, I(size)),
          vb(e + "6" + i, I(used))};
}
// Concatenates row groups into one answer, in the order given.
List rows(std::initializer_list<List> parts) {
  List all;
  for (const List& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

struct StorageCase {
  const char* name;
  List varBinds;
  MemoryReading expected;
};

// A reading is size and used times units. The physical row has the buffer and cache rows taken off
// its used figure: 600 - 50 - 200 = 350 units used and 800 - 350 = 450 free, times 4096. When
// those rows exceed used (250 against 200), used stays as read.
TEST(Readings, HostResourcesMemory) {
  const std::int64_t k = 4096;
  // Names are matched ignoring case, and a physical row of size 0 is passed over. Without a usable
  // physical row, a named memory row such as "Memory", "System RAM" or "DRAM" is taken, the first
  // one winning; "Memory pool" is not such a name. Otherwise the largest row above 1 MiB is taken,
  // never a file system or swap row.
  const std::vector<StorageCase> cases = {
      {"empty", {}, {-1, -1}},
      {"no storage rows", {vb(X, I(5))}, {-1, -1}},
      {"linux physical less buffers and cache",
       rows({storageRow(1, S("Physical memory"), k, 800, 600), storageRow(6, S("Memory buffers"), k, 800, 50),
             storageRow(7, S("Cached memory"), k, 200, 200)}),
       {350 * k, 450 * k}},
      {"buffers and cache above used keep used",
       rows({storageRow(1, S("Physical memory"), k, 800, 200), storageRow(6, S("Memory buffers"), k, 800, 150),
             storageRow(7, S("Cached memory"), k, 200, 100)}),
       {200 * k, 600 * k}},
      {"physical alone", storageRow(1, S("Physical memory"), k, 800, 300), {300 * k, 500 * k}},
      {"capitals", storageRow(1, S("PHYSICAL MEMORY"), k, 800, 300), {300 * k, 500 * k}},
      {"physical (RAM) taken by name words", storageRow(1, S("Physical memory (RAM)"), k, 10, 4), {4 * k, 6 * k}},
      {"physical of size 0 left to the next steps",
       rows({storageRow(1, S("Physical memory"), k, 0, 0), storageRow(2, S("DRAM"), 1, 5000, 1000)}), {1000, 4000}},
      {"trailing blank is not the physical row but may be largest",
       storageRow(1, S("Physical memory "), k, 800, 300), {300 * k, 500 * k}},
      {"single word memory", storageRow(3, S("Memory"), 1, 100, 40), {40, 60}},
      {"first memory row wins",
       rows({storageRow(2, S("System RAM"), 1, 100, 10), storageRow(3, S("Main Memory"), 1, 500, 20)}), {10, 90}},
      {"memory pool is no memory word", storageRow(3, S("Memory pool"), 1, 100, 40), {-1, -1}},
      {"memory pool can be the largest", storageRow(3, S("Memory pool"), 1024, 2048, 1024), {1048576, 1048576}},
      {"file systems and swap never chosen",
       rows({storageRow(31, S("/"), k, 100000, 50000), storageRow(32, S("/boot"), k, 100000, 10),
             storageRow(10, S("Swap space"), k, 100000, 0)}),
       {-1, -1}},
      {"virtual memory only by size",
       rows({storageRow(3, S("Virtual memory"), k, 1000, 100), storageRow(31, S("/"), k, 100000, 50000)}),
       {100 * k, 900 * k}},
      {"non-string descr is empty name, still a candidate", storageRow(4, I(7), 1024, 2048, 24), {24 * 1024, 2024 * 1024}},
      {"exactly 1 MiB is not enough", storageRow(4, S("x"), 1024, 1024, 1), {-1, -1}},
      {"1 MiB and a byte is", storageRow(4, S("x"), 1, 1048577, 1), {1, 1048576}},
      {"equal largest: first index stays",
       rows({storageRow(4, S("a"), 1, 2000000, 1), storageRow(5, S("b"), 1, 2000000, 2)}), {1, 1999999}},
      {"bare column makes no reading", {vb("1.3.6.1.2.1.25.2.3.1.3", S("Physical memory"))}, {-1, -1}},
      {"used above total gives negative free", storageRow(1, S("Physical memory"), 1, 100, 150), {150, -50}},
  };
  // Equal largest sizes keep the first index, and a bare column with no index gives nothing. Used
  // above size gives a negative free, 100 - 150 = -50.
  for (const auto& c : cases) EXPECT_EQ(parseHostResourcesMemory(c.varBinds), c.expected) << c.name;
  // Units of 2^40 times a size of 2^40 make 2^80 bytes, far past int64, so the product throws
  // overflow_error.
  EXPECT_THROW(parseHostResourcesMemory(storageRow(1, S("Physical memory"), 1LL << 40, 1LL << 40, 1)),
               std::overflow_error);
}

// ---- vendor memory parsers -----------------------------------------------------------------

struct VendorMemoryCase {
  const char* name;
  SnmpVendor vendor;
  List varBinds;
  MemoryReading expected;
};

TEST(Readings, VendorMemory) {
  // Storage rows for the fallback cases: units 1, size 1000 and used 300, which read as {300,
  // 700}.
  const List storage = storageRow(1, S("Physical memory"), 1, 1000, 300);
  const MemoryReading fromStorage{300, 700};
  // In the Cisco pool table, column 5 adds to used and column 6 to free, for each pool index.
  const std::string pool = "1.3.6.1.4.1.9.9.48.1.1.1.";
  const std::string jb = "1.3.6.1.4.1.2636.3.1.13.1.11";
  const std::string vc = "1.3.6.1.4.1.2636.3.40.1.4.1.1.1.8.";
  const std::string pc = "1.3.6.1.4.1.674.10895.5000.2.6132.1.1.1.1.4.";
  const std::string ucd = "1.3.6.1.4.1.2021.4.";
  const std::string mlx = "1.3.6.1.4.1.33049.";
  // Cisco sums its pools, (100 + 20, 300 + 80) = (120, 380), and a non-numeric row adds nothing.
  // Fortinet takes its percentage whichever order the exception comes in, and Aruba's percentage
  // has no bound, so 150 gives -50.
  const std::vector<VendorMemoryCase> cases = {
      {"unknown with storage", vndUnknown, storage, fromStorage},
      {"unknown without storage", vndUnknown, {vb(X, I(5))}, {-1, -1}},
      {"cisco two pools", vndCisco,
       {vb(pool + "5.1", G(100)), vb(pool + "6.1", G(300)), vb(pool + "5.2", G(20)), vb(pool + "6.2", G(80))},
       {120, 380}},
      {"cisco non-numeric row left out", vndCisco,
       {vb(pool + "5.1", G(100)), vb(pool + "6.1", G(300)), vb(pool + "5.2", S("n/a"))}, {100, 300}},
      {"cisco nothing falls back", vndCisco, storage, fromStorage},
      {"fortinet exception first", vndFortinet,
       {vb("1.3.6.1.4.1.12356.101.4.1.4.0", NSO()), vb("1.3.6.1.4.1.12356.106.4.1.4.0", I(37))}, {37, 63}},
      {"fortinet exception last", vndFortinet,
       {vb("1.3.6.1.4.1.12356.106.4.1.4.0", I(37)), vb("1.3.6.1.4.1.12356.101.4.1.4.0", NSO())}, {37, 63}},
      {"aruba 150 unbounded", vndAruba, {vb("1.3.6.1.4.1.14823.2.2.1.1.1.11.0", I(150))}, {150, -50}},
      {"juniper RE 0 then FPC 35", vndJuniper, {vb(jb + ".9.1.0.0", I(0)), vb(jb + ".7.1.0.0", I(35))}, {35, 65}},
      {"juniper RE 40 then other 80", vndJuniper, {vb(jb + ".9.1.0.0", I(40)), vb(jb + ".1.1.0.0", I(80))}, {40, 60}},
      {"juniper virtual chassis decides", vndJuniper,
       {vb(jb + ".9.1.0.0", I(40)), vb(vc + "0", I(55)), vb(vc + "1", I(10))}, {55, 45}},
      {"juniper above 100 ignored", vndJuniper, {vb(jb + ".9.1.0.0", I(120))}, {-1, -1}},
      {"screenos as reported", vndScreenos,
       {vb("1.3.6.1.4.1.3224.16.2.1.0", I(500)), vb("1.3.6.1.4.1.3224.16.2.2.0", I(1500))}, {500, 1500}},
      {"screenos used only", vndScreenos, {vb("1.3.6.1.4.1.3224.16.2.1.0", I(500))}, {500, -1}},
      {"hp local mem", vndHp,
       {vb("1.3.6.1.4.1.11.2.14.11.5.1.1.2.1.1.1.5.1", G(1000)), vb("1.3.6.1.4.1.11.2.14.11.5.1.1.2.1.1.1.6.1", G(400))},
       {600, 400}},
      {"hp icf", vndHp,
       {vb("1.3.6.1.4.1.11.2.14.11.1.2.9.1.3.1", G(2000)), vb("1.3.6.1.4.1.11.2.14.11.1.2.9.1.4.1", G(500))}, {1500, 500}},
      {"hp total only gives storage", vndHp,
       rows({{vb("1.3.6.1.4.1.11.2.14.11.5.1.1.2.1.1.1.5.1", G(1000))}, storage}), fromStorage},
      {"hp other .5 of value 0 ignored", vndHp,
       {vb("1.3.6.1.4.1.11.2.14.11.7.5", I(0)), vb("1.3.6.1.4.1.11.2.14.11.7.6", I(40))}, {-1, -1}},
      {"hp other columns", vndHp, {vb("1.3.6.1.4.1.11.2.14.11.7.5", I(100)), vb("1.3.6.1.4.1.11.2.14.11.7.6", I(40))},
       {60, 40}},
      {"dell kilobytes", vndDell, {vb(pc + "2.0", I(262144)), vb(pc + "1.0", I(131072))}, {134217728, 134217728}},
      {"dell free only", vndDell, rows({{vb(pc + "1.0", I(10))}, storage}), {-1, 10240}},
      {"dell total only gives storage", vndDell, rows({{vb(pc + "2.0", I(10))}, storage}), fromStorage},
      {"arista bytes", vndArista, {vb("1.3.6.1.4.1.30065.3.12.1.0", I(1000)), vb("1.3.6.1.4.1.30065.3.12.2.0", I(100))},
       {900, 100}},
      {"arista free only", vndArista, {vb("1.3.6.1.4.1.30065.3.12.2.0", I(100))}, {-1, 100}},
      {"mellanox ucd free+cache+buffers", vndMellanox,
       {vb(ucd + "5.0", I(800)), vb(ucd + "11.0", I(100)), vb(ucd + "15.0", I(200)), vb(ucd + "14.0", I(50))},
       {450 * 1024, 350 * 1024}},
      {"mellanox ucd avail wins", vndMellanox,
       {vb(ucd + "5.0", I(400)), vb(ucd + "6.0", I(150)), vb(ucd + "11.0", I(1)), vb(mlx + "2.3.2.1.0", I(9))},
       {250 * 1024, 150 * 1024}},
      {"mellanox ucd total only, enterprise", vndMellanox,
       {vb(ucd + "5.0", I(400)), vb(mlx + "2.3.2.1.0", I(1000)), vb(mlx + "2.3.2.2.0", I(250))}, {750, 250}},
      {"mellanox ucd total only, storage", vndMellanox, rows({{vb(ucd + "5.0", I(400))}, storage}), fromStorage},
      {"mellanox percentage", vndMellanox, {vb(mlx + "1.1.1.2.0", I(30))}, {30, 70}},
      {"mellanox percentage above 100 ignored", vndMellanox, {vb(mlx + "1.1.1.2.0", I(130))}, {-1, -1}},
      {"mellanox other enterprise .2", vndMellanox, {vb(mlx + "9.9.2", I(77))}, {-1, 77}},
      {"ubiquiti", vndUbiquiti, {vb("1.3.6.1.4.1.41112.1.4.1.2.0", I(1000)), vb("1.3.6.1.4.1.41112.1.4.1.3.0", I(10))},
       {990, 10}},
      {"ubiquiti free only kept", vndUbiquiti, rows({{vb("1.3.6.1.4.1.41112.1.4.1.3.0", I(10))}, storage}), {-1, 10}},
      {"checkpoint free only kept", vndCheckpoint, rows({{vb("1.3.6.1.4.1.2620.1.6.7.4.4.0", I(10))}, storage}),
       {-1, 10}},
      {"checkpoint", vndCheckpoint,
       {vb("1.3.6.1.4.1.2620.1.6.7.4.3.0", I(100)), vb("1.3.6.1.4.1.2620.1.6.7.4.4.0", I(10))}, {90, 10}},
      {"extreme total and free beat usage", vndExtreme,
       {vb("1.3.6.1.4.1.1916.1.32.2.2.1.4.1", I(50)), vb("1.3.6.1.4.1.1916.1.32.2.2.1.2.1", I(1000)),
        vb("1.3.6.1.4.1.1916.1.32.2.2.1.3.1", I(300))},
       {700, 300}},
      {"extreme usage", vndExtreme, {vb("1.3.6.1.4.1.1916.1.32.2.2.1.4.1", I(150))}, {150, -50}},
      {"extreme legacy bytes", vndExtreme,
       {vb("1.3.6.1.4.1.1916.1.1.1.30.0", I(100)), vb("1.3.6.1.4.1.1916.1.1.1.29.0", I(60))}, {40, 60}},
      {"extreme nothing gives storage", vndExtreme, storage, fromStorage},
      {"brocade bytes", vndBrocade,
       {vb("1.3.6.1.4.1.1991.1.1.2.1.54.0", I(100)), vb("1.3.6.1.4.1.1991.1.1.2.1.55.0", I(70))}, {30, 70}},
      {"brocade percentage", vndBrocade, {vb("1.3.6.1.4.1.1588.2.1.1.1.26.6.0", I(20))}, {20, 80}},
      {"avaya", vndAvaya, {vb("1.3.6.1.4.1.2272.1.1.71.0", I(44))}, {44, 56}},
      {"paloalto", vndPaloalto, {vb("1.3.6.1.4.1.25461.2.1.2.3.6.0", I(61))}, {61, 39}},
      {"sonicwall", vndSonicwall, {vb("1.3.6.1.4.1.8741.1.3.1.4.0", I(12))}, {12, 88}},
      {"sonicwall missing falls back", vndSonicwall, storage, fromStorage},
  };
  // Juniper moves past a routing engine reading 0 to the FPC figure, prefers a nonzero routing
  // engine to other rows, lets the first virtual-chassis figure decide, and ignores values above
  // 100. Dell figures are kilobytes: 262144 - 131072 = 131072 KB used, which is 134217728 bytes. A
  // free figure alone is kept with used -1, while a total alone gives way to storage. Mellanox UCD
  // uses available memory when present, otherwise free plus cache plus buffers (350 of 800).
  for (const auto& c : cases) EXPECT_EQ(parseMemoryForVendor(c.vendor, c.varBinds), c.expected) << c.name;
  // 2^53 KB times 1024 is 2^63, past the int64 maximum, so overflow_error is thrown.
  EXPECT_THROW(parseMemoryForVendor(vndDell, {vb(pc + "2.0", I(1LL << 53))}), std::overflow_error);
  // Used here would be (2^53 - 1) x 1024, which fits, so the throw comes from scaling the 2^53 KB
  // total: 2^53 x 1024 = 2^63.
  EXPECT_THROW(parseMemoryForVendor(vndMellanox, {vb(ucd + "5.0", I(1LL << 53)), vb(ucd + "6.0", I(1))}),
               std::overflow_error);
}

}  // namespace
}  // namespace snmp::queries
