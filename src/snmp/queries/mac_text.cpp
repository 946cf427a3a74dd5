/*
 * Turns raw octet-string bytes into text: uppercase hex pairs joined by colons, MAC text taken
 * only from six-byte string or opaque values, a check that rejects empty, all-zero and all-FF
 * MACs, and a printable-ASCII test that chooses between plain text and hex pairs.
 */
#include "snmp/queries/mac_text.hpp"

namespace snmp::queries {

std::string bytesToMac(std::string_view bytes) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (unsigned char c : bytes) {
    if (!out.empty()) out.push_back(':');
    // High nibble first, then low nibble, with a colon before every pair but the first, so bytes
    // 0x00 0x1A give "00:1A" and empty input gives "".
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

std::string macFromValue(const VarBind& varBind) {
  const SnmpValueKind kind = varBind.value.kind();
  if (kind != svkString && kind != svkOpaque) return "";
  const Bytes& bytes = varBind.value.strVal();
  return bytes.size() == 6 ? bytesToMac(bytes) : "";
}

bool isValidMac(std::string_view mac) {
  return !mac.empty() && mac != "00:00:00:00:00:00" && mac != "FF:FF:FF:FF:FF:FF";
}

bool isPrintableAscii(std::string_view bytes) {
  // Empty input counts as not printable, so printableOrHex turns it into bytesToMac's empty
  // result.
  if (bytes.empty()) return false;
  for (unsigned char c : bytes)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

std::string printableOrHex(std::string_view bytes) {
  return isPrintableAscii(bytes) ? std::string(bytes) : bytesToMac(bytes);
}

}  // namespace snmp::queries
