// MAC and text helpers shared by the device-MAC cascade and the LLDP and CDP parsers.
//
// Contract: MAC text is upper-case hex pairs joined by ":" (00:1A:2B:3C:4D:5E). Whether a
// byte string is shown as a MAC or as text is decided by what the device says it is (a
// subtype column) or by its bytes not being printable, never by its length alone. Pure.
#pragma once

#include <string>
#include <string_view>

#include "snmp/engine/records.hpp"

namespace snmp::queries {

// Every byte as two upper-case hex digits, ":" between them; "" for no bytes.
std::string bytesToMac(std::string_view bytes);
// The MAC of a string or opaque value of exactly six bytes; "" otherwise. A longer value is
// some other kind of address (or a name) and is not cut down to six bytes.
std::string macFromValue(const VarBind& varBind);
// Not empty, not 00:00:00:00:00:00 and not FF:FF:FF:FF:FF:FF (exact, case-sensitive).
bool isValidMac(std::string_view mac);
// Not empty and every byte in 0x20..0x7E.
bool isPrintableAscii(std::string_view bytes);
// Bytes that are printable stay text; others are shown as hex pairs ("" stays "").
std::string printableOrHex(std::string_view bytes);

}  // namespace snmp::queries
