// Report counters of the message processing and user-based security models.
#include "snmp/engine/usm_reports.hpp"

#include <iterator>

namespace snmp {
namespace {

// Each entry is an OID in dotted text with its ".0" instance, the MIB name and the message a user
// sees. reportCounterOf hands out pointers into this static table, so they stay valid for the
// whole program.
constexpr ReportCounter kCounters[] = {
    {"1.3.6.1.6.3.15.1.1.1.0", "usmStatsUnsupportedSecLevels", "the agent does not allow this security level for the user"},
    {"1.3.6.1.6.3.15.1.1.2.0", "usmStatsNotInTimeWindows", "engine boots/time outside the agent's time window"},
    {"1.3.6.1.6.3.15.1.1.3.0", "usmStatsUnknownUserNames", "unknown user name"},
    {"1.3.6.1.6.3.15.1.1.4.0", "usmStatsUnknownEngineIDs", "unknown engine id"},
    {"1.3.6.1.6.3.15.1.1.5.0", "usmStatsWrongDigests", "wrong authentication password or protocol"},
    {"1.3.6.1.6.3.15.1.1.6.0", "usmStatsDecryptionErrors", "wrong privacy password or protocol"},
    {"1.3.6.1.6.3.11.2.1.1.0", "snmpUnknownSecurityModels", "security model not supported by the agent"},
    {"1.3.6.1.6.3.11.2.1.2.0", "snmpInvalidMsgs", "the agent found the message invalid"},
    {"1.3.6.1.6.3.11.2.1.3.0", "snmpUnknownPDUHandlers", "the agent has no handler for the request"},
    {"1.3.6.1.6.3.12.1.4.0", "snmpUnavailableContexts", "context unavailable"},
    {"1.3.6.1.6.3.12.1.5.0", "snmpUnknownContexts", "unknown context"},
};

}  // namespace

// Only the first varbind is looked at, and an empty list gives nullptr. Its OID is turned into
// dotted text and matched exactly, so "1.3.6.1.6.3.15.1.1.2" without ".0" finds no entry.
const ReportCounter* reportCounterOf(const Pdu& report) {
  if (report.varBinds.empty()) return nullptr;
  const std::string oid = oidToString(report.varBinds.front().oid);
  for (const ReportCounter& c : kCounters)
    if (oid == c.oid) return &c;
  return nullptr;
}

std::string describeReport(const Pdu& report) {
  if (report.varBinds.empty()) return "SNMPv3 report without a counter";
  // A known counter gives the full sentence. For example, 1.3.6.1.6.3.15.1.1.5.0 gives "SNMPv3
  // report usmStatsWrongDigests (1.3.6.1.6.3.15.1.1.5.0): wrong authentication password or
  // protocol".
  if (const ReportCounter* c = reportCounterOf(report))
    return std::string("SNMPv3 report ") + c->name + " (" + c->oid + "): " + c->meaning;
  return "SNMPv3 report " + oidToString(report.varBinds.front().oid);
}

}  // namespace snmp
