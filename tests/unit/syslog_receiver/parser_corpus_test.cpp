// One message per parser format, by pattern name, with every field the store writes.
// Formats that an earlier pattern always takes (juniper, hp_aruba, dell, cisco_interface,
// cisco_subsystem_generic, alcatel) appear with the pattern that wins.
#include <gtest/gtest.h>

#include "syslog_receiver/syslog_parser.hpp"
#include "syslog_receiver/syslog_patterns.hpp"
#include "test_support.hpp"

using namespace syslog_receiver;
using test_support::localTime;

namespace {

// One corpus row: the input text and the value expected in each SyslogMessage field the test
// reads. "<189>" gives facility 23 (189 / 8) in every row, yet its expected severity is 4, 5 or 6
// depending on the message. So severity is not always the priority remainder.
struct CorpusCase {
  const char* label;
  const char* text;
  // Name of the pattern expected to match, or "none" when no pattern matches.
  const char* pattern;
  util::TimePoint timestamp;  // "now" for the receive-time fallback
  const char* hostname;
  std::int64_t facility, severity;
  const char* severityName;
  const char* subsystem;
  const char* normalized;
  const char* code;
  // Expected event type; rows that match no pattern expect unparsed_message.
  const char* category;
  const char* message;
  const char* interfaceName;  // extraFields "name", "" for none
};

// Functions, not constants: the zone is set by the fixture, after static initialisation.
util::TimePoint now() { return localTime(2025, 6, 1, 12, 0, 0); }
// Year-less device times are expected in the year of now() (2025). The last row's "Dec 31" would
// lie after 2025-06-01, so that row expects 2024.
util::TimePoint jan15() { return localTime(2025, 1, 15, 10, 30, 0); }

// Rows whose text carries a year keep it, and the ISO row's 10:30:00.123Z is expected as local
// 12:30, two hours ahead in the fixed zone. Rows with no readable device time ("Jan  5" with two
// spaces, or unmatched text) expect now(). Unmatched rows still read a leading priority: <165>
// gives facility 20 and severity 5, while text without one expects 16 and 6.
std::vector<CorpusCase> corpus() {
  return {
      {"fmc_audit", "2024-01-15 10:30:00 relay1 10.0.0.5 Jan 15 10:30:00 fmc01: [FMC-AUDIT] admin: Login success",
       "fmc_audit", localTime(2024, 1, 15, 10, 30, 0), "relay1", 13, 6, "INFO", "FMC-AUDIT", "FMC_AUDIT", "admin",
       "fmc_authentication", "Login success", ""},
      {"fortinet", "<189>date=2024-01-15 time=10:30:00 devname=FGT1 devid=FG100 type=traffic subtype=forward",
       "fortinet", localTime(2024, 1, 15, 10, 30, 0), "FGT1", 23, 5, "NOTICE", "traffic", "TRAFFIC", "",
       "general_event", "devid=FG100 type=traffic subtype=forward", ""},
      {"fortinet subtype first", "<189>date=2024-01-15 time=10:30:00 devname=FGT1 subtype=forward type=traffic",
       "fortinet", localTime(2024, 1, 15, 10, 30, 0), "FGT1", 23, 5, "NOTICE", "forward", "FORWARD", "",
       "general_event", "subtype=forward type=traffic", ""},
      {"arista", "<187>Jan 15 10:30:00 ar1 Ebra: %LINEPROTO-5-UPDOWN: Line protocol on Interface Ethernet1, changed state to down",
       "arista", jan15(), "ar1", 23, 4, "WARNING", "LINEPROTO", "INTERFACE", "UPDOWN", "interface_down",
       "Line protocol on Interface Ethernet1, changed state to down", ""},
      {"huawei", "<134>Jan 15 10:30:00 hw1 %%01IFNET/4/LINK_STATE(l)[0]: The line protocol on Gi0/0/1 turned to DOWN",
       "huawei", jan15(), "hw1", 16, 4, "WARNING", "IFNET", "IFNET", "LINK_STATE", "general_event",
       "The line protocol on Gi0/0/1 turned to DOWN", ""},
      {"huawei severity 9", "<134>Jan 15 10:30:00 hw1 %%01IFNET/9/LINK_STATE: text", "huawei", jan15(), "hw1", 16, 9,
       "UNKNOWN", "IFNET", "IFNET", "LINK_STATE", "general_event", "text", ""},
      {"cisco_sequence_no_ip", "<189>123: Jan 15 10:30:00.123: %LINK-3-UPDOWN: Interface Gi1/0/1, changed state to up",
       "cisco_sequence_no_ip", localTime(2025, 1, 15, 10, 30, 0, 123), "", 23, 6, "INFO", "LINK", "INTERFACE",
       "UPDOWN", "interface_up", "Interface Gi1/0/1, changed state to up", ""},
      {"avaya", "<134>Jan 15 10:30:00 10.1.1.9 ers1 AUTH: User admin logged in", "avaya", jan15(), "ers1", 16, 6,
       "INFO", "AUTH", "AUTHENTICATION", "", "security_event", "User admin logged in", ""},
      {"ubiquiti", "<28>Jan 15 10:30:00 mx1 mib2d[1234]: SNMP_TRAP_LINK_DOWN: ifIndex 501", "ubiquiti", jan15(), "mx1",
       3, 4, "WARNING", "mib2d", "MIB2D", "", "general_event", "SNMP_TRAP_LINK_DOWN: ifIndex 501", ""},
      {"juniper (ubiquiti wins)", "<28>Jan 15 10:30:00 mx1 rpd[99]: RPD_OSPF_NBRDOWN: neighbor 10.0.0.2 down",
       "ubiquiti", jan15(), "mx1", 3, 4, "WARNING", "rpd", "ROUTING", "", "general_event",
       "RPD_OSPF_NBRDOWN: neighbor 10.0.0.2 down", ""},
      {"cisco_iso_timestamp", "<189>2024-01-15T10:30:00.123Z sw1: %LINK-3-UPDOWN: Interface Gi1/0/1, changed state to up",
       "cisco_iso_timestamp", localTime(2024, 1, 15, 12, 30, 0, 123), "sw1", 23, 6, "INFO", "LINK", "INTERFACE",
       "UPDOWN", "interface_up", "Interface Gi1/0/1, changed state to up", ""},
      {"f5", "<133>Jan 15 10:30:00 bigip1 notice mcpd[4321]: 01070638:5: Pool member 10.1.1.1:80 monitor status down",
       "f5", jan15(), "bigip1", 16, 5, "NOTICE", "mcpd", "MCPD", "", "general_event",
       "01070638:5: Pool member 10.1.1.1:80 monitor status down", ""},
      {"a10", "<189>Jan 15 10:30:00 sw1: %LINK-3-UPDOWN: Interface Gi1/0/1, changed state to down", "a10", jan15(),
       "sw1", 23, 4, "WARNING", "LINK", "INTERFACE", "UPDOWN", "interface_down",
       "Interface Gi1/0/1, changed state to down", ""},
      {"cisco_standard", "<189>Jan 15 10:30:00: %SYS-5-CONFIG_I: Configured from console by admin", "cisco_standard",
       jan15(), "", 23, 6, "INFO", "SYS", "CONFIGURATION", "CONFIG_I", "configuration_change",
       "Configured from console by admin", ""},
      {"cisco_hostname", "<189>Jan 15 10:30:00 sw1: %C4K_IOSMODPORTMAN-4-POWER2SUPPLY: text", "cisco_hostname", jan15(),
       "sw1", 23, 5, "NOTICE", "C4K_IOSMODPORTMAN", "C4K_IOSMODPORTMAN", "POWER2SUPPLY", "general_event", "text", ""},
      {"mellanox", "<134>Jan 15 10:30:00 mlx1 issd.notice sx_sdk: Port 1 up", "mellanox", jan15(), "mlx1", 16, 6,
       "INFO", "sx_sdk", "SX_SDK", "", "general_event", "Port 1 up", ""},
      {"dell_powerconnect", "<190> Jan 15 10:30:00 10.0.0.9 TRAPMGR[12345]: Link Down: Gi1/0/1", "dell_powerconnect",
       jan15(), "10.0.0.9", 23, 6, "INFO", "INTERFACE", "INTERFACE", "", "general_event", "Link Down: Gi1/0/1", ""},
      {"dell_powerconnect process name", "<190> Jan 15 10:30:00 10.0.0.9 TRAPMGR[12345]: Unit 1 temperature normal",
       "dell_powerconnect", jan15(), "10.0.0.9", 23, 6, "INFO", "TRAPMGR", "TRAPMGR", "", "general_event",
       "Unit 1 temperature normal", ""},
      {"dell_powerconnect UNKN", "<190> Jan 15 10:30:00 10.0.0.9 UNKN[12345]: Unit 1 temperature normal",
       "dell_powerconnect", jan15(), "10.0.0.9", 23, 6, "INFO", "SYSTEM", "SYSTEM", "", "general_event",
       "Unit 1 temperature normal", ""},
      {"extreme", "<134>Jan 15 10:30:00 x440 AAA.authPass: Login passed for user admin", "extreme", jan15(), "x440", 16,
       6, "INFO", "AAA.authPass", "AAA.AUTHPASS", "", "general_event", "Login passed for user admin", ""},
      {"checkpoint", "<134>Jan 15 10:30:00 cp1 vsx-1/ctl: Policy installed", "checkpoint", jan15(), "cp1", 16, 6,
       "INFO", "vsx-1/ctl", "VSX-1/CTL", "", "general_event", "Policy installed", ""},
      {"hp_aruba (ubiquiti wins)", "<134>Jan 15 10:30:00 aruba1 cli: user logged in", "ubiquiti", jan15(), "aruba1", 16,
       6, "INFO", "cli", "CLI", "", "general_event", "user logged in", ""},
      {"paloalto", "<14>Jan 15 10:30:00 pa1 1,2024/01/15 10:30:00,0123,TRAFFIC,end", "paloalto", jan15(), "pa1", 1, 6,
       "INFO", "TRAFFIC", "TRAFFIC", "", "general_event", "1,2024/01/15 10:30:00,0123,TRAFFIC,end", ""},
      {"paloalto three fields", "<14>Jan 15 10:30:00 pa1 1,2024/01/15 10:30:00,0123", "paloalto", jan15(), "pa1", 1, 6,
       "INFO", "", "UNKNOWN", "", "general_event", "1,2024/01/15 10:30:00,0123", ""},
      {"brocade", "<134>Jan 15 10:30:00 icx1: Security: SSH login by admin", "brocade", jan15(), "icx1", 16, 6, "INFO",
       "Security", "SECURITY", "", "general_event", "SSH login by admin", ""},
      {"fmc_audit_microseconds",
       "2024-01-15 10:30:00 relay1 10.0.0.5 Jan 15 10:30:00.123 fmc01: [FMC-AUDIT] admin: Login success",
       "fmc_audit_microseconds", localTime(2024, 1, 15, 10, 30, 0), "relay1", 13, 6, "INFO", "FMC-AUDIT", "FMC_AUDIT",
       "admin", "fmc_authentication", "Login success", ""},
      {"cisco_sequence_ip",
       "<189>123: 10.1.1.1: Jan 15 10:30:00.123: %LINK-3-UPDOWN: Interface Gi1/0/1, changed state to up",
       "cisco_sequence_ip", localTime(2025, 1, 15, 10, 30, 0, 123), "", 23, 6, "INFO", "LINK", "INTERFACE", "UPDOWN",
       "interface_up", "Interface Gi1/0/1, changed state to up", ""},
      {"cisco_generic", "<189>Jan 15 10:30:00 sw1: some free text", "cisco_generic", jan15(), "sw1", 23, 5, "NOTICE", "",
       "UNKNOWN", "", "general_event", "some free text", ""},
      {"cisco_generic with fallback subsystem", "<189>Jan 15 10:30:00 sw1: sshd[77]: session opened", "cisco_generic",
       jan15(), "sw1", 23, 5, "NOTICE", "sshd", "SSH", "", "general_event", "sshd[77]: session opened", ""},
      {"dell (cisco_standard wins)", "<189>Jan 15 10:30:00: %LINK-3-UPDOWN: Interface Gi1/0/1, changed state to down",
       "cisco_standard", jan15(), "", 23, 4, "WARNING", "LINK", "INTERFACE", "UPDOWN", "interface_down",
       "Interface Gi1/0/1, changed state to down", ""},
      {"cisco_interface (a10 wins)",
       "<189>Jan 15 10:30:00 sw1: %LINEPROTO-5-UPDOWN: Interface Gi1/0/1, changed state to up", "a10", jan15(), "sw1",
       23, 6, "INFO", "LINEPROTO", "INTERFACE", "UPDOWN", "interface_up", "Interface Gi1/0/1, changed state to up", ""},
      {"cisco_subsystem_generic (cisco_hostname wins)", "<189>Jan 15 10:30:00 sw1: %SYS-5-CONFIG_I1: Configured",
       "cisco_hostname", jan15(), "sw1", 23, 6, "INFO", "SYS", "CONFIGURATION", "CONFIG_I1", "configuration_change",
       "Configured", ""},
      {"blank before the colon (paloalto wins)", "<189>Jan 15 10:30:00 sw1 : %SYS-5-CONFIG_I: Configured", "paloalto",
       jan15(), "sw1", 23, 5, "NOTICE", "SYS", "CONFIGURATION", "", "configuration_change",
       ": %SYS-5-CONFIG_I: Configured", ""},
      {"alcatel (paloalto wins)", "<134>Jan 15 10:30:00 omni1 swlogd #2001 chassis info: started", "paloalto", jan15(),
       "omni1", 16, 6, "INFO", "", "UNKNOWN", "", "general_event", "swlogd #2001 chassis info: started", ""},
      {"RFC 5424 is not one of the formats, but its priority is read",
       "<165>1 2003-10-11T22:14:15.003Z mymachine.example.com evntslog - ID47 [exampleSDID@32473 iut=\"3\"] An application event log entry",
       "none", now(), "", 20, 5, "NOTICE", "UNKNOWN", "UNKNOWN", "", "unparsed_message",
       "<165>1 2003-10-11T22:14:15.003Z mymachine.example.com evntslog - ID47 [exampleSDID@32473 iut=\"3\"] An application event log entry",
       ""},
      {"unparsed text", "hello world", "none", now(), "", 16, 6, "INFO", "UNKNOWN", "UNKNOWN", "", "unparsed_message",
       "hello world", ""},
      {"unparsed with a subsystem word", "free text %LINEPROTO-5-UPDOWN: x", "none", now(), "", 16, 6, "INFO",
       "LINEPROTO", "INTERFACE", "", "unparsed_message", "free text %LINEPROTO-5-UPDOWN: x", ""},
      {"trailing line feed still matches", "<189>Jan 15 10:30:00 sw1: %LINK-3-UPDOWN: Interface Gi1/0/1, changed state to down\n",
       "a10", jan15(), "sw1", 23, 4, "WARNING", "LINK", "INTERFACE", "UPDOWN", "interface_down",
       "Interface Gi1/0/1, changed state to down", ""},
      {"unreadable device time", "<189>Jan  5 10:30:00 sw1: %SYS-5-CONFIG_I: Configured from console", "a10", now(),
       "sw1", 23, 6, "INFO", "SYS", "CONFIGURATION", "CONFIG_I", "configuration_change", "Configured from console", ""},
      {"last year's December", "<189>Dec 31 23:59:59: %SYS-5-CONFIG_I: Configured", "cisco_standard",
       localTime(2024, 12, 31, 23, 59, 59), "", 23, 6, "INFO", "SYS", "CONFIGURATION", "CONFIG_I",
       "configuration_change", "Configured", ""},
  };
}

}  // namespace

