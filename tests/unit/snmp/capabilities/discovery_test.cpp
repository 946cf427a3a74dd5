// Capability discovery of one device from its row, against a scripted version 2c agent and
// a real snmp.db: what is stored, the status, the console frame, and the rows it refuses.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "capability_fixture.hpp"
#include "snmp/capabilities/capability_discovery.hpp"
#include "snmp/store/capabilities.hpp"

namespace snmp::capabilities {
namespace {

using capability_test::row;
using snmp::testing::ScriptedAgent;
using snmp::testing::v2cMib;
using Json = util::Json;

// The line of 46 equals signs that opens and closes each discovery frame on the console.
const std::string kRule(46, '=');

// Two processor-load rows, one 64-bit octet counter, and the UCD memory total and available
// figures: enough for a device of unknown vendor to yield all three features on the first probe of
// each.
std::vector<VarBind> linuxHost() {
  return {row("1.3.6.1.2.1.25.3.3.1.2.196608", newIntegerValue(7)),
          row("1.3.6.1.2.1.25.3.3.1.2.196609", newIntegerValue(9)),
          row("1.3.6.1.2.1.31.1.1.1.6.1", newCounter64Value(1000)),
          row("1.3.6.1.4.1.2021.4.5.0", newIntegerValue(4000)),
          row("1.3.6.1.4.1.2021.4.6.0", newIntegerValue(1000))};
}

// A version 2c agent that answers only the given community.
ScriptedAgent::Script onlyCommunity(std::string community, std::vector<VarBind> mib) {
  // Each request is decoded first. A message that fails to decode or carries another community
  // gets no reply, which is how a silent agent looks; any other request is answered from the MIB.
  auto serve = v2cMib(std::move(mib));
  return [community, serve](const Bytes& request, int index) -> std::vector<snmp::testing::Reply> {
    const CommunityMessageDecodeResult d = decodeCommunityMessage(request);
    if (!d.ok || d.value.community != community) return {};
    return serve(request, index);
  };
}

class Discovery : public capability_test::CapabilityTest {
 protected:
  // A complete device row pointing at the scripted agent's port, with the community "right".
  Json deviceRow(const ScriptedAgent& agent) {
    return Json{{"id", deviceId},           {"ip", "127.0.0.1"},      {"name", "edge-1"},
                {"vendor", "unknown"},      {"snmp_version", "v2c"}, {"snmp_port", agent.port()},
                {"snmp_community", "right"}};
  }
  // The caller's community defaults to "fallback", and the v3 credentials are left empty.
  DiscoveryResult discover(const Json& r, const std::string& community = "fallback") {
    return discoverDeviceCapabilities(*store, r, community, SnmpV3Credentials{}, 100);
  }
};

TEST_F(Discovery, AllThreeFoundAndStored) {
  ScriptedAgent agent(onlyCommunity("right", linuxHost()));
  const DiscoveryResult r = discover(deviceRow(agent));
  EXPECT_TRUE(r.success);
  EXPECT_EQ(r.deviceId, deviceId);
  EXPECT_EQ(r.vendor, "unknown");
  EXPECT_EQ(r.cpuOid, "1.3.6.1.2.1.25.3.3.1.2");
  EXPECT_EQ(r.cpuParseMethod, "table_avg");
  EXPECT_EQ(r.memTotalOid, "1.3.6.1.4.1.2021.4.5.0");
  EXPECT_EQ(r.memParseMethod, "kilobytes");
  EXPECT_EQ(r.interfaceMethod, "if_hc_mib");
  EXPECT_TRUE(r.hcSupported);
  EXPECT_EQ(r.features, (std::vector<std::string>{"cpu", "memory", "interfaces"}));
  EXPECT_EQ(r.error, "");

  const auto caps = store::getDeviceCapabilities(*store, deviceId);
  ASSERT_TRUE(caps);
  EXPECT_EQ(caps->discoveryStatus, "complete");
  EXPECT_EQ(caps->cpuOid, "1.3.6.1.2.1.25.3.3.1.2");
  EXPECT_EQ(caps->memFreeOid, "1.3.6.1.4.1.2021.4.6.0");
  EXPECT_EQ(caps->interfaceMethod, "if_hc_mib");
  EXPECT_TRUE(caps->interfaceHcSupported);
  EXPECT_EQ(caps->supportedFeatures, R"(["cpu","memory","interfaces"])");
  // One successful row each for CPU, memory and interfaces, since the first probe of each answers.
  EXPECT_EQ(log().size(), 3u);

  const std::vector<std::string>& l = console.lines;
  // A four-line header (rule, start, vendor and version, rule) and a five-line footer (rule,
  // complete, duration, features, rule) make at least nine lines.
  ASSERT_GE(l.size(), 9u);
  EXPECT_EQ(l[0], kRule);
  EXPECT_EQ(l[1], "[Discovery] Starting discovery for: edge-1 (127.0.0.1)");
  EXPECT_EQ(l[2], "[Discovery] Vendor: unknown | SNMP Version: v2c");
  EXPECT_EQ(l[3], kRule);
  EXPECT_EQ(l[l.size() - 5], kRule);
  EXPECT_EQ(l[l.size() - 4], "[Discovery] Complete for edge-1");
  EXPECT_EQ(l[l.size() - 3], "[Discovery] Duration: " + std::to_string(r.durationMs) + "ms");
  EXPECT_EQ(l[l.size() - 2], "[Discovery] Features: cpu, memory, interfaces");
  EXPECT_EQ(l.back(), kRule);
}

// The row's "public" and empty communities give way to the caller's "fallback", which the agent
// answers; "V3" is not "v3", and it and a missing version both mean version 2c.
TEST_F(Discovery, CommunityAndVersionWords) {
  ScriptedAgent agent(onlyCommunity("fallback", linuxHost()));
  Json r = deviceRow(agent);
  r["snmp_community"] = "public";  // replaced by the caller's community
  r["snmp_version"] = "V3";        // not "v3": version 2c
  EXPECT_EQ(discover(r).features.size(), 3u);
  r["snmp_community"] = "";
  r.erase("snmp_version");
  EXPECT_EQ(discover(r).features.size(), 3u);
  r["snmp_community"] = "Public";  // kept as it is, so the agent stays silent
  const DiscoveryResult kept = discover(r);
  EXPECT_TRUE(kept.success);
  // A silent agent is not a failure: discovery succeeds with no features.
  EXPECT_TRUE(kept.features.empty());
}

// Finding nothing still writes status "complete", an empty JSON list and a null CPU OID, and the
// features line ends right after its colon.
TEST_F(Discovery, NothingAnswersIsStillComplete) {
  ScriptedAgent agent(onlyCommunity("nobody", {}));
  const DiscoveryResult r = discover(deviceRow(agent));
  EXPECT_TRUE(r.success);
  EXPECT_TRUE(r.features.empty());
  EXPECT_EQ(capability("discovery_status"), "complete");
  EXPECT_EQ(capability("supported_features"), "[]");
  EXPECT_EQ(capability("cpu_oid"), "<null>");
  EXPECT_TRUE(console.has("[Discovery] Features: "));
  EXPECT_EQ(console.lines[console.lines.size() - 2], "[Discovery] Features: ");
}

// A second discovery overwrites the feature list but leaves earlier OIDs and methods in place.
TEST_F(Discovery, ALaterDiscoveryKeepsWhatItDoesNotFindAgain) {
  {
    ScriptedAgent agent(onlyCommunity("right", linuxHost()));
    discover(deviceRow(agent));
  }
  // The vendor is "unknown", so one CPU probe and three memory probes run; the failed interface
  // probe leaves no log row.
  ScriptedAgent quiet(onlyCommunity("nobody", {}));
  EXPECT_TRUE(discover(deviceRow(quiet)).success);
  EXPECT_EQ(capability("cpu_oid"), "1.3.6.1.2.1.25.3.3.1.2");
  EXPECT_EQ(capability("interface_method"), "if_hc_mib");
  EXPECT_EQ(capability("supported_features"), "[]");
  // The log holds the latest discovery's attempts only: 1 CPU and 3 memory rows, all failed.
  EXPECT_EQ(count("snmp_discovery_log", "device_id = " + std::to_string(deviceId)), 4);
  EXPECT_EQ(count("snmp_discovery_log", "success = 1"), 0);
}

// A missing id, ip, name or vendor throws before any line is printed or any capability row is
// written.
TEST_F(Discovery, RowsWithoutRequiredKeys) {
  ScriptedAgent agent(onlyCommunity("right", linuxHost()));
  for (const char* key : {"id", "ip", "name", "vendor"}) {
    Json r = deviceRow(agent);
    r.erase(key);
    console.lines.clear();
    EXPECT_THROW(discover(r), DeviceRowKeyError) << key;
    EXPECT_TRUE(console.lines.empty()) << key;
    EXPECT_EQ(count("snmp_device_capabilities"), 0) << key;
  }
  Json r = deviceRow(agent);
  r.erase("snmp_port");
  // A missing port throws after the start banner and after the record is marked "running", and
  // that status then stays.
  EXPECT_THROW(discover(r), DeviceRowKeyError);
  EXPECT_EQ(capability("discovery_status"), "running");
  EXPECT_TRUE(console.has("[Discovery] Starting discovery for: edge-1 (127.0.0.1)"));

  r = deviceRow(agent);
  r.erase("snmp_community");
  // A missing community does not throw: the failure is returned, stored with its text and printed.
  const DiscoveryResult failed = discover(r);
  EXPECT_FALSE(failed.success);
  EXPECT_EQ(failed.error, "Device row has no \"snmp_community\" key");
  EXPECT_EQ(capability("discovery_status"), "failed");
  EXPECT_EQ(capability("discovery_error"), failed.error);
  EXPECT_TRUE(console.has("[Discovery] ❌ Error: Device row has no \"snmp_community\" key"));

  // Values of another kind take the defaults: a port that is text means 161, a vendor that
  // is a number means "unknown".
  r = deviceRow(agent);
  r["vendor"] = 5;
  r["snmp_port"] = "abc";
  // Port 161 is not the agent's port, so nothing answers and no feature is found.
  const DiscoveryResult defaults = discover(r);
  EXPECT_EQ(defaults.vendor, "unknown");
  EXPECT_TRUE(defaults.features.empty());
}

// Only enabled devices whose discovery is not complete count as pending, and the count is printed
// even when it is zero.
TEST_F(Discovery, PendingDevices) {
  exec("UPDATE snmp_devices SET snmp_enabled = 0");
  discoverAllPendingDevices(*store, "public", SnmpV3Credentials{}, 100);
  EXPECT_EQ(console.lines, (std::vector<std::string>{"[Discovery] Found 0 devices needing discovery"}));

  ScriptedAgent agent(onlyCommunity("right", linuxHost()));
  // The row's own community "right" is kept over the caller's "public", which the agent would not
  // answer.
  exec("UPDATE snmp_devices SET snmp_enabled = 1, snmp_community = 'right', snmp_port = ?", {std::int64_t{agent.port()}});
  discoverAllPendingDevices(*store, "public", SnmpV3Credentials{}, 100);
  EXPECT_TRUE(console.has("[Discovery] Found 1 devices needing discovery"));
  EXPECT_EQ(capability("discovery_status"), "complete");
  EXPECT_EQ(capability("supported_features"), R"(["cpu","memory","interfaces"])");
  console.lines.clear();
  discoverAllPendingDevices(*store, "public", SnmpV3Credentials{}, 100);  // complete: not pending any more
  EXPECT_EQ(console.lines, (std::vector<std::string>{"[Discovery] Found 0 devices needing discovery"}));
}

// Known words are read whatever their case and with or without a hyphen, as sha-256 and SHA224
// show; SHA-512, 3DES and the empty word fall back to apSha and ppAes.
TEST(DiscoveryWords, ProtocolsOfTheRow) {
  EXPECT_EQ(authProtocolFromWord("md5"), apMd5);
  EXPECT_EQ(authProtocolFromWord("SHA-1"), apSha);
  EXPECT_EQ(authProtocolFromWord("sha-256"), apSha256);
  EXPECT_EQ(authProtocolFromWord("SHA224"), apSha224);
  EXPECT_EQ(authProtocolFromWord("SHA-512"), apSha);
  EXPECT_EQ(authProtocolFromWord(""), apSha);
  EXPECT_EQ(privProtocolFromWord("aes-256"), ppAes256);
  EXPECT_EQ(privProtocolFromWord("AES192"), ppAes192);
  EXPECT_EQ(privProtocolFromWord("des"), ppDes);
  EXPECT_EQ(privProtocolFromWord("3DES"), ppAes);
  EXPECT_EQ(privProtocolFromWord(""), ppAes);
}

}  // namespace
}  // namespace snmp::capabilities
