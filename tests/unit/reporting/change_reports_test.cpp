#include <gtest/gtest.h>

#include "reporting/change_reports.hpp"

using namespace reporting;

TEST(ChangeReports, CategoriesInTheirOrder) {
  const std::pair<const char*, const char*> cases[] = {
      {"switchport access vlan 20", "Interface, VLAN"},
      {"router bgp 65001", "Routing"},
      {"ip access-list extended MGMT", "Security"},
      {"hostname EDGE-2", "Other"},
      {"", "Other"},
      {"SECURITY oracle ROUTE INTERFACE Vlan", "Interface, VLAN, Routing, Security"},
      {"router ospf 1\n interface Vlan10", "Interface, VLAN, Routing"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(changeCategories(text), expected) << text;
}

TEST(ChangeReports, SummaryIsTheFirstLineCutAt200Bytes) {
  EXPECT_EQ(changeSummaryLine("Changes: +1\nx"), "Changes: +1");
  EXPECT_EQ(changeSummaryLine(std::string(200, 'a')), std::string(200, 'a'));
  EXPECT_EQ(changeSummaryLine(std::string(201, 'a') + "\nb"), std::string(200, 'a') + "...");
  // A two-byte character across the 200th byte is left out whole, never split.
  const std::string text = std::string(199, 'a') + "\xC3\xA9" + "tail";
  EXPECT_EQ(changeSummaryLine(text), std::string(199, 'a') + "...");
}