// Builds one parser for the whole suite after fixing the time zone, so expected localTime values
// and parsed times share a zone. TearDownTestSuite releases the parser.
class ParserCorpus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test_support::useFixedTimeZone();
    parser = newSyslogParser();
  }
  static void TearDownTestSuite() { parser.reset(); }
  // Shared by every test in ParserCorpus; being static inline, it needs no separate definition.
  static inline std::shared_ptr<SyslogParser> parser;
};

TEST_F(ParserCorpus, EveryFormatFillsEveryField) {
  // SCOPED_TRACE adds the row label to each failure raised inside the loop.
  for (const auto& c : corpus()) {
    SCOPED_TRACE(c.label);
    // The same now() is given as the receive time, so rows that fall back to it compare equal.
    const SyslogMessage m = parseSyslogMessage(*parser, c.text, "10.0.0.1", now());
    EXPECT_EQ(m.patternName, c.pattern);
    // Both sides are formatted as local time with milliseconds, so the .123 fraction is checked
    // and a failure prints readable times.
    EXPECT_EQ(util::formatLocalMillis(m.timestamp), util::formatLocalMillis(c.timestamp));
    EXPECT_EQ(m.hostname, c.hostname);
    EXPECT_EQ(m.facility, c.facility);
    EXPECT_EQ(m.severityLevel, c.severity);
    EXPECT_EQ(m.severityName, c.severityName);
    EXPECT_EQ(m.subsystem, c.subsystem);
    EXPECT_EQ(m.subsystemNormalized, c.normalized);
    EXPECT_EQ(m.messageCode, c.code);
    EXPECT_EQ(m.category, c.category);
    EXPECT_EQ(m.message, c.message);
    EXPECT_EQ(m.sourceIp, "10.0.0.1");
    // The raw text is kept unchanged, including a trailing line feed.
    EXPECT_EQ(m.rawMessage, c.text);
    // Every corpus row has an empty interfaceName, so each row checks that no extra fields were
    // set.
    if (*c.interfaceName) {
      EXPECT_EQ(m.extraFields.at("name"), c.interfaceName);
    } else {
      EXPECT_TRUE(m.extraFields.empty());
    }
  }
}

