// The counters an SNMPv3 agent names in a Report PDU (RFC 3412, RFC 3414), with the
// error text a user sees for each.
//
// Contract: `describeReport` turns a Report PDU into "SNMPv3 report <counter> (<oid>): <what
// it means>"; an OID outside the table is reported by its dotted text. Pure.
#pragma once

#include <string>

#include "snmp/engine/records.hpp"

namespace snmp {

struct ReportCounter {
  const char* oid;   // dotted, instance included
  const char* name;  // the MIB object's name
  const char* meaning;
};

// The Report's first varbind's counter, or nullptr when the table does not know it.
const ReportCounter* reportCounterOf(const Pdu& report);
std::string describeReport(const Pdu& report);

inline constexpr const char* kUsmStatsNotInTimeWindows = "1.3.6.1.6.3.15.1.1.2.0";
inline constexpr const char* kUsmStatsUnknownEngineIds = "1.3.6.1.6.3.15.1.1.4.0";

}  // namespace snmp
