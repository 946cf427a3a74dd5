// Titles and sentences for traps that are not one of the five generic ones: a label by trap
// OID (a known notification or one of its parents, else the vendor by enterprise number),
// a message pulled from the varbinds (a syslog trap's text, or values that read as words),
// a one-line varbind summary, and a fixed sentence by trap OID.
//
// Contract: pure text functions, no state, no output. OID tests compare whole arcs (a rule
// for "362.0.1" matches the arcs 362, 0, 1 in a row, never "1362.0.10"). The empty text
// means nothing fitted; the label and the sentence are never empty.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "snmp/traps/trap_info.hpp"

namespace snmp::traps {

struct EnterpriseVendorPrefix {
  std::string prefix;  // ends with a full stop
  std::string label;
};

struct EnterpriseTrapSentence {
  std::string arcs;  // consecutive arcs looked for anywhere in the trap OID
  std::string before;
  std::string after;
};

const std::map<std::string, std::string, std::less<>>& enterpriseTrapLabels();
const std::vector<EnterpriseVendorPrefix>& enterpriseVendorPrefixes();
const std::vector<EnterpriseTrapSentence>& enterpriseTrapMessages();

std::string enterpriseTrapVendor(const std::string& trapOid);
std::string extractTrapMessage(const std::vector<TrapVarbind>& varbinds);
std::string formatTrapVarbinds(const std::vector<TrapVarbind>& varbinds);
std::string describeEnterpriseTrap(const std::string& label, const std::string& deviceName,
                                   const std::string& trapOid);

// ASCII letters in a text.
int countAsciiLetters(const std::string& text);

}  // namespace snmp::traps
