/*
 * Checks the per-device settings helpers of SNMP monitoring against JSON device rows: whether a
 * row is polled, which SNMP version applies, how version 3 credentials and the community merge
 * device values over poller-wide ones, how vendor words read, and when stored capabilities can be
 * used. Each test calls free functions on literal values, so the tests share no state.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "snmp/monitoring/device_settings.hpp"
#include "snmp/monitoring/device_poll.hpp"
#include "snmp/monitoring/system_poll.hpp"

namespace {

using namespace snmp;
using namespace snmp::monitoring;
using Json = nlohmann::ordered_json;

// The version word none disables in any case; otherwise only a JSON boolean false disables, since
// the integer 0 leaves the device polled, and a row lacking snmp_enabled throws RowKeyError.
TEST(DeviceSettings, WhetherADeviceIsPolled) {
  EXPECT_TRUE(isSnmpDisabled(Json{{"snmp_version", "NONE"}, {"snmp_enabled", true}}));
  EXPECT_TRUE(isSnmpDisabled(Json{{"snmp_version", "none"}}));  // enabled flag not needed then
  EXPECT_TRUE(isSnmpDisabled(Json{{"snmp_version", "v2c"}, {"snmp_enabled", false}}));
  EXPECT_FALSE(isSnmpDisabled(Json{{"snmp_version", ""}, {"snmp_enabled", true}}));
  EXPECT_FALSE(isSnmpDisabled(Json{{"snmp_version", "v2c"}, {"snmp_enabled", 0}}));
  EXPECT_THROW(isSnmpDisabled(Json{{"snmp_version", "v2c"}}), RowKeyError);
}

// An empty device version falls back to the poller-wide one, compared without regard to case
// ("V3"); nothing is trimmed, so "v3 " is not version 3, and a row without the key under the
// poller word "snmpv3" is not either.
TEST(DeviceSettings, VersionDevicesFirstThenPollerWide) {
  EXPECT_TRUE(isV3Device(Json{{"snmp_version", ""}}, "V3"));
  EXPECT_FALSE(isV3Device(Json{{"snmp_version", "v2c"}}, "v3"));
  EXPECT_FALSE(isV3Device(Json{{"snmp_version", "none"}}, "v3"));
  EXPECT_TRUE(isV3Device(Json{{"snmp_version", "V3"}}, "v2c"));
  EXPECT_FALSE(isV3Device(Json{{"snmp_version", "v3 "}}, "v3"));
  EXPECT_FALSE(isV3Device(Json::object(), "snmpv3"));
}

// Each non-empty device field replaces the global one, so the empty auth protocol keeps apSha256;
// in the second case "sha3" yields apSha, and a single space still counts as a priv password.
TEST(DeviceSettings, CredentialsFieldByField) {
  const SnmpV3Credentials global{"poller", apSha256, "g-auth", ppAes256, "g-priv", slAuthNoPriv};
  EXPECT_EQ(buildDeviceV3Config(Json{{"v3_user", "dev"}, {"v3_auth_protocol", ""}}, global),
            (SnmpV3Credentials{"dev", apSha256, "g-auth", ppAes256, "g-priv", slAuthNoPriv}));
  const SnmpV3Credentials md5{"", apMd5, "", ppDes, "", slNoAuthNoPriv};
  EXPECT_EQ(buildDeviceV3Config(Json{{"v3_auth_protocol", "sha3"}, {"v3_priv_password", " "}}, md5),
            (SnmpV3Credentials{"", apSha, "", ppDes, " ", slNoAuthNoPriv}));
}

// The device community wins unless it is empty or exactly "public" (case matters), and "public" is
// the last resort; pollTarget turns the non-numeric port "x" into 161 and lets the row's v2c beat
// the poller's v3.
TEST(DeviceSettings, CommunityOfAPoll) {
  EXPECT_EQ(pollCommunity("", "ro-lab"), "ro-lab");
  EXPECT_EQ(pollCommunity("public", "ro-lab"), "ro-lab");
  EXPECT_EQ(pollCommunity("Public", "ro-lab"), "Public");
  EXPECT_EQ(pollCommunity("", ""), "public");
  EXPECT_EQ(pollCommunity("device-ro", "ro-lab"), "device-ro");
  const Json row{{"ip", "10.0.0.1"}, {"snmp_port", "x"}, {"snmp_version", "v2c"}, {"snmp_community", "public"}};
  const auto t = pollTarget(row, PollSettings{"ro-lab", "v3", {}}, 2000);
  EXPECT_FALSE(t.v3);
  EXPECT_EQ(t.community, "ro-lab");
  EXPECT_EQ(t.options.port, 161);
  EXPECT_EQ(t.options.retries, 1);
  EXPECT_EQ(t.options.timeoutMs, 2000);
}

// Words are trimmed and some are found inside longer text ("the Meraki cloud"), yet "cisco
// systems" stays unknown; the loop checks that each vendor from vndUnknown to vndSonicwall reads
// back from its own name.
TEST(DeviceSettings, VendorWordsReadBack) {
  const std::pair<const char*, SnmpVendor> cases[] = {
      {"  cisco\t", vndCisco}, {"the Meraki cloud", vndCisco}, {"Palo Alto", vndPaloalto}, {"HPE", vndHp},
      {"cisco systems", vndUnknown}, {"", vndUnknown}, {"   ", vndUnknown}, {"NetScreen", vndScreenos},
      {"nvidia", vndMellanox}, {"check point", vndCheckpoint}, {"unknown", vndUnknown}};
  for (const auto& [text, vendor] : cases) EXPECT_EQ(parseVendorName(text), vendor) << text;
  for (int v = vndUnknown; v <= vndSonicwall; ++v)
    EXPECT_EQ(parseVendorName(vendorName(static_cast<SnmpVendor>(v))), v);
}

// Usable needs the status exactly "complete", a CPU OID and either memory OID: with memFreeOid
// set, "Complete" alone and a cleared cpuOid alone each give false.
TEST(DeviceSettings, CapabilitiesUsableOnlyWhenCompleteWithCpuAndSomeMemory) {
  store::DeviceCapabilities c;
  c.discoveryStatus = "complete";
  c.cpuOid = "1.3.6.1.4.1.9.2.1.57.0";
  c.memUsedOid = "1.3.6.1.4.1.9.9.48.1.1.1.5";
  EXPECT_TRUE(capabilitiesUsable(c));
  c.memUsedOid.clear();
  EXPECT_FALSE(capabilitiesUsable(c));
  c.memFreeOid = "1";
  c.discoveryStatus = "Complete";
  EXPECT_FALSE(capabilitiesUsable(c));
  c.discoveryStatus = "complete";
  c.cpuOid.clear();
  EXPECT_FALSE(capabilitiesUsable(c));
  EXPECT_FALSE(capabilitiesUsable(std::nullopt));
}

}  // namespace
