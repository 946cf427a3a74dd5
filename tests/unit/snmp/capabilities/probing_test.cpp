// Capability probing against a scripted version 2c agent: which row wins, what each attempt
// logs, and the console lines.
#include <gtest/gtest.h>

#include "capability_fixture.hpp"
#include "snmp/capabilities/capability_probing.hpp"

namespace snmp::capabilities {
namespace {

using capability_test::LogRow;
using capability_test::row;
using snmp::testing::agentOptions;
using snmp::testing::ScriptedAgent;
using snmp::testing::v2cMib;

// Only the fixture: a store with one device and a cleared console.
class Probing : public capability_test::CapabilityTest {};

// The column prefix of the per-processor load rows; each case appends the row index.
const std::string kHr = "1.3.6.1.2.1.25.3.3.1.2.";
const std::string kUcdTotal = "1.3.6.1.4.1.2021.4.5.0", kUcdAvail = "1.3.6.1.4.1.2021.4.6.0";

// For "cisco" three CPU probes are selected; the first answers 7, so there is one successful log
// row and no further attempts.
TEST_F(Probing, CiscoAvgBusyWinsAtOnce) {
  ScriptedAgent agent(v2cMib({row("1.3.6.1.4.1.9.2.1.57.0", newGauge32Value(7))}));
  const CpuProbeResult r = probeCpu(*store, deviceId, "127.0.0.1", "c", "cisco", agentOptions(agent));
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.oid, "1.3.6.1.4.1.9.2.1.57.0");
  EXPECT_EQ(r.parseMethod, "direct");
  EXPECT_EQ(log(), (std::vector<LogRow>{{"cpu", "1.3.6.1.4.1.9.2.1.57.0", true, "7", ""}}));
  EXPECT_TRUE(console.has("[Discovery] Probing CPU for device 1 (cisco) - 3 probes to try"));
  EXPECT_TRUE(console.has("[Discovery] ✅ CPU found: Cisco avgBusy1 (1-min CPU) = 7%"));
}

// One CPU probing case: the vendor word chooses the probes, and the MIB the agent serves decides
// which of them answer.
struct CpuCase {
  const char* name;
  std::string vendor;
  std::vector<VarBind> mib;
  bool found;
  std::string oid, method, logged;  // the winning row and its response value
  std::vector<std::string> errors;  // error texts of the failed attempts, in order
};

TEST_F(Probing, CpuAttemptsByParseMethod) {
  const std::string dell = "1.3.6.1.4.1.674.10895.5000.2.6132.1.1.1.1.4.";
  // Table rows outside 0..100 are dropped before averaging, so 5 and 7 average to 6 while 250 is
  // ignored. Idle turns into usage as 100 - 97 = 3, and an idle of 120 passes on to the next row,
  // giving 100 - 90 = 10. The Dell text is read after "1 Min (", so 7.25 becomes 7. A blank after
  // the parenthesis, a figure like "1.2.3", a direct value above 100, a text read directly, and a
  // Counter64 of 2^63 ("value out of range") all fail.
  const std::vector<CpuCase> cases = {
      {"average of the rows in range", "unknown",
       {row(kHr + "1", newIntegerValue(5)), row(kHr + "2", newIntegerValue(250)), row(kHr + "3", newIntegerValue(7))},
       true, "1.3.6.1.2.1.25.3.3.1.2", "table_avg", "6", {}},
      {"no row in range", "unknown", {row(kHr + "1", newIntegerValue(250)), row(kHr + "2", newIntegerValue(300))},
       false, "", "", "", {""}},
      {"idle inverted", "arista", {row("1.3.6.1.4.1.30065.3.15.1.1.1", newIntegerValue(97))}, true,
       "1.3.6.1.4.1.30065.3.15.1.1", "idle_to_usage", "3", {}},
      {"idle 120 passed over to the next row", "arista",
       {row("1.3.6.1.4.1.30065.3.15.1.1.1", newIntegerValue(120)), row("1.3.6.1.4.1.30065.3.15.1.1.2", newIntegerValue(90))},
       true, "1.3.6.1.4.1.30065.3.15.1.1", "idle_to_usage", "10", {}},
      {"dell text truncated", "dell", {row(dell + "4.0", newStringValue("5 Sec (3%), 1 Min (7.25%), 5 Min (1%)"))},
       true, dell + "4.0", "string_parse_1min", "7", {""}},
      {"dell blank after parenthesis", "dell", {row(dell + "4.0", newStringValue("1 Min ( 7%)"))}, false, "", "", "",
       {"", "", "", ""}},
      {"dell figure that is no number fails with the parse error", "dell",
       {row(dell + "4.0", newStringValue("1 Min (1.2.3%)"))}, false, "", "", "",
       {"", "Cannot read \"1.2.3\" as a number", "", ""}},
      {"direct above 100 fails", "hp", {row("1.3.6.1.4.1.11.2.14.11.5.1.9.6.1.0", newIntegerValue(101))}, false, "", "",
       "", {"", ""}},
      {"a string for direct reads -1", "hp", {row("1.3.6.1.4.1.11.2.14.11.5.1.9.6.1.0", newStringValue("12"))}, false,
       "", "", "", {"", ""}},
      {"counter beyond the signed range fails the attempt", "cisco",
       {row("1.3.6.1.4.1.9.2.1.57.0", newCounter64Value(1ull << 63)), row(kHr + "1", newIntegerValue(4))}, true,
       "1.3.6.1.2.1.25.3.3.1.2", "table_avg", "4", {"value out of range", ""}},
  };
  // Each case starts from an empty log and a fresh agent. The log holds one row per failed
  // attempt, each with an empty value, then the winner last when one is found.
  for (const CpuCase& c : cases) {
    exec("DELETE FROM snmp_discovery_log");
    ScriptedAgent agent(v2cMib(c.mib));
    const CpuProbeResult r = probeCpu(*store, deviceId, "127.0.0.1", "c", c.vendor, agentOptions(agent));
    EXPECT_EQ(r.found, c.found) << c.name;
    EXPECT_EQ(r.oid, c.oid) << c.name;
    EXPECT_EQ(r.parseMethod, c.method) << c.name;
    const std::vector<LogRow> rows = log();
    ASSERT_EQ(rows.size(), c.errors.size() + (c.found ? 1 : 0)) << c.name;
    for (std::size_t i = 0; i < c.errors.size(); ++i) {
      EXPECT_FALSE(rows[i].success) << c.name;
      EXPECT_EQ(rows[i].error, c.errors[i]) << c.name << " attempt " << i;
      EXPECT_EQ(rows[i].value, "") << c.name;
    }
    if (c.found) {
      EXPECT_EQ(rows.back(), (LogRow{"cpu", c.oid, true, c.logged, ""})) << c.name;
    }
  }
}

// For an unknown vendor the UCD pair is tried first and wins; the missing used figure reads -1,
// and the log names the OIDs as "total|free".
TEST_F(Probing, MemoryAttempts) {
  {  // UCD for a device of no known vendor: the first "any" row.
    ScriptedAgent agent(v2cMib({row(kUcdTotal, newIntegerValue(4000)), row(kUcdAvail, newIntegerValue(1000))}));
    const MemoryProbeResult r = probeMemory(*store, deviceId, "127.0.0.1", "c", "unknown", agentOptions(agent));
    EXPECT_TRUE(r.found);
    EXPECT_EQ(r.totalOid, kUcdTotal);
    EXPECT_EQ(r.freeOid, kUcdAvail);
    EXPECT_EQ(r.usedOid, "");
    EXPECT_EQ(r.parseMethod, "kilobytes");
    EXPECT_EQ(log(), (std::vector<LogRow>{
                         {"memory", kUcdTotal + "|" + kUcdAvail, true, "total=4000 free=1000 used=-1", ""}}));
    EXPECT_TRUE(console.has("[Discovery] ✅ Memory found: UCD-SNMP memTotalReal/AvailReal (KB)"));
    EXPECT_TRUE(console.has("[Discovery]    Total=4000 Free=1000 Used=-1"));
  }
  exec("DELETE FROM snmp_discovery_log");
  {  // Capacity and a used percentage; the Cisco column OIDs are asked as they stand and fail.
    // Fortinet wins on its capacity and used percentage. For Cisco the table column OID is asked
    // directly and fails, then two UCD rows and the storage table fail, so four failures follow
    // the one success.
    ScriptedAgent agent(v2cMib({row("1.3.6.1.4.1.12356.101.4.1.5.0", newIntegerValue(2048)),
                                row("1.3.6.1.4.1.12356.101.4.1.4.0", newIntegerValue(41)),
                                row("1.3.6.1.4.1.9.9.48.1.1.1.6.1", newGauge32Value(5))}));
    const MemoryProbeResult f = probeMemory(*store, deviceId, "127.0.0.1", "c", "fortinet", agentOptions(agent));
    EXPECT_TRUE(f.found);
    EXPECT_EQ(f.parseMethod, "percentage_and_capacity");
    const MemoryProbeResult c = probeMemory(*store, deviceId, "127.0.0.1", "c", "cisco", agentOptions(agent));
    EXPECT_FALSE(c.found);
    EXPECT_EQ(log(), (std::vector<LogRow>{
                         {"memory", "1.3.6.1.4.1.12356.101.4.1.5.0|", true, "total=2048 free=-1 used=41", ""},
                         {"memory", "|1.3.6.1.4.1.9.9.48.1.1.1.6", false, "", ""},
                         {"memory", kUcdTotal + "|" + kUcdAvail, false, "", ""},
                         {"memory", kUcdTotal + "|" + kUcdAvail, false, "", ""},
                         {"memory", "1.3.6.1.2.1.25.2.3|", false, "", ""}}));
    EXPECT_TRUE(console.has("[Discovery] ❌ No working Memory OIDs found"));
  }
  exec("DELETE FROM snmp_discovery_log");
  {  // A used percentage alone wins only for "percentage"; a storage table never wins.
    ScriptedAgent agent(v2cMib({row("1.3.6.1.4.1.25461.2.1.2.3.6.0", newIntegerValue(30)),
                                row("1.3.6.1.2.1.25.2.3.1.5.1", newIntegerValue(1000))}));
    // Palo Alto's probe has neither a total nor a free OID, so its log names only "|".
    const MemoryProbeResult p = probeMemory(*store, deviceId, "127.0.0.1", "c", "paloalto", agentOptions(agent));
    EXPECT_EQ(p.parseMethod, "percentage");
    EXPECT_EQ(log().front(), (LogRow{"memory", "|", true, "total=-1 free=-1 used=30", ""}));
    // For an unknown vendor the storage table row fails even though the agent serves a storage
    // entry.
    EXPECT_FALSE(probeMemory(*store, deviceId, "127.0.0.1", "c", "unknown", agentOptions(agent)).found);
  }
}

TEST_F(Probing, MemoryFiguresMustBeReadable) {
  // A total of 0 is no total, and a free figure that is text is no figure.
  ScriptedAgent agent(v2cMib({row("1.3.6.1.4.1.30065.3.12.1.0", newIntegerValue(0)),
                              row("1.3.6.1.4.1.30065.3.12.2.0", newIntegerValue(100)),
                              row("1.3.6.1.4.1.11.2.14.11.5.1.1.2.1.1.1.5.1", newIntegerValue(1000)),
                              row("1.3.6.1.4.1.11.2.14.11.5.1.1.2.1.1.1.6.1", newStringValue("400"))}));
  // Arista's total of 0 and HP's free figure given as text each fail their rows, so every logged
  // attempt is a failure.
  EXPECT_FALSE(probeMemory(*store, deviceId, "127.0.0.1", "c", "arista", agentOptions(agent)).found);
  EXPECT_FALSE(probeMemory(*store, deviceId, "127.0.0.1", "c", "hp", agentOptions(agent)).found);
  for (const auto& r : log()) EXPECT_FALSE(r.success) << r;
}

// A Counter64 under the HC column selects "if_hc_mib", and a Counter32 there falls back to the
// 32-bit column, "if_mib". With neither, the method still reads "if_mib" and nothing is logged,
// because interface failures leave no log rows.
TEST_F(Probing, InterfaceCounters) {
  const std::string hc = "1.3.6.1.2.1.31.1.1.1.6.", in = "1.3.6.1.2.1.2.2.1.10.";
  {
    ScriptedAgent agent(v2cMib({row(hc + "1", newCounter64Value(10)), row(in + "1", newCounter32Value(10))}));
    const InterfaceProbeResult r = probeInterfaceCounters(*store, deviceId, "127.0.0.1", "c", agentOptions(agent));
    EXPECT_EQ(r.interfaceMethod, "if_hc_mib");
    EXPECT_TRUE(r.hcSupported);
    EXPECT_TRUE(r.found);
    EXPECT_EQ(log(), (std::vector<LogRow>{{"interface", "1.3.6.1.2.1.31.1.1.1.6", true, "HC counters", ""}}));
  }
  exec("DELETE FROM snmp_discovery_log");
  {  // 32-bit values under the HC column do not count as HC counters.
    ScriptedAgent agent(v2cMib({row(hc + "1", newCounter32Value(10)), row(in + "1", newCounter32Value(10))}));
    const InterfaceProbeResult r = probeInterfaceCounters(*store, deviceId, "127.0.0.1", "c", agentOptions(agent));
    EXPECT_EQ(r.interfaceMethod, "if_mib");
    EXPECT_FALSE(r.hcSupported);
    EXPECT_TRUE(r.found);
    EXPECT_EQ(log(), (std::vector<LogRow>{{"interface", "1.3.6.1.2.1.2.2.1.10", true, "32-bit counters", ""}}));
  }
  exec("DELETE FROM snmp_discovery_log");
  {
    // Only an unrelated system object is served, so neither counter column answers.
    ScriptedAgent agent(v2cMib({row("1.3.6.1.2.1.1.1.0", newStringValue("x"))}));
    const InterfaceProbeResult r = probeInterfaceCounters(*store, deviceId, "127.0.0.1", "c", agentOptions(agent));
    EXPECT_FALSE(r.found);
    EXPECT_EQ(r.interfaceMethod, "if_mib");
    EXPECT_TRUE(log().empty());
    EXPECT_TRUE(console.has("[Discovery] ❌ No interface counters found"));
  }
}

// The silent agent never replies. The three calls send 12 requests between them, yet only the 3
// CPU and 4 memory attempts are logged, each with an empty error.
TEST_F(Probing, SilentCiscoDeviceCostsTwelveRequests) {
  ScriptedAgent silent([](const Bytes&, int) { return std::vector<snmp::testing::Reply>{}; });
  const SnmpOptions options = agentOptions(silent, 1, 100);
  EXPECT_FALSE(probeCpu(*store, deviceId, "127.0.0.1", "c", "cisco", options).found);
  EXPECT_FALSE(probeMemory(*store, deviceId, "127.0.0.1", "c", "cisco", options).found);
  EXPECT_FALSE(probeInterfaceCounters(*store, deviceId, "127.0.0.1", "c", options).found);
  EXPECT_EQ(silent.receivedCount(), 12);
  const std::vector<LogRow> rows = log();
  ASSERT_EQ(rows.size(), 7u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].metric, i < 3 ? "cpu" : "memory");
    EXPECT_FALSE(rows[i].success);
    EXPECT_EQ(rows[i].error, "");
  }
  EXPECT_TRUE(console.has("[Discovery] ❌ No working CPU OID found"));
  EXPECT_TRUE(console.has("[Discovery] ❌ No working Memory OIDs found"));
}

// Integer kinds read as int64, a Counter64 above the int64 maximum throws std::out_of_range, and
// texts or exception values read as -1. valueText prints texts as they are and integers in
// decimal.
TEST(ProbeValues, IntegerAndText) {
  EXPECT_EQ(valueAsInt(newTimeTicksValue(500)), 500);
  EXPECT_EQ(valueAsInt(newCounter64Value(9223372036854775807ull)), 9223372036854775807);
  EXPECT_THROW(valueAsInt(newCounter64Value(9223372036854775808ull)), std::out_of_range);
  EXPECT_EQ(valueAsInt(newStringValue("5")), -1);
  EXPECT_EQ(valueAsInt(newExceptionValue(svkEndOfMibView)), -1);
  EXPECT_EQ(valueText(newStringValue("1 Min (3%)")), "1 Min (3%)");
  EXPECT_EQ(valueText(newIntegerValue(-4)), "-4");
}

}  // namespace
}  // namespace snmp::capabilities
