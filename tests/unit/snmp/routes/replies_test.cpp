// The pure parts of the SNMP route answers: secrets of the settings document, typed values,
// the rankings' comparisons and the inventory's access-point rule.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "snmp/routes/alert_replies.hpp"
#include "snmp/routes/config_replies.hpp"
#include "snmp/routes/device_replies.hpp"
#include "snmp/routes/interface_rankings.hpp"
#include "snmp/routes/query_replies.hpp"
#include "snmp/routes/service_replies.hpp"
#include "util/json.hpp"

namespace snmp::routes {
namespace {
using util::Json;

// A non-empty secret is shown as kMasked, an empty one stays empty, an absent key is not added,
// and other fields pass unchanged. On the way back, a kMasked value takes the stored secret, a new
// value passes through, and input that is not an object comes back as given.
TEST(SnmpConfigSecrets, MaskedWhenSetAndKeptWhenTheMaskComesBack) {
  const Json stored = {{"version", "v3"}, {"v2c_community_read", "r-secret"}, {"v2c_community_write", ""},
                       {"v3_auth_password", "a-secret"}, {"port", 161}};
  const Json shown = maskConfigSecrets(stored);
  EXPECT_EQ(shown["v2c_community_read"], kMasked);
  EXPECT_EQ(shown["v2c_community_write"], "");  // unset stays visibly unset
  EXPECT_EQ(shown["v3_auth_password"], kMasked);
  EXPECT_FALSE(shown.contains("v3_priv_password"));
  EXPECT_EQ(shown["port"], 161);

  Json posted = shown;
  posted["v3_auth_password"] = "new-secret";
  posted["v3_priv_password"] = kMasked;  // masked, but nothing stored: empty
  const Json kept = unmaskSecrets(posted, stored);
  EXPECT_EQ(kept["v2c_community_read"], "r-secret");
  EXPECT_EQ(kept["v3_auth_password"], "new-secret");
  EXPECT_EQ(kept["v3_priv_password"], "");
  EXPECT_EQ(unmaskSecrets(Json::array({kMasked}), stored), Json::array({kMasked}));
}

// The largest 64-bit counter must dump as an exact integer rather than a rounded double. A Null
// value becomes the text "null", not a JSON null, and exception kinds become their names.
TEST(SnmpQueryValues, EveryKindHasItsJsonForm) {
  EXPECT_EQ(typedValue(newCounter64Value(18446744073709551615ull)).dump(), "18446744073709551615");
  EXPECT_EQ(typedValue(newIntegerValue(-5)), -5);
  EXPECT_EQ(typedValue(newIpAddressValue({10, 0, 0, 254})), "10.0.0.254");
  EXPECT_EQ(typedValue(newTimeTicksValue(4294967295u)), 4294967295u);
  EXPECT_EQ(typedValue(newOpaqueValue("\x01\x02")), "\x01\x02");
  EXPECT_EQ(typedValue(newNullValue()), "null");
  EXPECT_EQ(typedValue(newExceptionValue(svkEndOfMibView)), "EndOfMibView");
}

// The comparators return 1 when the first entry ranks after the second, so larger values come
// first. Peak rate is the larger of in and out: outHeavy peaks at 50 against inHeavy's 40, giving
// -1. A NaN out-rate is passed over, so nanOut ranks on its in-rate alone.
TEST(SnmpRankings, LargerFirstAndANanRateNeverWins) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(compareByBandwidthDesc({1, "a", "", 10, 0}, {2, "b", "", 20, 0}), 1);
  EXPECT_EQ(compareByBandwidthDesc({1, "a", "", 20, 0}, {2, "b", "", 10, 0}), -1);
  EXPECT_EQ(compareByBandwidthDesc({1, "a", "", 10, 0}, {2, "b", "", 10, 0}), 0);
  InterfaceRateEntry outHeavy{1, "d", "i", 5, 50, 0, 0}, inHeavy{1, "d", "j", 40, 1, 0, 0},
      nanOut{1, "d", "k", 45, nan, 0, 0};
  EXPECT_EQ(compareByPeakRateDesc(outHeavy, inHeavy), -1);
  EXPECT_EQ(compareByPeakRateDesc(inHeavy, outHeavy), 1);
  EXPECT_EQ(compareByPeakRateDesc(nanOut, inHeavy), -1);  // its peak is its in-rate, 45
}

// A speed of 1e-320 against rates of 1e308 makes the ratio infinite. Utilization in topUplinks is
// capped at 100, while topBandwidth writes its infinite values as the text "inf", since JSON has
// no infinity.
TEST(SnmpRankings, InfiniteSpeedRatioIsCappedAndWrittenAsText) {
  const std::vector<Json> devices = {{{"id", 1}, {"name", "n"}, {"ip", "10.0.0.1"}}};
  // The callback receives a device id and returns that device's interface rows.
  const auto doc = allInterfacesDocument(devices, [](std::int64_t) {
    return std::vector<Json>{{{"if_descr", "x"}, {"if_alias", ""}, {"if_speed", 1e-320},
                              {"in_rate_bps", 1e308}, {"out_rate_bps", 1e308}}};
  });
  EXPECT_EQ(doc["topUplinks"][0]["utilization"], 100.0);
  EXPECT_EQ(doc["topBandwidth"][0]["bandwidth"], "inf");
  EXPECT_EQ(doc["topBandwidth"][0]["maxUtilization"], "inf");
}

// A Meraki model in the description, or a name containing "ap" or "WiFi", makes a wireless AP, and
// otherwise the looked-up type is used. A switch_id of 0 yields "" even for an AP-like device.
// Unlike isMerakiDevice, " mr33" here falls back to the inventory type.
TEST(SnmpInventoryType, AccessPointsByDescriptionOrNameElseTheInventoryType) {
  // The same type comes back for any switch id, so only the AP rule can change the answer.
  auto inventoryType = [](std::int64_t) { return std::string("Cisco IOS"); };
  struct Case {
    Json item;
    std::string expected;
  } cases[] = {
      {{{"switch_id", 3}, {"sys_descr", "Cisco IOS Software"}, {"device_name", "core"}}, "Cisco IOS"},
      {{{"switch_id", 3}, {"sys_descr", "MR33 Cloud"}, {"device_name", "x"}}, "wireless_ap"},
      {{{"switch_id", 3}, {"sys_descr", "Linux"}, {"device_name", "Lobby-WiFi"}}, "wireless_ap"},
      {{{"switch_id", 3}, {"sys_descr", "Linux"}, {"device_name", "Laptop"}}, "wireless_ap"},  // "ap" in the name
      {{{"switch_id", 0}, {"sys_descr", "Meraki MR"}, {"device_name", "ap"}}, ""},
      {{{"switch_id", 3}, {"sys_descr", " mr33"}, {"device_name", "x"}}, "Cisco IOS"},
  };
  for (const auto& c : cases) EXPECT_EQ(inventoryDeviceType(c.item, inventoryType), c.expected) << c.item.dump();
}

// Without an SNMP store (its start-up failed) each route answers its own fixed text.
TEST(SnmpRoutesWithoutStore, AnswerTheirFixedTexts) {
  // Each route reports the missing store, even for a well-formed body such as the settings save.
  // Empty test content is rejected first, and syncAll has its own text.
  const std::string noStore = "SNMP database not initialized";
  const std::pair<Json, std::string> cases[] = {
      {devicesReply(), noStore},
      {deviceReply("7"), noStore},
      {trafficHistoryReply(7, {}), noStore},
      {allInterfacesReply(), noStore},
      {inventoryReply(), noStore},
      {saveDeviceSettingsReply(7, R"({"version":"v2c","port":161,"poll_interval":60,"enabled":true})"), noStore},
      {statsReply(), noStore},
      {syncAllReply(), "SNMP database NOT initialized - this is the problem!"},
      {trapHistoryAnswer(5), noStore},
      {trapFiltersAnswer(), noStore},
      {addTrapFilterReply(R"({"filter_string":"x","description":"","match_type":"exact","case_sensitive":true})"),
       noStore},
      {testTrapFilterReply(R"({"content":"x"})"), noStore},
      {testTrapFilterReply(R"({"content":""})"), "Test content cannot be empty"},
      {activeAlertsAnswer(), noStore},
      {alertConfigAnswer(), noStore},
      {acknowledgeAllAlertsAnswer("admin"), noStore},
  };
  for (const auto& [reply, error] : cases) {
    // The whole reply is compared, so an extra key in a reply fails the test.
    EXPECT_EQ(reply, (Json{{"success", false}, {"error", error}})) << reply.dump();
  }
}

// Without a trap receiver the status still succeeds and a stop is refused; a start needs the
// SNMP store.
TEST(SnmpRoutesWithoutServices, TrapReceiverAnswersItsFixedTexts) {
  // Status is a success that reports running as false, while start first needs the store.
  EXPECT_EQ(trapReceiverStatusReply(),
            (Json{{"success", true}, {"data", {{"running", false}, {"state", "not_initialized"}}}}));
  EXPECT_EQ(trapReceiverStopReply()["error"], "Trap receiver not initialized");
  EXPECT_EQ(trapReceiverStartReply()["error"], "SNMP database not initialized");
}

// Without a poller the poller routes answer their fixed texts; the status still succeeds.
TEST(SnmpRoutesWithoutServices, PollerAnswersItsFixedTexts) {
  // Only the inventory-wide poll carries an HTTP status (503) beside its body. The MAC-table and
  // single inventory polls name SNMP rather than the poller.
  EXPECT_EQ(pollReply(R"({"device_id":1})"), (Json{{"success", false}, {"error", "Poller not initialized"}}));
  const auto inventory = pollAllInventoryReply();
  EXPECT_EQ(inventory.status, 503);
  EXPECT_EQ(inventory.body["error"], "Poller not initialized");
  EXPECT_EQ(pollerStartReply()["error"], "Poller not initialized");
  EXPECT_EQ(pollerStopReply()["error"], "Poller not initialized");
  EXPECT_EQ(pollerStatusReply(), (Json{{"success", true}, {"data", {{"state", "not_initialized"}}}}));
  EXPECT_EQ(pollMacTableReply(1)["error"], "SNMP not initialized");
  EXPECT_EQ(pollInventoryReply(1)["error"], "SNMP not initialized");
}

}  // namespace
}  // namespace snmp::routes
