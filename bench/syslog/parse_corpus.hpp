// A mix of the message formats the parser knows, for the benchmarks and the fuzzer's seeds.
#pragma once

#include <string>
#include <vector>

// Returns one shared list that the corpus benchmark walks by index, wrapping to the first entry
// after the last, so the order of the entries is the order in which the formats are parsed.
inline const std::vector<std::string>& syslogParseCorpus() {
  // A function-local static is built once, on the first call, and the language makes that first
  // initialization thread-safe; every later call gets the same vector. The mix covers several
  // forms: lines with and without a priority field, with relay prefixes, with sequence numbers,
  // with fractional seconds, and plain text.
  static const std::vector<std::string> corpus = {
      "2024-01-15 10:30:00 relay1 10.0.0.5 Jan 15 10:30:00 fmc01: [FMC-AUDIT] admin: Login success",
      "<189>date=2024-01-15 time=10:30:00 devname=FGT1 devid=FG100 type=traffic subtype=forward",
      "<187>Jan 15 10:30:00 ar1 Ebra: %LINEPROTO-5-UPDOWN: Line protocol on Interface Ethernet1, changed state to down",
      "<134>Jan 15 10:30:00 hw1 %%01IFNET/4/LINK_STATE(l)[0]: The line protocol on Gi0/0/1 turned to DOWN",
      "<189>123: Jan 15 10:30:00.123: %LINK-3-UPDOWN: Interface Gi1/0/1, changed state to up",
      "<134>Jan 15 10:30:00 10.1.1.9 ers1 AUTH: User admin logged in",
      "<28>Jan 15 10:30:00 mx1 mib2d[1234]: SNMP_TRAP_LINK_DOWN: ifIndex 501",
      "<189>2024-01-15T10:30:00.123Z sw1: %LINK-3-UPDOWN: Interface Gi1/0/1, changed state to up",
      "<133>Jan 15 10:30:00 bigip1 notice mcpd[4321]: 01070638:5: Pool member 10.1.1.1:80 monitor status down",
      "<189>Jan 15 10:30:00 sw1: %LINK-3-UPDOWN: Interface Gi1/0/1, changed state to down",
      "<189>Jan 15 10:30:00: %SYS-5-CONFIG_I: Configured from console by admin",
      "<189>Jan 15 10:30:00 sw1: %C4K_IOSMODPORTMAN-4-POWER2SUPPLY: text",
      "<134>Jan 15 10:30:00 mlx1 issd.notice sx_sdk: Port 1 up",
      "<190> Jan 15 10:30:00 10.0.0.9 TRAPMGR[12345]: Link Down: Gi1/0/1",
      "<134>Jan 15 10:30:00 x440 AAA.authPass: Login passed for user admin",
      "<134>Jan 15 10:30:00 cp1 vsx-1/ctl: Policy installed",
      "<14>Jan 15 10:30:00 pa1 1,2024/01/15 10:30:00,0123,TRAFFIC,end",
      "<134>Jan 15 10:30:00 icx1: Security: SSH login by admin",
      "2024-01-15 10:30:00 relay1 10.0.0.5 Jan 15 10:30:00.123 fmc01: [FMC-AUDIT] admin: Login success",
      "<189>123: 10.1.1.1: Jan 15 10:30:00.123: %LINK-3-UPDOWN: Interface Gi1/0/1, changed state to up",
      "<189>Jan 15 10:30:00 sw1: some free text",
      "<134>Jan 15 10:30:00 omni1 swlogd #2001 chassis info: started",
      "<165>1 2003-10-11T22:14:15.003Z mymachine.example.com evntslog - ID47 [exampleSDID@32473 iut=\"3\"] An application event log entry",
      "hello world",
  };
  // The reference stays valid for the rest of the program, because the static outlives every
  // caller.
  return corpus;
}
