#include "jobs/device_type_map.hpp"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* stored;
  const char* expected;
};

TEST(MapToNetmikoDeviceType, FirstMatchingRuleDecides) {
  const Case cases[] = {
      {"", "cisco_ios"},
      {"NULL", "cisco_ios"},
      {"mikrotik", "cisco_ios"},
      {"h3c", "cisco_ios"},
      {"Cisco Catalyst 9300 (IOS-XE)", "cisco_xe"},
      {"cisco iosxr", "cisco_xr"},
      {"Cisco Nexus 9000", "cisco_nxos"},
      {"cisco asa", "cisco_asa"},
      {"Cisco FTD", "cisco_ftd"},
      {"cisco wireless controller", "cisco_wlc"},
      {"cisco sg300", "cisco_tp"},  // holds "sg" but not "s300"
      {"cisco s300", "cisco_s300"},
      {"CISCO", "cisco_ios"},
      {"cisco_ios", "cisco_ios"},
      {"Arista", "arista_eos"},
      {"videos", "arista_eos"},
      {"juniper screenos", "juniper_screenos"},
      {"juniper_junos", "juniper_junos"},
      {"Palo Alto", "paloalto_panos"},
      {"Check Point Gaia", "checkpoint_gaia"},
      {"aruba procurve", "aruba_procurve"},
      {"aruba aoscx", "aruba_aoscx"},
      {"aruba osswitch", "aruba_osswitch"},
      {"aruba", "aruba_os"},
      {"HPE Aruba", "aruba_os"},
      {"ArubaOS", "cisco_ios"},
      {"aruba os", "cisco_ios"},
      {"aruba_os", "cisco_ios"},
      {"arubaos-cx", "cisco_ios"},
      {"HP Comware", "hp_comware"},
      {"HP ProCurve 2920", "hp_procurve"},
      {"procurve", "hp_procurve"},
      {"Dell", "dell_force10"},
      {"Dell PowerConnect", "dell_powerconnect"},
      {"Dell OS10", "dell_os10"},
      {"dell isilon", "dell_isilon"},
      {"ftos", "dell_force10"},
      {"extreme ers", "extreme_ers"},
      {"extreme exos vsp", "extreme_exos"},
      {"extreme netiron", "extreme_netiron"},
      {"extreme nos", "extreme_nos"},
      {"extreme slx", "extreme_slx"},
      {"extreme vdx", "extreme_vdx"},
      {"extreme vsp", "extreme_vsp"},
      {"extreme wing", "extreme_wing"},
      {"extreme", "extreme_exos"},
      {"brocade", "cisco_ios"},
      {"brocade fastiron", "brocade_fastiron"},
      {"brocade netiron", "brocade_netiron"},
      {"brocade vdx", "brocade_nos"},
      {"brocade vyos", "brocade_vyos"},
      {"avaya", "cisco_ios"},
      {"avaya ers", "avaya_ers"},
      {"avaya vsp", "avaya_vsp"},
      {"FortiGate 60F", "fortinet"},
      {"LTM", "f5_ltm"},
      {"bigip", "f5_ltm"},
      {"huawei smartax", "huawei_smartax"},
      {"Huawei VRP", "huawei"},
      {"ThunderBolt", "a10"},
      {"accedian", "accedian"},
      {"alcatel aos", "alcatel_aos"},
      {"nokia sros", "alcatel_sros"},
      {"nokia", "cisco_ios"},
      {"ciena", "ciena_saos"},
      {"eltex", "eltex"},
      {"endace", "endace"},
      {"enterasys", "enterasys"},
      {"ocnos", "ipinfusion_ocnos"},
      {"mlnx", "mellanox"},
      {"optiswitch", "mrv_optiswitch"},
      {"ontap", "netapp_cdot"},
      {"openvswitch", "ovs_linux"},
      {"pluribus", "pluribus"},
      {"quanta", "quanta_mesh"},
      {"radware", "rad_etx"},
      {"ruckus", "ruckus_fastiron"},
      {"ubiquiti edgeswitch", "ubiquiti_edgeswitch"},
      {"ubiquiti", "ubiquiti_edge"},
      {"vyos", "vyos"},
      {"vyatta", "vyos"},
      {"linux", "linux"},
      {"terminal server", "terminal_server"},
      {"terminal", "cisco_ios"},
  };
  for (const auto& c : cases) EXPECT_EQ(jobs::mapToNetmikoDeviceType(c.stored), c.expected) << c.stored;
}

TEST(MapToNetmikoDeviceType, LowerCasesBeyondAscii) {
  // The Kelvin sign lower-cases to a plain "k"; the Turkish dotted capital I does not give "i".
  EXPECT_EQ(jobs::lowerUnicode("\xE2\x84\xAA"), "k");
  EXPECT_EQ(jobs::mapToNetmikoDeviceType("CHEC\xE2\x84\xAAPOINT"), "checkpoint_gaia");
  EXPECT_EQ(jobs::lowerUnicode("\xC3\x84RISTA"), "\xC3\xA4rista");
  // Bytes that are not UTF-8 pass through untouched.
  EXPECT_EQ(jobs::lowerUnicode("A\xFF" "B"), "a\xFF" "b");
}

}  // namespace