TEST_F(ParserCorpus, CoversEveryPatternName) {
  // Each of the 27 names appears in the corpus, as the winner or in a label.
  std::string labels;
  // Labels also name formats whose pattern loses to an earlier one. A name counts as covered if it
  // occurs anywhere in this joined text.
  for (const auto& c : corpus()) labels += std::string(c.label) + " " + c.pattern + " ";
  // Each compiled pattern's spec name must occur in the joined labels and winners.
  for (const auto& pattern : parser->patterns) {
    EXPECT_NE(labels.find(std::string(pattern.spec->name)), std::string::npos) << pattern.spec->name;
  }
}

// A line feed at the end still matches (see the corpus rows), but one inside the text stops every
// pattern, so the message falls through to "none".
TEST_F(ParserCorpus, LineFeedInsideBlocksTheMatch) {
  const auto m = parseSyslogMessage(*parser, "<189>Jan 15 10:30:00 sw1: %LINK-3-UPDOWN: Interface\nGi1/0/1", "10.0.0.1", now());
  EXPECT_EQ(m.patternName, "none");
  EXPECT_EQ(m.category, "unparsed_message");
}

TEST_F(ParserCorpus, UnmatchedTextWarnsWithFirst101Bytes) {
  test_support::CapturedLog log;
  // 300 bytes, 150 'a' then 150 'b', so a cut at 101 bytes ends inside the 'a' run and its exact
  // length is visible.
  const std::string text = std::string(150, 'a') + std::string(150, 'b');
  parseSyslogMessage(*parser, text, "10.0.0.7", now());
  EXPECT_TRUE(log.contains("WARN: No pattern matched for message from 10.0.0.7: " + std::string(101, 'a')));
  // A run of 102 'a' anywhere in the log would mean the quoted part was longer than 101 bytes.
  EXPECT_FALSE(log.contains(std::string(102, 'a')));
}

// Builds one parser with JIT and one without, and requires the same winning pattern for every
// corpus row; only patternName is compared.
TEST(ParserJit, InterpreterAgreesWithJit) {
  // This test is outside the fixture, so it fixes the zone itself.
  test_support::useFixedTimeZone();
  auto jit = newSyslogParser(true);
  auto plain = newSyslogParser(false);
  for (const auto& c : corpus()) {
    EXPECT_EQ(parseSyslogMessage(*jit, c.text, "10.0.0.1", now()).patternName,
              parseSyslogMessage(*plain, c.text, "10.0.0.1", now()).patternName)
        << c.label;
  }
}
