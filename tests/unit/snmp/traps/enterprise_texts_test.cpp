// Labels, messages, summaries and sentences of enterprise traps.
#include <gtest/gtest.h>

#include "snmp/traps/enterprise_texts.hpp"

using namespace snmp::traps;

namespace {

// The counts pin the sizes of the label and vendor tables. Each vendor prefix ends in a dot, so a
// prefix match stops at a whole arc.
TEST(EnterpriseTexts, TablesAreComplete) {
  EXPECT_EQ(enterpriseTrapLabels().size(), 133u);
  EXPECT_EQ(enterpriseVendorPrefixes().size(), 14u);
  for (const auto& v : enterpriseVendorPrefixes()) EXPECT_EQ(v.prefix.back(), '.') << v.prefix;
}

// enterpriseTrapVendor first tries an exact OID label, then the label of a parent OID, then a
// vendor name chosen by prefix, and otherwise returns the generic label. Empty text, a non-numeric
// string and a leading dot also get the generic label.
TEST(EnterpriseTexts, LabelByOidThenParentThenVendor) {
  const std::pair<std::string, std::string> cases[] = {
      {"1.3.6.1.4.1.9.9.43.2.0.1", "Cisco Configuration Change"},
      {"1.3.6.1.4.1.9.9.41.2.0.1", "Cisco Syslog Message Generated"},
      {"1.3.6.1.4.1.9.9.41.2.0.7", "Cisco Syslog Notification"},
      {"1.3.6.1.4.1.2636.4.1.99", "Juniper Chassis Alarm"},
      {"1.3.6.1.4.1.2636.3.40.1", "Juniper Enterprise Trap"},
      {"1.3.6.1.4.1.318.0.77", "APC UPS Notification"},
      {"1.3.6.1.4.1.9999.1", "Enterprise Trap"},
      {"", "Enterprise Trap"},
      {"encrypted-v3-trap", "Enterprise Trap"},
      {".1", "Enterprise Trap"},
      {"1.3.6.1.4.1.99", "Enterprise Trap"},  // not Cisco's 9 by its first character
  };
  for (const auto& [oid, label] : cases) EXPECT_EQ(enterpriseTrapVendor(oid), label) << oid;
}

TEST(EnterpriseTexts, MessageFromSyslogColumnsOrWords) {
  // The four OIDs end in the same row index 7. With all of them present, the message is the value
  // of fac in brackets, then name, then msg. The value under sev does not appear.
  const std::string fac = "1.3.6.1.4.1.9.9.41.1.2.3.1.2.7", name = "1.3.6.1.4.1.9.9.41.1.2.3.1.4.7",
                    msg = "1.3.6.1.4.1.9.9.41.1.2.3.1.5.7", sev = "1.3.6.1.4.1.9.9.41.1.2.3.1.3.7";
  EXPECT_EQ(extractTrapMessage({{fac, "SYS"}, {sev, "5"}, {name, "CONFIG_I"}, {msg, "Configured from console"}}),
            "[SYS] CONFIG_I: Configured from console");
  EXPECT_EQ(extractTrapMessage({{name, "CONFIG_I"}}), "CONFIG_I");
  EXPECT_EQ(extractTrapMessage({{msg, "text only"}}), "text only");
  // Without those columns, the message is built from word-bearing values joined by a bar. The
  // expectation shows that ok, a plain number and an OID value are left out.
  EXPECT_EQ(extractTrapMessage({{"1.3.6.1.4.1.9.2.1", "fan tray failed"},
                                {"1.3.6.1.4.1.9.2.2", "ok"},
                                {"1.3.6.1.4.1.9.2.3", "12345"},
                                {"1.3.6.1.4.1.9.2.4", "1.3.6.1.4.1.9.1.1"},
                                {"1.3.6.1.4.1.9.2.5", "slot 2"}}),
            "fan tray failed | slot 2");
  // A lone numeric ifIndex value gives no message.
  EXPECT_EQ(extractTrapMessage({{"1.3.6.1.2.1.2.2.1.1.1", "1"}}), "");
}

TEST(EnterpriseTexts, SummaryWithLabels) {
  // Known interface columns get labels. In the enterprise list, the OID value and the two-letter
  // ab are dropped, and only abc is kept.
  EXPECT_EQ(formatTrapVarbinds({{"1.3.6.1.2.1.2.2.1.1.3", "3"}, {"1.3.6.1.2.1.2.2.1.2.3", "Gi0/3"}}),
            "Interface: 3 | Description: Gi0/3");
  EXPECT_EQ(formatTrapVarbinds({{"1.3.6.1.4.1.9.5.1", "1.3.6.1.4.1.9.1"}, {"1.3.6.1.4.1.9.5.2", "ab"},
                                {"1.3.6.1.4.1.9.5.3", "abc"}}),
            "abc");
  EXPECT_EQ(formatTrapVarbinds({{"1.3.6.1.2.1.2.2.1.10.3", "5000"}}), "") << "ifInOctets is not the ifIndex column";
}

TEST(EnterpriseTexts, SentenceByOidOrVendor) {
  // A sentence rule keyed on the trap OID takes precedence over the given label. With no OID rule,
  // the vendor found by prefix supplies the second sentence, and an unknown vendor gets the
  // generic advice.
  EXPECT_EQ(describeEnterpriseTrap("x", "sw1", "1.3.6.1.4.1.9.9.362.0.4"),
            "Running configuration changed on sw1. A change was made to the active running configuration.");
  EXPECT_EQ(describeEnterpriseTrap("FortiGate HA Event", "fw1", "1.3.6.1.4.1.12356.101.4.2"),
            "'FortiGate HA Event' received from fw1. Fortinet enterprise notification detected.");
  EXPECT_EQ(describeEnterpriseTrap("Enterprise Trap", "h", "1.3.6.1.4.1.9999.5"),
            "'Enterprise Trap' received from h. Check device logs for more details.");
  // Rules match whole arcs: 1362.0.10 is not the CMI rule 362.0.1.
  EXPECT_EQ(describeEnterpriseTrap("Enterprise Trap", "h", "1.3.6.1.4.1.1362.0.10"),
            "'Enterprise Trap' received from h. Check device logs for more details.");
}

}  // namespace
