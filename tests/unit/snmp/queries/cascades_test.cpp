// The CPU and memory cascades: the tables themselves, and the runner and the HOST-RESOURCES
// fallbacks against a scripted version 2c agent serving a small MIB.
#include <gtest/gtest.h>

#include "agent_scripts.hpp"
#include "scripted_agent.hpp"
#include "snmp/engine/debug.hpp"
#include "snmp/queries/cpu_memory.hpp"
#include "../engine/test_support.hpp"

namespace snmp::queries {
namespace {

using snmp::testing::agentOptions;
using snmp::testing::ConsoleCapture;
using snmp::testing::ScriptedAgent;

// Builds one scripted agent row from dotted text; parseOid runs here, so an OID that will not
// parse shows up while the table is built, not inside the agent.
VarBind row(const std::string& oid, SnmpValue v) { return VarBind{parseOid(oid), std::move(v)}; }

// The HOST-RESOURCES rows each fallback can find: two processor-load rows (7 and 9) and storage
// index 1 with units 1024, size 4000 and used 1000. The Fortinet case expects exactly these as its
// result, two CPU rows and three memory rows.
std::vector<VarBind> hostResources() {
  return {row("1.3.6.1.2.1.25.3.3.1.2.196608", newIntegerValue(7)),
          row("1.3.6.1.2.1.25.3.3.1.2.196609", newIntegerValue(9)),
          row("1.3.6.1.2.1.25.2.3.1.4.1", newIntegerValue(1024)),
          row("1.3.6.1.2.1.25.2.3.1.5.1", newIntegerValue(4000)),
          row("1.3.6.1.2.1.25.2.3.1.6.1", newIntegerValue(1000))};
}

// Debug output is switched off for each cascade test; TearDown sets it to true rather than back to
// whatever it was before.
class Cascades : public ::testing::Test {
 protected:
  void SetUp() override { snmpDebugEnabled = false; }
  void TearDown() override { snmpDebugEnabled = true; }
};

// Checks one request list of a step. A nested-cascade request must name its sub-cascade and is not
// checked further; every other kind needs at least one OID, a walk exactly one, and each OID must
// parse. ASSERT_FALSE here returns from this helper only, so the caller goes on with the next
// list.
void checkRequests(const std::vector<CascadeRequest>& requests) {
  for (const CascadeRequest& r : requests) {
    if (r.kind == CascadeRequest::cascade) {
      EXPECT_NE(r.subCascade, nullptr);
      continue;
    }
    ASSERT_FALSE(r.oids.empty());
    if (r.kind == CascadeRequest::walk) {
      EXPECT_EQ(r.oids.size(), 1u);
    }
    for (std::string_view oid : r.oids) EXPECT_NO_THROW(parseOid(oid)) << oid;
  }
}

TEST(CascadeTables, EveryRowIsWellFormed) {
  for (const Cascade* c : allCascades()) {
    ASSERT_FALSE(c->steps.empty()) << c->name;
    for (const CascadeStep& s : c->steps) {
      // Steps carried out in code have no request rows to check.
      if (s.code) continue;
      EXPECT_FALSE(s.requests.empty()) << c->name;
      checkRequests(s.requests);
      // afterPass requests come after the main requests and get the same shape checks.
      checkRequests(s.afterPass);
    }
    // A cascade whose last step can fail needs a failure text; one that always ends
    // with an answer must not invent one.
    const CascadeStep& last = c->steps.back();
    EXPECT_EQ(last.test != nullptr || last.code != nullptr, !c->failure.empty()) << c->name;
  }
  // Branches may have code steps as well, but a branch step without code must fill at least one
  // slot.
  for (const Branch* b : allBranches()) {
    ASSERT_FALSE(b->steps.empty());
    for (const BranchStep& s : b->steps) {
      checkRequests(s.requests);
      checkRequests(s.afterPass);
      if (!s.code) {
        EXPECT_FALSE(s.fills.empty());
      }
      // A fill's answer indexes the step's requests followed by its afterPass requests: with two
      // requests and one afterPass request the valid answers are 0, 1 and 2.
      for (const SlotFill& f : s.fills) EXPECT_LT(f.answer, s.requests.size() + s.afterPass.size());
    }
  }
  // Walks the vendor enumeration as integers from vndCisco to vndSonicwall, so every value between
  // those two is checked; each must have either a combined cascade or both a CPU and a memory
  // cascade.
  for (int v = vndCisco; v <= vndSonicwall; ++v) {
    const VendorCascades c = v2cCascades(static_cast<SnmpVendor>(v));
    EXPECT_TRUE(c.combined != nullptr || (c.cpu != nullptr && c.memory != nullptr)) << v;
  }
}

// Rows are added to a successful result one at a time and the predicates are checked after each
// addition; at the end success is turned off.
TEST(CascadeTests, RowKinds) {
  SnmpResult r;
  r.success = true;
  r.varBinds = {row("1.3.6.1.4.1.1.0", newExceptionValue(svkNoSuchObject)),
                row("1.3.6.1.4.1.2.0", newExceptionValue(svkEndOfMibView))};
  // A successful result whose rows are all exceptions still counts as answered.
  EXPECT_TRUE(isAnswered(r));
  EXPECT_TRUE(hasUsableValue(r));      // endOfMibView counts as usable in a cascade ...
  EXPECT_TRUE(isCpuResultUnusable(r));  // ... but not to the CPU check
  // Exception rows carry no figure, so nothing is positive yet.
  EXPECT_FALSE(hasPositiveValue(r));
  r.varBinds.push_back(row("1.3.6.1.4.1.3.0", newGauge32Value(0)));
  EXPECT_FALSE(hasPositiveValue(r));
  EXPECT_TRUE(hasNumericValue(r));  // 0 is a figure
  r.varBinds.push_back(row("1.3.6.1.4.1.4.0", newCounter64Value(~0ull)));
  EXPECT_FALSE(hasPositiveValue(r));  // beyond the signed range: not taken as a figure
  // A Counter32 of 3 is the first positive figure in range, so the check now passes.
  r.varBinds.push_back(row("1.3.6.1.4.1.5.0", newCounter32Value(3)));
  EXPECT_TRUE(hasPositiveValue(r));
  // With success false every predicate fails, whatever rows the result holds.
  r.success = false;
  EXPECT_FALSE(isAnswered(r));
  EXPECT_FALSE(hasUsableValue(r));
  EXPECT_FALSE(hasNumericValue(r));
  // A string holding digits is not read as a number; -1 marks that there is no figure.
  EXPECT_EQ(valueAsInt(newStringValue("5")), -1);
}

// The agent serves only HOST-RESOURCES rows, so the three FortiGate GETs come back as exception
// rows. Those rows still pass the first step, and the FortiSwitch step is never tried. The answers
// hold no usable CPU or memory figure, so both slots fall back to the HOST-RESOURCES walks.
TEST_F(Cascades, FortinetExceptionRowsPassTheFirstStepAndFallBack) {
  ScriptedAgent agent(testing::v2cMib(hostResources()));
  ConsoleCapture console;
  const CpuMemoryResult r = getCpuMemory("127.0.0.1", "public", vndFortinet, agentOptions(agent));
  EXPECT_TRUE(console.contains("[SNMP] Trying Fortinet OIDs..."));
  EXPECT_TRUE(console.contains("[SNMP] Fortinet FortiGate OIDs succeeded: 3 values"));
  EXPECT_FALSE(console.contains("FortiSwitch"));
  EXPECT_TRUE(console.contains(
      "[SNMP] Vendor-specific CPU OIDs failed or unusable for fortinet, trying HOST-RESOURCES-MIB..."));
  EXPECT_TRUE(console.contains("[SNMP] Vendor-specific memory OIDs failed for fortinet, trying HOST-RESOURCES-MIB..."));
  // The CPU slot now holds the processor-load walk, with the 196608 row first.
  ASSERT_EQ(r.cpu.varBinds.size(), 2u);
  EXPECT_EQ(oidToString(r.cpu.varBinds[0].oid), "1.3.6.1.2.1.25.3.3.1.2.196608");
  EXPECT_EQ(r.memory.varBinds.size(), 3u);
}

// The MIB lacks the integer CPU object, so that step does not succeed. The PowerConnect step
// answers with three rows: one exception and the two integers added here. No HOST-RESOURCES
// fallback follows.
TEST_F(Cascades, DellNeedsItsIntegerCpuObjectThenTakesThePowerConnectStep) {
  std::vector<VarBind> mib = hostResources();
  mib.push_back(row("1.3.6.1.4.1.674.10895.5000.2.6132.1.1.1.1.4.1.0", newIntegerValue(500000)));
  mib.push_back(row("1.3.6.1.4.1.674.10895.5000.2.6132.1.1.1.1.4.2.0", newIntegerValue(200000)));
  ScriptedAgent agent(testing::v2cMib(mib));
  ConsoleCapture console;
  const CpuMemoryResult r = getCpuMemory("127.0.0.1", "public", vndDell, agentOptions(agent));
  EXPECT_FALSE(console.contains("Dell Networking integer CPU OID succeeded"));
  EXPECT_TRUE(console.contains("[SNMP] Dell PowerConnect OIDs succeeded: 3 values"));
  // The combined answer is usable CPU-wise (two integers) and has numbers for memory.
  ASSERT_EQ(r.cpu.varBinds.size(), 3u);
  // The exception row stays in the result as the agent returned it, ahead of the integers.
  EXPECT_EQ(r.cpu.varBinds[0].value.kind(), svkNoSuchObject);
  EXPECT_EQ(r.memory.varBinds.size(), 3u);
  EXPECT_FALSE(console.contains("trying HOST-RESOURCES-MIB..."));
}

// The silent agent never replies, so each request of each step goes unanswered. The Dell cascade's
// failure text then fills both slots, and its closing line is printed exactly once.
TEST_F(Cascades, FailureTextClosingLineAndSlotsKeptWhenTheFallbacksFindNothing) {
  ScriptedAgent silent([](const Bytes&, int) { return std::vector<testing::Reply>{}; });
  ConsoleCapture console;
  const CpuMemoryResult r = getCpuMemory("127.0.0.1", "public", vndDell, agentOptions(silent, 1, 60));
  EXPECT_FALSE(r.cpu.success);
  EXPECT_EQ(r.cpu.error, "Dell CPU/Memory OIDs not supported");
  EXPECT_EQ(r.memory.error, "Dell CPU/Memory OIDs not supported");
  EXPECT_TRUE(console.contains("[SNMP] Dell specific OIDs failed, trying HOST-RESOURCES-MIB..."));
  EXPECT_EQ(console.count("[SNMP] All Dell OIDs failed"), 1);
  EXPECT_EQ(silent.receivedCount(), 3 + 2 + 2);  // three GETs, two walks, two fallback walks

  // Empty HOST-RESOURCES walks still succeed, so the last step passes with no rows.
  ScriptedAgent empty(testing::v2cMib({row("1.3.6.1.2.1.1.1.0", newStringValue("x"))}));
  ConsoleCapture console2;
  const CpuMemoryResult e = getCpuMemory("127.0.0.1", "public", vndDell, agentOptions(empty));
  EXPECT_TRUE(e.cpu.success);
  EXPECT_TRUE(console2.contains("[SNMP] Dell HOST-RESOURCES-MIB succeeded: 0 total values"));
}

// hpLocalMem answers with 0, which is not positive, so the cascade moves on to HP-ICF-SYSTEM-MIB.
// That answer of 0 and 123456 holds a positive figure, so the step is taken and the global memory
// table is never walked.
TEST_F(Cascades, HpMemoryTakesTheFirstPositiveStep) {
  std::vector<VarBind> mib = hostResources();
  mib.push_back(row("1.3.6.1.4.1.11.2.14.11.5.1.1.2.1.1.1.5.1", newIntegerValue(0)));
  mib.push_back(row("1.3.6.1.4.1.11.2.14.11.1.2.9.1.3.1", newGauge32Value(0)));
  mib.push_back(row("1.3.6.1.4.1.11.2.14.11.1.2.9.1.4.1", newGauge32Value(123456)));
  mib.push_back(row("1.3.6.1.4.1.11.2.14.11.5.1.9.6.1.0", newIntegerValue(12)));
  ScriptedAgent agent(testing::v2cMib(mib));
  ConsoleCapture console;
  const CpuMemoryResult r = getCpuMemory("127.0.0.1", "public", vndHp, agentOptions(agent));
  EXPECT_TRUE(console.contains("[SNMP] HP: Trying hpLocalMem OIDs..."));
  EXPECT_TRUE(console.contains("[SNMP] HP: HP-ICF-SYSTEM-MIB returned data: 123456"));
  EXPECT_FALSE(console.contains("Walking HP global memory table"));
  ASSERT_EQ(r.memory.varBinds.size(), 2u);
  // The CPU slot holds the single HP CPU object served, with value 12.
  ASSERT_EQ(r.cpu.varBinds.size(), 1u);
  EXPECT_EQ(r.cpu.varBinds[0].value.intVal(), 12);
}

// Only the newer Extreme tables are served: the CPU walk finds one text row and the memory walk
// finds two gauge rows. The memory slot gets both walks merged, three rows in all.
TEST_F(Cascades, ExtremeNewerTablesCountBothWalks) {
  std::vector<VarBind> mib = {row("1.3.6.1.4.1.1916.1.32.1.4.1.9.1", newStringValue("5.2")),
                              row("1.3.6.1.4.1.1916.1.32.2.2.1.4.1", newGauge32Value(100)),
                              row("1.3.6.1.4.1.1916.1.32.2.2.1.4.2", newGauge32Value(200))};
  ScriptedAgent agent(testing::v2cMib(mib));
  ConsoleCapture console;
  const CpuMemoryResult r = getCpuMemory("127.0.0.1", "public", vndExtreme, agentOptions(agent));
  EXPECT_TRUE(console.contains("[SNMP] Extreme newer OIDs succeeded: 1 CPU entries, 2 mem entries"));
  EXPECT_EQ(r.memory.varBinds.size(), 3u);
  EXPECT_EQ(r.memory.responseTimeMs, 0);  // a merged result
  // One text row is no number: the memory slot keeps the merged rows (gauges are numeric).
  EXPECT_FALSE(console.contains("memory OIDs failed"));
}

// An unknown vendor has no vendor rows here, and the HOST-RESOURCES walks find nothing; the CPU
// slot is still a success, with no rows.
TEST_F(Cascades, UnknownVendorWalksHostResourcesAgainWhenEmpty) {
  ScriptedAgent agent(testing::v2cMib({row("1.3.6.1.2.1.1.1.0", newStringValue("x"))}));
  ConsoleCapture console;
  const CpuMemoryResult r = getCpuMemory("127.0.0.1", "public", vndUnknown, agentOptions(agent));
  EXPECT_TRUE(r.cpu.success);
  EXPECT_TRUE(r.cpu.varBinds.empty());
  EXPECT_TRUE(console.contains("[SNMP] Vendor-specific CPU OIDs failed or unusable for unknown, trying HOST-RESOURCES-MIB..."));
  EXPECT_TRUE(console.contains("[SNMP] Vendor-specific memory OIDs failed for unknown, trying HOST-RESOURCES-MIB..."));
}

// In a combined cascade the CPU and memory slots own separate row vectors, so clearing the memory
// rows leaves the two CPU rows in place.
TEST_F(Cascades, CombinedSlotsAreIndependentCopies) {
  std::vector<VarBind> mib = {row("1.3.6.1.4.1.14823.2.2.1.1.1.9.0", newIntegerValue(30)),
                              row("1.3.6.1.4.1.14823.2.2.1.1.1.11.0", newIntegerValue(60))};
  ScriptedAgent agent(testing::v2cMib(mib));
  CpuMemoryResult r = getCpuMemory("127.0.0.1", "public", vndAruba, agentOptions(agent));
  ASSERT_EQ(r.cpu.varBinds.size(), 2u);
  r.memory.varBinds.clear();
  EXPECT_EQ(r.cpu.varBinds.size(), 2u);
}

// Only the first of the eight UCD objects exists. The result keeps all eight rows, the served
// value first and the last as noSuchObject, and the log counts all eight.
TEST_F(Cascades, UcdStatsReturnedUnchanged) {
  ScriptedAgent agent(testing::v2cMib({row("1.3.6.1.4.1.2021.11.11.0", newIntegerValue(97))}));
  ConsoleCapture console;
  const SnmpResult r = getUcdStats("127.0.0.1", "public", agentOptions(agent));
  ASSERT_EQ(r.varBinds.size(), 8u);
  EXPECT_EQ(r.varBinds[0].value.intVal(), 97);
  EXPECT_EQ(r.varBinds[7].value.kind(), svkNoSuchObject);
  EXPECT_TRUE(console.contains("[SNMP] UCD-SNMP-MIB query successful for 127.0.0.1 - got 8 values"));
}

}  // namespace
}  // namespace snmp::queries
