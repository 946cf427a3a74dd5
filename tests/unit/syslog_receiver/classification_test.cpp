/*
 * Table-driven checks of three classification functions, each row feeding text or a subsystem name
 * into one function and comparing the returned string. extractSubsystem pulls a subsystem name out
 * of raw message text. normalizeSubsystem maps a subsystem, and for some names the message text,
 * onto a category. classifyEventType turns a subsystem and a message into an event type. Its rows
 * expect names that are already normalized: "SSH" yields security_event while the raw "SSHD" falls
 * to general_event.
 */
#include <gtest/gtest.h>

#include "syslog_receiver/classification.hpp"

using namespace syslog_receiver;

// A %NAME-n-CODE expression wins over any keyword, and of several matches the first is taken
// (DOT1X before AAA). A bare all-capitals tag such as ERR or FTD, a month name, and a hyphenated
// host before [pid] all give UNKNOWN. The keyword rows map words onto fixed names, e.g. sntp to
// NTP and port_security to PORT-SECURITY.
TEST(ExtractSubsystem, ExpressionsThenKeywords) {
  struct Case { const char* raw; const char* expected; };
  const Case cases[] = {
      {"x %LINEPROTO-5-UPDOWN: Line protocol on Interface Gi0/1, changed state to down", "LINEPROTO"},
      {"host 00042 rpd: Commit complete", "RPD"},
      {"sshd[2201]: Connection closed", "sshd"},
      {"core-sw-01[7]: link flap", "UNKNOWN"},
      {"AuthServer[12]: ready", "AuthServer"},
      {"host kernel: Out of memory", "kernel"},
      {"host ERR: Disk failure", "UNKNOWN"},
      {"host Err: Disk failure", "Err"},
      {"report Jan: Summary", "UNKNOWN"},
      {"fw1 FTD: Teardown TCP", "UNKNOWN"},
      {"fw1 FTD: %FTD-6-302014: Teardown", "FTD"},
      {"DOT1X: and AAA: both", "DOT1X"},
      {"csm without the other word", "UNKNOWN"},
      {"an event for csm", "CSM"},
      {"login via aaa server", "AAA"},
      {"SEC_LOGIN ok", "LOGIN"},
      {"port_security violation", "PORT-SECURITY"},
      {"dns client timeout", "DNS"},
      {"sntp sync lost", "NTP"},
      {"", "UNKNOWN"},
  };
  // Streaming the raw text into the failure message shows which row failed, since all rows share
  // one assertion.
  for (const auto& c : cases) EXPECT_EQ(extractSubsystem(c.raw), c.expected) << c.raw;
}

// Input is trimmed and upper-cased before lookup ("  link " gives INTERFACE, "foo_bar " gives
// FOO_BAR), and blank or "unknown" gives UNKNOWN. For SYS, kernel and FTD the raw text picks the
// category: FTD with "crypto map" gives IPSEC, with other text FIREWALL. FTD-6 is read as FTD.
TEST(NormalizeSubsystem, CategoriesAndRules) {
  struct Case { const char* subsystem; const char* raw; const char* expected; };
  const Case cases[] = {
      {"  link ", "", "INTERFACE"},
      {"", "", "UNKNOWN"},
      {"   ", "", "UNKNOWN"},
      {"unknown", "", "UNKNOWN"},
      {"ssh2", "", "SSH"},
      {"KRON", "", "AUTHENTICATION"},
      {"DHCP_SNOOPING", "", "SECURITY"},
      {"ASA", "", "FIREWALL"},
      {"SF-IMS", "", "VOIP_IMS"},
      {"foo_bar ", "", "FOO_BAR"},
      {"SSHD", "", "SSH"},
      {"PORT-SECURITY", "", "PORT_SECURITY"},
      {"SYS", "Configured from console", "CONFIGURATION"},
      {"SYS", "Reboot requested", "RELOAD"},
      {"kernel", "Out of memory", "SYSTEM"},
      {"ftd", "Built inbound TCP connection", "FTD_CONNECTION"},
      {"FTD-6", "Built inbound TCP connection", "FTD_CONNECTION"},
      {"FTD", "crypto map applied", "IPSEC"},
      {"FTD", "nothing to see", "FIREWALL"},
      {"ERRDISABLE", "", "ERROR_DISABLE"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeSubsystem(c.subsystem, c.raw), c.expected) << c.subsystem;
}

// Case is ignored but spaces are not: "link" works while " LINK" gives general_event. For LINK,
// "down" wins over "up" ("went down then up" is interface_down), and "setup complete" counts as
// up. ASA needs the word "connection" for asa_connection.
TEST(ClassifyEventType, SubsystemRowsAndMessageRules) {
  struct Case { const char* subsystem; const char* message; const char* expected; };
  const Case cases[] = {
      {"LINK", "Interface Gi1/0/2, changed state to down", "interface_down"},
      {"LINK", "changed state to up", "interface_up"},
      {"LINK", "setup complete", "interface_up"},
      {"LINK", "flapping", "interface_change"},
      {"LINK", "went down then up", "interface_down"},
      {"link", "went down", "interface_down"},
      {" LINK", "went down", "general_event"},
      {"SSHD", "Connection closed", "general_event"},
      {"SSH", "Connection closed", "security_event"},
      {"PORT-SECURITY", "violation", "general_event"},
      {"PORT_SECURITY", "violation", "interface_change"},
      {"SYS", "Configured from console", "configuration_change"},
      {"SYS", "Reload requested", "system_restart"},
      {"SYS", "critical failure", "system_critical"},
      {"SYS", "hello", "system_event"},
      {"FMC-AUDIT", "Login page view", "fmc_authentication"},
      {"FMC-AUDIT", "page view of policies", "fmc_navigation"},
      {"FMC-AUDIT", "removed rule", "fmc_delete"},
      {"FMC-AUDIT", "other", "fmc_audit"},
      {"ASA", "Built outbound TCP connection", "asa_connection"},
      {"ASA", "Built outbound TCP", "asa_permitted"},
      {"ASA-6", "xlate created", "asa_nat"},
      {"ASA", "nothing", "asa_general"},
      {"FTD", "Deny tcp, access-list blocked", "ftd_denied"},
      {"FTD", "IKE phase 1 complete", "vpn_ike"},
      {"FTD", "proxy started", "ftd_inspection"},
      {"FTD", "zzz", "ftd_general"},
      {"BGP", "x", "routing_event"},
      {"TEMPERATURE", "x", "environmental_event"},
      {"WRED", "x", "qos_event"},
      {"SLOT", "x", "hardware_event"},
      {"UNKNOWN", "x", "general_event"},
      {"", "x", "general_event"},
  };
  for (const auto& c : cases) EXPECT_EQ(classifyEventType(c.subsystem, c.message), c.expected) << c.subsystem << ": " << c.message;
}
